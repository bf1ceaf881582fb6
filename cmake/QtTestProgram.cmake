# SPDX-License-Identifier: Apache-2.0
# packwarden_add_qtest(<target>)
#
# The test of a Qt Test program. Under wine a Qt Test program's report does
# not reach its standard output (wine 8.0), so in the Windows build the
# program writes it to a file, which run_qtest.cmake prints.
function(packwarden_add_qtest target)
  if(NOT CMAKE_CROSSCOMPILING)
    add_test(NAME ${target} COMMAND ${target})
    return()
  endif()
  set(report ${CMAKE_CURRENT_BINARY_DIR}/${target}.report.txt)
  add_test(NAME ${target}
    COMMAND ${CMAKE_COMMAND} "-DEMULATOR=${CMAKE_CROSSCOMPILING_EMULATOR}" -DPROGRAM=$<TARGET_FILE:${target}>
            -DREPORT=${report} -P ${PROJECT_SOURCE_DIR}/cmake/run_qtest.cmake)
endfunction()
