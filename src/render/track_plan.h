// One track's layout, worked out once from its catalogue row and the
// settings; the header, the copy and the fade-out all read it.
//
// Playback offsets count bytes of audio from the first byte of the intro:
// the intro once, then the loop section over and over. The WAV data chunk is
// the playback from offset 0 to dataLength; its last bytes, from fadeStart
// on, are the fade-out.
#pragma once

#include <cstdint>

#include "catalogue/catalogue.h"
#include "render/settings.h"

enum FadePattern : int32_t {
    FadeExponential = 0,  // -60 dB over the fade, straight in decibels
    FadeLinear = 1,       // straight fall of the amplitude to 0
    FadeBlend = 2,        // mean of exponential and linear
    FadeCosine = 3,       // half a cosine period from 1 to 0
};

struct TrackPlan {
    int32_t dataLength;      // bytes in the data chunk
    int32_t fadeStart;       // playback offset where the unfaded playback ends
    int32_t fadeFrames;      // frames the curve spans: its gain is 1 at the first
                             // and falls toward 0 after this many
    FadePattern fadePattern;
    int32_t firstLoopFrame;  // the first loop pass in the file, in frames
    int32_t loopFrames;
    bool samplerChunk;       // a "smpl" chunk marking that pass follows the data
};

// The catalogue rows that settings selects, [first, end): all of them by
// default, row n - 1 alone for track n, none for track 0.
struct RowRange {
    int32_t first;
    int32_t end;
};
RowRange selectedRows(const ExtractSettings& settings, int32_t rowCount);

// A positive fade covers the last |fadeSeconds| seconds of the intro and
// passes (all of them, with the curve stretched over them, when they are
// shorter); a negative one continues the loop for |fadeSeconds| seconds more.
TrackPlan planTrack(const TrackEntry& row, const ExtractSettings& settings);

// A stretch of playback that lies in one piece in the data file.
struct SourcePiece {
    int32_t from;    // byte offset in the data file
    int32_t length;  // bytes
};

// The piece that begins at playbackOffset and runs to the end of its pass or
// to playbackEnd, whichever comes first.
SourcePiece sourcePiece(const TrackEntry& row, int32_t playbackOffset, int32_t playbackEnd);
