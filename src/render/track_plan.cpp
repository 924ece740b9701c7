/*
 * Lays out each output file as a range of playback bytes, and maps playback offsets back to bytes
 * of the data file. Offset 0 is the track's start, for parts as well as whole tracks, and the loop
 * repeats without end after the intro. planTrack takes a layout and derives the end and the frame
 * counts from it; filePlansOf collects a track's plans. sourcePiece does the mapping, on which
 * chunkLengthAt and readingEndOf rest.
 */
#include "render/track_plan.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "render/audio_format.h"

namespace {

// Bytes of the intro and repeatCount loop passes.
int32_t playbackLength(const TrackEntry& track, int32_t repeatCount)
{
    // The first pass is counted with the intro: with start 0, loopStart 100, end 500 and 2 passes,
    // this is 500 + 400 = 900 bytes.
    return (track.end - track.start) + (track.end - track.loopStart) * (repeatCount - 1);
}

int32_t fadeBytesOf(const RenderSettings& settings)
{
    return fadeLengthOf(settings) * kBytesPerSecond;
}

// The intro, repeatCount passes and the fade; the loop marked at its first pass.
TrackPlan wholeTrackLayout(const TrackEntry& track, const RenderSettings& settings)
{
    const int32_t playback = playbackLength(track, settings.repeatCount);
    const int32_t fadeBytes = fadeBytesOf(settings);
    TrackPlan plan{};
    // An appended fade lengthens the file, while a fade within it only moves fadeStart back, no
    // further than offset 0 when the fade is longer than the playback. With no fade, fadeBytes is
    // 0 and fadeStart lands on the end.
    if (fadeKindOf(settings) == FadeKind::Appended) {
        plan.dataLength = playback + fadeBytes;
        plan.fadeStart = playback;
    } else {
        plan.dataLength = playback;
        plan.fadeStart = playback - std::min(fadeBytes, playback);
    }
    plan.firstLoopFrame = (track.loopStart - track.start) / kBytesPerFrame;
    plan.loopFrames = (track.end - track.loopStart) / kBytesPerFrame;
    return plan;
}

// One stretch of the playback: the intro, the first pass (a loop over the
// whole file) or the appended fade after it.
TrackPlan partLayout(const TrackEntry& track, const RenderSettings& settings, TrackPart part)
{
    const int32_t intro = track.loopStart - track.start;
    const int32_t loop = track.end - track.loopStart;
    TrackPlan plan{};
    if (part == TrackPart::Intro) {
        plan.dataLength = intro;
    } else if (part == TrackPart::Loop) {
        plan.playbackStart = intro;
        plan.dataLength = loop;
        plan.loopFrames = loop / kBytesPerFrame;
    } else {
        // The outro follows a single pass, whatever repeatCount says; its first byte maps to
        // loopStart again.
        plan.playbackStart = intro + loop;
        plan.dataLength = fadeBytesOf(settings);
    }
    // The outro fades from its first byte; the other parts put fadeStart at their end, which makes
    // fadeFrames 0.
    plan.fadeStart = part == TrackPart::Outro ? plan.playbackStart : plan.playbackStart + plan.dataLength;
    return plan;
}

// "Harbor Bells" for the whole track of "Harbor Bells.wav", and
// "Harbor Bells (intro)" and so on for its parts.
void nameFile(const TrackEntry& track, TrackPart part, TrackPlan& plan)
{
    // Indexed by the value of TrackPart, so the order here must match that enum.
    static const char* const kSuffixes[] = {"", " (intro)", " (loop)", " (outro)"};
    std::size_t baseLength = std::strlen(track.fileName);
    // The length test keeps the comparison from starting before the name.
    if (baseLength >= 4 && std::strcmp(track.fileName + baseLength - 4, ".wav") == 0)
        baseLength -= 4;
    std::snprintf(plan.title, sizeof plan.title, "%.*s%s", static_cast<int>(baseLength), track.fileName,
                  kSuffixes[static_cast<int>(part)]);
}

}  // namespace

RowRange selectedRows(const RenderSettings& settings, int32_t rowCount)
{
    // Tracks are typed from 1, rows count from 0; track 0 selects no row.
    const int32_t first = settings.trackFrom != 0 ? settings.trackFrom - 1 : 0;
    // The last track counted from 1 is also the row after it counted from 0: tracks 3 to 5 give
    // {2, 5}, rows 2, 3 and 4.
    return RowRange{first, std::min(settings.trackTo, rowCount)};
}

bool rowSelected(const RenderSettings& settings, int32_t row)
{
    // Shifting a 64-bit value by 64 or more is undefined, so the row is tested first; a list
    // cannot select rows past 63.
    return settings.trackRows == 0 || (row < 64 && (settings.trackRows >> row & 1) != 0);
}

TrackPlan planTrack(const TrackEntry& track, const TrackNumber& number, const RenderSettings& settings,
                    TrackPart part)
{
    // The layout comes first, since it returns a fresh plan and the lines below derive from its
    // playbackStart, dataLength and fadeStart.
    TrackPlan plan = part == TrackPart::Whole ? wholeTrackLayout(track, settings) : partLayout(track, settings, part);
    plan.part = part;
    nameFile(track, part, plan);
    plan.trackNumber = number.number;
    plan.trackTotal = number.total;
    plan.playbackEnd = plan.playbackStart + plan.dataLength;
    plan.dataFrames = plan.dataLength / kBytesPerFrame;
    plan.fadeFrames = (plan.playbackEnd - plan.fadeStart) / kBytesPerFrame;
    plan.fadePattern = static_cast<FadePattern>(settings.fadePattern);
    plan.marksLoop = settings.loopPoints && (part == TrackPart::Whole || part == TrackPart::Loop);
    return plan;
}

TrackFiles filePlansOf(const TrackEntry& track, const TrackNumber& number, const RenderSettings& settings)
{
    TrackFiles files{};
    if (!settings.split) {
        files.plans[files.count++] = planTrack(track, number, settings);
        return files;
    }
    for (const TrackPart part : {TrackPart::Intro, TrackPart::Loop, TrackPart::Outro}) {
        // A part that would be empty gets no plan, so count may be less than three.
        if (hasPart(track, settings, part))
            files.plans[files.count++] = planTrack(track, number, settings, part);
    }
    return files;
}

// A stretch that ends before the fade ends its unfaded chunks at its own
// end; one that reaches into the fade keeps the fade's start, from which
// its gains count.
TrackPlan stretchOf(const TrackPlan& plan, int32_t from, int32_t to)
{
    // The copy keeps the title, the loop marks and fadeFrames of the full plan.
    TrackPlan stretch = plan;
    stretch.playbackStart = from;
    stretch.playbackEnd = to;
    stretch.dataLength = to - from;
    stretch.dataFrames = stretch.dataLength / kBytesPerFrame;
    stretch.fadeStart = std::min(plan.fadeStart, to);
    return stretch;
}

bool hasPart(const TrackEntry& track, const RenderSettings& settings, TrackPart part)
{
    switch (part) {
    case TrackPart::Intro:
        return track.start < track.loopStart;
    case TrackPart::Outro:
        return fadeKindOf(settings) == FadeKind::Appended;
    case TrackPart::Whole:
    case TrackPart::Loop:
        break;
    }
    return true;
}

SourcePiece sourcePiece(const TrackEntry& track, int32_t playbackOffset, int32_t playbackEnd)
{
    const int32_t introLength = track.loopStart - track.start;
    // With start 1000, loopStart 1100 and end 1500, offset 650 is 550 bytes past the intro, 150
    // into the second pass: from is 1250, and at most 250 bytes follow before the wrap. The loop
    // must not be empty, or the remainder divides by zero.
    const int32_t from = playbackOffset < introLength
                             ? track.start + playbackOffset
                             : track.loopStart + (playbackOffset - introLength) % (track.end - track.loopStart);
    return SourcePiece{from, std::min(track.end - from, playbackEnd - playbackOffset)};
}

int32_t chunkLengthAt(const TrackEntry& track, const TrackPlan& plan, int32_t playbackOffset)
{
    // Before the fade a chunk stops where the source wraps or the fade starts, so it is one piece.
    // Inside the fade it may span several pieces, and only the one-second limit and the playback's
    // end cut it.
    const int32_t stretchLeft = playbackOffset < plan.fadeStart
                                    ? sourcePiece(track, playbackOffset, plan.fadeStart).length
                                    : plan.playbackEnd - playbackOffset;
    return std::min(kBytesPerSecond, stretchLeft);
}

int64_t readingEndOf(const TrackEntry& track, const TrackPlan& plan)
{
    // The furthest source byte needed, exclusive; an empty range gives 0. The sum is made in 64
    // bits so that it cannot overflow.
    int64_t end = 0;
    for (int32_t offset = plan.playbackStart; offset < plan.playbackEnd;) {
        const SourcePiece piece = sourcePiece(track, offset, plan.playbackEnd);
        end = std::max<int64_t>(end, int64_t{piece.from} + piece.length);
        offset += piece.length;
    }
    return end;
}
