/*
 * Words the run's failures and puts them on standard output by two paths. A file's failure is
 * first gathered by append into a FileReport, which can be filled while other files are being
 * written, and comes out only when printFileReport is called. A failure of the run as a whole goes
 * straight out through printFailure. Both paths end in noteFailure, which passes the line to the
 * function set by noteFailuresTo, if there is one. Transfer, replace and write failures are left
 * without a newline, so endFailureLine must follow them before the report is printed.
 */
#include "driver/report.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "driver/progress.h"
#include "system/console.h"

namespace {

// A cause of 0 means a failure that came without an errno value; strerror would describe 0 as no
// error at all, so a general wording stands in.
const char* describeError(int errorNumber)
{
    return errorNumber != 0 ? std::strerror(errorNumber) : "input/output error";
}

#if defined(__GNUC__)
__attribute__((format(printf, 2, 3)))
#endif
void append(FileReport& report, const char* format, ...)
{
    // The room counts the terminating null: once 1 byte or less is left no character fits, and the
    // text stays as it is.
    const int room = static_cast<int>(sizeof report.text) - report.length;
    if (room <= 1)
        return;
    std::va_list values;
    va_start(values, format);
    const int written = std::vsnprintf(report.text + report.length, static_cast<std::size_t>(room), format, values);
    va_end(values);
    // vsnprintf returns the length the whole text would have had, not what it stored. With room
    // for 10 and a text of 25, 9 characters and the null are stored, so length grows by 9 and
    // stays the index of the null. A negative result, a formatting error, adds nothing.
    if (written > 0)
        report.length += written < room ? written : room - 1;
}

void (*failuresTo)(const char* line) = nullptr;

// A failure line as printed, to where failures are noted too; without its newline.
void noteFailure(const char* text, int length)
{
    if (failuresTo == nullptr || length <= 0)
        return;
    char line[sizeof FileReport::text];
    // One newline at most is dropped, and a line that was cut short may have none. The copy is
    // needed because text is const and the receiver expects a null-terminated string.
    const int kept = length - (text[length - 1] == '\n' ? 1 : 0);
    const int size = kept < static_cast<int>(sizeof line) ? kept : static_cast<int>(sizeof line) - 1;
    std::memcpy(line, text, static_cast<std::size_t>(size));
    line[size] = '\0';
    // The line lives on this function's stack, so the receiver must copy what it wants to keep.
    failuresTo(line);
}

// Prints a line of the run's own failures, and notes it.
#if defined(__GNUC__)
__attribute__((format(printf, 1, 2)))
#endif
void printFailure(const char* format, ...)
{
    std::va_list values;
    va_start(values, format);
    // vprintf uses up its argument list, so the second formatting needs a copy made before the
    // first begins.
    std::va_list again;
    va_copy(again, values);
    std::vprintf(format, values);
    va_end(values);
    if (failuresTo != nullptr) {
        FileReport line;
        const int written = std::vsnprintf(line.text, sizeof line.text, format, again);
        // Brings the length of a cut line back to what was stored. An error's negative value
        // passes through min unchanged, and noteFailure then ignores it.
        line.length = std::min(written, static_cast<int>(sizeof line.text) - 1);
        noteFailure(line.text, line.length);
    }
    va_end(again);
}

}  // namespace

void noteFailuresTo(void (*note)(const char* line))
{
    failuresTo = note;
}

void reportCreate(const char* fileName)
{
    clearProgress();
    std::printf("Create %s ...\n", fileName);
    flushReport();
}

void reportCreateFailure(FileReport& report, const char* fileName, int cause)
{
    append(report, "cannot create %s: %s\n", fileName, describeError(cause));
}

void reportTransferFailure(FileReport& report, const Transfer& result, const char* dataFileName,
                           const char* fileName)
{
    switch (result.end) {
    case TransferEnd::ReadFailed:
        append(report, "cannot read %s for %s: %s", dataFileName, fileName, describeError(result.cause));
        break;
    case TransferEnd::DataFileEnded:
        append(report, "%s ends before the end of %s", dataFileName, fileName);
        break;
    case TransferEnd::WriteFailed:
        reportWriteFailure(report, fileName, result.cause);
        break;
    case TransferEnd::EncodeFailed:
        append(report, "cannot encode %s: %s", fileName, result.detail);
        break;
    case TransferEnd::DataFileChanged:
        append(report, "cannot read %s: it changed during the run", dataFileName);
        break;
    // Adds nothing, but endFailureLine after it would still add a newline and so make the report
    // non-empty.
    case TransferEnd::Done:
        break;
    }
}

void reportReplaceFailure(FileReport& report, const char* fileName, int cause)
{
    append(report, "cannot replace %s: %s", fileName, describeError(cause));
}

void reportWriteFailure(FileReport& report, const char* fileName, int cause)
{
    append(report, "cannot write %s: %s", fileName, describeError(cause));
}

void endFailureLine(FileReport& report, const char* temporaryName, int discardCause)
{
    if (discardCause == 0)
        append(report, "\n");
    else
        append(report, "; %s is left behind: %s\n", temporaryName, describeError(discardCause));
}

void printFileReport(const FileReport& report)
{
    // Called for every report, with or without a failure line in it.
    countDone();
    if (report.length > 0)
        clearProgress();
    // A failed write shows in standard output's error state, which the end of the run reads.
    static_cast<void>(std::fwrite(report.text, 1, static_cast<std::size_t>(report.length), stdout));
    noteFailure(report.text, report.length);
}

void reportFilesNotWritten(int32_t failed, int32_t tried)
{
    std::printf("%d of %d files not written\n", static_cast<int>(failed), static_cast<int>(tried));
}

void reportDataFileMissing(const char* dataFileName)
{
    printFailure("%s not found.", dataFileName);
    leaveLineOpen();
}

void reportFolderFailure(const char* folder, int cause)
{
    printFailure("cannot use folder %s: %s\n", folder, describeError(cause));
}

void reportLoudnessFailure(int cause)
{
    printFailure("cannot measure the loudness: %s\n", describeError(cause));
}

void reportLoudnessReadFailure(const char* dataFileName, int cause)
{
    printFailure("cannot measure the loudness: cannot read %s: %s\n", dataFileName, describeError(cause));
}

void reportLoudnessDataFileChanged(const char* dataFileName)
{
    printFailure("cannot measure the loudness: cannot read %s: it changed during the run\n", dataFileName);
}

void reportLoudnessDataFileShrank(const char* dataFileName)
{
    printFailure("cannot measure the loudness: cannot read %s: it became shorter during the run\n", dataFileName);
}
