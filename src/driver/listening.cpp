/*
 * Cuts a track's planned file into two stretches, the unfaded intro with one loop pass and the
 * faded tail, and renders frames of either as floats. Listening keeps the track and its number,
 * from which the plan is made again for each request, so the same settings must be passed each
 * time for its frame counts to hold.
 */
#include "driver/listening.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "render/audio_format.h"
#include "render/playback.h"
#include "render/track_plan.h"

namespace {

// The track's whole file as the settings write it, split or not.
TrackPlan fileOf(const ExtractSettings& settings, const Listening& listening)
{
    return planTrack(listening.track, listening.number, settings, TrackPart::Whole);
}

// The intro and one loop pass, unfaded.
TrackPlan soundOf(const TrackEntry& track, const TrackPlan& file)
{
    TrackPlan sound = stretchOf(file, 0, track.end - track.start);
    // With the fade starting where playback ends, no frame of this stretch lies within it.
    sound.fadeStart = sound.playbackEnd;
    return sound;
}

// The file's faded end: from its fade's start to its end.
TrackPlan tailOf(const TrackPlan& file)
{
    return stretchOf(file, file.fadeStart, file.playbackEnd);
}

struct FloatFrames {
    float* left;
    float* right;
};

Transfer takeAsFloats(void* destination, const unsigned char* chunk, int32_t length)
{
    // The reference advances the caller's own pointers, so each chunk continues where the last one
    // stopped. Samples of -32768 become -1.0, and 32767 lands just below 1.0.
    FloatFrames& frames = *static_cast<FloatFrames*>(destination);
    for (int32_t at = 0; at < length; at += kBytesPerFrame) {
        *frames.left++ = static_cast<float>(loadSample(chunk + at)) / 32768.0f;
        *frames.right++ = static_cast<float>(loadSample(chunk + at + 2)) / 32768.0f;
    }
    return Transfer{};
}

}  // namespace

Listening listeningOf(const TrackTable& table, const ExtractSettings& settings, int32_t row, bool asWritten)
{
    Listening listening{};
    listening.track = table.trackAt(row);
    listening.number = TrackNumber{row + 1, table.rowCount};
    const TrackEntry& track = listening.track;
    const TrackPlan file = fileOf(settings, listening);
    std::memcpy(listening.title, file.title, sizeof listening.title);
    listening.introFrames = (track.loopStart - track.start) / kBytesPerFrame;
    listening.loopFrames = (track.end - track.loopStart) / kBytesPerFrame;
    listening.readingEnd = readingEndOf(track, soundOf(track, file));
    if (asWritten) {
        // Unless asWritten is set, these three fields keep the zeros of the initialisation above.
        listening.fileFrames = file.dataFrames;
        listening.tailStart = file.fadeStart / kBytesPerFrame;
        listening.tailFrames = file.fadeFrames;
        // Both stretches must be readable, so the farther end counts.
        listening.readingEnd = std::max(listening.readingEnd, readingEndOf(track, tailOf(file)));
    }
    return listening;
}

bool listeningHeld(const Listening& listening, int64_t dataFileSize)
{
    return listening.readingEnd <= dataFileSize;
}

Transfer listeningSamples(DataFile* data, const ExtractSettings& settings, const Listening& listening,
                          ListeningPart part, int32_t from, int32_t frames, float* left, float* right)
{
    const TrackEntry& track = listening.track;
    const TrackPlan file = fileOf(settings, listening);
    const TrackPlan whole = part == ListeningPart::Sound ? soundOf(track, file) : tailOf(file);
    // Subtracting avoids the overflow that from + frames could cause. With 1000 frames in the part
    // and 100 asked for, from may be at most 900; asking for more than 1000 makes the limit
    // negative and refuses every from.
    if (from < 0 || frames < 0 || from > whole.dataFrames - frames)
        return Transfer{TransferEnd::ReadFailed, EINVAL};
    // Plan positions are bytes while from counts frames from the part's own start, so frame 10
    // lies 40 bytes past playbackStart.
    const int32_t begin = whole.playbackStart + from * kBytesPerFrame;
    const TrackPlan stretch = stretchOf(whole, begin, begin + frames * kBytesPerFrame);
    FloatFrames destination{left, right};
    struct Chunk {
        ChunkBuffer bytes;
    };
    // The chunk buffer is kept off the stack; if it cannot be allocated, make_unique throws
    // instead of a Transfer being returned.
    const auto chunk = std::make_unique<Chunk>();
    return walkPlayback(dataFileInput(data), track, stretch, chunk->bytes, ChunkOutput{takeAsFloats, &destination});
}
