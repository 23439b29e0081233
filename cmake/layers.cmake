# SPDX-License-Identifier: MIT
# The layers and their sources, one list each, for the native and the browser
# build alike. A layer is one CMake target whose include root exposes its own
# folder alone, so including a header of a layer that is not linked fails the
# build (tests/layers proves it).

# Where a layer differs by platform it has a file for each (NAME_posix.cpp,
# NAME_windows.cpp) and the build takes the one for its target.
if(WIN32)
  set(ZIRLEP3_PLATFORM windows)
else()
  set(ZIRLEP3_PLATFORM posix)
endif()

# The page memory differs in WebAssembly as well, whose munmap cannot trim.
if(EMSCRIPTEN)
  set(ZIRLEP3_PAGE_MEMORY_PLATFORM web)
else()
  set(ZIRLEP3_PAGE_MEMORY_PLATFORM ${ZIRLEP3_PLATFORM})
endif()

set(ZIRLEP3_UTIL_SOURCES src/util/printable.cpp src/util/stream_name_${ZIRLEP3_PLATFORM}.cpp)
set(ZIRLEP3_GRAPHICS_SOURCES
  src/graphics/device.cpp
  src/graphics/font.cpp
  src/graphics/modes.cpp
  src/graphics/page_memory_${ZIRLEP3_PAGE_MEMORY_PLATFORM}.cpp
  src/graphics/raster.cpp)
set(ZIRLEP3_DATE_SOURCES src/date/date_line.cpp src/date/calendar.cpp)
set(ZIRLEP3_PATTERN_SOURCES
  src/pattern/border_grid.cpp
  src/pattern/wedge_fan.cpp
  src/pattern/corner_rings.cpp
  src/pattern/captions.cpp
  src/pattern/test_pattern.cpp)
set(ZIRLEP3_SCREEN_SOURCES src/drivers/screen/frame.cpp src/drivers/screen/text_echo.cpp src/drivers/screen/edid.cpp)
# The run layer that every build shares: the options, the query's reading of
# them and the run sequence. The native build adds module loading and its main.
set(ZIRLEP3_RUN_SOURCES src/run/options.cpp src/run/help_text_${ZIRLEP3_PLATFORM}.cpp src/run/run_sequence.cpp
  src/run/web_query.cpp)

# zirlep3_include_root(TARGET FOLDER [FILE]): TARGET sees src/FOLDER (or only
# the header src/FOLDER/FILE) as "FOLDER/...", through a link of its own in
# the build tree, and nothing else of src.
function(zirlep3_include_root target folder)
  # ARGN, not ARGV2: a function's ARGV2 is its caller's when it has no third argument.
  set(file "${ARGN}")
  string(REPLACE "/" "_" name "${folder}")
  if(file)
    string(REPLACE "." "_" header "${file}")
    set(name "${name}_${header}")
  endif()
  set(root ${CMAKE_BINARY_DIR}/include/${name})
  if(file)
    set(link ${root}/${folder}/${file})
    set(source ${PROJECT_SOURCE_DIR}/src/${folder}/${file})
  else()
    set(link ${root}/${folder})
    set(source ${PROJECT_SOURCE_DIR}/src/${folder})
  endif()
  get_filename_component(parent ${link} DIRECTORY)
  file(MAKE_DIRECTORY ${parent})
  file(CREATE_LINK ${source} ${link} SYMBOLIC)
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(${target} INTERFACE ${root})
  else()
    target_include_directories(${target} PUBLIC ${root})
  endif()
endfunction()

# zirlep3_layer(TARGET FOLDER SOURCES... [LINKS targets...]): a static layer.
function(zirlep3_layer target folder)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "" "SOURCES;LINKS")
  add_library(${target} STATIC ${arg_SOURCES})
  zirlep3_include_root(${target} ${folder})
  target_link_libraries(${target} PUBLIC ${arg_LINKS})
  # The modules link the layers below them into a shared object.
  set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE ON)
endfunction()

# Below every other layer: text from outside made safe for a message line,
# and the writing of files.
zirlep3_layer(zirlep3_util util SOURCES ${ZIRLEP3_UTIL_SOURCES})
# The library: the device, its surface and the contracts of a driver. No file,
# window, browser or module.
zirlep3_layer(zirlep3_graphics graphics SOURCES ${ZIRLEP3_GRAPHICS_SOURCES})
zirlep3_layer(zirlep3_date date SOURCES ${ZIRLEP3_DATE_SOURCES})
# The picture: it knows the library and the date line alone.
zirlep3_layer(zirlep3_pattern pattern SOURCES ${ZIRLEP3_PATTERN_SOURCES} LINKS zirlep3_graphics zirlep3_date)
# What every driver that shows the picture shares: its placement, the frame
# conversion and the console's echo. They work on the surface alone.
zirlep3_layer(zirlep3_screen drivers/screen SOURCES ${ZIRLEP3_SCREEN_SOURCES} LINKS zirlep3_graphics)
# The plain-C table that a loadable driver module exports, and the template
# that makes it from a module's class; nothing else.
add_library(zirlep3_module_abi INTERFACE)
zirlep3_include_root(zirlep3_module_abi drivers screen_module.h)
# The C++ side of that table, shared by the modules.
zirlep3_include_root(zirlep3_module_abi drivers module_entry.h)

# zirlep3_screen_module(TARGET NAME FOLDER SOURCES... LINKS targets...): the
# screen driver module zirlep3-NAME.so in FOLDER. Only its entry function is
# exported, not the static libraries linked in; the C++ library is linked in
# too, hidden like the rest: loading the shared one was a third of the time
# from start to picture on the console (bench/console), and nothing of C++
# crosses the module's boundary anyway.
function(zirlep3_screen_module target name folder)
  cmake_parse_arguments(PARSE_ARGV 3 arg "" "" "SOURCES;LINKS")
  add_library(${target} MODULE ${arg_SOURCES})
  target_link_libraries(${target} PRIVATE ${arg_LINKS})
  target_link_options(${target} PRIVATE -Wl,--exclude-libs,ALL -static-libstdc++ -static-libgcc)
  set_target_properties(${target} PROPERTIES
    PREFIX ""
    OUTPUT_NAME "zirlep3-${name}"
    SUFFIX ".so"
    LIBRARY_OUTPUT_DIRECTORY "${folder}"
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
endfunction()
