# SPDX-License-Identifier: Apache-2.0
# Runs the Qt Test program PROGRAM under EMULATOR with its report written to
# REPORT (a path of the build host, reached through wine's Z: drive), prints
# the report and fails as the program does.
string(REPLACE "/" "\\" windows_report "Z:${REPORT}")
file(REMOVE ${REPORT})
# With a standard input that is not /dev/null, wine waits some 10 s at the
# end of a window program.
execute_process(COMMAND ${EMULATOR} ${PROGRAM} -o "${windows_report},txt" INPUT_FILE /dev/null RESULT_VARIABLE status)
if(EXISTS ${REPORT})
  file(READ ${REPORT} text)
  message("${text}")
else()
  message("${PROGRAM} wrote no report")
endif()
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} exited with ${status}")
endif()
