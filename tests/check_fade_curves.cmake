# Draws the fade curves afresh and compares the picture with the one in doc/.
execute_process(COMMAND "${TOOL}" "${DRAWN}" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "fade-curves-svg failed: ${status}")
endif()
execute_process(COMMAND "${CMAKE_COMMAND}" -E compare_files "${COMMITTED}" "${DRAWN}" RESULT_VARIABLE differs)
if(NOT differs EQUAL 0)
  message(FATAL_ERROR "doc/fade-curves.svg is not what the gains draw now: "
                      "cmake --build build --target fade-curves")
endif()
