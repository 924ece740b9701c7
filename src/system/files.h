// The files of a run: the data file, opened for reading, and the output
// files, each written so that it appears whole or not at all. An output
// file's bytes go to a new temporary file beside it, which takes the file's
// name only once it is complete; a failure, an interrupt or a termination
// removes it and leaves any older file of that name as it was.
//
// Every call that can fail returns 0 when it succeeded, else the cause as an
// errno value, so that the reason reaches the report unchanged.
// temporary_file.cpp holds what both systems share; files_posix.cpp and
// files_windows.cpp hold each system's own calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

// errno after a failed call, EIO should the call have left it at 0.
int lastCause();

// Sets the process up for writing output files, once, before the first:
// a signal or console event that ends the program removes the temporary file
// being written first; a file-size limit and a closed standard output become
// errors of the call that meets them rather than the end of the program.
void prepareForOutputFiles();

// Opens the data file for binary reading, without blocking, into *file.
// Fails when it cannot be opened or is not a regular file.
int openDataFile(const char* name, std::FILE** file);

// A path of a file or a folder, and "<path>.<pid>-<attempt>.tmp" beside it.
// On Windows paths are UTF-8, which every call here turns into the system's
// wide characters.
inline constexpr std::size_t kTemporaryNameSize = 4096;

// Creates a new, empty temporary file beside fileName and opens it into
// *file for binary writing, unbuffered; its name goes to temporaryName.
// Never opens an existing file.
int createTemporaryFile(const char* fileName, char (&temporaryName)[kTemporaryNameSize], std::FILE** file);

// Makes folder, whose parent must exist, unless it is a folder already;
// fails with ENOTDIR where something else has its name.
int prepareOutputFolder(const char* folder);

// Writes length bytes to an output file; fails unless all of them were written.
int writeBytes(std::FILE* output, const unsigned char* bytes, int32_t length);

// Moves an output file's write position to position, counted from its start
// (a FLAC encoder goes back to fill in its header).
int seekOutputFile(std::FILE* output, int64_t position);

// Closes an output file; when keep is set, the file stays for
// replaceWithTemporary. A late write error shows here.
int closeOutputFile(std::FILE* output, bool keep);

// Removes the closed temporary file, which is no longer wanted; fails when
// it is still there.
int discardTemporary(const char* temporaryName);

// Puts the closed temporary file in place of fileName, replacing any file of
// that name in one step.
int replaceWithTemporary(const char* temporaryName, const char* fileName);
