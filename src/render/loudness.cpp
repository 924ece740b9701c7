#include "render/loudness.h"

#include <ebur128.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "render/audio_format.h"

namespace {

constexpr double kReferenceLoudness = -18.0;  // LUFS, ReplayGain 2.0's
constexpr double kFullScale = 32768.0;
constexpr int32_t kFramesAtOnce = 1024;       // fed to libebur128 a piece at a time

// Audio with no block above the absolute gate (-70 LUFS) has no
// integrated loudness: it is taken to be at the gate.
constexpr double kAbsoluteGate = -70.0;

}  // namespace

struct LoudnessMeter {
    ebur128_state* state = nullptr;
    int32_t largestSample = 0;  // magnitude: 32768 for -32768
};

namespace {

// The frames of a chunk as the host's 16-bit samples: a copy where the host
// is little-endian as the audio is, else each sample loaded.
void loadFrames(const unsigned char* bytes, int32_t frames, short* samples)
{
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(samples, bytes, static_cast<std::size_t>(frames) * kBytesPerFrame);
    } else {
        for (int32_t i = 0; i < 2 * frames; ++i)
            samples[i] = loadSample(bytes + 2 * i);
    }
}

int32_t largestMagnitude(const short* samples, int32_t count, int32_t largest)
{
    for (int32_t i = 0; i < count; ++i)
        largest = std::max(largest, std::abs(int32_t{samples[i]}));
    return largest;
}

Transfer measureChunk(void* destination, const unsigned char* chunk, int32_t length)
{
    auto* meter = static_cast<LoudnessMeter*>(destination);
    short samples[2 * kFramesAtOnce];
    const int32_t frames = length / kBytesPerFrame;
    for (int32_t first = 0; first < frames; first += kFramesAtOnce) {
        const int32_t count = std::min(kFramesAtOnce, frames - first);
        loadFrames(chunk + first * kBytesPerFrame, count, samples);
        meter->largestSample = largestMagnitude(samples, 2 * count, meter->largestSample);
        if (ebur128_add_frames_short(meter->state, samples, static_cast<std::size_t>(count)) != EBUR128_SUCCESS)
            return Transfer{TransferEnd::EncodeFailed, 0, "the loudness could not be measured"};
    }
    return Transfer{};
}

double gainFor(double loudness, int error)
{
    if (error != EBUR128_SUCCESS || !std::isfinite(loudness))
        loudness = kAbsoluteGate;
    return kReferenceLoudness - loudness;
}

}  // namespace

bool loudnessAvailable()
{
    return true;
}

LoudnessMeter* startLoudnessMeter()
{
    auto* meter = new (std::nothrow) LoudnessMeter;
    if (meter == nullptr)
        return nullptr;
    meter->state = ebur128_init(2, kSampleRate, EBUR128_MODE_I);
    if (meter->state == nullptr) {
        delete meter;
        return nullptr;
    }
    return meter;
}

void freeLoudnessMeter(LoudnessMeter* meter)
{
    if (meter == nullptr)
        return;
    ebur128_destroy(&meter->state);
    delete meter;
}

ChunkOutput meterOutput(LoudnessMeter* meter)
{
    return ChunkOutput{measureChunk, meter};
}

ReplayGain replayGainOf(const LoudnessMeter* meter)
{
    double loudness = 0;
    const int error = ebur128_loudness_global(meter->state, &loudness);
    return ReplayGain{gainFor(loudness, error), meter->largestSample / kFullScale};
}

ReplayGain albumReplayGainOf(LoudnessMeter* const* meters, int32_t count)
{
    std::vector<ebur128_state*> states;
    int32_t largestSample = 0;
    for (int32_t i = 0; i < count; ++i) {
        states.push_back(meters[i]->state);
        largestSample = std::max(largestSample, meters[i]->largestSample);
    }
    double loudness = 0;
    const int error = ebur128_loudness_global_multiple(states.data(), states.size(), &loudness);
    return ReplayGain{gainFor(loudness, error), largestSample / kFullScale};
}
