# Builds the example at the top of tq/tqtext_text.h as a C program, with
# -Wall -Wextra -Werror at -O2 (where the compiler sees variables read before
# they are set), and runs it on a file and without one: it prints the text,
# or the open's message, and exits 0 or 1.
#
# cmake -DCC=... -DCFLAGS=... -DHEADER=... -DINCLUDE=... -DLIBRARY=... -DWORK=... -DSAMPLE=...
#       -P header_example.cmake
file(STRINGS ${HEADER} lines)
set(body "")
set(in_example FALSE)
foreach(line IN LISTS lines)
  if(line MATCHES "^ \\*   (.*)$")
    string(APPEND body "  ${CMAKE_MATCH_1}\n")
    set(in_example TRUE)
  elseif(in_example)
    break()
  endif()
endforeach()
if(body STREQUAL "")
  message(FATAL_ERROR "no example found in ${HEADER}")
endif()
file(MAKE_DIRECTORY ${WORK})
file(WRITE ${WORK}/example.c
  "#include <stdio.h>\n\n#include \"tq/tqtext_text.h\"\n\nint main(void) {\n${body}}\n")
get_filename_component(libdir ${LIBRARY} DIRECTORY)
separate_arguments(cflags UNIX_COMMAND "${CFLAGS}")
execute_process(COMMAND ${CC} ${cflags} -std=c99 -O2 -Wall -Wextra -Werror -I${INCLUDE}
    ${WORK}/example.c -o ${WORK}/example ${LIBRARY} -Wl,-rpath,${libdir}
  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "the header's example does not build cleanly:\n${output}")
endif()

file(REMOVE ${WORK}/notes.txt)
execute_process(COMMAND ${WORK}/example WORKING_DIRECTORY ${WORK}
  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE error)
if(NOT result EQUAL 1 OR NOT error MATCHES "^notes.txt: .+\n$" OR NOT output STREQUAL "")
  message(FATAL_ERROR "without notes.txt: exit ${result}, stdout '${output}', stderr '${error}'")
endif()
configure_file(${SAMPLE} ${WORK}/notes.txt COPYONLY)
file(READ ${SAMPLE} expected)
execute_process(COMMAND ${WORK}/example WORKING_DIRECTORY ${WORK}
  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE error)
if(NOT result EQUAL 0 OR NOT error STREQUAL "" OR NOT output STREQUAL expected)
  message(FATAL_ERROR "with notes.txt: exit ${result}, stdout '${output}', stderr '${error}'")
endif()
