// A track listened to, not written: the intro once and then its loop
// without end, or the whole file the settings would write. Either is
// played from one sound of the intro and one loop pass, looped from the
// loop's start; a file's play leaves that sound where its fade begins, for
// the faded tail that the file ends with.
#pragma once

#include <cstdint>

#include "driver/run_settings.h"
#include "render/chunk_io.h"
#include "render/track_plan.h"

struct Listening {
    TrackEntry track;
    TrackNumber number;
    char title[kTitleSize];  // the file's, as its tags have it
    int32_t introFrames;     // the sound's first loopStart frames: played once
    int32_t loopFrames;      // the loop pass after them, looped
    int64_t fileFrames;      // as the file is written: its length; 0 for a play without end
    int64_t tailStart;       // the frame of the file where the sound gives way to the tail
    int32_t tailFrames;      // the tail: the file's faded end, none without a fade
    int64_t readingEnd;      // one past the last byte of the data file that the play reads
};

// The play of the track of a table's row: without end, or as the settings
// would write its file (the whole track, however the settings split it).
Listening listeningOf(const TrackTable& table, const ExtractSettings& settings, int32_t row, bool asWritten);

// Whether a data file of dataFileSize bytes holds all that the play reads.
bool listeningHeld(const Listening& listening, int64_t dataFileSize);

// Which stretch of the play: the sound (intro and one loop pass, unfaded)
// or the tail.
enum class ListeningPart { Sound, Tail };

// frames frames of the part from frame from, read from the data file,
// as the file would hold them, each sample s as s / 32768 into left and
// right; a stretch not within the part is refused (EINVAL), nothing read.
Transfer listeningSamples(DataFile* data, const ExtractSettings& settings, const Listening& listening,
                          ListeningPart part, int32_t from, int32_t frames, float* left, float* right);
