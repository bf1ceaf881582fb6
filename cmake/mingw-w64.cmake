# SPDX-License-Identifier: Apache-2.0
# Cross-compiles the project for 64-bit Windows with Debian's MinGW-w64
# (mingw-w64-compilers.cmake) against Qt for Windows in PACKWARDEN_WINDOWS_QT,
# a Qt prefix such as scripts/windows-qt puts in place, and runs what it
# builds (tests, and the test listing that gtest_discover_tests takes) under
# wine64. Qt's code generators (moc, rcc) are the host's, from Debian's
# qt6-base-dev-tools, the same Qt version.
#
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
#         -DPACKWARDEN_WINDOWS_QT=build-windows/qt/prefix
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-compilers.cmake)

if(PACKWARDEN_WINDOWS_QT)
  get_filename_component(PACKWARDEN_WINDOWS_QT "${PACKWARDEN_WINDOWS_QT}" ABSOLUTE)
  list(APPEND CMAKE_FIND_ROOT_PATH ${PACKWARDEN_WINDOWS_QT})
  set(QT_HOST_PATH /usr)
  set(QT_HOST_PATH_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake)
endif()
# The compiler checks run with this file again and must see the same Qt.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES PACKWARDEN_WINDOWS_QT)

# Debian keeps the 64-bit loader out of PATH, in /usr/lib/wine; other wine
# packages put wine64 on PATH.
find_program(WINE64_EXECUTABLE wine64 PATHS /usr/lib/wine REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${WINE64_EXECUTABLE})
