# Helpers shared by the module and test CMake files.
# Sources are globbed per folder so that adding a file needs no CMake edit.

# With PLIMO_FUZZ, library code carries libFuzzer's coverage instrumentation,
# which guides the fuzz targets through it; executables link the runtime
# themselves (-fsanitize=fuzzer for the targets, none for the tests).
function(plimo_fuzz_instrument target)
  if(PLIMO_FUZZ)
    target_compile_options(${target} PRIVATE -fsanitize=fuzzer-no-link)
    plimo_fuzz_coroutines(${target})
  endif()
endfunction()

# clang 14 cannot write the coverage tables of coroutines in position-
# independent code (which Qt requires) together with -fsanitize=function
# ("Cannot represent a difference across sections"), so code over QCoro goes
# without that one check.
function(plimo_fuzz_coroutines target)
  get_target_property(libs ${target} LINK_LIBRARIES)
  if(PLIMO_FUZZ AND libs MATCHES "QCoro6::|PlimoTransport|PlimoEngine")
    target_compile_options(${target} PRIVATE -fno-sanitize=function)
  endif()
endfunction()

# plimo_module(<name> [QT] LIBS <libs...>)
function(plimo_module name)
  cmake_parse_arguments(ARG "" "" "LIBS;EXCLUDE" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  foreach(ex IN LISTS ARG_EXCLUDE)
    list(FILTER srcs EXCLUDE REGEX "${ex}")
  endforeach()
  if(NOT srcs)
    # A module without sources yet still exists as a target for its users.
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${CMAKE_CURRENT_SOURCE_DIR}/..)
    target_link_libraries(${name} INTERFACE ${ARG_LIBS})
    return()
  endif()
  add_library(${name} STATIC ${srcs})
  target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/..)
  target_link_libraries(${name} PUBLIC ${ARG_LIBS})
  plimo_unity(${name})
  plimo_fuzz_instrument(${name})
endfunction()

# plimo_test_suite(<exe> LABEL <label> DIR <dir> LIBS <libs...> [SHARDS <n>] [TIMEOUT <s>]
#                  [SHARD_COSTS <file>])
# One executable per test folder. CTest runs it as <n> shards, each shard one
# process that runs its share of the cases in a shuffled order: the cases of
# a binary must not depend on their order or on running alone. Run one case by
# hand with --gtest_filter. Without SHARD_COSTS the shards are GoogleTest's
# own (cases dealt out in turn); with it, whole test suites are dealt out by
# the seconds the file gives each ("<suite> <seconds>" a line, '#' comments),
# the costliest first, each to the shard with the least so far, and suites the
# file does not name run in the first shard.
function(plimo_test_suite exe)
  cmake_parse_arguments(ARG "" "LABEL;DIR;TIMEOUT;SHARDS;SHARD_COSTS" "LIBS;EXTRA_SOURCES" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${ARG_DIR}/*.cpp ${ARG_DIR}/*.h)
  add_executable(${exe} ${srcs} ${ARG_EXTRA_SOURCES})
  # Tests sit in folders that mirror the sources they cover; their shared
  # helpers are named from the suite's own folder ("Support/...").
  target_include_directories(${exe} PRIVATE ${ARG_DIR})
  target_link_libraries(${exe} PRIVATE ${ARG_LIBS} PlimoTestLocations GTest::gtest GTest::gmock)
  plimo_unity(${exe})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  if(NOT ARG_SHARDS)
    set(ARG_SHARDS 1)
  endif()
  math(EXPR last "${ARG_SHARDS} - 1")
  if(ARG_SHARD_COSTS)
    plimo_shard_filters(filters ${ARG_SHARDS} ${ARG_SHARD_COSTS})
  endif()
  foreach(shard RANGE ${last})
    if(ARG_SHARD_COSTS)
      list(GET filters ${shard} filter)
      add_test(NAME ${exe}/${shard} COMMAND ${exe} --gtest_shuffle --gtest_brief=1 "--gtest_filter=${filter}"
               WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
      set(environment "")
    else()
      add_test(NAME ${exe}/${shard} COMMAND ${exe} --gtest_shuffle --gtest_brief=1
               WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
      set(environment "GTEST_TOTAL_SHARDS=${ARG_SHARDS};GTEST_SHARD_INDEX=${shard}")
    endif()
    # A shard whose cases passed but some skipped ends with 77 (see
    # Tests/Support/TestMain/RunOutcome.h): CTest shows it as skipped.
    set_tests_properties(${exe}/${shard} PROPERTIES
      LABELS ${ARG_LABEL} TIMEOUT ${ARG_TIMEOUT} SKIP_RETURN_CODE 77 ENVIRONMENT "${environment}")
  endforeach()
endfunction()

# plimo_shard_filters(<out> <shards> <cost file>)
# The --gtest_filter of each shard (see SHARD_COSTS above), in shard order.
function(plimo_shard_filters out shards file)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${file})
  file(STRINGS ${file} lines REGEX "^[^#].* [0-9.]+$")
  # "<tenths, zero-padded>|<suite>" sorts by cost as text.
  set(entries "")
  foreach(line IN LISTS lines)
    string(REGEX MATCH "^([^ ]+) +([0-9]+)(\\.([0-9]))?$" matched "${line}")
    if(NOT matched)
      message(FATAL_ERROR "${file}: not \"<suite> <seconds>\": ${line}")
    endif()
    set(tenths "${CMAKE_MATCH_4}")
    if(tenths STREQUAL "")
      set(tenths 0)
    endif()
    math(EXPR cost "${CMAKE_MATCH_2} * 10 + ${tenths}")
    string(LENGTH "${cost}" digits)
    math(EXPR padding "8 - ${digits}")
    string(REPEAT "0" ${padding} zeros)
    list(APPEND entries "${zeros}${cost}|${CMAKE_MATCH_1}")
  endforeach()
  list(SORT entries COMPARE STRING ORDER DESCENDING)
  math(EXPR last "${shards} - 1")
  foreach(shard RANGE ${last})
    set(load_${shard} 0)
    set(suites_${shard} "")
  endforeach()
  foreach(entry IN LISTS entries)
    string(REGEX MATCH "^0*([0-9]+)\\|(.*)$" matched "${entry}")
    set(cost "${CMAKE_MATCH_1}")
    set(suite "${CMAKE_MATCH_2}")
    set(least 0)
    foreach(shard RANGE ${last})
      if(load_${shard} LESS load_${least})
        set(least ${shard})
      endif()
    endforeach()
    math(EXPR load_${least} "${load_${least}} + ${cost}")
    list(APPEND suites_${least} "${suite}.*")
  endforeach()
  # The first shard runs everything the others do not.
  set(others "")
  foreach(shard RANGE 1 ${last})
    list(APPEND others ${suites_${shard}})
  endforeach()
  list(JOIN others ":" negative)
  set(filters "*-${negative}")
  foreach(shard RANGE 1 ${last})
    list(JOIN suites_${shard} ":" positive)
    if(positive STREQUAL "")
      set(positive "NoSuiteInThisShard.none")
    endif()
    list(APPEND filters "${positive}")
  endforeach()
  set(${out} "${filters}" PARENT_SCOPE)
endfunction()

# plimo_unity(<target> [BATCH <n>])
# Compiles the target's .cpp files in batches of <n> per translation unit:
# the big headers (Qt, QCoro, nlohmann, GoogleTest) and their template
# instances are then compiled once per batch instead of once per file, which
# halves the CPU time of a cold build. The batch files include the sources by
# paths relative to the build folder, so the objects are the same in every
# clone of the project and ccache reuses them across clones. Files that
# include their own .moc stay on their own. Off with -DPLIMO_UNITY=OFF (one
# object per file, for quick edit-compile cycles on one file).
option(PLIMO_UNITY "Compile the sources of each target in batches" ON)
function(plimo_unity target)
  if(NOT PLIMO_UNITY)
    return()
  endif()
  cmake_parse_arguments(ARG "" "BATCH" "" ${ARGN})
  if(NOT ARG_BATCH)
    set(ARG_BATCH 8)
  endif()
  get_target_property(all_sources ${target} SOURCES)
  get_target_property(source_dir ${target} SOURCE_DIR)
  set(batchable "")
  foreach(src IN LISTS all_sources)
    if(NOT src MATCHES "\\.cpp$")
      continue()
    endif()
    if(NOT IS_ABSOLUTE "${src}")
      set(src "${source_dir}/${src}")
    endif()
    file(STRINGS "${src}" own_moc REGEX "^#include \"[^\"]*\\.moc\"")
    if(own_moc)
      continue()
    endif()
    list(APPEND batchable "${src}")
  endforeach()
  list(SORT batchable)
  list(LENGTH batchable count)
  if(count LESS 2)
    return()
  endif()
  set(unity_dir "${CMAKE_CURRENT_BINARY_DIR}/${target}_unity")
  set(batch_index 0)
  set(in_batch 0)
  set(content "")
  set(batch_files "")
  foreach(src IN LISTS batchable)
    file(RELATIVE_PATH rel "${unity_dir}" "${src}")
    string(APPEND content "#include \"${rel}\"\n")
    math(EXPR in_batch "${in_batch} + 1")
    if(in_batch EQUAL ARG_BATCH)
      file(CONFIGURE OUTPUT "${unity_dir}/unity_${batch_index}.cpp" CONTENT "${content}" @ONLY)
      list(APPEND batch_files "${unity_dir}/unity_${batch_index}.cpp")
      math(EXPR batch_index "${batch_index} + 1")
      set(in_batch 0)
      set(content "")
    endif()
  endforeach()
  if(in_batch GREATER 0)
    file(CONFIGURE OUTPUT "${unity_dir}/unity_${batch_index}.cpp" CONTENT "${content}" @ONLY)
    list(APPEND batch_files "${unity_dir}/unity_${batch_index}.cpp")
  endif()
  set_source_files_properties(${batchable} TARGET_DIRECTORY ${target} PROPERTIES HEADER_FILE_ONLY ON)
  set_source_files_properties(${batch_files} TARGET_DIRECTORY ${target} PROPERTIES SKIP_AUTOGEN ON)
  target_sources(${target} PRIVATE ${batch_files})
endfunction()
