# cmake -DPAGE=... -DWEB=<src/web> -DPROGRAM=... -DCURVES=... -DVERSION=... -DOWN_LICENCE=... -DLIBRARY_DOCS=...
#       -DEMSCRIPTEN_NOTICE=... -DMUSL_NOTICE=...
#       -DOUTPUT=... -P web_page_assemble.cmake
# The page with its scripts in their places: the worker's (the program,
# then the messages' table and the worker's own code), the .zip writer, the
# binding (after the messages' table) and the controls. A script inside a
# page ends at the first "</script": none of them may hold one.
cmake_minimum_required(VERSION 3.25)
file(READ "${PAGE}" page)
file(READ "${PROGRAM}" program)
file(READ "${WEB}/messages.js" messages)

function(script_text out)
  set(text "")
  foreach(part IN LISTS ARGN)
    if(part STREQUAL "PROGRAM")
      set(part_text "${program}")
    else()
      file(READ "${WEB}/${part}" part_text)
    endif()
    string(APPEND text "${part_text}\n")
  endforeach()
  string(TOLOWER "${text}" lowered)
  string(FIND "${lowered}" "</script" closing)
  if(NOT closing EQUAL -1)
    message(FATAL_ERROR "the script of ${ARGN} holds </script, which would end it within the page")
  endif()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

function(fill slot)
  string(FIND "${page}" "/*BGM2WAV ${slot}*/" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${PAGE} has no place for ${slot}")
  endif()
  script_text(text ${ARGN})
  string(REPLACE "/*BGM2WAV ${slot}*/" "${text}" filled "${page}")
  set(page "${filled}" PARENT_SCOPE)
endfunction()

fill(WORKER PROGRAM messages.js worker_run.js worker_data.js worker_files.js worker_pool.js worker_player.js worker.js)
fill(ZIP zip.js)
fill(BINDING messages.js folders.js binding.js player.js)
fill(CONTROLS browser.js tracks.js progress.js downloads.js controls.js)
# The picture of the fade curves, as the README shows it, without its XML declaration.
file(READ "${CURVES}" curves)
string(REGEX REPLACE "^<\\?xml[^>]*>[\r\n]*" "" curves "${curves}")
string(REPLACE "<!--BGM2WAV FADE CURVES-->" "${curves}" page "${page}")
# The notices of the program and of every library inside the page, each
# as its licence asks a binary form to carry it.
set(notices "bgm2wav:${OWN_LICENCE}" "libFLAC:${LIBRARY_DOCS}/flac/COPYING.Xiph" "libogg:${LIBRARY_DOCS}/libogg/COPYING"
    "libvorbis:${LIBRARY_DOCS}/libvorbis/COPYING" "libebur128:${LIBRARY_DOCS}/libebur128/COPYING"
    "Emscripten's runtime:${EMSCRIPTEN_NOTICE}" "musl:${MUSL_NOTICE}")
set(licences "")
foreach(notice IN LISTS notices)
  string(FIND "${notice}" ":" colon)
  string(SUBSTRING "${notice}" 0 ${colon} name)
  math(EXPR after "${colon} + 1")
  string(SUBSTRING "${notice}" ${after} -1 file)
  if(NOT EXISTS "${file}")
    message(FATAL_ERROR "the notice of ${name}, ${file}, is missing")
  endif()
  file(READ "${file}" text)
  string(REPLACE "&" "&amp;" text "${text}")
  string(REPLACE "<" "&lt;" text "${text}")
  string(REPLACE ">" "&gt;" text "${text}")
  string(APPEND licences "<h3>${name}</h3>\n<pre class=\"notice\">${text}</pre>\n")
endforeach()
string(REPLACE "<!--BGM2WAV LICENCES-->" "${licences}" page "${page}")
string(REPLACE "<!--BGM2WAV VERSION-->" "${VERSION}" page "${page}")
file(WRITE "${OUTPUT}.part" "${page}")
file(RENAME "${OUTPUT}.part" "${OUTPUT}")
