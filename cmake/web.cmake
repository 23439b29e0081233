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

# Optimised across files: a fifth of the code goes, which the browser then
# need neither load nor compile.
add_compile_options(-flto)
add_link_options(-flto)

# The run layer, from the same list as the native build's.
zirlep3_layer(zirlep3_run run SOURCES ${ZIRLEP3_RUN_SOURCES} LINKS zirlep3_pattern zirlep3_util)
target_compile_definitions(zirlep3_run PRIVATE ZIRLEP3_VERSION="${PROJECT_VERSION}")
# The parser runs once per run and takes no time: built for size. It uses no
# exceptions, and building it without them keeps it so.
set_source_files_properties(src/run/options.cpp src/run/web_query.cpp PROPERTIES COMPILE_OPTIONS "-Oz;-fno-exceptions")

# The browser driver.
zirlep3_layer(zirlep3_web drivers/web SOURCES src/drivers/web/web_screen.cpp LINKS zirlep3_display)

set(ZIRLEP3_SITE ${CMAKE_BINARY_DIR}/site)
add_executable(zirlep3_core src/run/web_main.cpp)
target_link_libraries(zirlep3_core PRIVATE zirlep3_run zirlep3_web)
set_target_properties(zirlep3_core PROPERTIES
  OUTPUT_NAME zirlep3-core
  SUFFIX .js
  RUNTIME_OUTPUT_DIRECTORY ${ZIRLEP3_SITE})
# The console's waits suspend the call into WebAssembly and resume it from the
# page's events (Asyncify), so the run sequence stays one pass. Only the
# functions on the stack during a wait are instrumented; instrumenting
# everything would add half the code again. (run_sequence may be inlined into
# zirlep3_web_run, and then the optimiser says its name matched nothing.)
target_link_options(zirlep3_core PRIVATE
  -sMODULARIZE=1
  -sEXPORT_NAME=createZirlep3
  -sENVIRONMENT=web
  -sASYNCIFY=1
  -sASYNCIFY_ONLY=zirlep3_web_run,*run_sequence*,*WebScreen::ReadLn*,*WebScreen::KeyPressed*
  -sALLOW_MEMORY_GROWTH=1
  -sMALLOC=emmalloc
  -sFILESYSTEM=0
  -sEXPORTED_FUNCTIONS=_zirlep3_web_run,_zirlep3_web_message
  -sEXPORTED_RUNTIME_METHODS=ccall,UTF8ToString)

set(ZIRLEP3_PAGE_FILES index.html page.js)
set(ZIRLEP3_PAGE_OUTPUTS)
foreach(file IN LISTS ZIRLEP3_PAGE_FILES)
  add_custom_command(OUTPUT ${ZIRLEP3_SITE}/${file}
    COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/src/drivers/web/${file} ${ZIRLEP3_SITE}/${file}
    DEPENDS ${PROJECT_SOURCE_DIR}/src/drivers/web/${file})
  list(APPEND ZIRLEP3_PAGE_OUTPUTS ${ZIRLEP3_SITE}/${file})
endforeach()
add_custom_target(zirlep3_page ALL DEPENDS ${ZIRLEP3_PAGE_OUTPUTS})
add_dependencies(zirlep3_page zirlep3_core)
