# cmake --install: the executable in bin, its resources (tools, option lists, images) in
# share/mirevale/resources, where the executable looks when none lie beside it, and the
# desktop entry with its icons where desktops find them.
include(GNUInstallDirs)

install(TARGETS mirevale RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(DIRECTORY resources/ DESTINATION ${CMAKE_INSTALL_DATADIR}/mirevale/resources
        USE_SOURCE_PERMISSIONS
        PATTERN "mirevale.desktop" EXCLUDE
        PATTERN "icons" EXCLUDE)
install(FILES README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})

if(MIREVALE_GUI)
    install(FILES resources/mirevale.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
    install(FILES resources/images/mirevale.svg
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
    foreach(size IN ITEMS 16 22 24 32 48 64 128 256)
        install(FILES resources/images/icons/mirevale-${size}.png
                DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
                RENAME mirevale.png)
    endforeach()
endif()
