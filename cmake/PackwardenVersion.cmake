# SPDX-License-Identifier: Apache-2.0
# PACKWARDEN_VERSION_STRING: the version every program states (--version,
# the service history's records, the Windows version resource). A release
# is tagged vX.Y.Z; a build from the tag states the project's version as it
# stands, and a build from a later commit says how far past the tag it is
# and which commit it is: 0.2.0+3.g1a2b3c4. Read from git when the build is
# configured; a tree without git, or without the release's tag (a source
# package, a branch before the release is tagged), states the plain version.

# The version that `git describe --long` output `described` stands for.
function(packwarden_described_version described version out)
  set(stated ${version})
  # v0.2.0-3-g1a2b3c4; v0.2.0-0-g... is the tagged commit itself.
  if(described MATCHES "^v${version}-([0-9]+)-(g[0-9a-f]+)$" AND NOT CMAKE_MATCH_1 STREQUAL "0")
    set(stated "${version}+${CMAKE_MATCH_1}.${CMAKE_MATCH_2}")
  endif()
  set(${out} ${stated} PARENT_SCOPE)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE)
  return()  # included by a test for the function alone
endif()

set(described)
find_package(Git QUIET)
if(GIT_FOUND AND EXISTS ${PROJECT_SOURCE_DIR}/.git)
  execute_process(
    COMMAND ${GIT_EXECUTABLE} describe --tags --long --match "v${PROJECT_VERSION}" --abbrev=7
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
    OUTPUT_VARIABLE described
    OUTPUT_STRIP_TRAILING_WHITESPACE
    ERROR_QUIET)
endif()
packwarden_described_version("${described}" ${PROJECT_VERSION} PACKWARDEN_VERSION_STRING)
message(STATUS "packwarden ${PACKWARDEN_VERSION_STRING}")
# For the scripts that check what an installed program says.
file(WRITE ${PROJECT_BINARY_DIR}/version.txt "${PACKWARDEN_VERSION_STRING}\n")
