# Precompiled headers: most files spend more time reading the standard library,
# Boost.JSON, Asio and the test framework than compiling their own code, so each
# library and test program reads them once. Only outside headers go in, so an
# edit to our own headers never rebuilds them.
option(VORN_PCH "Precompile the common outside headers of each library and test program" ON)
# <algorithm> comes first, through a wrapper (see cmake/pch/algorithm.h), before
# the other headers read the parts of it they use.
set(VORN_PCH_COMMON ${CMAKE_CURRENT_LIST_DIR}/pch/algorithm.h <array> <chrono> <cstdint> <filesystem> <functional> <map> <memory>
  <mutex> <optional> <set> <span> <string> <string_view> <variant> <vector> <boost/json.hpp>)
# The core reads Asio in a handful of files only; the layers above use it throughout.
set(VORN_PCH_ASIO <boost/asio/any_io_executor.hpp> <boost/asio/awaitable.hpp>
  <boost/asio/basic_waitable_timer.hpp> <boost/asio/io_context.hpp> <boost/asio/strand.hpp>)
set(VORN_PCH_NO_ASIO CorvaneCore CorvaneCoreTests)
# Files that read kernel headers clashing with the C library's ones, which Asio
# reads first, build without the precompiled header and on their own.
set(VORN_PCH_SKIP "/TcpInfo\\.cpp$")

# Libraries and test programs build their files sixteen to a unit: a file's own
# code is small next to the headers and templates it shares with its
# neighbours (each unit instantiates and optimises them once), so a clean
# build costs far less: half the compile time of eight to a unit for the core. Names at file level (anonymous
# namespaces included) must therefore differ between the files of one library
# or test program; helpers they share go in a header. 0 builds each file on its own.
# Test files go thirty-two to a unit: compiled at -O0, a unit's time is mostly
# the test framework's and our headers' templates, read once per unit, so a
# unit of 32 takes about what one of 16 did (28 to 34 s, 1.1 to 1.4 GB), and
# the two largest test programs compiled in 165 s of CPU instead of 382.
set(VORN_UNITY_LIBS 16 CACHE STRING "Library files built together in one unit (0: each on its own)")
set(VORN_UNITY_TESTS 32 CACHE STRING "Test files built together in one unit (0: each on its own)")

function(vorn_unity name batch)
  if(batch GREATER 1)
    set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${batch})
  endif()
endfunction()

# vorn_precompile(target [TESTS]): TESTS adds the test framework.
function(vorn_precompile name)
  get_target_property(srcs ${name} SOURCES)
  list(LENGTH srcs count)
  # Building the header costs more than a handful of files would save.
  if(NOT VORN_PCH OR count LESS 4)
    return()
  endif()
  set(headers ${VORN_PCH_COMMON})
  if(NOT name IN_LIST VORN_PCH_NO_ASIO)
    list(APPEND headers ${VORN_PCH_ASIO})
  endif()
  if(ARGV1 STREQUAL "TESTS")
    list(APPEND headers <gtest/gtest.h> <gmock/gmock.h>)
    # Test programs compiled alike read one header, built once (see vorn_shared_test_header).
    vorn_shared_test_header(shared ${name})
    if(shared)
      target_precompile_headers(${name} REUSE_FROM ${shared})
      set(headers)
    endif()
  endif()
  if(headers)
    target_precompile_headers(${name} PRIVATE ${headers})
  endif()
  foreach(skip ${VORN_PCH_SKIP})
    set(hits ${srcs})
    list(FILTER hits INCLUDE REGEX "${skip}")
    if(hits)
      set_source_files_properties(${hits} PROPERTIES SKIP_PRECOMPILE_HEADERS ON SKIP_UNITY_BUILD_INCLUSION ON)
    endif()
  endforeach()
endfunction()

# The targets whose compile requirements reach `name`: those it links itself,
# and those they pass on to whoever links them (private ones of a static
# library, $<LINK_ONLY:...>, reach only the link), as far as the targets say at
# this point of the configuration.
function(vorn_link_closure out name)
  set(seen)
  get_target_property(todo ${name} LINK_LIBRARIES)
  if(NOT todo)
    set(todo)
  endif()
  while(todo)
    list(POP_FRONT todo t)
    if(t IN_LIST seen OR NOT TARGET ${t})
      continue()
    endif()
    list(APPEND seen ${t})
    get_target_property(links ${t} INTERFACE_LINK_LIBRARIES)
    if(links)
      list(FILTER links EXCLUDE REGEX "^\\$<LINK_ONLY:")
      list(APPEND todo ${links})
    endif()
  endwhile()
  set(${out} ${seen} PARENT_SCOPE)
endfunction()

# The test programs' precompiled header (the common headers, Asio and the test
# framework) was built once per program: a dozen identical builds of it. A
# program over the core whose other libraries add nothing to the compile line
# but macros and -pthread reads the one VornTestHeaders builds, compiled with
# the switches of every test program and only the macros all of them share, so
# that nothing of one program's own reaches another through the header. Others
# (Qt's position-independent code, switches of their own) build theirs.
function(vorn_shared_test_header out name)
  set(${out} "" PARENT_SCOPE)
  if(name IN_LIST VORN_PCH_NO_ASIO OR NOT TARGET CorvaneCore)
    return()
  endif()
  vorn_link_closure(closure ${name})
  set(threads OFF)
  if(NOT CorvaneCore IN_LIST closure)
    return()
  endif()
  foreach(t ${closure})
    if(t MATCHES "^Qt[0-9]*::")
      return()
    endif()
    get_target_property(pic ${t} INTERFACE_POSITION_INDEPENDENT_CODE)
    get_target_property(options ${t} INTERFACE_COMPILE_OPTIONS)
    if(pic)
      return()
    endif()
    if(NOT options)
      continue()
    endif()
    foreach(o ${options})
      if(o MATCHES "-pthread")
        set(threads ON)
      elseif(NOT o MATCHES "^-D")
        return()
      endif()
    endforeach()
  endforeach()
  # -pthread must match between a header and its readers: one header with it, one without.
  set(donor VornTestHeaders)
  if(threads)
    set(donor VornTestHeadersThreads)
  endif()
  if(NOT TARGET ${donor})
    set(stub ${CMAKE_BINARY_DIR}/${donor}.cpp)
    file(CONFIGURE OUTPUT ${stub} CONTENT "// Builds the test programs' shared precompiled header.\n")
    add_library(${donor} OBJECT ${stub})
    target_link_libraries(${donor} PRIVATE CorvaneCore GTest::gmock GTest::gtest)
    if(threads)
      target_compile_options(${donor} PRIVATE -pthread)
    endif()
    vorn_test_options(${donor})
    target_precompile_headers(${donor} PRIVATE ${VORN_PCH_COMMON} ${VORN_PCH_ASIO} <gtest/gtest.h> <gmock/gmock.h>)
  endif()
  set(${out} ${donor} PARENT_SCOPE)
endfunction()

# One static library per source folder, sources found by glob so that new files
# need no edit here. A folder without sources yet makes no library.
#
# VORN_ONLY (a list of subfolder names) narrows every library and test program
# to the files in those subfolders, plus the top-level files of the core library
# and its tests. It lets one part of the tree be built while others are in
# progress; the full build leaves it empty.
set(VORN_ONLY "" CACHE STRING "Build only these subfolders (developer builds)")

function(vorn_sources out dir keepTop)
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${dir}/*.cpp)
  if(VORN_ONLY)
    set(kept)
    foreach(s ${srcs})
      file(RELATIVE_PATH rel ${dir} ${s})
      string(FIND "${rel}" "/" slash)
      if(slash EQUAL -1)
        if(keepTop OR "." IN_LIST VORN_ONLY)
          list(APPEND kept ${s})
        endif()
        continue()
      endif()
      string(SUBSTRING "${rel}" 0 ${slash} top)
      if(top IN_LIST VORN_ONLY)
        list(APPEND kept ${s})
      endif()
    endforeach()
    set(srcs ${kept})
  endif()
  set(${out} ${srcs} PARENT_SCOPE)
endfunction()

function(vorn_library name dir)
  cmake_parse_arguments(V "KEEP_TOP" "EXCLUDE" "LINK;INCLUDE" ${ARGN})
  vorn_sources(srcs ${dir} ${V_KEEP_TOP})
  if(V_EXCLUDE)
    list(FILTER srcs EXCLUDE REGEX ${V_EXCLUDE})
  endif()
  if(NOT srcs)
    return()
  endif()
  set(links)
  foreach(l ${V_LINK})
    if(TARGET ${l} OR l MATCHES "::")
      list(APPEND links ${l})
    endif()
  endforeach()
  add_library(${name} STATIC ${srcs})
  target_include_directories(${name} PUBLIC ${V_INCLUDE})
  target_link_libraries(${name} PUBLIC ${links})
  vorn_precompile(${name})
  vorn_unity(${name} ${VORN_UNITY_LIBS})
endfunction()

# Test programs' own code compiles at -O0 in release builds, and the code
# under test keeps the libraries' -O2: a unit of the engine's tests compiles in
# 62% of its time at -O1 (clang 19), and the tests spend their time in the
# libraries. Under the sanitizers it compiles at -O0 too (the code under test
# keeps -O1): a unit of the core's tests compiles in less than half the time of
# -O1, and the reports are as exact.
function(vorn_test_options name)
  target_compile_options(${name} PRIVATE $<$<CONFIG:Release>:-O0>)
  if(VORN_SANITIZE OR VORN_FUZZ)
    target_compile_options(${name} PRIVATE $<$<CONFIG:Debug>:-O0>)
  endif()
endfunction()

# One GoogleTest executable per library, registered with CTest.
function(vorn_tests name dir)
  cmake_parse_arguments(V "KEEP_TOP" "LABEL;EXCLUDE" "LINK" ${ARGN})
  vorn_sources(srcs ${dir} ${V_KEEP_TOP})
  if(V_EXCLUDE)
    list(FILTER srcs EXCLUDE REGEX ${V_EXCLUDE})
  endif()
  if(NOT srcs)
    return()
  endif()
  foreach(l ${V_LINK})
    if(NOT TARGET ${l})
      return()
    endif()
  endforeach()
  add_executable(${name} ${srcs})
  target_link_libraries(${name} PRIVATE ${V_LINK} GTest::gmock GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE VORN_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  vorn_test_options(${name})
  vorn_precompile(${name} TESTS)
  vorn_unity(${name} ${VORN_UNITY_TESTS})
  set(label unit)
  if(V_LABEL)
    set(label ${V_LABEL})
  endif()
  vorn_discover_suites(${name} LABELS ${label} ENVIRONMENT "VORN_SOURCE_DIR=${CMAKE_SOURCE_DIR}")
endfunction()

# Registers one CTest test per GoogleTest suite of a test program, found when
# CTest starts (after the build) with --gtest_list_tests. A test program takes
# 0.1 to 0.25 s just to start (the loader binds the media libraries' long chain
# of shared libraries), which, paid once per test case, was most of the test
# run's time; paid once per suite it is a fraction. Run a single case with the
# program itself and --gtest_filter.
set(VORN_SUITES_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/VornSuitesAdd.cmake)
# PER_CASE registers one CTest test per test case instead: for programs whose
# cases each take seconds (the end-to-end tests start a host per case), so
# they spread over the cores and each case has the whole time-out to itself.
# COST (CTest's estimate of a test's seconds) starts slow tests first on a
# fresh build tree, which has no timings of earlier runs yet, so that none of
# them runs alone at the end.
function(vorn_discover_suites name)
  cmake_parse_arguments(V "PER_CASE" "LABELS;ENVIRONMENT;COST" "" ${ARGN})
  # The text recogniser (Tesseract) runs its networks on OpenMP threads that
  # spin while they wait: with every suite in parallel on a loaded machine one
  # screen read took minutes instead of a second, and the tests that read the
  # screen ran out of patience. One thread per read, as Tesseract advises when
  # several run at once.
  list(APPEND V_ENVIRONMENT "OMP_THREAD_LIMIT=1")
  # The device kit logs to $HOME/Library/Logs unless told otherwise: the kit
  # code a test program runs in itself writes its lines next to the program,
  # never into the real home. (Programs a test starts get an environment of
  # their own, with the home the test gives them.)
  list(APPEND V_ENVIRONMENT "VORN_VIEWER_LOG=${CMAKE_CURRENT_BINARY_DIR}/${name}-viewer.log")
  set(perCase OFF)
  if(V_PER_CASE)
    set(perCase ON)
  endif()
  set(base "${CMAKE_CURRENT_BINARY_DIR}/${name}_suites")
  string(CONCAT content
    "if(EXISTS \"$<TARGET_FILE:${name}>\")\n"
    "  if(NOT EXISTS \"${base}.cmake\" OR\n"
    "     NOT \"${base}.cmake\" IS_NEWER_THAN \"$<TARGET_FILE:${name}>\" OR\n"
    "     NOT \"${base}.cmake\" IS_NEWER_THAN \"\${CMAKE_CURRENT_LIST_FILE}\")\n"
    "    set(SUITES_EXECUTABLE [==[$<TARGET_FILE:${name}>]==])\n"
    "    set(SUITES_WORKING_DIR [==[${CMAKE_CURRENT_BINARY_DIR}]==])\n"
    "    set(SUITES_FILE [==[${base}.cmake]==])\n"
    "    set(SUITES_LABELS [==[${V_LABELS}]==])\n"
    "    set(SUITES_ENVIRONMENT [==[${V_ENVIRONMENT}]==])\n"
    "    set(SUITES_TIMEOUT 60)\n"
    "    set(SUITES_PER_CASE ${perCase})\n"
    "    set(SUITES_COST [==[${V_COST}]==])\n"
    "    include([==[${VORN_SUITES_SCRIPT}]==])\n"
    "  endif()\n"
    "  include(\"${base}.cmake\")\n"
    "else()\n"
    "  add_test(${name}_NOT_BUILT ${name}_NOT_BUILT)\n"
    "endif()\n")
  file(GENERATE OUTPUT "${base}_include.cmake" CONTENT "${content}")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${base}_include.cmake")
endfunction()
