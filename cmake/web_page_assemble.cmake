# cmake -DPAGE=... -DWORKER=... -DPROGRAM=... -DZIP=... -DCURVES=... -DOUTPUT=... -P web_page_assemble.cmake
# The page with the worker's script (the program, then the worker's own
# code) in its place. A script inside a page ends at the first "</script":
# the program's text must hold none.
file(READ "${PROGRAM}" program)
file(READ "${WORKER}" worker)
file(READ "${PAGE}" page)
string(TOLOWER "${program}${worker}" scripts)
string(FIND "${scripts}" "</script" closing)
if(NOT closing EQUAL -1)
  message(FATAL_ERROR "the worker's script holds </script, which would end it within the page")
endif()
string(FIND "${page}" "/*BGM2WAV WORKER*/" slot)
if(slot EQUAL -1)
  message(FATAL_ERROR "${PAGE} has no place for the worker's script")
endif()
string(REPLACE "/*BGM2WAV WORKER*/" "${program}\n${worker}" page "${page}")
# The page's own .zip writer, in its script.
file(READ "${ZIP}" zip)
string(FIND "${zip}" "</script" closing)
string(FIND "${page}" "/*BGM2WAV ZIP*/" zip_slot)
if(NOT closing EQUAL -1 OR zip_slot EQUAL -1)
  message(FATAL_ERROR "the .zip writer holds </script, or ${PAGE} has no place for it")
endif()
string(REPLACE "/*BGM2WAV ZIP*/" "${zip}" page "${page}")
# The picture of the fade curves, as the README shows it, without its XML declaration.
file(READ "${CURVES}" curves)
string(REGEX REPLACE "^<\\?xml[^>]*>[\r\n]*" "" curves "${curves}")
string(REPLACE "<!--BGM2WAV FADE CURVES-->" "${curves}" page "${page}")
file(WRITE "${OUTPUT}.part" "${page}")
file(RENAME "${OUTPUT}.part" "${OUTPUT}")
