# SPDX-License-Identifier: Apache-2.0
# The service history on both of its stores. One PostgreSQL server serves
# the whole test run: a fixture starts it before the first test that needs
# it and another stops it after the last; the tests find it through
# PACKWARDEN_TEST_POSTGRESQL, and skip, saying why, where it did not start.
# Included from this folder's CMakeLists.txt.
find_package(Qt6 REQUIRED COMPONENTS Sql)

set(HISTORY_POSTGRESQL_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/history_postgresql.sh)
set(HISTORY_POSTGRESQL_STATE ${CMAKE_BINARY_DIR}/history_postgresql.state)
if(WIN32)
  # The Windows build has no PostgreSQL (Qt for Windows here has no driver
  # for it, since Debian has no libpq for MinGW): its tests say so and skip.
  file(WRITE ${HISTORY_POSTGRESQL_STATE} "skip this Windows build has no PostgreSQL driver\n")
else()
  add_test(NAME history_postgresql_start COMMAND ${HISTORY_POSTGRESQL_SCRIPT} start ${HISTORY_POSTGRESQL_STATE})
  add_test(NAME history_postgresql_stop COMMAND ${HISTORY_POSTGRESQL_SCRIPT} stop ${HISTORY_POSTGRESQL_STATE})
  set_tests_properties(history_postgresql_start PROPERTIES FIXTURES_SETUP history_postgresql)
  set_tests_properties(history_postgresql_stop PROPERTIES FIXTURES_CLEANUP history_postgresql)
endif()

set_property(GLOBAL PROPERTY HISTORY_POSTGRESQL_STATE ${HISTORY_POSTGRESQL_STATE})

# What a test program of the history needs: the stores' header, the server
# script, Qt's SQL for its own look behind the history's back.
function(use_history_stores target)
  target_include_directories(${target} PRIVATE ${CMAKE_CURRENT_FUNCTION_LIST_DIR})
  target_link_libraries(${target} PRIVATE Qt6::Sql)
  target_compile_definitions(${target} PRIVATE
    HISTORY_POSTGRESQL_SCRIPT="${CMAKE_CURRENT_FUNCTION_LIST_DIR}/history_postgresql.sh")
endfunction()

# Its tests, with their LABEL, each told where this run's server is, and
# an ENVIRONMENT_MODIFICATION of their own where they need one. (Each of
# these properties holds one value: discovered tests' properties cannot
# carry lists.)
function(discover_history_tests target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "LABEL;ENVIRONMENT_MODIFICATION" "")
  get_property(state GLOBAL PROPERTY HISTORY_POSTGRESQL_STATE)
  # A test that skips for want of a server shows as skipped, not passed.
  set(properties LABELS ${arg_LABEL} FIXTURES_REQUIRED history_postgresql
    ENVIRONMENT "PACKWARDEN_TEST_POSTGRESQL=${state}"
    SKIP_REGULAR_EXPRESSION "no PostgreSQL server: ")
  if(arg_ENVIRONMENT_MODIFICATION)
    list(APPEND properties ENVIRONMENT_MODIFICATION "${arg_ENVIRONMENT_MODIFICATION}")
  endif()
  gtest_discover_tests(${target} NO_PRETTY_VALUES PROPERTIES ${properties})
endfunction()

add_executable(cellgate_history_tests qt_main.cpp history_store_test.cpp)
target_link_libraries(cellgate_history_tests PRIVATE packwarden::cellgate packwarden::test_support Qt6::Core GTest::gtest)
use_history_stores(cellgate_history_tests)
discover_history_tests(cellgate_history_tests LABEL unit)
