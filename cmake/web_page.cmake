# The browser's build: the program compiled to WebAssembly as a worker's
# script, its WASM inside it, and that script inside one page,
# bgm2wav.html, which opens from the disk and makes no request.
#
# The program waits for the browser only in the calls of src/web/web_calls.js
# that write the output files or wait for its workers: Asyncify lets it,
# and their names are read from that file's table of them. The fade's
# arithmetic is the same IEEE double arithmetic as on every other system.
file(READ "${CMAKE_SOURCE_DIR}/src/web/web_calls.js" web_calls)
string(REGEX MATCH "BEGIN WAITING CALLS.*END WAITING CALLS" waiting_calls "${web_calls}")
string(REGEX MATCHALL "\n  (bgm2wav_[a-z_]+): function" waiting_calls "${waiting_calls}")
string(REGEX REPLACE "\n  (bgm2wav_[a-z_]+): function" "\\1" waiting_calls "${waiting_calls}")
if(NOT waiting_calls)
  message(FATAL_ERROR "src/web/web_calls.js names no waiting calls")
endif()
list(JOIN waiting_calls "," web_imports)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/src/web/web_calls.js")
# The calls that return at once are bound with embind (src/web/web_main.cpp,
# src/system/files_web.cpp); those that wait, and the runtime's malloc and
# free that the page's argv takes, are exported as C functions.
# The runtime that Emscripten links into the program, and the C library
# it takes from musl, ship their notices with the page: Debian's for its
# emscripten package, and musl's own from Emscripten's tree.
set(BGM2WAV_EMSCRIPTEN_NOTICE "/usr/share/doc/emscripten/copyright" CACHE FILEPATH "The notice of Emscripten's runtime")
add_executable(bgm2wav_web src/web/web_main.cpp)
target_link_libraries(bgm2wav_web PRIVATE bgm2wav_core)
set_target_properties(bgm2wav_web PROPERTIES OUTPUT_NAME bgm2wav-worker SUFFIX ".js")
target_link_options(bgm2wav_web PRIVATE
  -sMODULARIZE=1 -sEXPORT_NAME=bgm2wavModule -sSINGLE_FILE=1 -sENVIRONMENT=worker
  -sFILESYSTEM=0 -sALLOW_MEMORY_GROWTH=1 -sINITIAL_MEMORY=8388608 -sTOTAL_STACK=1048576
  -sASYNCIFY=1 "-sASYNCIFY_IMPORTS=[${web_imports}]" -sASYNCIFY_STACK_SIZE=65536
  -lembind "-sEXPORTED_FUNCTIONS=[_malloc,_free]"
  "-sEXPORTED_RUNTIME_METHODS=[ccall,lengthBytesUTF8,stringToUTF8,UTF8ToString]"
  "--js-library=${CMAKE_SOURCE_DIR}/src/web/web_calls.js")
set_property(TARGET bgm2wav_web APPEND PROPERTY LINK_DEPENDS "${CMAKE_SOURCE_DIR}/src/web/web_calls.js")

set(web_page_parts page.html messages.js worker_run.js worker_data.js worker_files.js worker_pool.js worker_player.js worker.js zip.js folders.js binding.js player.js browser.js tracks.js progress.js downloads.js controls.js)
list(TRANSFORM web_page_parts PREPEND "${CMAKE_SOURCE_DIR}/src/web/")
add_custom_command(
  OUTPUT "${CMAKE_BINARY_DIR}/bgm2wav.html"
  COMMAND "${CMAKE_COMMAND}" -DPAGE="${CMAKE_SOURCE_DIR}/src/web/page.html" -DWEB="${CMAKE_SOURCE_DIR}/src/web"
          -DPROGRAM="$<TARGET_FILE:bgm2wav_web>" -DCURVES="${CMAKE_SOURCE_DIR}/doc/fade-curves-page.svg"
          -DVERSION="${PROJECT_VERSION}" -DOWN_LICENCE="${CMAKE_SOURCE_DIR}/LICENSE"
          -DLIBRARY_DOCS="${BGM2WAV_LIBRARY_PREFIX}/share/doc" -DEMSCRIPTEN_NOTICE="${BGM2WAV_EMSCRIPTEN_NOTICE}"
          -DMUSL_NOTICE="${EMSCRIPTEN_ROOT_PATH}/system/lib/libc/musl/COPYRIGHT"
          -DOUTPUT="${CMAKE_BINARY_DIR}/bgm2wav.html" -P "${CMAKE_SOURCE_DIR}/cmake/web_page_assemble.cmake"
  DEPENDS bgm2wav_web ${web_page_parts} "${CMAKE_SOURCE_DIR}/cmake/web_page_assemble.cmake"
          "${CMAKE_SOURCE_DIR}/doc/fade-curves-page.svg" "${CMAKE_SOURCE_DIR}/LICENSE"
  COMMENT "Making bgm2wav.html")
add_custom_target(web_page ALL DEPENDS "${CMAKE_BINARY_DIR}/bgm2wav.html")

# The browser's fade gains, run under Node.js, to hold against the native
# build's (tests/check_gains.cpp).
add_executable(fade_gains_web tools/fade_gains.cpp)
target_link_libraries(fade_gains_web PRIVATE bgm2wav_core)
set_target_properties(fade_gains_web PROPERTIES OUTPUT_NAME fade-gains SUFFIX ".js")
target_link_options(fade_gains_web PRIVATE -sNODERAWFS=1 -sALLOW_MEMORY_GROWTH=1 -sENVIRONMENT=node)
