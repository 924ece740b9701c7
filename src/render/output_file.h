// Writing an output file so that it appears whole or not at all: the bytes
// go to a new temporary file beside it, which replaces the named file only
// once it is complete and closed.
#pragma once

#include <cstddef>
#include <cstdio>

// Makes an interrupt or termination signal remove the temporary file being
// written before the program ends.
void removeTemporaryOnSignal();

inline constexpr std::size_t kTemporaryNameSize = 128;

// Creates a new, empty temporary file in the folder of fileName and opens it
// for binary writing; its name goes to temporaryName. Never opens an existing
// file. Returns nullptr, with errno set, when no file can be created.
std::FILE* createTemporaryFile(const char* fileName, char (&temporaryName)[kTemporaryNameSize]);

// Removes the temporary file, which is no longer wanted.
void discardTemporary(const char* temporaryName);

// Puts the closed temporary file in place of fileName, replacing any file of
// that name. Returns false, with errno set, when that fails.
bool replaceWithTemporary(const char* temporaryName, const char* fileName);
