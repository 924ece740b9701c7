/*
 * Writes the file in one forward pass, with no seek back: the sizes in the header come from the
 * plan before any audio is read. Each step returns a Transfer, and the next runs only if that one
 * is done, so the caller gets the first result that is not. The data chunk's bytes must directly
 * follow the header, and the optional chunks come after them.
 */
#include "render/wav_writer.h"

#include "render/playback.h"
#include "render/wav_header.h"

namespace {

Transfer appendHeader(std::FILE* output, const TrackPlan& plan)
{
    unsigned char header[kWavHeaderSize];
    fillWavHeader(header, plan.dataLength, plan.trailingChunkBytes);
    return writeChunk(output, header, kWavHeaderSize);
}

Transfer appendSamplerChunk(std::FILE* output, const TrackPlan& plan)
{
    if (!plan.marksLoop)
        return Transfer{};
    unsigned char chunk[kSamplerChunkSize];
    fillSamplerChunk(chunk, plan.firstLoopFrame, plan.lastLoopFrame);
    return writeChunk(output, chunk, kSamplerChunkSize);
}

Transfer appendInfoChunk(std::FILE* output, const TrackPlan& plan)
{
    if (!plan.infoChunk)
        return Transfer{};
    unsigned char chunk[kMaxInfoChunkSize];
    // The chunk is filled while the arguments are worked out, before writeChunk runs, and the size
    // returned limits the write to the bytes filled.
    return writeChunk(output, chunk, fillInfoChunk(chunk, plan.title, plan.trackNumber));
}

// The callback walkPlayback writes through; output is the FILE* that writeWavFile pairs with it in
// ChunkOutput.
Transfer appendToDataChunk(void* output, const unsigned char* chunk, int32_t length)
{
    return writeChunk(static_cast<std::FILE*>(output), chunk, length);
}

}  // namespace

Transfer writeWavFile(std::FILE* data, std::FILE* output, const TrackEntry& row, const TrackPlan& plan,
                      ChunkBuffer& chunkBuffer)
{
    Transfer result = appendHeader(output, plan);
    if (result.done())
        result = walkPlayback(dataFileInput(data), row, plan, chunkBuffer, ChunkOutput{appendToDataChunk, output});
    if (result.done())
        result = appendSamplerChunk(output, plan);
    if (result.done())
        result = appendInfoChunk(output, plan);
    return result;
}
