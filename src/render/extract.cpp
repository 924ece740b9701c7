#include "render/extract.h"

#include <cerrno>
#include <cstring>
#include <initializer_list>

#include "render/chunk_io.h"
#include "render/flac_writer.h"
#include "render/track_plan.h"
#include "render/wav_writer.h"
#include "system/console.h"
#include "system/files.h"

namespace {

const char* describeError(int errorNumber)
{
    return errorNumber != 0 ? std::strerror(errorNumber) : "input/output error";
}

void reportTransferFailure(const Transfer& result, const char* fileName)
{
    switch (result.end) {
    case TransferEnd::ReadFailed:
        std::printf("cannot read %s for %s: %s", kDataFileName, fileName, describeError(result.cause));
        break;
    case TransferEnd::DataFileEnded:
        std::printf("%s ends before the end of %s", kDataFileName, fileName);
        break;
    case TransferEnd::WriteFailed:
        std::printf("cannot write %s: %s", fileName, describeError(result.cause));
        break;
    case TransferEnd::EncodeFailed:
        std::printf("cannot encode %s: %s", fileName, result.detail);
        break;
    case TransferEnd::Done:
        break;
    }
}

// Ends a failure line; names the temporary file when it could not be removed.
void endFailureLine(const char* temporaryName)
{
    const int cause = discardTemporary(temporaryName);
    if (cause == 0)
        std::printf("\n");
    else
        std::printf("; %s is left behind: %s\n", temporaryName, describeError(cause));
}

// Writes and closes the temporary file; a close that fails is a failed write.
Transfer writeAndClose(std::FILE* data, std::FILE* output, const TrackEntry& row, const TrackPlan& plan,
                       ChunkBuffer& chunkBuffer)
{
    const Transfer result = plan.format == OutputFormat::Flac ? writeFlacFile(data, output, row, plan, chunkBuffer)
                                                              : writeWavFile(data, output, row, plan, chunkBuffer);
    const int closeFailure = closeOutputFile(output, result.done());
    if (result.done() && closeFailure != 0)
        return Transfer{TransferEnd::WriteFailed, closeFailure, nullptr};
    return result;
}

// name in folder, or name alone when folder is null; false when the path
// would not fit.
bool joinPath(const char* folder, const char* name, char (&path)[kTemporaryNameSize])
{
    const int written = folder == nullptr ? std::snprintf(path, sizeof path, "%s", name)
                                          : std::snprintf(path, sizeof path, "%s%s%s", folder,
                                                          folder[std::strlen(folder) - 1] == '/' ? "" : "/", name);
    return written >= 0 && static_cast<std::size_t>(written) < sizeof path;
}

// Writes the plan's file in outputFolder (the current folder when null), or
// reports why it could not; on failure any earlier file of that name is left
// as it was. The lines name the file as the plan does.
bool writeOutputFile(std::FILE* data, const TrackEntry& row, const TrackPlan& plan, const char* outputFolder,
                     ChunkBuffer& chunkBuffer)
{
    const char* fileName = plan.fileName;
    std::printf("Create %s ...\n", fileName);
    flushReport();  // show progress even when the output is a pipe
    char path[kTemporaryNameSize];
    char temporaryName[kTemporaryNameSize];
    std::FILE* output = nullptr;
    const int createFailure = joinPath(outputFolder, fileName, path)
                                  ? createTemporaryFile(path, temporaryName, &output)
                                  : ENAMETOOLONG;
    if (createFailure != 0) {
        std::printf("cannot create %s: %s\n", fileName, describeError(createFailure));
        return false;
    }
    const Transfer result = writeAndClose(data, output, row, plan, chunkBuffer);
    if (!result.done()) {
        reportTransferFailure(result, fileName);
        endFailureLine(temporaryName);
        return false;
    }
    const int replaceFailure = replaceWithTemporary(temporaryName, path);
    if (replaceFailure != 0) {
        std::printf("cannot replace %s: %s", fileName, describeError(replaceFailure));
        endFailureLine(temporaryName);
        return false;
    }
    return true;
}

}  // namespace

bool extractTrack(std::FILE* data, const TrackEntry& row, const TrackNumber& number, const ExtractSettings& settings,
                  ChunkBuffer& chunkBuffer)
{
    if (!settings.split)
        return writeOutputFile(data, row, planTrack(row, number, settings), settings.outputFolder, chunkBuffer);
    bool allWritten = true;
    for (const TrackPart part : {TrackPart::Intro, TrackPart::Loop, TrackPart::Outro}) {
        if (hasPart(row, settings, part)
            && !writeOutputFile(data, row, planTrack(row, number, settings, part), settings.outputFolder,
                                chunkBuffer))
            allWritten = false;
    }
    return allWritten;
}

bool extractRows(const char* dataFileName, const TrackEntry* rows, int32_t rowCount,
                 const ExtractSettings& settings)
{
    const RowRange selected = selectedRows(settings, rowCount);
    std::FILE* data = nullptr;
    if (openDataFile(dataFileName, &data) != 0) {
        std::printf("%s not found.", dataFileName);
        return false;
    }
    // Every read is one whole chunk at its own offset; buffering gains nothing
    // (and a stream that refuses to drop its buffer reads the same bytes).
    static_cast<void>(std::setvbuf(data, nullptr, _IONBF, 0));
    const int folderFailure = settings.outputFolder != nullptr ? prepareOutputFolder(settings.outputFolder) : 0;
    if (folderFailure != 0) {
        std::printf("cannot use folder %s: %s\n", settings.outputFolder, describeError(folderFailure));
        static_cast<void>(std::fclose(data));
        return false;
    }

    static ChunkBuffer chunkBuffer;
    bool allWritten = true;
    for (int32_t row = selected.first; row < selected.end; ++row) {
        if (!extractTrack(data, rows[row], TrackNumber{row + 1, rowCount}, settings, chunkBuffer))
            allWritten = false;
    }
    static_cast<void>(std::fclose(data));  // opened for reading only: nothing to lose
    return allWritten;
}

bool runExtraction(const ExtractSettings& settings)
{
    TrackEntry catalogue[kTrackCount];
    for (int32_t row = 0; row < kTrackCount; ++row)
        catalogue[row] = catalogueRow(row);
    return extractRows(settings.dataFile != nullptr ? settings.dataFile : kDataFileName, catalogue, kTrackCount,
                       settings);
}
