# SPDX-License-Identifier: Apache-2.0
# What a build states as its version, from what git describe says of its commit.
cmake_minimum_required(VERSION 3.24)
include(${SOURCE}/cmake/PackwardenVersion.cmake)
foreach(case IN ITEMS
    "v0.2.0-3-g1a2b3c4|0.2.0+3.g1a2b3c4"   # three commits past the tag
    "v0.2.0-0-g1a2b3c4|0.2.0"              # the tagged commit
    "|0.2.0"                               # no git, or no tag yet
    "v0.1.0-40-g1a2b3c4|0.2.0"             # an older release's tag
    "v0.2.0-rc1-2-g1a2b3c4|0.2.0")         # a tag that is no release
  string(REPLACE "|" ";" case "${case}")
  list(GET case 0 described)
  list(GET case 1 expected)
  packwarden_described_version("${described}" 0.2.0 stated)
  if(NOT stated STREQUAL expected)
    message(SEND_ERROR "git describe '${described}' gave ${stated}, not ${expected}")
  endif()
endforeach()
