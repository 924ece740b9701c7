// The run's report on standard output: a line for each file as it is
// begun, and the line that says why a file was not written, naming the
// file as the catalogue does and the data file as the user gave it. A
// file's failure line is made into a FileReport of its own, so that files
// written at the same time are reported one after another, in order.
#pragma once

#include <cstdint>

#include "render/chunk_io.h"
#include "system/files.h"

// "Create <file> ...", sent at once, so that progress shows in a pipe too.
void reportCreate(const char* fileName);

// What a file's report holds after its Create line: its failure line, or nothing.
struct FileReport {
    char text[2 * kTemporaryNameSize + 512];
    int length = 0;
};

// The failures of a file; each line is ended by endFailureLine.
void reportCreateFailure(FileReport& report, const char* fileName, int cause);  // a whole line
void reportTransferFailure(FileReport& report, const Transfer& result, const char* dataFileName,
                           const char* fileName);
void reportReplaceFailure(FileReport& report, const char* fileName, int cause);
void reportWriteFailure(FileReport& report, const char* fileName, int cause);

// Ends a failure line; names the temporary file when it could not be
// removed (discardCause is not 0).
void endFailureLine(FileReport& report, const char* temporaryName, int discardCause);

// Prints what report holds.
void printFileReport(const FileReport& report);

// The report's last line when any file failed: "N of M files not written".
void reportFilesNotWritten(int32_t failed, int32_t tried);

// Each failure line of the report, a file's or the run's, also to note as
// it is printed, without its newline (the page's summary); null: none.
void noteFailuresTo(void (*note)(const char* line));

// The failures that stop a run before its first file.
void reportDataFileMissing(const char* dataFileName);
void reportFolderFailure(const char* folder, int cause);
// "cannot measure the loudness: <reason>": --replay-gain's measuring, before any file.
void reportLoudnessFailure(int cause);
// "cannot measure the loudness: cannot read <data file>: <reason>", a read
// that failed, or the data file cut short under the run.
void reportLoudnessReadFailure(const char* dataFileName, int cause);
void reportLoudnessDataFileShrank(const char* dataFileName);
void reportLoudnessDataFileChanged(const char* dataFileName);
