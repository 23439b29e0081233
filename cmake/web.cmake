# SPDX-License-Identifier: MIT
# The browser build (emcmake cmake -B build-web): the core, the browser driver
# and the page, in build-web/site/, which any static web server can serve.

# Debian's Emscripten runs its JavaScript optimiser with `node`, which finds
# Debian's acorn only through NODE_PATH when the machine's node is not Debian's.
if(EXISTS /usr/share/nodejs/acorn)
  set(ZIRLEP3_WEB_ENV ${CMAKE_COMMAND} -E env NODE_PATH=/usr/share/nodejs)
  set(CMAKE_CXX_COMPILER_LAUNCHER ${ZIRLEP3_WEB_ENV})
  set(CMAKE_CXX_LINKER_LAUNCHER ${ZIRLEP3_WEB_ENV})
endif()

# The core's unit tests for node, in a build of their own: exceptions on (the
# tests expect some), built for speed.
option(ZIRLEP3_WASM_TESTS "Build the core's unit tests for node instead of the page" OFF)
if(ZIRLEP3_WASM_TESTS)
  string(APPEND CMAKE_CXX_FLAGS " -fexceptions")
  string(APPEND CMAKE_EXE_LINKER_FLAGS " -fexceptions")
  set(CMAKE_CXX_FLAGS_RELEASE "-O2 -DNDEBUG")
  zirlep3_layer(zirlep3_run run SOURCES ${ZIRLEP3_RUN_SOURCES} LINKS zirlep3_pattern zirlep3_util)
  target_compile_definitions(zirlep3_run PRIVATE ZIRLEP3_VERSION="${PROJECT_VERSION}")
  add_subdirectory(tests/wasm)
  return()
endif()

# Built for speed where the picture is drawn and converted, and for size
# elsewhere (the options, the text of messages): the first picture waits for
# the drawing, run by the browser's first, plain compilation of the module,
# where -O2's code takes half the time of -Oz's for 2 KiB more. Optimised
# across files too, which drops what no path reaches. Nothing uses
# exceptions: a throw (no memory for the picture) stops the run where it is.
set(CMAKE_CXX_FLAGS_RELEASE "-O2 -DNDEBUG")
add_compile_options(-flto -fno-exceptions -fno-rtti)
add_link_options(-flto -fno-exceptions)
# The layers below were made before this file was read, so they are told
# here. Without exceptions anywhere, nothing refers to a thrown type's
# description, and the C++ library's code for matching one (the catch and
# dynamic_cast searches) stays out of the module.
foreach(layer zirlep3_util zirlep3_graphics zirlep3_date zirlep3_pattern zirlep3_screen)
  target_compile_options(${layer} PRIVATE -flto -fno-rtti -fno-exceptions)
endforeach()
target_compile_options(zirlep3_util PRIVATE -Oz)
set_source_files_properties(src/run/options.cpp src/run/web_query.cpp PROPERTIES COMPILE_OPTIONS -Oz)

# The run layer, from the same list as the native build's, but for the help
# text: the page's query never asks for --help or --version.
list(TRANSFORM ZIRLEP3_RUN_SOURCES REPLACE "help_text_${ZIRLEP3_PLATFORM}[.]cpp$" "help_text_web.cpp")
zirlep3_layer(zirlep3_run run SOURCES ${ZIRLEP3_RUN_SOURCES} LINKS zirlep3_pattern zirlep3_util)
target_compile_definitions(zirlep3_run PRIVATE ZIRLEP3_VERSION="${PROJECT_VERSION}")

# The browser driver.
zirlep3_layer(zirlep3_web drivers/web SOURCES src/drivers/web/web_screen.cpp LINKS zirlep3_screen)

# The core is a WebAssembly module alone, with no script of Emscripten's
# around it: page.js loads it, gives it its imports (the page's functions and
# the few calls of the C library that reach outside) and resumes its waits.
# Those imports are declared in the code, so the link is told not to look for
# them in a script library; site.mjs checks that page.js gives each one.
set(ZIRLEP3_SITE ${CMAKE_BINARY_DIR}/site)
add_executable(zirlep3_core src/run/web_main.cpp)
target_link_libraries(zirlep3_core PRIVATE zirlep3_run zirlep3_web)
set_target_properties(zirlep3_core PROPERTIES
  OUTPUT_NAME zirlep3-core
  SUFFIX .wasm
  RUNTIME_OUTPUT_DIRECTORY ${ZIRLEP3_SITE})
# The console's waits suspend the call into WebAssembly and resume it from the
# page's events (Asyncify), so the run sequence stays one pass. Only the
# functions on the stack during a wait are instrumented; instrumenting
# everything would add half the code again. (run_sequence may be inlined into
# zirlep3_web_run, and then the optimiser says its name matched nothing.)
target_link_options(zirlep3_core PRIVATE
  -sSTANDALONE_WASM=1
  --no-entry
  -sERROR_ON_UNDEFINED_SYMBOLS=0
  -sWARN_ON_UNDEFINED_SYMBOLS=0
  -sASYNCIFY=1
  -sASYNCIFY_IMPORTS=page.next_event,page.key_after_frame
  -sASYNCIFY_ONLY=zirlep3_web_run,*run_sequence*,*WebScreen::ReadLn*,*WebScreen::KeyPressed*
  -sALLOW_MEMORY_GROWTH=1
  -sMALLOC=emmalloc
  -sFILESYSTEM=0
  -sEXPORTED_FUNCTIONS=_zirlep3_web_run,_zirlep3_web_message,_malloc,_free)

# Debian's binaryen once more over the linked module: a little smaller again,
# and no names or producer notes.
find_program(ZIRLEP3_WASM_OPT wasm-opt REQUIRED)
add_custom_command(TARGET zirlep3_core POST_BUILD
  COMMAND ${ZIRLEP3_WASM_OPT} -O3 --enable-sign-ext --enable-mutable-globals --enable-bulk-memory
          --strip-debug --strip-producers $<TARGET_FILE:zirlep3_core> -o $<TARGET_FILE:zirlep3_core>
  VERBATIM)

# Everything a first visit fetches, gzip -9, at most this much: the page's
# files and the 192-pixel icon, which chromium fetches for its install prompt.
# The build fails past it.
set(ZIRLEP3_WEB_BUDGET_KIB 40 CACHE STRING "A first visit's files (the page's and icon-192.png) at most this many KiB gzip -9")
set(ZIRLEP3_ONE_FILE_BUDGET_KIB 60 CACHE STRING "zirlep3.html, the page as one file, at most this many KiB gzip -9")
set(ZIRLEP3_PAGE_SOURCE ${PROJECT_SOURCE_DIR}/src/drivers/web)
find_program(ZIRLEP3_NODE node REQUIRED)
# site.mjs packs the icons with zopfli and the scripts with terser.
find_program(ZIRLEP3_ZOPFLI zopfli)
zirlep3_require(ZIRLEP3_ZOPFLI zopfli zopfli)
find_program(ZIRLEP3_TERSER terser)
zirlep3_require(ZIRLEP3_TERSER terser terser)
set(ZIRLEP3_SITE_FILES index.html page.js sw.js manifest.webmanifest icon-192.png icon-512.png)
list(TRANSFORM ZIRLEP3_SITE_FILES PREPEND ${ZIRLEP3_SITE}/ OUTPUT_VARIABLE ZIRLEP3_SITE_OUTPUTS)
add_custom_command(OUTPUT ${ZIRLEP3_SITE_OUTPUTS} ${CMAKE_BINARY_DIR}/zirlep3.html
  COMMAND ${ZIRLEP3_NODE} ${ZIRLEP3_PAGE_SOURCE}/site.mjs ${ZIRLEP3_PAGE_SOURCE} ${ZIRLEP3_SITE} ${ZIRLEP3_WEB_BUDGET_KIB}
          ${ZIRLEP3_ONE_FILE_BUDGET_KIB}
  DEPENDS zirlep3_core ${ZIRLEP3_PAGE_SOURCE}/site.mjs ${ZIRLEP3_PAGE_SOURCE}/index.html
          ${ZIRLEP3_PAGE_SOURCE}/page.js ${ZIRLEP3_PAGE_SOURCE}/sw.js
  COMMENT "Putting the page together"
  VERBATIM)
add_custom_target(zirlep3_page ALL DEPENDS ${ZIRLEP3_SITE_OUTPUTS} ${CMAKE_BINARY_DIR}/zirlep3.html)
