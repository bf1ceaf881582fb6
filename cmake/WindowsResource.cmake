# SPDX-License-Identifier: Apache-2.0
# packwarden_windows_resource(<target> <description>)
#
# Gives a Windows program its resource (cmake/program.rc.in): the icon that
# Explorer and the taskbar show, and the version and description of the
# file's properties. Nothing elsewhere.
function(packwarden_windows_resource target description)
  if(NOT WIN32)
    return()
  endif()
  get_target_property(resource_name ${target} OUTPUT_NAME)
  if(NOT resource_name)
    set(resource_name ${target})
  endif()
  set(resource_description "${description}")
  set(resource ${CMAKE_CURRENT_BINARY_DIR}/${target}.rc)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/program.rc.in ${resource} @ONLY)
  target_sources(${target} PRIVATE ${resource})
endfunction()
