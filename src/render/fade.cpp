#include "render/fade.h"

#include <algorithm>
#include <cmath>

#include "render/playback.h"

namespace {

// Deliberately short of pi: the cosine curve is defined with this constant.
constexpr double kCosinePi = 3.1415926535;
constexpr double kExponentialFloor = 0.001;  // -60 dB

int16_t loadSample(const unsigned char* at)
{
    return static_cast<int16_t>(static_cast<uint16_t>(at[0] | (at[1] << 8)));
}

void storeSample(unsigned char* at, int16_t sample)
{
    const uint16_t bits = static_cast<uint16_t>(sample);
    at[0] = static_cast<unsigned char>(bits);
    at[1] = static_cast<unsigned char>(bits >> 8);
}

// The gain of each curve; x = j / M where a curve uses it.
template <FadePattern pattern>
double curveGain(int32_t frameIndex, int32_t fadeFrames)
{
    const double j = frameIndex;
    const double m = fadeFrames;
    if constexpr (pattern == FadeExponential) {
        return std::pow(kExponentialFloor, j / m);
    } else if constexpr (pattern == FadeLinear) {
        return 1.0 - j / m;
    } else if constexpr (pattern == FadeBlend) {
        const double x = j / m;
        return (std::pow(kExponentialFloor, x) + (1.0 - x)) / 2.0;
    } else {
        return (std::cos((j * kCosinePi) / m) + 1.0) / 2.0;
    }
}

// Scales the frames of one chunk; firstFrame is the fade frame index of
// the chunk's first frame. One loop per curve keeps the choice of curve out
// of the loop over the frames.
template <FadePattern pattern>
void scaleFrames(unsigned char* chunk, int32_t len, int32_t firstFrame, int32_t fadeFrames)
{
    const int32_t frames = len / kBytesPerFrame;
    for (int32_t i = 0; i < frames; ++i) {
        const double gain = curveGain<pattern>(firstFrame + i, fadeFrames);
        unsigned char* frame = chunk + i * kBytesPerFrame;
        storeSample(frame, scaleSample(loadSample(frame), gain));
        storeSample(frame + 2, scaleSample(loadSample(frame + 2), gain));
    }
}

void scaleChunk(unsigned char* chunk, int32_t len, FadePattern pattern,
                int32_t firstFrame, int32_t fadeFrames)
{
    switch (pattern) {
    case FadeExponential:
        return scaleFrames<FadeExponential>(chunk, len, firstFrame, fadeFrames);
    case FadeLinear:
        return scaleFrames<FadeLinear>(chunk, len, firstFrame, fadeFrames);
    case FadeBlend:
        return scaleFrames<FadeBlend>(chunk, len, firstFrame, fadeFrames);
    case FadeCosine:
        return scaleFrames<FadeCosine>(chunk, len, firstFrame, fadeFrames);
    }
}

}  // namespace

double fadeGain(FadePattern pattern, int32_t frameIndex, int32_t fadeFrames)
{
    switch (pattern) {
    case FadeExponential:
        return curveGain<FadeExponential>(frameIndex, fadeFrames);
    case FadeLinear:
        return curveGain<FadeLinear>(frameIndex, fadeFrames);
    case FadeBlend:
        return curveGain<FadeBlend>(frameIndex, fadeFrames);
    case FadeCosine:
        return curveGain<FadeCosine>(frameIndex, fadeFrames);
    }
    return 1.0;
}

int16_t scaleSample(int16_t sample, double gain)
{
    // 0 < gain <= 1, so the truncated product lies between 0 and sample.
    return static_cast<int16_t>(static_cast<int32_t>(static_cast<double>(sample) * gain));
}

FadeRegion fadeRegion(const TrackEntry& row, const ExtractSettings& settings)
{
    const int32_t playback = playbackLength(row, settings.repeatCount);
    const int32_t length = fadeLength(settings);
    if (settings.fadeSeconds < 0)
        return FadeRegion{playback, playback + length, length / kBytesPerFrame};
    const int32_t faded = std::min(length, playback);
    return FadeRegion{playback - faded, playback, faded / kBytesPerFrame};
}

Transfer writeFadeOut(std::FILE* data, std::FILE* output, ChunkBuffer& chunkBuffer,
                      const TrackEntry& row, const ExtractSettings& settings)
{
    if (settings.fadeSeconds == 0)
        return Transfer::Done;
    const FadeRegion region = fadeRegion(row, settings);
    const FadePattern pattern = static_cast<FadePattern>(settings.fadePattern);
    for (int32_t pos = region.regionStart; pos < region.regionEnd; pos += kBytesPerSecond) {
        const int32_t len = std::min(kBytesPerSecond, region.regionEnd - pos);
        Transfer result = readPlayback(data, row, pos, chunkBuffer, len);
        if (result != Transfer::Done)
            return result;
        scaleChunk(chunkBuffer, len, pattern, (pos - region.regionStart) / kBytesPerFrame,
                   region.fadeFrames);
        result = writeChunk(output, chunkBuffer, len);
        if (result != Transfer::Done)
            return result;
    }
    return Transfer::Done;
}
