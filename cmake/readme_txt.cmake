# Writes the README.txt of the Windows archive from doc/README-windows.txt:
# what a Windows user needs, within 80 columns, stamped with the version and
# with CRLF line ends.
#   cmake -DREADME=doc/README-windows.txt -DOUTPUT=README.txt -DVERSION=1.2.0 -P readme_txt.cmake
cmake_minimum_required(VERSION 3.25)
file(READ "${README}" text)
string(REPLACE "\r\n" "\n" text "${text}")
string(CONFIGURE "${text}" text @ONLY)
# The title's rule is as long as the title.
string(REGEX MATCH "^[^\n]*" title "${text}")
string(LENGTH "${title}" titleLength)
string(REPEAT "=" ${titleLength} titleRule)
string(REGEX REPLACE "^([^\n]*)\n=+\n" "\\1\n${titleRule}\n" text "${text}")
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE "${OUTPUT}" "${text}")
