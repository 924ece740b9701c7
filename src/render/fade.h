// The fade-out that ends a track when the fade setting is not 0.
#pragma once

#include <cstdint>
#include <cstdio>

#include "catalogue/catalogue.h"
#include "render/audio_format.h"
#include "render/chunk_io.h"
#include "render/track_plan.h"

// Gain of frame frameIndex of a fade of fadeFrames frames,
// 0 <= frameIndex < fadeFrames; 1 at frame 0, above 0 throughout.
double fadeGain(FadePattern pattern, int32_t frameIndex, int32_t fadeFrames);

// One sample scaled by gain, truncated toward zero.
int16_t scaleSample(int16_t sample, double gain);

// Appends the plan's fade-out, playback [fadeStart, dataLength), to the
// output file, scaled chunk by chunk in chunkBuffer. Writes nothing when the
// plan has no fade.
Transfer writeFadeOut(std::FILE* data, std::FILE* output, const TrackEntry& row,
                      const TrackPlan& plan, ChunkBuffer& chunkBuffer);
