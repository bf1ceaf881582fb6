# SPDX-License-Identifier: Apache-2.0
# packwarden_windows_resource(<target> <description>)
#
# Gives a Windows program or DLL of the project its resource
# (cmake/program.rc.in): the version and description of the file's
# properties, from the version every program states
# (PACKWARDEN_VERSION_STRING, as --version shows it), and for a program the icon that Explorer and the
# taskbar show. Nothing elsewhere.
function(packwarden_windows_resource target description)
  if(NOT WIN32)
    return()
  endif()
  get_target_property(resource_name ${target} OUTPUT_NAME)
  if(NOT resource_name)
    set(resource_name ${target})
  endif()
  get_target_property(type ${target} TYPE)
  if(type STREQUAL SHARED_LIBRARY)
    set(resource_file_name ${CMAKE_SHARED_LIBRARY_PREFIX}${resource_name}${CMAKE_SHARED_LIBRARY_SUFFIX})
    set(resource_file_type VFT_DLL)
    set(resource_icon "")
  else()
    set(resource_file_name ${resource_name}${CMAKE_EXECUTABLE_SUFFIX})
    set(resource_file_type VFT_APP)
    set(resource_icon "IDI_ICON1 ICON \"${PROJECT_SOURCE_DIR}/assets/images/kestrix_icon.ico\"")
  endif()
  set(resource_description "${description}")
  set(resource ${CMAKE_CURRENT_BINARY_DIR}/${target}.rc)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/program.rc.in ${resource} @ONLY)
  target_sources(${target} PRIVATE ${resource})
endfunction()
