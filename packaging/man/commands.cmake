# Writes the include file help2man reads for vx7k's man page: the sections
# of STATIC, then a COMMANDS section made of each command's own --help (its
# options; the global ones are in the page already), so that the page
# never drifts from the program.
#
#   cmake -DPROGRAM=vx7k -DSTATIC=vx7k.h2m -DOUTPUT=out.h2m -P commands.cmake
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
  if(name STREQUAL "help")
    continue()
  endif()
  execute_process(COMMAND ${PROGRAM} ${name} --help OUTPUT_VARIABLE help RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "${PROGRAM} ${name} --help failed")
  endif()
  string(REGEX REPLACE "\nGlobal options.*" "\n" help "${help}")
  # roff: a backslash is written twice, and a line must not begin with a
  # dot or an apostrophe, which would make it a request.
  string(REPLACE "\\" "\\\\" help "${help}")
  string(REPLACE "-" "\\-" help "${help}")
  string(REGEX REPLACE "\n([.'])" "\n\\\\&\\1" help "${help}")
  string(APPEND text ".SS ${name}\n.nf\n${help}.fi\n")
endforeach()
file(WRITE ${OUTPUT} "${text}")
