#include "render/playback.h"

#include "render/fade_patterns.h"

namespace {

// Reads the playback [playbackOffset, playbackOffset + length) into dest:
// one read, or one for each side of the loop's wrap.
Transfer readPlayback(std::FILE* data, const TrackEntry& row, int32_t playbackOffset,
                      unsigned char* dest, int32_t length)
{
    const int32_t playbackEnd = playbackOffset + length;
    while (playbackOffset < playbackEnd) {
        const SourcePiece piece = sourcePiece(row, playbackOffset, playbackEnd);
        const Transfer result = readChunk(data, piece.from, dest, piece.length);
        if (!result.done())
            return result;
        dest += piece.length;
        playbackOffset += piece.length;
    }
    return Transfer{};
}

}  // namespace

Transfer walkPlayback(std::FILE* data, const TrackEntry& row, const TrackPlan& plan,
                      ChunkBuffer& chunkBuffer, const ChunkOutput& output)
{
    for (int32_t offset = plan.playbackStart; offset < plan.playbackEnd;) {
        const int32_t length = chunkLengthAt(row, plan, offset);
        Transfer result = readPlayback(data, row, offset, chunkBuffer, length);
        if (!result.done())
            return result;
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
