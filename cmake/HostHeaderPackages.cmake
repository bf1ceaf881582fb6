# SPDX-License-Identifier: Apache-2.0
# CLI11 and nlohmann-json in a cross build. Both are header-only and need
# nothing but the standard library, so Debian's packages of them serve the
# cross compiler too; but their CMake packages name /usr/include, which would
# put every host header before the Windows ones. Here each package names a
# folder that holds only its own headers.
set(host_headers ${PROJECT_BINARY_DIR}/host-headers)
foreach(entry IN ITEMS "CLI11|CLI11::CLI11|CLI|libcli11-dev"
                       "nlohmann_json|nlohmann_json::nlohmann_json|nlohmann|nlohmann-json3-dev")
  string(REPLACE "|" ";" entry "${entry}")
  list(GET entry 0 package)
  list(GET entry 1 target)
  list(GET entry 2 folder)
  list(GET entry 3 debian_package)
  if(NOT IS_DIRECTORY /usr/include/${folder})
    message(FATAL_ERROR "no /usr/include/${folder}: ${package} comes from Debian's ${debian_package} (scripts/setup installs it)")
  endif()
  file(MAKE_DIRECTORY ${host_headers}/${package}/include)
  file(CREATE_LINK /usr/include/${folder} ${host_headers}/${package}/include/${folder} SYMBOLIC)
  file(WRITE ${host_headers}/${package}/${package}Config.cmake
    "if(NOT TARGET ${target})\n"
    "  add_library(${target} INTERFACE IMPORTED)\n"
    "  set_target_properties(${target} PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${host_headers}/${package}/include)\n"
    "endif()\n")
  set(${package}_DIR ${host_headers}/${package} CACHE PATH "${package}'s headers for the cross compiler" FORCE)
endforeach()
