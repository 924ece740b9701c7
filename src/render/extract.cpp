#include "render/extract.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "render/console.h"
#include "render/fade.h"
#include "render/files.h"
#include "render/track_plan.h"
#include "render/wav_header.h"

namespace {

const char* describeError(int errorNumber)
{
    return errorNumber != 0 ? std::strerror(errorNumber) : "input/output error";
}

void reportTransferFailure(Transfer result, int errorNumber, const char* fileName)
{
    switch (result) {
    case Transfer::ReadFailed:
        std::printf("cannot read %s for %s: %s", kDataFileName, fileName, describeError(errorNumber));
        break;
    case Transfer::DataFileEnded:
        std::printf("%s ends before the end of %s", kDataFileName, fileName);
        break;
    case Transfer::WriteFailed:
        std::printf("cannot write %s: %s", fileName, describeError(errorNumber));
        break;
    case Transfer::Done:
        break;
    }
}

// Ends a failure line; names the temporary file when it could not be removed.
void endFailureLine(const char* temporaryName)
{
    if (discardTemporary(temporaryName))
        std::printf("\n");
    else
        std::printf("; %s is left behind: %s\n", temporaryName, describeError(errno));
}

Transfer appendHeader(std::FILE* output, const TrackPlan& plan)
{
    unsigned char header[kWavHeaderSize];
    writeWavHeader(header, plan.dataLength, plan.samplerChunk ? kSamplerChunkSize : 0);
    return writeChunk(output, header, kWavHeaderSize);
}

Transfer appendSamplerChunk(std::FILE* output, const TrackPlan& plan)
{
    if (!plan.samplerChunk)
        return Transfer::Done;
    unsigned char chunk[kSamplerChunkSize];
    writeSamplerChunk(chunk, plan.firstLoopFrame, plan.firstLoopFrame + plan.loopFrames - 1);
    return writeChunk(output, chunk, kSamplerChunkSize);
}

// The intro and loop passes up to the plan's fadeStart, each stretch that
// lies in one piece in the data file copied by copyRange.
Transfer copyUnfaded(std::FILE* data, std::FILE* output, const TrackEntry& row,
                     const TrackPlan& plan, ChunkBuffer& chunkBuffer)
{
    for (int32_t playbackOffset = 0; playbackOffset < plan.fadeStart;) {
        const SourcePiece piece = sourcePiece(row, playbackOffset, plan.fadeStart);
        const Transfer result = copyRange(data, output, piece.from, piece.from + piece.length, chunkBuffer);
        if (result != Transfer::Done)
            return result;
        playbackOffset += piece.length;
    }
    return Transfer::Done;
}

Transfer writeTrackData(std::FILE* data, std::FILE* output, const TrackEntry& row,
                        const TrackPlan& plan, ChunkBuffer& chunkBuffer)
{
    Transfer result = appendHeader(output, plan);
    if (result == Transfer::Done)
        result = copyUnfaded(data, output, row, plan, chunkBuffer);
    if (result == Transfer::Done)
        result = writeFadeOut(data, output, row, plan, chunkBuffer);
    if (result == Transfer::Done)
        result = appendSamplerChunk(output, plan);
    return result;
}

}  // namespace

Transfer copyRange(std::FILE* data, std::FILE* output, int32_t from, int32_t to,
                   ChunkBuffer& chunkBuffer)
{
    for (int32_t pos = from; pos < to; pos += kBytesPerSecond) {
        const int32_t len = std::min(kBytesPerSecond, to - pos);
        Transfer result = readChunk(data, pos, chunkBuffer, len);
        if (result != Transfer::Done)
            return result;
        result = writeChunk(output, chunkBuffer, len);
        if (result != Transfer::Done)
            return result;
    }
    return Transfer::Done;
}

bool extractTrack(std::FILE* data, const TrackEntry& row, const ExtractSettings& settings,
                  ChunkBuffer& chunkBuffer)
{
    std::printf("Create %s ...\n", row.fileName);
    flushReport();  // show progress even when the output is a pipe
    char temporaryName[kTemporaryNameSize];
    std::FILE* output = createTemporaryFile(row.fileName, temporaryName);
    if (output == nullptr) {
        std::printf("cannot create %s: %s\n", row.fileName, describeError(errno));
        return false;
    }

    errno = 0;
    Transfer result = writeTrackData(data, output, row, planTrack(row, settings), chunkBuffer);
    int errorNumber = errno;
    if (!closeOutputFile(output, result == Transfer::Done) && result == Transfer::Done) {
        result = Transfer::WriteFailed;
        errorNumber = errno;
    }
    if (result != Transfer::Done) {
        reportTransferFailure(result, errorNumber, row.fileName);
        endFailureLine(temporaryName);
        return false;
    }
    if (!replaceWithTemporary(temporaryName, row.fileName)) {
        std::printf("cannot replace %s: %s", row.fileName, describeError(errno));
        endFailureLine(temporaryName);
        return false;
    }
    return true;
}

bool extractRows(const char* dataFileName, const TrackEntry* rows, int32_t rowCount,
                 const ExtractSettings& settings)
{
    const RowRange selected = selectedRows(settings, rowCount);
    std::FILE* data = openDataFile(dataFileName);
    if (data == nullptr) {
        std::printf("%s not found.", dataFileName);
        return false;
    }
    // Every read is one whole chunk at its own offset; buffering gains nothing
    // (and a stream that refuses to drop its buffer reads the same bytes).
    static_cast<void>(std::setvbuf(data, nullptr, _IONBF, 0));

    static ChunkBuffer chunkBuffer;
    bool allWritten = true;
    for (int32_t row = selected.first; row < selected.end; ++row) {
        if (!extractTrack(data, rows[row], settings, chunkBuffer))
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
    return extractRows(kDataFileName, catalogue, kTrackCount, settings);
}
