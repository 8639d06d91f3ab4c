# Run by CTest before the tests that start the outside tools: without the npm packages they
# would each wait for their time-outs, so this says at once what is missing and how to install it.
set(missing "")
foreach(package IN ITEMS less less-plugin-clean-css sass stylus jshint uglify-js coffeescript livereload-js
                        eslint globals terser esbuild postcss autoprefixer source-map-js)
    if(NOT EXISTS "${RESOURCES}/scripts/node_modules/${package}/package.json")
        list(APPEND missing "${package}")
    endif()
endforeach()
if(missing)
    string(REPLACE ";" ", " missing "${missing}")
    message(FATAL_ERROR
        "The npm tools are not installed (missing: ${missing}).\n"
        "Run ./build-aux/install-deps.sh, or `npm ci --ignore-scripts` in ${RESOURCES}/scripts.")
endif()
find_program(NODE node)
if(NOT NODE)
    message(FATAL_ERROR "node is not on the PATH: install Debian's nodejs (./build-aux/install-deps.sh).")
endif()
message(STATUS "npm tools present in ${RESOURCES}/scripts")
