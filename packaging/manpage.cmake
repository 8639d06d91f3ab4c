# The manual page, from the program's own help texts: help2man takes the overview and the
# version, and each command's --help becomes an entry of COMMANDS.
#   cmake -DEXE=mirevale -DINCLUDE=mirevale.h2m -DOUT=mirevale.1 -P manpage.cmake
find_program(HELP2MAN help2man REQUIRED)
find_program(GZIP gzip REQUIRED)

execute_process(COMMAND "${EXE}" --help OUTPUT_VARIABLE overview RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "${EXE} --help failed (${status})")
endif()
string(REGEX MATCH "\nCommands:\n.*" listing "${overview}")
string(REGEX MATCHALL "\n  [a-z]+" names "${listing}")

file(READ "${INCLUDE}" text)
string(APPEND text "\n[COMMANDS]\n")
foreach(name IN LISTS names)
    string(STRIP "${name}" name)
    execute_process(COMMAND "${EXE}" ${name} --help OUTPUT_VARIABLE help RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "${EXE} ${name} --help failed (${status})")
    endif()
    # The options every command takes are said once, in OPTIONS.
    string(FIND "${help}" "\nOptions of every command:" common)
    if(common GREATER 0)
        string(SUBSTRING "${help}" 0 ${common} help)
    endif()
    # roff: backslashes doubled, and no line may begin with a control character.
    string(REPLACE "\\" "\\e" help "${help}")
    string(REGEX REPLACE "\n([.'])" "\n\\\\&\\1" help "\n${help}")
    string(REGEX REPLACE "^\n" "" help "${help}")
    string(STRIP "${help}" help)
    string(APPEND text ".TP\n.B ${name}\n.nf\n${help}\n.fi\n")
endforeach()
file(WRITE "${OUT}.h2m" "${text}")

execute_process(COMMAND "${HELP2MAN}" --no-info --no-discard-stderr --include "${OUT}.h2m"
                        --output "${OUT}" "${EXE}"
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "help2man failed (${status})")
endif()
execute_process(COMMAND "${GZIP}" -9nf "${OUT}" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "gzip failed (${status})")
endif()
