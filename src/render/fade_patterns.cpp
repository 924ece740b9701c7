#include "render/fade_patterns.h"

#include <cmath>
#include <iterator>

#include "render/audio_format.h"

namespace {

// Deliberately short of pi: the cosine pattern is defined with this constant.
constexpr double kCosinePi = 3.1415926535;
constexpr double kExponentialFloor = 0.001;  // -60 dB

// The gain at frame j of a fade of m frames, each from the pattern's formula.
double exponentialGain(int32_t j, int32_t m)
{
    return std::pow(kExponentialFloor, static_cast<double>(j) / m);
}

double linearGain(int32_t j, int32_t m)
{
    return 1.0 - static_cast<double>(j) / m;
}

double blendGain(int32_t j, int32_t m)
{
    const double x = static_cast<double>(j) / m;
    return (std::pow(kExponentialFloor, x) + (1.0 - x)) / 2.0;
}

double cosineGain(int32_t j, int32_t m)
{
    return (std::cos((j * kCosinePi) / m) + 1.0) / 2.0;
}

using GainFunction = double (*)(int32_t frameIndex, int32_t fadeFrames);

// A loop over the frames for each pattern, its gain function fixed at
// compile time, so that choosing the pattern stays out of the loop.
template <GainFunction gain>
void scaleFrames(unsigned char* audio, int32_t length, int32_t firstFrame, int32_t fadeFrames)
{
    const int32_t frames = length / kBytesPerFrame;
    for (int32_t i = 0; i < frames; ++i) {
        const double frameGain = gain(firstFrame + i, fadeFrames);
        unsigned char* frame = audio + i * kBytesPerFrame;
        storeSample(frame, scaleSample(loadSample(frame), frameGain));
        storeSample(frame + 2, scaleSample(loadSample(frame + 2), frameGain));
    }
}

struct PatternRow {
    FadePattern pattern;
    const char* name;
    const char* playerName;  // as the page names it
    GainFunction gain;
    void (*scale)(unsigned char* audio, int32_t length, int32_t firstFrame, int32_t fadeFrames);
};

// Indexed by FadePattern.
constexpr PatternRow kPatterns[] = {
    {FadeExponential, "exponential",                "Exponential", exponentialGain, scaleFrames<exponentialGain>},
    {FadeLinear,      "linear",                     "Linear",      linearGain,      scaleFrames<linearGain>},
    {FadeBlend,       "blend (mean of p0 and p1)",  "Mixed",       blendGain,       scaleFrames<blendGain>},
    {FadeCosine,      "cosine",                     "Cosine",      cosineGain,      scaleFrames<cosineGain>},
};

static_assert(std::size(kPatterns) == kFadePatternCount, "one row for each fade pattern");

constexpr bool rowsInPatternOrder()
{
    for (int32_t row = 0; row < kFadePatternCount; ++row) {
        if (kPatterns[row].pattern != row)
            return false;
    }
    return true;
}
static_assert(rowsInPatternOrder(), "row n of the table is pattern n");

}  // namespace

double fadeGain(FadePattern pattern, int32_t frameIndex, int32_t fadeFrames)
{
    return kPatterns[pattern].gain(frameIndex, fadeFrames);
}

const char* fadePatternName(FadePattern pattern)
{
    return kPatterns[pattern].name;
}

const char* fadePatternPlayerName(FadePattern pattern)
{
    return kPatterns[pattern].playerName;
}

int16_t scaleSample(int16_t sample, double gain)
{
    // 0 < gain <= 1, so the truncated product lies between 0 and sample.
    return static_cast<int16_t>(static_cast<int32_t>(static_cast<double>(sample) * gain));
}

void scaleFadeFrames(FadePattern pattern, unsigned char* audio, int32_t length, int32_t firstFrame,
                     int32_t fadeFrames)
{
    kPatterns[pattern].scale(audio, length, firstFrame, fadeFrames);
}
