# Helpers shared by the module and test CMake files.
# Sources are globbed per folder so that adding a file needs no CMake edit.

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
endfunction()

# plimo_test_suite(<exe> LABEL <label> DIR <dir> LIBS <libs...> [QT])
# One executable per test folder; each GoogleTest case becomes a CTest test.
function(plimo_test_suite exe)
  cmake_parse_arguments(ARG "" "LABEL;DIR;TIMEOUT" "LIBS;EXTRA_SOURCES" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${ARG_DIR}/*.cpp ${ARG_DIR}/*.h)
  add_executable(${exe} ${srcs} ${ARG_EXTRA_SOURCES})
  target_link_libraries(${exe} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock)
  target_compile_definitions(${exe} PRIVATE
    PLIMO_TEST_DATA_DIR="${CMAKE_SOURCE_DIR}/Tests/Fixtures"
    PLIMO_TEST_OUTPUT_DIR="${CMAKE_BINARY_DIR}/test-output")
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  gtest_discover_tests(${exe}
    DISCOVERY_MODE PRE_TEST
    PROPERTIES LABELS ${ARG_LABEL} TIMEOUT ${ARG_TIMEOUT}
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
endfunction()
