# SPDX-License-Identifier: Apache-2.0
# GoogleTest in a cross build: built from Debian's sources (the googletest
# package) with the cross compiler, since the host's libraries cannot link
# into Windows programs. Included before the project's own settings, so that
# its warnings and visibility are not forced on GoogleTest. Its targets are
# GTest::gtest and GTest::gtest_main, as find_package(GTest) names them.
set(GTEST_SOURCE_DIR /usr/src/googletest CACHE PATH
    "GoogleTest's sources (Debian's googletest package)")
if(NOT EXISTS ${GTEST_SOURCE_DIR}/CMakeLists.txt)
  message(FATAL_ERROR "no GoogleTest sources in ${GTEST_SOURCE_DIR} (Debian's googletest package; scripts/setup installs it)")
endif()
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(${GTEST_SOURCE_DIR} ${PROJECT_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
