# SPDX-License-Identifier: Apache-2.0
# Writes the include file help2man reads for vx7k's man page: the sections
# of STATIC, then a COMMANDS section made of each command's own --help (its
# options; the global ones are in the page already), so that the page
# never drifts from the program.
#
#   cmake -DPROGRAM=vx7k -DSTATIC=vx7k.h2m -DOUTPUT=out.h2m -P commands.cmake
cmake_policy(VERSION 3.24)
execute_process(COMMAND ${PROGRAM} --help OUTPUT_VARIABLE tool RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "${PROGRAM} --help failed")
endif()
string(REGEX MATCH "\nSubcommands:\n.*" listed "${tool}")
string(REGEX MATCHALL "\n  [a-z][a-z-]*" names "${listed}")
file(READ ${STATIC} text)
string(APPEND text "\n[COMMANDS]\n")
foreach(name IN LISTS names)
  string(STRIP "${name}" name)
  if("${name}" STREQUAL "help")
    continue()
  endif()
  execute_process(COMMAND ${PROGRAM} ${name} --help OUTPUT_VARIABLE help RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "${PROGRAM} ${name} --help failed")
  endif()
  string(REGEX REPLACE "\nGlobal options.*" "" help "${help}")
  # roff: a backslash is written twice, a minus is escaped, and a line must
  # not begin with a dot or an apostrophe, which would make it a request.
  string(REPLACE "\\" "\\(rs" help "${help}")
  string(REPLACE "-" "\\-" help "${help}")
  string(REGEX REPLACE "\n([.'])" "\n\\\\&\\1" help "${help}")
  # Each option's row a tagged paragraph, so that man fills it to its width;
  # other lines (the description, the usage, headings) paragraphs of their own.
  string(REPLACE ";" "<semicolon>" help "${help}")
  string(REPLACE "\n" ";" lines "${help}")
  string(APPEND text ".SS ${name}\n")
  foreach(line IN LISTS lines)
    if(line MATCHES "^  ([^ ].*[^ ])   *([^ ].*)$")
      string(APPEND text ".TP\n.B ${CMAKE_MATCH_1}\n${CMAKE_MATCH_2}\n")
    elseif(line MATCHES "^  ([^ ]+)$")
      string(APPEND text ".TP\n.B ${CMAKE_MATCH_1}\n")
    elseif(line MATCHES "^          *([^ ].*)$")
      string(APPEND text "${CMAKE_MATCH_1}\n")
    elseif(line MATCHES "^Usage:" OR line MATCHES ":$")
      string(APPEND text ".PP\n${line}\n")
    elseif(NOT line STREQUAL "")
      string(APPEND text "${line}\n")  # the description, filled as one paragraph
    endif()
  endforeach()
  string(REPLACE "<semicolon>" ";" text "${text}")
endforeach()
file(WRITE ${OUTPUT} "${text}")
