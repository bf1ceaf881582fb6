# SPDX-License-Identifier: Apache-2.0
# In the Windows build every test program is listed under wine when ctest
# starts; a first wine start on a loaded machine takes longer than
# gtest_discover_tests' 5 s. Every call gets a minute instead.
include_guard(GLOBAL)
function(gtest_discover_tests target)
  _gtest_discover_tests(${target} ${ARGN} DISCOVERY_TIMEOUT 60)
endfunction()
