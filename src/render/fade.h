// The fade-out that ends a track when the fade setting is not 0.
#pragma once

#include <cstdint>
#include <cstdio>

#include "catalogue/catalogue.h"
#include "cli/settings.h"
#include "render/audio_format.h"
#include "render/chunk_io.h"

enum FadePattern : int32_t {
    FadeExponential = 0,  // -60 dB over the fade, straight in decibels
    FadeLinear = 1,       // straight fall of the amplitude to 0
    FadeBlend = 2,        // mean of exponential and linear
    FadeCosine = 3,       // half a cosine period from 1 to 0
};

// Gain of frame frameIndex of a fade of fadeFrames frames,
// 0 <= frameIndex < fadeFrames; 1 at frame 0, above 0 throughout.
double fadeGain(FadePattern pattern, int32_t frameIndex, int32_t fadeFrames);

// One sample scaled by gain, truncated toward zero.
int16_t scaleSample(int16_t sample, double gain);

// Where the fade lies in the track's playback, and how many frames its
// curve spans.
struct FadeRegion {
    int32_t regionStart;  // playback offset of the first faded byte
    int32_t regionEnd;    // one past the last
    int32_t fadeFrames;   // M of the gain formulas
};

// For a positive fade, the last |fadeSeconds| seconds of the playback (the
// whole playback, with the curve stretched over it, when that is shorter);
// for a negative one, the same length continuing the loop after it.
FadeRegion fadeRegion(const TrackEntry& row, const ExtractSettings& settings);

// Appends the fade region to the output file, scaled chunk by chunk in
// chunkBuffer. Writes nothing when fadeSeconds is 0.
Transfer writeFadeOut(std::FILE* data, std::FILE* output, ChunkBuffer& chunkBuffer,
                      const TrackEntry& row, const ExtractSettings& settings);
