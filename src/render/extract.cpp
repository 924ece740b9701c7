#include "render/extract.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "render/fade.h"
#include "render/output_file.h"
#include "render/playback.h"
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
        std::printf("cannot read %s for %s: %s\n", kDataFileName, fileName,
                    describeError(errorNumber));
        break;
    case Transfer::DataFileEnded:
        std::printf("%s ends before the end of %s\n", kDataFileName, fileName);
        break;
    case Transfer::WriteFailed:
        std::printf("cannot write %s: %s\n", fileName, describeError(errorNumber));
        break;
    case Transfer::Done:
        break;
    }
}

Transfer writeHeader(std::FILE* output, int32_t dataLength)
{
    unsigned char header[kWavHeaderSize];
    writeWavHeader(header, dataLength);
    return writeChunk(output, header, kWavHeaderSize);
}

// The intro and loop passes, up to playback offset stopAt, where the
// fade-out takes over (or the playback's length when nothing is faded
// away from it).
Transfer copyPasses(std::FILE* data, std::FILE* output, const TrackEntry& row,
                    int32_t repeatCount, int32_t stopAt, ChunkBuffer& chunkBuffer)
{
    int32_t passBegin = 0;  // playback offset of the pass's first byte
    for (int32_t pass = 0; pass < repeatCount && passBegin < stopAt; ++pass) {
        const int32_t from = pass == 0 ? row.start : row.loopStart;
        const int32_t passLength = row.end - from;
        const int32_t to = from + std::min(passLength, stopAt - passBegin);
        const Transfer result = copyRange(data, output, from, to, chunkBuffer);
        if (result != Transfer::Done)
            return result;
        passBegin += passLength;
    }
    return Transfer::Done;
}

Transfer writeTrackData(std::FILE* data, std::FILE* output, const TrackEntry& row,
                        const ExtractSettings& settings, ChunkBuffer& chunkBuffer)
{
    Transfer result = writeHeader(output, trackDataLength(row, settings));
    if (result != Transfer::Done)
        return result;
    const int32_t unfadedLength = settings.fadeSeconds > 0
                                      ? fadeRegion(row, settings).regionStart
                                      : playbackLength(row, settings.repeatCount);
    result = copyPasses(data, output, row, settings.repeatCount, unfadedLength, chunkBuffer);
    if (result != Transfer::Done)
        return result;
    return writeFadeOut(data, output, chunkBuffer, row, settings);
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
    std::fflush(stdout);  // show progress even when the output is a pipe
    char temporaryName[kTemporaryNameSize];
    std::FILE* output = createTemporaryFile(row.fileName, temporaryName);
    if (output == nullptr) {
        std::printf("cannot create %s: %s\n", row.fileName, describeError(errno));
        return false;
    }
    // Whole chunks go straight to the file; a stream buffer would only add a
    // copy. Should the stream refuse, it stays buffered: slower, same bytes.
    static_cast<void>(std::setvbuf(output, nullptr, _IONBF, 0));

    errno = 0;
    Transfer result = writeTrackData(data, output, row, settings, chunkBuffer);
    int errorNumber = errno;
    if (std::fclose(output) != 0 && result == Transfer::Done) {  // a late write error shows here
        result = Transfer::WriteFailed;
        errorNumber = errno;
    }
    if (result != Transfer::Done) {
        discardTemporary(temporaryName);
        reportTransferFailure(result, errorNumber, row.fileName);
        return false;
    }
    if (!replaceWithTemporary(temporaryName, row.fileName)) {
        errorNumber = errno;
        discardTemporary(temporaryName);
        std::printf("cannot replace %s: %s\n", row.fileName, describeError(errorNumber));
        return false;
    }
    return true;
}

bool extractRows(const char* dataFileName, const TrackEntry* rows, int32_t rowCount,
                 const ExtractSettings& settings)
{
    // Tracks are typed from 1, rows count from 0; track 0 selects no row.
    const int32_t firstRow = settings.trackFrom != 0 ? settings.trackFrom - 1 : 0;
    const int32_t endRow = std::min(settings.trackTo, rowCount);

    std::FILE* data = std::fopen(dataFileName, "rb");
    if (data == nullptr) {
        std::printf("%s not found.", dataFileName);
        return false;
    }
    // Every read is one whole chunk at its own offset; buffering gains nothing
    // (and a stream that refuses to drop its buffer reads the same bytes).
    static_cast<void>(std::setvbuf(data, nullptr, _IONBF, 0));

    static ChunkBuffer chunkBuffer;
    bool allWritten = true;
    for (int32_t row = firstRow; row < endRow; ++row) {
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
