# GoogleTest through CTest. Each package has one test executable beside its code.
enable_testing()
if(CMAKE_CROSSCOMPILING AND WIN32)
  # Debian ships GoogleTest's sources; the cross build compiles them for Windows.
  set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
  # Its CMake files define the GTest:: targets too.
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
else()
  find_package(GTest REQUIRED)
endif()
include(GoogleTest)

# hushgate_add_test(NAME SOURCES files... LIBS libs... [LABEL label])
# The label "core" marks the suites that the sanitizer builds and the Windows build run.
function(hushgate_add_test name)
  cmake_parse_arguments(arg "" "LABEL" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${arg_SOURCES})
  if(WIN32)
    # The tests of a package's Windows facilities join its test executable on Windows only.
    file(GLOB windows_tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*-windows_test.cpp)
    target_sources(${name} PRIVATE ${windows_tests})
  endif()
  target_link_libraries(${name} PRIVATE ${arg_LIBS} GTest::gmock GTest::gtest_main)
  if(NOT arg_LABEL)
    set(arg_LABEL ${name})
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
                       PROPERTIES TIMEOUT 300 LABELS ${arg_LABEL})
endfunction()
