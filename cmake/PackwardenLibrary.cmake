# SPDX-License-Identifier: Apache-2.0
# packwarden_shared_library(<name> SOURCES <file>... HEADERS <file>...)
#
# A shared library of the project: alias packwarden::<name>, the export macro
# <NAME>_EXPORT in <name>/<name>_export.h (hidden visibility is the default,
# so only what carries the macro is exported, on Windows as elsewhere), and
# its public headers under include/ as a header set, each of which is
# compiled on its own to prove that it needs no other include first. The
# shared object carries the project's version (libcellgate.so.0.1.0, soname
# libcellgate.so.0; on Windows, libcellgate.dll's version resource).
function(packwarden_shared_library name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "SOURCES;HEADERS")
  add_library(${name} SHARED ${arg_SOURCES})
  add_library(packwarden::${name} ALIAS ${name})
  set_target_properties(${name} PROPERTIES VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR})
  packwarden_windows_resource(${name} "packwarden ${name} library")
  generate_export_header(${name}
    BASE_NAME ${name}
    EXPORT_FILE_NAME ${CMAKE_CURRENT_BINARY_DIR}/include/${name}/${name}_export.h)
  target_include_directories(${name} PUBLIC
    $<BUILD_INTERFACE:${CMAKE_CURRENT_SOURCE_DIR}/include>
    $<BUILD_INTERFACE:${CMAKE_CURRENT_BINARY_DIR}/include>)
  target_sources(${name} PUBLIC FILE_SET HEADERS
    BASE_DIRS ${CMAKE_CURRENT_SOURCE_DIR}/include
    FILES ${arg_HEADERS})
endfunction()
