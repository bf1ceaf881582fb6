# SPDX-License-Identifier: Apache-2.0
# packaging_info.json states the project's version; it must be the one CMake
# sets, not a copy that drifted.
file(READ ${PACKAGING_INFO} info)
string(JSON stated GET "${info}" version)
if(NOT stated STREQUAL VERSION)
  message(FATAL_ERROR "packaging_info.json says version ${stated}, the project is ${VERSION}")
endif()
