# SPDX-License-Identifier: Apache-2.0
# Every file that states the project's version must state the one CMake
# sets, not a copy that drifted: packaging_info.json, the newest entry of
# debian/changelog (which apt upgrades by) and the newest release of the
# AppStream metadata.
file(READ ${SOURCE}/packaging_info.json info)
string(JSON stated GET "${info}" version)
if(NOT stated STREQUAL VERSION)
  message(FATAL_ERROR "packaging_info.json says version ${stated}, the project is ${VERSION}")
endif()
file(STRINGS ${SOURCE}/debian/changelog newest LIMIT_COUNT 1)
if(NOT newest MATCHES "^packwarden \\(${VERSION}\\) ")
  message(FATAL_ERROR "debian/changelog begins '${newest}', not an entry for ${VERSION}")
endif()
file(READ ${SOURCE}/packaging/packwarden.metainfo.xml metainfo)
if(NOT metainfo MATCHES "<releases>[ \n]*<release version=\"${VERSION}\"")
  message(FATAL_ERROR "packwarden.metainfo.xml names no release ${VERSION} first")
endif()
