# cmake -DSOURCE=<project> -DBUILD=<scratch folder> -P check_without_pkg_config.cmake
# Configures the project as on a machine without pkg-config: each optional
# library must still be found, and said so.
file(REMOVE_RECURSE "${BUILD}")
execute_process(COMMAND "${CMAKE_COMMAND}" -S "${SOURCE}" -B "${BUILD}" -DCMAKE_DISABLE_FIND_PACKAGE_PkgConfig=ON
                        -DBGM2WAV_BUILD_TESTS=OFF
                OUTPUT_VARIABLE said ERROR_VARIABLE errors RESULT_VARIABLE status)
file(REMOVE_RECURSE "${BUILD}")
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the configure without pkg-config failed:\n${errors}")
endif()
foreach(line "--flac with libFLAC" "--ogg with libvorbis" "--replay-gain with libebur128")
  string(FIND "${said}" "bgm2wav: ${line}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "without pkg-config the build does not say \"${line}\":\n${said}")
  endif()
endforeach()
