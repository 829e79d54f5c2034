# One static library per src/ folder and one GoogleTest executable per tests/ folder.
# Sources are picked up by glob, so a new module is just a new file.

# fdk_library(<folder> [DEPS lib...] [LIBS system-lib...])
function(fdk_library name)
  cmake_parse_arguments(ARG "" "" "DEPS;LIBS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${name}/*.cpp)
  if(NOT srcs)
    # A folder that has only headers so far still gives a library to link.
    set(srcs ${CMAKE_CURRENT_BINARY_DIR}/fdk_${name}_empty.cpp)
    file(WRITE ${srcs} "")
  endif()
  add_library(fdk_${name} STATIC ${srcs})
  target_include_directories(fdk_${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/${name})
  target_link_libraries(fdk_${name} PUBLIC ${ARG_DEPS} ${ARG_LIBS})
endfunction()

# fdk_tests(<folder> [DEPS lib...])
# Fixtures of a suite live in tests/<folder>/fixtures; FDK_FIXTURES points at them.
function(fdk_tests name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${name}/*.cpp)
  if(NOT srcs)
    return()
  endif()
  add_executable(test_${name} ${srcs})
  target_include_directories(test_${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/support)
  target_compile_definitions(test_${name} PRIVATE
    FDK_FIXTURES="${CMAKE_CURRENT_SOURCE_DIR}/${name}/fixtures/"
    FDK_TOOLS_DIR="${CMAKE_BINARY_DIR}/tools/")
  target_link_libraries(test_${name} PRIVATE ${ARG_DEPS} fdk_testsupport GTest::gtest GTest::gmock)
  # Its tests, and the listing of them, run under the leftover check (tests/leftovers). CMake before 3.29
  # starts them through this property even when not cross compiling; later ones through TEST_LAUNCHER.
  if(CMAKE_VERSION VERSION_LESS 3.29)
    set_target_properties(test_${name} PROPERTIES CROSSCOMPILING_EMULATOR $<TARGET_FILE:fdk_leftovers>)
  else()
    set_target_properties(test_${name} PROPERTIES TEST_LAUNCHER $<TARGET_FILE:fdk_leftovers>)
  endif()
  add_dependencies(test_${name} fdk_leftovers)
  # Listing a suite's tests starts the sanitized program, which takes seconds on a loaded machine, past
  # the five CMake allows by default: the limit only ends a program that hangs.
  gtest_discover_tests(test_${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 600
    PROPERTIES ENVIRONMENT "ASAN_OPTIONS=detect_leaks=1:abort_on_error=0;UBSAN_OPTIONS=print_stacktrace=1")
endfunction()
