# make deb: CPack's DEB generator over the install rules. Its dependencies are the Debian
# packages the executable links (found by dpkg-shlibdeps) and those it runs or loads.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME mirevale)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Mirevale developers")
set(CPACK_PACKAGE_CONTACT "${MIREVALE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "compile, lint and minify web projects on every save")
set(CPACK_PACKAGE_DESCRIPTION
    "Mirevale watches the folders of web projects and runs their processors on
every save: Less, Sass/SCSS and Stylus compile to CSS; scripts are joined,
linted with JSHint and minified with UglifyJS; CoffeeScript compiles to
JavaScript; Jinja templates render into pages. Every run leaves a log record,
can post a desktop notification and refreshes the pages open in Chromium,
Chrome or Firefox. A desktop application and a command line.")
set(CPACK_RESOURCE_FILE_LICENSE "${CMAKE_SOURCE_DIR}/LICENSE")
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX "${CMAKE_INSTALL_PREFIX}")

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${MIREVALE_HOMEPAGE}")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Loaded or started, never linked: the SQLite driver, the SVG icon engine and the platform
# plugins of Qt, node for the tools, Python with Jinja2 for the templates.
set(depends "libqt6sql6-sqlite, nodejs (>= 18), python3, python3-jinja2")
if(MIREVALE_GUI)
    string(APPEND depends ", libqt6svg6, qt6-qpa-plugins")
endif()
set(CPACK_DEBIAN_PACKAGE_DEPENDS "${depends}")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "chromium | firefox-esr | firefox")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

include(CPack)
