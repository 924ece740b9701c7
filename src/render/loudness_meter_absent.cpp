// The loudness meter of a build without libebur128, which refuses
// --replay-gain: no meter starts.
#include "render/loudness.h"

bool loudnessAvailable()
{
    return false;
}

LoudnessMeter* startLoudnessMeter(int32_t, double*, int32_t)
{
    return nullptr;
}

void freeLoudnessMeter(LoudnessMeter*) {}

ChunkOutput meterOutput(LoudnessMeter* meter)
{
    return ChunkOutput{nullptr, meter};
}

int32_t largestSampleOf(const LoudnessMeter*)
{
    return 0;
}
