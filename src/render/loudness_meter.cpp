// The loudness meter through libebur128: its K-weighting filter, and the
// energy of each 100 ms step as it ends, from the loudness libebur128
// gives for it.
#include "render/loudness.h"

#include <ebur128.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <new>

namespace {

constexpr int32_t kFramesAtOnce = 1024;  // fed to libebur128 a piece at a time
constexpr unsigned long kStepMilliseconds = 100;
static_assert(kFramesPerStep * 1000 / kSampleRate == kStepMilliseconds);

}  // namespace

struct LoudnessMeter {
    ebur128_state* state = nullptr;
    int32_t warmUpLeft = 0;        // frames still to settle the filter
    int32_t framesIntoStep = 0;    // of the step being measured
    double* steps = nullptr;
    int32_t stepsLeft = 0;
    int32_t largestSample = 0;     // magnitude: 32768 for -32768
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

// The frames the meter takes next before it stops to note something: the
// end of the warm-up, or of a step being measured.
int32_t framesBeforeNextNote(const LoudnessMeter& meter, int32_t frames)
{
    if (meter.warmUpLeft > 0)
        return std::min(frames, meter.warmUpLeft);
    if (meter.stepsLeft > 0)
        return std::min(frames, kFramesPerStep - meter.framesIntoStep);
    return frames;
}

bool noteStepEnd(LoudnessMeter& meter)
{
    meter.framesIntoStep = 0;
    --meter.stepsLeft;
    double loudness = 0;
    if (ebur128_loudness_window(meter.state, kStepMilliseconds, &loudness) != EBUR128_SUCCESS)
        return false;
    *meter.steps++ = energyOfLoudness(loudness);
    return true;
}

bool measureFrames(LoudnessMeter& meter, const short* samples, int32_t frames)
{
    while (frames > 0) {
        const int32_t count = framesBeforeNextNote(meter, frames);
        if (ebur128_add_frames_short(meter.state, samples, static_cast<std::size_t>(count)) != EBUR128_SUCCESS)
            return false;
        if (meter.warmUpLeft > 0) {
            meter.warmUpLeft -= count;
        } else {
            meter.largestSample = largestMagnitude(samples, 2 * count, meter.largestSample);
            meter.framesIntoStep += count;
            if (meter.stepsLeft > 0 && meter.framesIntoStep == kFramesPerStep && !noteStepEnd(meter))
                return false;
        }
        samples += 2 * count;
        frames -= count;
    }
    return true;
}

Transfer measureChunk(void* destination, const unsigned char* chunk, int32_t length)
{
    auto* meter = static_cast<LoudnessMeter*>(destination);
    short samples[2 * kFramesAtOnce];
    const int32_t frames = length / kBytesPerFrame;
    for (int32_t first = 0; first < frames; first += kFramesAtOnce) {
        const int32_t count = std::min(kFramesAtOnce, frames - first);
        loadFrames(chunk + first * kBytesPerFrame, count, samples);
        if (!measureFrames(*meter, samples, count))
            return Transfer{TransferEnd::EncodeFailed, 0, "the loudness could not be measured"};
    }
    return Transfer{};
}

}  // namespace

bool loudnessAvailable()
{
    return true;
}

// Momentary mode: the filter and the last 400 ms of its output, with no
// gating blocks kept, for the steps are gated elsewhere.
LoudnessMeter* startLoudnessMeter(int32_t warmUpFrames, double* steps, int32_t stepCount)
{
    auto* meter = new (std::nothrow) LoudnessMeter;
    if (meter == nullptr)
        return nullptr;
    meter->state = ebur128_init(2, kSampleRate, EBUR128_MODE_M);
    if (meter->state == nullptr) {
        delete meter;
        return nullptr;
    }
    meter->warmUpLeft = warmUpFrames;
    meter->steps = steps;
    meter->stepsLeft = stepCount;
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

int32_t largestSampleOf(const LoudnessMeter* meter)
{
    return meter->largestSample;
}
