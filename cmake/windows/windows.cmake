# SPDX-License-Identifier: MIT
# The Windows build (scripts/build-windows): one zirlep3.exe for x86-64
# Windows 10 and later with the Windows driver, libpng and zlib linked in, so
# that it needs only Windows' own DLLs; and, with the tests, the layers' unit
# tests as an .exe of their own. The layers come from cmake/layers.cmake,
# with each platform file's Windows side.

enable_language(RC)

# Thread-safe localtime_r and rand_s from the C runtime's headers.
add_compile_definitions(_POSIX_THREAD_SAFE_FUNCTIONS _CRT_RAND_S UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX
                        _WIN32_WINNT=0x0A00 WINVER=0x0A00)
# Everything in the one file, the C and C++ runtimes of GCC included.
add_link_options(-static -static-libgcc -static-libstdc++ $<$<CONFIG:Release>:-s>)

find_package(PNG REQUIRED)

target_sources(zirlep3_util PRIVATE src/util/file_writer_windows.cpp src/util/wide_text.cpp)

zirlep3_layer(zirlep3_png drivers/png
  SOURCES src/drivers/png/png_driver.cpp src/drivers/png/png_encoder.cpp
  LINKS zirlep3_graphics zirlep3_util PNG::PNG)

# The Windows driver: GDI and the window's messages.
zirlep3_layer(zirlep3_win32 drivers/win32
  SOURCES src/drivers/win32/win32_screen.cpp src/drivers/win32/monitors.cpp src/drivers/win32/frame_image.cpp
  LINKS zirlep3_screen zirlep3_util gdi32 user32)

zirlep3_layer(zirlep3_run run SOURCES ${ZIRLEP3_RUN_SOURCES} LINKS zirlep3_pattern zirlep3_png zirlep3_util)
target_compile_definitions(zirlep3_run PRIVATE ZIRLEP3_VERSION="${PROJECT_VERSION}")

# The version, the icon (drawn by the program itself, scripts/build-windows
# packs it) and the manifest: per-monitor DPI awareness, so sizes are the
# monitor's own pixels, and the OS it was made for.
set(ZIRLEP3_ICON "" CACHE FILEPATH "The .ico the .exe carries")
set(ZIRLEP3_RC_ICON "")
if(ZIRLEP3_ICON)
  file(TO_CMAKE_PATH "${ZIRLEP3_ICON}" _icon)
  set(ZIRLEP3_RC_ICON "1 ICON \"${_icon}\"")
endif()
set(ZIRLEP3_MANIFEST ${PROJECT_SOURCE_DIR}/cmake/windows/zirlep3.manifest)
configure_file(cmake/windows/zirlep3.rc.in ${CMAKE_BINARY_DIR}/zirlep3.rc @ONLY)

add_executable(zirlep3 src/run/main_windows.cpp ${CMAKE_BINARY_DIR}/zirlep3.rc)
target_link_libraries(zirlep3 PRIVATE zirlep3_run zirlep3_win32)
# wmain: the arguments in UTF-16. A console program, so that its lines and
# statuses reach the command prompt as on other systems.
target_link_options(zirlep3 PRIVATE -municode)
set_source_files_properties(${CMAKE_BINARY_DIR}/zirlep3.rc PROPERTIES OBJECT_DEPENDS "${ZIRLEP3_MANIFEST};${ZIRLEP3_ICON}")

if(ZIRLEP3_TESTS)
  include(cmake/windows/tests.cmake)
endif()
