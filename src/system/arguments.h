// The program's argument words as the system holds them.
#pragma once

// argv itself on POSIX, whose words are bytes passed as they stand. On
// Windows the words again, taken from the wide-character command line and
// turned into UTF-8, so that a path typed in any script reaches the file
// calls whole (the run-time library's argv has only the console's code page).
char** argumentWords(int argc, char** argv);

// The user's home folder, as a shell takes it for "~": HOME on POSIX,
// USERPROFILE on Windows (in UTF-8); null where it is not set or empty.
const char* homeFolder();

// The name of what homeFolder reads, for a refusal without it.
const char* homeFolderVariable();

// Whether a backslash ends a folder's name in a path, as "/" does everywhere.
#ifdef _WIN32
inline constexpr bool kBackslashSeparates = true;
#else
inline constexpr bool kBackslashSeparates = false;
#endif
