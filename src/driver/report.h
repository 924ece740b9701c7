// The run's report on standard output: a line for each file as it is
// begun, and the line that says why a file was not written, naming the
// file as the catalogue does and the data file as the user gave it.
#pragma once

#include <cstdint>

#include "render/chunk_io.h"

// "Create <file> ...", sent at once, so that progress shows in a pipe too.
void reportCreate(const char* fileName);

// The failures of a file; each line is ended by endFailureLine.
void reportCreateFailure(const char* fileName, int cause);  // a whole line
void reportTransferFailure(const Transfer& result, const char* dataFileName, const char* fileName);
void reportReplaceFailure(const char* fileName, int cause);
void reportWriteFailure(const char* fileName, int cause);

// Ends a failure line; names the temporary file when it could not be
// removed (discardCause is not 0).
void endFailureLine(const char* temporaryName, int discardCause);

// The report's last line when any file failed: "N of M files not written".
void reportFilesNotWritten(int32_t failed, int32_t tried);

// The failures that stop a run before its first file.
void reportDataFileMissing(const char* dataFileName);
void reportFolderFailure(const char* folder, int cause);
