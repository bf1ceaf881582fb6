# SPDX-License-Identifier: Apache-2.0
# Writes vx7k's bash, zsh and fish completions from the templates in
# TEMPLATES, each command and its help line as the program's --help lists
# them, so that a command added to the tool is offered without another
# list to keep.
#
#   cmake -DPROGRAM=vx7k -DTEMPLATES=dir -DOUTPUT=dir -P completions.cmake
cmake_policy(VERSION 3.24)
execute_process(COMMAND ${PROGRAM} --help OUTPUT_VARIABLE tool RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "${PROGRAM} --help failed")
endif()
string(REGEX MATCH "\nSubcommands:\n[^\n]*(\n  [^\n]*)*" listed "${tool}")
string(REPLACE ";" "<semicolon>" listed "${listed}")
string(REPLACE "\n" ";" lines "${listed}")
# A command's row, "  NAME   help", and the rows its help is wrapped onto.
set(names)
foreach(line IN LISTS lines)
  if(line MATCHES "^  ([a-z][a-z-]*)  +(.*)$")
    set(name ${CMAKE_MATCH_1})
    list(APPEND names ${name})
    set(help_${name} "${CMAKE_MATCH_2}")
  elseif(line MATCHES "^   +(.*)$" AND DEFINED name)
    string(APPEND help_${name} " ${CMAKE_MATCH_1}")
  endif()
endforeach()
list(REMOVE_ITEM names help)  # each template has its own line for it
if(NOT names)
  message(FATAL_ERROR "no commands in ${PROGRAM} --help")
endif()

list(JOIN names " " COMMAND_NAMES)
set(FISH_COMMANDS)
set(ZSH_COMMANDS)
foreach(name IN LISTS names)
  string(REPLACE "<semicolon>" ";" help "${help_${name}}")
  # fish: single quotes unless the help holds one; zsh: a quote closed,
  # given escaped and opened again.
  if(help MATCHES "'")
    string(APPEND FISH_COMMANDS "complete -c vx7k -n $none -a ${name} -d \"${help}\"\n")
  else()
    string(APPEND FISH_COMMANDS "complete -c vx7k -n $none -a ${name} -d '${help}'\n")
  endif()
  string(REPLACE "'" "'\"'\"'" quoted "${help}")
  string(APPEND ZSH_COMMANDS "  '${name}:${quoted}'\n")
endforeach()
string(STRIP "${FISH_COMMANDS}" FISH_COMMANDS)
string(STRIP "${ZSH_COMMANDS}" ZSH_COMMANDS)
set(ZSH_COMMANDS "  ${ZSH_COMMANDS}")
foreach(file IN ITEMS vx7k.bash-completion vx7k.zsh-completion vx7k.fish)
  configure_file(${TEMPLATES}/${file}.in ${OUTPUT}/${file} @ONLY)
endforeach()
