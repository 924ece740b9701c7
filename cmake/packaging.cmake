# Installing bgm2wav, and packing what is installed with CPack:
#   cmake --build build --target package
# makes bgm2wav_<version>_<arch>.deb on Linux and, in the Windows build,
# bgm2wav-<version>-win64.zip with bgm2wav.exe and a README.txt.
include(GNUInstallDirs)

set(BGM2WAV_PACKAGE_MAINTAINER "bgm2wav developers <maintainers@bgm2wav.invalid>"
    CACHE STRING "Maintainer field of the Debian package")
# The browser's page, which the packages carry beside the program when it is
# given (tools/build-web.sh DIR makes DIR/bgm2wav.html).
set(BGM2WAV_WEB_PAGE "" CACHE FILEPATH "bgm2wav.html, for the packages to carry")
if(BGM2WAV_WEB_PAGE AND NOT EXISTS "${BGM2WAV_WEB_PAGE}")
  message(FATAL_ERROR "BGM2WAV_WEB_PAGE names ${BGM2WAV_WEB_PAGE}, which does not exist")
endif()

if(WIN32)
  # The archive's top level: the program and a README.txt with CRLF line
  # ends, made from doc/README-windows.txt at build time; and the licence of
  # each library linked in, which its binaries must carry.
  install(TARGETS bgm2wav RUNTIME DESTINATION .)
  set(readme_txt "${CMAKE_BINARY_DIR}/README.txt")
  add_custom_command(OUTPUT "${readme_txt}"
    COMMAND ${CMAKE_COMMAND} -DREADME=${CMAKE_SOURCE_DIR}/doc/README-windows.txt -DOUTPUT=${readme_txt}
            -DVERSION=${PROJECT_VERSION} -P ${CMAKE_SOURCE_DIR}/cmake/readme_txt.cmake
    DEPENDS "${CMAKE_SOURCE_DIR}/doc/README-windows.txt" "${CMAKE_SOURCE_DIR}/cmake/readme_txt.cmake"
    COMMENT "Writing README.txt for Windows")
  add_custom_target(readme-txt ALL DEPENDS "${readme_txt}")
  install(FILES "${readme_txt}" DESTINATION .)
  # Every text file of the archive has CRLF line ends, as Notepad wants.
  function(install_windows_text source name)
    file(READ "${source}" text)
    string(REPLACE "\r\n" "\n" text "${text}")
    string(REPLACE "\n" "\r\n" text "${text}")
    file(WRITE "${CMAKE_BINARY_DIR}/windows-text/${name}" "${text}")
    install(FILES "${CMAKE_BINARY_DIR}/windows-text/${name}" DESTINATION .)
  endfunction()
  install_windows_text("${CMAKE_SOURCE_DIR}/LICENSE" LICENSE.txt)
  if(BGM2WAV_WEB_PAGE)
    install(FILES "${BGM2WAV_WEB_PAGE}" DESTINATION .)
  endif()
  set(licences_dir "${BGM2WAV_LIBRARY_PREFIX}/share/doc")
  if(BGM2WAV_HAVE_FLAC AND EXISTS "${licences_dir}/flac/COPYING.Xiph")
    install_windows_text("${licences_dir}/flac/COPYING.Xiph" LICENSE-libFLAC.txt)
  endif()
  if(BGM2WAV_HAVE_VORBIS AND EXISTS "${licences_dir}/libvorbis/COPYING")
    install_windows_text("${licences_dir}/libogg/COPYING" LICENSE-libogg.txt)
    install_windows_text("${licences_dir}/libvorbis/COPYING" LICENSE-libvorbis.txt)
  endif()
  if(BGM2WAV_HAVE_EBUR128 AND EXISTS "${licences_dir}/libebur128/COPYING")
    install_windows_text("${licences_dir}/libebur128/COPYING" LICENSE-libebur128.txt)
  endif()
  # The MinGW-w64 runtime and winpthreads, which the compiler links into
  # the program: Debian's notices of the package that brings them.
  set(BGM2WAV_MINGW_NOTICE "/usr/share/doc/mingw-w64-x86-64-dev/copyright" CACHE FILEPATH
      "The notices of the MinGW-w64 runtime and winpthreads")
  if(NOT EXISTS "${BGM2WAV_MINGW_NOTICE}")
    message(FATAL_ERROR "the notices of the MinGW-w64 runtime, ${BGM2WAV_MINGW_NOTICE}, are missing "
                        "(apt-get install mingw-w64-x86-64-dev)")
  endif()
  install_windows_text("${BGM2WAV_MINGW_NOTICE}" LICENSE-MinGW-w64.txt)
else()
  install(TARGETS bgm2wav RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  # The man page carries the version; Debian keeps man pages gzipped.
  configure_file(doc/bgm2wav.1.in "${CMAKE_BINARY_DIR}/bgm2wav.1" @ONLY)
  find_program(GZIP_PROGRAM gzip REQUIRED)
  add_custom_command(OUTPUT "${CMAKE_BINARY_DIR}/bgm2wav.1.gz"
    COMMAND ${GZIP_PROGRAM} -9 -n -f -k "${CMAKE_BINARY_DIR}/bgm2wav.1"
    DEPENDS "${CMAKE_BINARY_DIR}/bgm2wav.1"
    COMMENT "Compressing the man page")
  add_custom_target(man-page ALL DEPENDS "${CMAKE_BINARY_DIR}/bgm2wav.1.gz")
  install(FILES "${CMAKE_BINARY_DIR}/bgm2wav.1.gz" DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  # Debian's copyright file and the changelog, gzipped as Policy asks.
  add_custom_command(OUTPUT "${CMAKE_BINARY_DIR}/changelog.gz"
    COMMAND ${GZIP_PROGRAM} -9 -n -c "${CMAKE_SOURCE_DIR}/doc/changelog" > "${CMAKE_BINARY_DIR}/changelog.gz"
    DEPENDS "${CMAKE_SOURCE_DIR}/doc/changelog"
    COMMENT "Compressing the changelog")
  add_custom_target(changelog ALL DEPENDS "${CMAKE_BINARY_DIR}/changelog.gz")
  install(FILES doc/copyright "${CMAKE_BINARY_DIR}/changelog.gz" DESTINATION ${CMAKE_INSTALL_DOCDIR})
  # The words for bash's completion, where bash-completion looks for them.
  install(FILES tools/completion/bgm2wav DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
  if(BGM2WAV_WEB_PAGE)
    install(FILES "${BGM2WAV_WEB_PAGE}" DESTINATION ${CMAKE_INSTALL_DATADIR}/bgm2wav)
  endif()
endif()

set(CPACK_PACKAGE_NAME bgm2wav)
set(CPACK_PACKAGE_VENDOR "bgm2wav developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "write the background music of quilobgm.dat as WAV, FLAC or Ogg Vorbis files")
set(CPACK_PACKAGE_DESCRIPTION
"bgm2wav turns the background music packed in quilobgm.dat (raw 44100 Hz,
16-bit stereo PCM) into WAV, FLAC or Ogg Vorbis files. It knows 34 tracks:
where each one's intro and loop section lie and the file name to write. For
each track it writes the intro, the loop section as many times as asked and
an optional fade-out along one of four curves, and can mark the loop for the
players, samplers and game engines that loop: a smpl chunk in a WAV file,
LOOPSTART and LOOPLENGTH tags in a FLAC or Ogg Vorbis file.")
set(CPACK_STRIP_FILES ON)
if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME "bgm2wav-${PROJECT_VERSION}-win64")
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION sound)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${BGM2WAV_PACKAGE_MAINTAINER}")
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)  # dependencies worked out from the binary
endif()
include(CPack)
