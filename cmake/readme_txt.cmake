# Writes the README.txt of the Windows archive from README.md: the sections
# that a Windows user needs, as plain text with CRLF line ends.
#   cmake -DREADME=README.md -DOUTPUT=README.txt -DVERSION=1.1.0 -P readme_txt.cmake
set(sections "On Windows" "Option words" "What it prints" "Files" "Exit status")

file(READ "${README}" markdown)
string(REPLACE "\r\n" "\n" markdown "${markdown}")
string(APPEND markdown "\n## \n")  # an end for the last section

# The body of section `heading`, up to the next heading.
function(section_of heading result)
  string(FIND "${markdown}" "\n## ${heading}\n" begin)
  if(begin EQUAL -1)
    message(FATAL_ERROR "README.md has no section \"${heading}\"")
  endif()
  string(LENGTH "\n## ${heading}\n" headingLength)
  math(EXPR begin "${begin} + ${headingLength}")
  string(SUBSTRING "${markdown}" ${begin} -1 rest)
  string(FIND "${rest}" "\n## " end)
  string(SUBSTRING "${rest}" 0 ${end} body)
  set(${result} "${body}" PARENT_SCOPE)
endfunction()

# Markdown marks that read badly as plain text.
function(plain_text text result)
  # The picture of the fade curves, with the paragraphs around it.
  string(REGEX REPLACE "\nThe four curves that [^!]*!\\[[^]]*\\]\\([^)]*\\)\n\nThe picture is drawn[^\n]*\n[^\n]*\n"
         "\n" text "${text}")
  string(REGEX REPLACE "\n```[a-z]*\n" "\n" text "${text}")                 # code fences
  string(REGEX REPLACE "\n\\|(---\\|)+\n" "\n" text "${text}")              # table rules
  string(REGEX REPLACE "`([^`\n]*)`\\*([A-Za-z]+)\\*" "\\1<\\2>" text "${text}")  # `f`*n*: f<n>
  string(REGEX REPLACE "\\*([A-Za-z]+)\\*" "<\\1>" text "${text}")
  string(REGEX REPLACE "`([^`\n]*)`" "\"\\1\"" text "${text}")          # `code`: "code"
  string(REPLACE "±" "+/-" text "${text}")
  string(REGEX REPLACE "\n\n\n+" "\n\n" text "${text}")
  set(${result} "${text}" PARENT_SCOPE)
endfunction()

set(title "bgm2wav ${VERSION} for Windows")
string(LENGTH "${title}" titleLength)
string(REPEAT "=" ${titleLength} titleRule)
set(text "${title}\n${titleRule}\n\n")
string(APPEND text "bgm2wav turns the background music packed in quilobgm.dat into WAV files.\n")
foreach(heading IN LISTS sections)
  section_of("${heading}" body)
  string(LENGTH "${heading}" length)
  string(REPEAT "-" ${length} rule)
  string(APPEND text "\n${heading}\n${rule}\n${body}")
endforeach()
plain_text("${text}" text)
string(STRIP "${text}" text)
string(REPLACE "\n" "\r\n" text "${text}\n")
file(WRITE "${OUTPUT}" "${text}")
