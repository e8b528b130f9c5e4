# Run by CTest before the tests: lists the test program's tests and registers
# one CTest test per test suite (see vorn_discover_suites in Vorn.cmake).
# Inputs: SUITES_EXECUTABLE, SUITES_WORKING_DIR, SUITES_FILE, SUITES_LABELS, SUITES_ENVIRONMENT,
# SUITES_TIMEOUT (seconds for the listing), SUITES_PER_CASE (one test per case rather than per suite),
# SUITES_COST (CTest's COST of each test, empty for none).
execute_process(COMMAND "${SUITES_EXECUTABLE}" --gtest_list_tests
  WORKING_DIRECTORY "${SUITES_WORKING_DIR}"
  TIMEOUT ${SUITES_TIMEOUT}
  OUTPUT_VARIABLE listing
  ERROR_VARIABLE errors
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  # Leave a test that fails and says why, rather than silently running nothing.
  file(WRITE "${SUITES_FILE}"
    "add_test([==[${SUITES_EXECUTABLE}_NOT_LISTED]==] [==[${SUITES_EXECUTABLE}]==] --gtest_list_tests)\n")
  message(WARNING "Listing the tests of ${SUITES_EXECUTABLE} failed (${result}):\n${errors}")
  return()
endif()

string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(script "")
set(count 0)
macro(suites_add test filter)
  string(APPEND script
    "add_test([==[${test}]==] [==[${SUITES_EXECUTABLE}]==] [==[--gtest_filter=${filter}]==])\n"
    "set_tests_properties([==[${test}]==] PROPERTIES LABELS [==[${SUITES_LABELS}]==]"
    " ENVIRONMENT [==[${SUITES_ENVIRONMENT}]==])\n")
  if(NOT SUITES_COST STREQUAL "")
    string(APPEND script "set_tests_properties([==[${test}]==] PROPERTIES COST ${SUITES_COST})\n")
  endif()
  math(EXPR count "${count} + 1")
endmacro()
foreach(line IN LISTS lines)
  # Suite lines start in the first column: "Suite." or "Prefix/Suite/0.  # TypeParam = int";
  # their cases follow indented: "  Case" or "  Case/0  # GetParam() = 1".
  if(line MATCHES "^([^ #][^ ]*)\\.")
    set(suite "${CMAKE_MATCH_1}")
    if(NOT SUITES_PER_CASE)
      suites_add("${suite}" "${suite}.*")
    endif()
  elseif(SUITES_PER_CASE AND line MATCHES "^  ([^ #]+)")
    suites_add("${suite}.${CMAKE_MATCH_1}" "${suite}.${CMAKE_MATCH_1}")
  endif()
endforeach()
if(count EQUAL 0)
  string(APPEND script
    "add_test([==[${SUITES_EXECUTABLE}_HAS_NO_TESTS]==] [==[${SUITES_EXECUTABLE}]==] --gtest_filter=-*)\n")
endif()
file(WRITE "${SUITES_FILE}" "${script}")
