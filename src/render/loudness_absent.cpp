// The loudness meter of a build without libebur128, which refuses
// --replay-gain: no meter starts.
#include "render/loudness.h"

bool loudnessAvailable()
{
    return false;
}

LoudnessMeter* startLoudnessMeter()
{
    return nullptr;
}

void freeLoudnessMeter(LoudnessMeter*) {}

ChunkOutput meterOutput(LoudnessMeter* meter)
{
    return ChunkOutput{nullptr, meter};
}

ReplayGain replayGainOf(const LoudnessMeter*)
{
    return ReplayGain{0, 0};
}

ReplayGain albumReplayGainOf(LoudnessMeter* const*, int32_t)
{
    return ReplayGain{0, 0};
}
