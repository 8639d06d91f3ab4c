# Ninja's moc step only tracks the headers it already knows, so a header added to a globbed
# folder would never be moc'd. When a target's list of sources changes, its moc step's stamp
# is removed so that the step runs again.
function(mirevale_rerun_moc_on_new_files target)
    list(SORT ARGN)
    string(JOIN "\n" listing ${ARGN})
    set(listfile "${CMAKE_CURRENT_BINARY_DIR}/${target}.sources")
    set(old "")
    if(EXISTS "${listfile}")
        file(READ "${listfile}" old)
    endif()
    if(NOT old STREQUAL listing)
        file(WRITE "${listfile}" "${listing}")
        file(REMOVE "${CMAKE_CURRENT_BINARY_DIR}/${target}_autogen/timestamp")
    endif()
endfunction()

# mirevale_library(NAME [RECURSE] [EXCLUDE dir...] LINKS lib...)
# One library per source folder; sources are picked up by glob so that folders grow without
# touching a shared list.
function(mirevale_library name)
    cmake_parse_arguments(ARG "RECURSE" "" "LINKS;EXCLUDE" ${ARGN})
    if(ARG_RECURSE)
        file(GLOB_RECURSE sources CONFIGURE_DEPENDS *.cpp *.h)
    else()
        file(GLOB sources CONFIGURE_DEPENDS *.cpp *.h)
    endif()
    foreach(dir IN LISTS ARG_EXCLUDE)
        list(FILTER sources EXCLUDE REGEX "/${dir}/")
    endforeach()
    if(NOT sources)
        # An empty folder still gives a target, so dependents link against it.
        set(sources "${CMAKE_SOURCE_DIR}/cmake/empty.cpp")
    endif()
    add_library(${name} STATIC ${sources})
    mirevale_rerun_moc_on_new_files(${name} ${sources})
    target_include_directories(${name} PUBLIC "${CMAKE_SOURCE_DIR}/src")
    target_link_libraries(${name} PUBLIC ${ARG_LINKS})
endfunction()

# mirevale_tests(LIBS lib... [ENV var=value...] [LABELS label...])
# Every test_*.cpp of the calling folder becomes one Qt Test executable and one CTest test.
# Each test gets its own home, data and config folders, so tests never touch the user's files
# nor each other's.
function(mirevale_tests)
    cmake_parse_arguments(ARG "" "TIMEOUT" "LIBS;ENV;LABELS" ${ARGN})
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT 240)
    endif()
    file(GLOB tests CONFIGURE_DEPENDS test_*.cpp)
    file(GLOB helpers CONFIGURE_DEPENDS helpers/*.cpp helpers/*.h)
    get_filename_component(folder "${CMAKE_CURRENT_SOURCE_DIR}" NAME)
    foreach(source IN LISTS tests)
        get_filename_component(base "${source}" NAME_WE)
        set(target "${folder}_${base}")
        add_executable(${target} ${source} ${helpers})
        mirevale_rerun_moc_on_new_files(${target} ${source} ${helpers})
        target_link_libraries(${target} PRIVATE Qt6::Test ${ARG_LIBS})
        target_include_directories(${target} PRIVATE "${CMAKE_SOURCE_DIR}/src" "${CMAKE_SOURCE_DIR}/tests")
        target_compile_definitions(${target} PRIVATE
            MIREVALE_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
            MIREVALE_FIXTURES="${CMAKE_SOURCE_DIR}/tests/fixtures"
            MIREVALE_BINARY_DIR="${CMAKE_BINARY_DIR}"
            MIREVALE_EXE="$<TARGET_FILE:mirevale>")
        # Only command-line tests run the executable; the others need not wait for it.
        if(folder STREQUAL "cli")
            add_dependencies(${target} mirevale)
        endif()
        add_test(NAME ${target} COMMAND ${target})
        set(home "${CMAKE_BINARY_DIR}/test-home/${target}")
        file(MAKE_DIRECTORY "${home}")
        set_tests_properties(${target} PROPERTIES
            TIMEOUT ${ARG_TIMEOUT}
            LABELS "${folder};${ARG_LABELS}"
            ENVIRONMENT "HOME=${home};XDG_DATA_HOME=${home}/data;XDG_CONFIG_HOME=${home}/config;XDG_CACHE_HOME=${home}/cache;QT_QPA_PLATFORM=offscreen;MIREVALE_RESOURCES=${CMAKE_SOURCE_DIR}/resources;ASAN_OPTIONS=detect_leaks=1:abort_on_error=1;UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1;${ARG_ENV}")
    endforeach()
endfunction()

# mirevale_bench(NAME SOURCES file... LIBS lib...)
function(mirevale_bench name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS})
    target_include_directories(${name} PRIVATE "${CMAKE_SOURCE_DIR}/src" "${CMAKE_SOURCE_DIR}/bench")
    target_compile_definitions(${name} PRIVATE
        MIREVALE_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
        MIREVALE_EXE="$<TARGET_FILE:mirevale>")
endfunction()
