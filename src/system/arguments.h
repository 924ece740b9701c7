// The program's argument words as the system holds them.
#pragma once

// argv itself on POSIX, whose words are bytes passed as they stand. On
// Windows the words again, taken from the wide-character command line and
// turned into UTF-8, so that a path typed in any script reaches the file
// calls whole (the run-time library's argv has only the console's code page).
char** argumentWords(int argc, char** argv);
