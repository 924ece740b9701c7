/*
 * Drives a track's audio from an input to an output through one reused chunk buffer: read, fade
 * where due, hand over. Input and output are function pointers with an untyped context, so the
 * same walk serves the data file and any consumer.
 */
#include "render/playback.h"

#include "render/fade_patterns.h"

namespace {

// Reads the playback [playbackOffset, playbackOffset + length) into dest:
// one read, or one for each side of the loop's wrap.
Transfer readPlayback(const ChunkInput& input, const TrackEntry& track, int32_t playbackOffset,
                      unsigned char* dest, int32_t length)
{
    const int32_t playbackEnd = playbackOffset + length;
    // A stretch of 1000 bytes that meets the wrap after 600 takes two reads, of 600 and 400 bytes,
    // laid end to end in dest.
    while (playbackOffset < playbackEnd) {
        const SourcePiece piece = sourcePiece(track, playbackOffset, playbackEnd);
        const Transfer result = input.read(input.source, piece.from, dest, piece.length);
        if (!result.done())
            return result;
        dest += piece.length;
        playbackOffset += piece.length;
    }
    return Transfer{};
}

Transfer readDataFileChunk(void* data, int32_t position, unsigned char* dest, int32_t length)
{
    return readChunk(static_cast<DataFile*>(data), position, dest, length);
}

}  // namespace

ChunkInput dataFileInput(DataFile* data)
{
    return ChunkInput{readDataFileChunk, data};
}

Transfer walkPlayback(const ChunkInput& input, const TrackEntry& track, const TrackPlan& plan,
                      ChunkBuffer& chunkBuffer, const ChunkOutput& output)
{
    for (int32_t offset = plan.playbackStart; offset < plan.playbackEnd;) {
        const int32_t length = chunkLengthAt(track, plan, offset);
        Transfer result = readPlayback(input, track, offset, chunkBuffer, length);
        if (!result.done())
            return result;
        // Only the chunk's first byte is tested, so a chunk is scaled whole or not at all. The
        // fade position is passed in frames: 4000 bytes past fadeStart, at 4 bytes a frame, is
        // frame 1000.
        if (offset >= plan.fadeStart) {
            scaleFadeFrames(plan.fadePattern, chunkBuffer, length, (offset - plan.fadeStart) / kBytesPerFrame,
                            plan.fadeFrames);
        }
        result = output.take(output.destination, chunkBuffer, length);
        if (!result.done())
            return result;
        offset += length;
    }
    return Transfer{};
}
