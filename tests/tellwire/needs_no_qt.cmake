# SPDX-License-Identifier: Apache-2.0
# Fails when the shared object LIBRARY names a Qt library among the ones it
# needs. An objdump that cannot read the file fails too, so a broken check
# never passes silently.
execute_process(COMMAND ${OBJDUMP} -p ${LIBRARY}
  OUTPUT_VARIABLE headers RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "objdump could not read ${LIBRARY}")
endif()
string(REGEX MATCHALL "NEEDED[ \t]+[^\n]+" needed "${headers}")
if(NOT needed)
  message(FATAL_ERROR "no NEEDED entries found in ${LIBRARY}")
endif()
foreach(entry IN LISTS needed)
  if(entry MATCHES "Qt")
    message(FATAL_ERROR "${LIBRARY} needs Qt: ${entry}")
  endif()
endforeach()
message(STATUS "${LIBRARY}: ${needed}")
