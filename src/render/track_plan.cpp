#include "render/track_plan.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "render/audio_format.h"

namespace {

// Bytes of the intro and repeatCount loop passes.
int32_t playbackLength(const TrackEntry& row, int32_t repeatCount)
{
    return (row.end - row.start) + (row.end - row.loopStart) * (repeatCount - 1);
}

int32_t fadeBytesOf(const ExtractSettings& settings)
{
    return (settings.fadeSeconds < 0 ? -settings.fadeSeconds : settings.fadeSeconds) * kBytesPerSecond;
}

// The intro, repeatCount passes and the fade; the loop marked at its first pass.
TrackPlan wholeTrackLayout(const TrackEntry& row, const ExtractSettings& settings)
{
    const int32_t playback = playbackLength(row, settings.repeatCount);
    const int32_t fadeBytes = fadeBytesOf(settings);
    TrackPlan plan{};
    if (settings.fadeSeconds < 0) {
        plan.dataLength = playback + fadeBytes;
        plan.fadeStart = playback;
    } else {
        plan.dataLength = playback;
        plan.fadeStart = playback - std::min(fadeBytes, playback);
    }
    plan.firstLoopFrame = (row.loopStart - row.start) / kBytesPerFrame;
    plan.loopFrames = (row.end - row.loopStart) / kBytesPerFrame;
    return plan;
}

// One stretch of the playback: the intro, the first pass (a loop over the
// whole file) or the appended fade after it.
TrackPlan partLayout(const TrackEntry& row, const ExtractSettings& settings, TrackPart part)
{
    const int32_t intro = row.loopStart - row.start;
    const int32_t loop = row.end - row.loopStart;
    TrackPlan plan{};
    if (part == TrackPart::Intro) {
        plan.dataLength = intro;
    } else if (part == TrackPart::Loop) {
        plan.playbackStart = intro;
        plan.dataLength = loop;
        plan.loopFrames = loop / kBytesPerFrame;
    } else {
        plan.playbackStart = intro + loop;
        plan.dataLength = fadeBytesOf(settings);
    }
    plan.fadeStart = part == TrackPart::Outro ? plan.playbackStart : plan.playbackStart + plan.dataLength;
    return plan;
}

// "Harbor Bells" for the whole track's file "Harbor Bells.wav" (or .flac),
// and "Harbor Bells (intro)" and so on for its parts.
void nameFile(const TrackEntry& row, TrackPart part, TrackPlan& plan)
{
    static const char* const kSuffixes[] = {"", " (intro)", " (loop)", " (outro)"};
    std::size_t baseLength = std::strlen(row.fileName);
    if (baseLength >= 4 && std::strcmp(row.fileName + baseLength - 4, ".wav") == 0)
        baseLength -= 4;
    std::snprintf(plan.title, sizeof plan.title, "%.*s%s", static_cast<int>(baseLength), row.fileName,
                  kSuffixes[static_cast<int>(part)]);
    std::snprintf(plan.fileName, sizeof plan.fileName, "%s%s", plan.title,
                  plan.format == OutputFormat::Flac ? ".flac" : ".wav");
}

}  // namespace

RowRange selectedRows(const ExtractSettings& settings, int32_t rowCount)
{
    // Tracks are typed from 1, rows count from 0; track 0 selects no row.
    const int32_t first = settings.trackFrom != 0 ? settings.trackFrom - 1 : 0;
    return RowRange{first, std::min(settings.trackTo, rowCount)};
}

TrackPlan planTrack(const TrackEntry& row, const TrackNumber& number, const ExtractSettings& settings,
                    TrackPart part)
{
    TrackPlan plan = part == TrackPart::Whole ? wholeTrackLayout(row, settings) : partLayout(row, settings, part);
    plan.part = part;
    plan.format = settings.flac ? OutputFormat::Flac : OutputFormat::Wav;
    nameFile(row, part, plan);
    plan.trackNumber = number.number;
    plan.trackTotal = number.total;
    plan.playbackEnd = plan.playbackStart + plan.dataLength;
    plan.dataFrames = plan.dataLength / kBytesPerFrame;
    plan.fadeFrames = (plan.playbackEnd - plan.fadeStart) / kBytesPerFrame;
    plan.fadePattern = static_cast<FadePattern>(settings.fadePattern);
    plan.lastLoopFrame = plan.firstLoopFrame + plan.loopFrames - 1;
    plan.marksLoop = settings.loopPoints && (part == TrackPart::Whole || part == TrackPart::Loop);
    if (plan.format == OutputFormat::Wav) {
        plan.infoChunk = settings.tags;
        plan.infoChunkBytes = settings.tags ? infoChunkSize(plan.title, number.number) : 0;
        plan.trailingChunkBytes = (plan.marksLoop ? kSamplerChunkSize : 0) + plan.infoChunkBytes;
    }
    return plan;
}

bool hasPart(const TrackEntry& row, const ExtractSettings& settings, TrackPart part)
{
    switch (part) {
    case TrackPart::Intro:
        return row.start < row.loopStart;
    case TrackPart::Outro:
        return settings.fadeSeconds < 0;
    case TrackPart::Whole:
    case TrackPart::Loop:
        break;
    }
    return true;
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
                                    : plan.playbackEnd - playbackOffset;
    return std::min(kBytesPerSecond, stretchLeft);
}
