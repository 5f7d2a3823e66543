# GoogleTest built from the Debian sources with the current toolchain.
set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)

if(WIN32)
  set(TARVO_TEST_LABEL wine)
  # The harness starts Xvfb and a persistent wineserver once for the whole run and stops them after.
  set(TARVO_WINE_STATE "${CMAKE_BINARY_DIR}/wine-harness")
  add_test(NAME wine_harness_start COMMAND bash ${PROJECT_SOURCE_DIR}/cmake/wine-harness.sh start ${TARVO_WINE_STATE})
  add_test(NAME wine_harness_stop COMMAND bash ${PROJECT_SOURCE_DIR}/cmake/wine-harness.sh stop ${TARVO_WINE_STATE})
  set_tests_properties(wine_harness_start PROPERTIES FIXTURES_SETUP wine LABELS wine TIMEOUT 300)
  set_tests_properties(wine_harness_stop PROPERTIES FIXTURES_CLEANUP wine LABELS wine)
else()
  set(TARVO_TEST_LABEL native)
endif()

# Suites named *Child run only in the child processes their parent test starts (with a filter of
# its own), *External only in the checks that give them an output path: the plain runs leave them
# out, so that SKIPPED in a summary means something. A filter on the command line replaces it.
set(TARVO_GTEST_FILTER "-*Child.*:*External.*")

# tarvo_add_gtest(name SOURCES ... LINKS ... [SHARDS n] [TIMEOUT s] [FILTERS suffix=pattern ...]
#                 [KERNELS set...])
# One CTest entry per shard; the shards split the test cases through gtest's own sharding.
# With FILTERS, one entry name_suffix per gtest filter pattern instead.
# KERNELS runs every entry once more per named sample-kernel set (TARVO_KERNELS), besides the
# run on the best set the processor has, so that each path the dispatch can pick is tested.
# The sources' platform halves are picked by tarvo_platform_sources; a suite with no source left
# for this platform adds nothing.
function(tarvo_add_gtest name)
  cmake_parse_arguments(ARG "" "SHARDS;TIMEOUT" "SOURCES;LINKS;FILTERS;KERNELS" ${ARGN})
  if(NOT ARG_SHARDS)
    set(ARG_SHARDS 1)
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 600)
  endif()
  tarvo_platform_sources(ARG_SOURCES)
  if(NOT ARG_SOURCES)
    return()
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LINKS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE TARVO_SHARED_DIR="${TARVO_SHARED_DIR}")
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  # Each entry: "suffix|shard|filter" (shard -1 = unsharded).
  set(entries)
  if(ARG_FILTERS)
    foreach(filter IN LISTS ARG_FILTERS)
      string(REPLACE "=" ";" parts "${filter}")
      list(GET parts 0 suffix)
      list(GET parts 1 pattern)
      list(APPEND entries "_${suffix}|-1|${pattern}")
    endforeach()
  elseif(ARG_SHARDS EQUAL 1)
    list(APPEND entries "|-1|")
  else()
    math(EXPR last "${ARG_SHARDS} - 1")
    foreach(i RANGE ${last})
      list(APPEND entries "_${i}|${i}|")
    endforeach()
  endif()
  foreach(kernels IN ITEMS best ${ARG_KERNELS})
    foreach(entry IN LISTS entries)
      string(REPLACE "|" ";" parts "${entry}")
      list(GET parts 0 suffix)
      list(GET parts 1 shard)
      list(LENGTH parts count)
      set(pattern "")
      if(count GREATER 2)
        list(GET parts 2 pattern)
      endif()
      set(test_name ${name})
      if(NOT kernels STREQUAL "best")
        string(APPEND test_name _${kernels})
      endif()
      string(APPEND test_name "${suffix}")
      set(arguments)
      if(pattern)
        set(arguments --gtest_filter=${pattern})
      endif()
      if(WIN32)
        add_test(NAME ${test_name}
                 COMMAND bash ${PROJECT_SOURCE_DIR}/cmake/wine-harness.sh run ${TARVO_WINE_STATE} $<TARGET_FILE:${name}>
                         ${arguments})
        set_tests_properties(${test_name} PROPERTIES FIXTURES_REQUIRED wine)
      else()
        add_test(NAME ${test_name} COMMAND ${name} ${arguments})
      endif()
      set(environment "GTEST_COLOR=no" "GTEST_FILTER=${TARVO_GTEST_FILTER}")
      if(NOT shard EQUAL -1)
        list(APPEND environment "GTEST_TOTAL_SHARDS=${ARG_SHARDS}" "GTEST_SHARD_INDEX=${shard}")
      endif()
      if(NOT kernels STREQUAL "best")
        list(APPEND environment "TARVO_KERNELS=${kernels}")
      endif()
      set_tests_properties(${test_name} PROPERTIES
        LABELS ${TARVO_TEST_LABEL}
        TIMEOUT ${ARG_TIMEOUT}
        ENVIRONMENT "${environment}")
    endforeach()
  endforeach()
endfunction()
