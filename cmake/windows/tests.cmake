# SPDX-License-Identifier: MIT
# The layers' unit tests for Windows, run under Wine by tests/windows: the
# tests of every layer this build shares with the native one. GoogleTest is
# built for the target from Debian's own sources (the googletest package).
set(ZIRLEP3_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest's sources")
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(${ZIRLEP3_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
# GoogleTest's own code is not held to this project's warnings.
target_compile_options(gtest PRIVATE -w)
target_compile_options(gtest_main PRIVATE -w)

set(_tests adapter date device font frame page_memory pattern printable raster screen_scaling)
list(TRANSFORM _tests PREPEND ${PROJECT_SOURCE_DIR}/tests/)
list(TRANSFORM _tests APPEND _test.cpp)
# The Windows files' own tests beside them.
list(APPEND _tests ${PROJECT_SOURCE_DIR}/tests/windows/file_writer_windows_test.cpp)
add_executable(zirlep3_tests ${_tests} tests/support/picture.cpp tests/support/golden.cpp)
target_include_directories(zirlep3_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests ${PROJECT_SOURCE_DIR})
target_link_libraries(zirlep3_tests PRIVATE zirlep3_run zirlep3_screen PNG::PNG gtest_main)
target_compile_definitions(zirlep3_tests PRIVATE
  ZIRLEP3_TEST_DATA="${PROJECT_SOURCE_DIR}/tests/data"
  ZIRLEP3_TEST_OUT="${CMAKE_BINARY_DIR}/tests/out")
