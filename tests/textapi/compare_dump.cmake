# Runs the native tq_text_api_dump and the Windows one (under the emulator)
# on the same documents, from the source tree, and requires the same output
# and exit status.
#
# cmake -DNATIVE=... -DWINDOWS=... -DEMULATOR=... -DDOCUMENTS=a;b -DWORK=...
#       -P compare_dump.cmake
if(NOT EXISTS ${NATIVE})
  message("${NATIVE} is missing: build the native preset first")
  cmake_language(EXIT 77)
endif()
file(MAKE_DIRECTORY ${WORK})
execute_process(COMMAND ${NATIVE} ${DOCUMENTS} RESULT_VARIABLE native_status
  OUTPUT_FILE ${WORK}/native.txt)
execute_process(COMMAND ${EMULATOR} ${WINDOWS} ${DOCUMENTS} RESULT_VARIABLE windows_status
  OUTPUT_FILE ${WORK}/windows.txt)
file(READ ${WORK}/native.txt native)
file(READ ${WORK}/windows.txt windows)
string(LENGTH "${native}" length)
if(NOT native_status EQUAL 0 OR NOT windows_status EQUAL native_status OR length LESS 1000)
  message(FATAL_ERROR "exit status: native ${native_status}, Windows ${windows_status}")
endif()
if(NOT native STREQUAL windows)
  execute_process(COMMAND diff ${WORK}/native.txt ${WORK}/windows.txt)
  message(FATAL_ERROR "the Windows DLL's output differs from the native library's (above)")
endif()
string(REGEX MATCHALL "\n[^ \n][^\n]*" documents "${native}")
list(LENGTH documents count)
message("the same output for ${count} documents and option sets")
