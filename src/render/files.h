// The files of a run: the data file, opened for reading, and the output
// files, each written so that it appears whole or not at all. An output
// file's bytes go to a new temporary file beside it, which takes the file's
// name only once it is complete; a failure, an interrupt or a termination
// removes it and leaves any older file of that name as it was.
//
// files_posix.cpp and files_windows.cpp are the two systems' halves.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

// Sets the process up for writing output files, once, before the first:
// a signal or console event that ends the program removes the temporary file
// being written first; a file-size limit and a closed standard output become
// errors of the call that meets them rather than the end of the program.
void prepareForOutputFiles();

// Opens the data file for binary reading, without blocking. Returns nullptr,
// with errno set, when it cannot be opened or is not a regular file.
std::FILE* openDataFile(const char* name);

inline constexpr std::size_t kTemporaryNameSize = 128;

// Creates a new, empty temporary file beside fileName and opens it for
// binary writing, unbuffered; its name goes to temporaryName. Never opens an
// existing file. Returns nullptr, with errno set, when none can be created.
std::FILE* createTemporaryFile(const char* fileName, char (&temporaryName)[kTemporaryNameSize]);

// Writes length bytes to an output file. Returns false, with errno set, when
// not all of them were written.
bool writeBytes(std::FILE* output, const unsigned char* bytes, int32_t length);

// Closes an output file; when keep is set, the file stays for
// replaceWithTemporary. Returns false, with errno set, when the close fails
// (a late write error shows here).
bool closeOutputFile(std::FILE* output, bool keep);

// Removes the closed temporary file, which is no longer wanted. Returns
// false, with errno set, when it is still there.
bool discardTemporary(const char* temporaryName);

// Puts the closed temporary file in place of fileName, replacing any file of
// that name in one step. Returns false, with errno set, when that fails.
bool replaceWithTemporary(const char* temporaryName, const char* fileName);
