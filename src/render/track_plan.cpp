#include "render/track_plan.h"

#include <algorithm>

#include "render/audio_format.h"
#include "render/wav_header.h"

namespace {

// Bytes of the intro and repeatCount loop passes.
int32_t playbackLength(const TrackEntry& row, int32_t repeatCount)
{
    return (row.end - row.start) + (row.end - row.loopStart) * (repeatCount - 1);
}

}  // namespace

RowRange selectedRows(const ExtractSettings& settings, int32_t rowCount)
{
    // Tracks are typed from 1, rows count from 0; track 0 selects no row.
    const int32_t first = settings.trackFrom != 0 ? settings.trackFrom - 1 : 0;
    return RowRange{first, std::min(settings.trackTo, rowCount)};
}

TrackPlan planTrack(const TrackEntry& row, const ExtractSettings& settings)
{
    const int32_t playback = playbackLength(row, settings.repeatCount);
    const int32_t fadeSeconds = settings.fadeSeconds < 0 ? -settings.fadeSeconds : settings.fadeSeconds;
    const int32_t fadeBytes = fadeSeconds * kBytesPerSecond;
    TrackPlan plan{};
    if (settings.fadeSeconds < 0) {
        plan.dataLength = playback + fadeBytes;
        plan.fadeStart = playback;
    } else {
        plan.dataLength = playback;
        plan.fadeStart = playback - std::min(fadeBytes, playback);
    }
    plan.dataFrames = plan.dataLength / kBytesPerFrame;
    plan.fadeFrames = (plan.dataLength - plan.fadeStart) / kBytesPerFrame;
    plan.fadePattern = static_cast<FadePattern>(settings.fadePattern);
    plan.firstLoopFrame = (row.loopStart - row.start) / kBytesPerFrame;
    plan.loopFrames = (row.end - row.loopStart) / kBytesPerFrame;
    plan.lastLoopFrame = plan.firstLoopFrame + plan.loopFrames - 1;
    plan.samplerChunk = settings.loopPoints;
    plan.trailingChunkBytes = settings.loopPoints ? kSamplerChunkSize : 0;
    return plan;
}

SourcePiece sourcePiece(const TrackEntry& row, int32_t playbackOffset, int32_t playbackEnd)
{
    const int32_t introLength = row.loopStart - row.start;
    const int32_t from = playbackOffset < introLength
                             ? row.start + playbackOffset
                             : row.loopStart + (playbackOffset - introLength) % (row.end - row.loopStart);
    return SourcePiece{from, std::min(row.end - from, playbackEnd - playbackOffset)};
}

int32_t chunkLengthAt(const TrackEntry& row, const TrackPlan& plan, int32_t playbackOffset)
{
    const int32_t stretchLeft = playbackOffset < plan.fadeStart
                                    ? sourcePiece(row, playbackOffset, plan.fadeStart).length
                                    : plan.dataLength - playbackOffset;
    return std::min(kBytesPerSecond, stretchLeft);
}
