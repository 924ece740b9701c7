#include "driver/report.h"

#include <cstdio>
#include <cstring>

#include "system/console.h"

namespace {

const char* describeError(int errorNumber)
{
    return errorNumber != 0 ? std::strerror(errorNumber) : "input/output error";
}

}  // namespace

void reportCreate(const char* fileName)
{
    std::printf("Create %s ...\n", fileName);
    flushReport();
}

void reportCreateFailure(const char* fileName, int cause)
{
    std::printf("cannot create %s: %s\n", fileName, describeError(cause));
}

void reportTransferFailure(const Transfer& result, const char* dataFileName, const char* fileName)
{
    switch (result.end) {
    case TransferEnd::ReadFailed:
        std::printf("cannot read %s for %s: %s", dataFileName, fileName, describeError(result.cause));
        break;
    case TransferEnd::DataFileEnded:
        std::printf("%s ends before the end of %s", dataFileName, fileName);
        break;
    case TransferEnd::WriteFailed:
        reportWriteFailure(fileName, result.cause);
        break;
    case TransferEnd::EncodeFailed:
        std::printf("cannot encode %s: %s", fileName, result.detail);
        break;
    case TransferEnd::Done:
        break;
    }
}

void reportReplaceFailure(const char* fileName, int cause)
{
    std::printf("cannot replace %s: %s", fileName, describeError(cause));
}

void reportWriteFailure(const char* fileName, int cause)
{
    std::printf("cannot write %s: %s", fileName, describeError(cause));
}

void endFailureLine(const char* temporaryName, int discardCause)
{
    if (discardCause == 0)
        std::printf("\n");
    else
        std::printf("; %s is left behind: %s\n", temporaryName, describeError(discardCause));
}

void reportFilesNotWritten(int32_t failed, int32_t tried)
{
    std::printf("%d of %d files not written\n", static_cast<int>(failed), static_cast<int>(tried));
}

void reportDataFileMissing(const char* dataFileName)
{
    std::printf("%s not found.", dataFileName);
}

void reportFolderFailure(const char* folder, int cause)
{
    std::printf("cannot use folder %s: %s\n", folder, describeError(cause));
}
