#include "render/fade.h"

#include <algorithm>
#include <cmath>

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

// The gain of each curve at frame j of M; x = j / M where a curve uses it.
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
// the chunk's first frame. Each curve gets a loop of its own, so that the
// choice of curve stays out of the loop over the frames.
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

struct Curve {
    double (*gain)(int32_t frameIndex, int32_t fadeFrames);
    void (*scale)(unsigned char* chunk, int32_t len, int32_t firstFrame, int32_t fadeFrames);
};

template <FadePattern pattern>
constexpr Curve curve()
{
    return Curve{curveGain<pattern>, scaleFrames<pattern>};
}

// Indexed by FadePattern.
constexpr Curve kCurves[] = {
    curve<FadeExponential>(),
    curve<FadeLinear>(),
    curve<FadeBlend>(),
    curve<FadeCosine>(),
};

// Reads the playback [playbackOffset, playbackOffset + len) into dest, in
// one read, or two where the loop wraps from end back to loopStart.
Transfer readPlayback(std::FILE* data, const TrackEntry& row, int32_t playbackOffset,
                      unsigned char* dest, int32_t len)
{
    const int32_t playbackEnd = playbackOffset + len;
    while (playbackOffset < playbackEnd) {
        const SourcePiece piece = sourcePiece(row, playbackOffset, playbackEnd);
        const Transfer result = readChunk(data, piece.from, dest, piece.length);
        if (result != Transfer::Done)
            return result;
        dest += piece.length;
        playbackOffset += piece.length;
    }
    return Transfer::Done;
}

}  // namespace

double fadeGain(FadePattern pattern, int32_t frameIndex, int32_t fadeFrames)
{
    return kCurves[pattern].gain(frameIndex, fadeFrames);
}

int16_t scaleSample(int16_t sample, double gain)
{
    // 0 < gain <= 1, so the truncated product lies between 0 and sample.
    return static_cast<int16_t>(static_cast<int32_t>(static_cast<double>(sample) * gain));
}

Transfer writeFadeOut(std::FILE* data, std::FILE* output, const TrackEntry& row,
                      const TrackPlan& plan, ChunkBuffer& chunkBuffer)
{
    const Curve& fadeCurve = kCurves[plan.fadePattern];
    for (int32_t pos = plan.fadeStart; pos < plan.dataLength; pos += kBytesPerSecond) {
        const int32_t len = std::min(kBytesPerSecond, plan.dataLength - pos);
        Transfer result = readPlayback(data, row, pos, chunkBuffer, len);
        if (result != Transfer::Done)
            return result;
        fadeCurve.scale(chunkBuffer, len, (pos - plan.fadeStart) / kBytesPerFrame, plan.fadeFrames);
        result = writeChunk(output, chunkBuffer, len);
        if (result != Transfer::Done)
            return result;
    }
    return Transfer::Done;
}
