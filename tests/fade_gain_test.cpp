/*
 * Holds the fade curves to fixed values and to their shape. A table of cases drives one
 * parameterized test: a row's pattern, length and frame go through fadeGain, and scaleSample must
 * turn that gain and the row's sample into the exact integer expected. The plain tests call
 * fadeGain alone, for its exact values, its cosine midpoint and its fall from frame to frame. The
 * tests share no mutable state and may run in any order.
 */
#include <gtest/gtest.h>

#include "render/fade_patterns.h"
#include "support.h"

namespace {

struct ScaleCase {
    FadePattern pattern;
    int32_t seconds;      // fade length, M = seconds * 44100
    int32_t frameIndex;   // -1: the last frame, M - 1
    int16_t sample;
    int16_t scaled;
};

// Stands in for an index that depends on the length; the test body resolves it, for 30 s to
// 1322999.
constexpr int32_t kLast = -1;

// Rows must differ in pattern, seconds, frame index or sample, because the test name is built from
// these and googletest rejects duplicate names.
const ScaleCase kScaleCases[] = {
    // The first frame passes unchanged with every pattern.
    {FadeExponential, 1, 0, 32767, 32767}, {FadeExponential, 30, 0, -32768, -32768},
    {FadeLinear, 7, 0, 32767, 32767},      {FadeLinear, 1, 0, -32768, -32768},
    {FadeBlend, 30, 0, 32767, 32767},      {FadeBlend, 7, 0, -32768, -32768},
    {FadeCosine, 1, 0, 32767, 32767},      {FadeCosine, 30, 0, -32768, -32768},
    // The last frame: linear and cosine reach 0, exponential and blend stop
    // at about -60 dB and -66 dB, for short and long fades alike.
    {FadeLinear, 1, kLast, 32767, 0},      {FadeLinear, 30, kLast, -32768, 0},
    {FadeCosine, 7, kLast, 32767, 0},      {FadeCosine, 30, kLast, -32768, 0},
    {FadeExponential, 1, kLast, 32767, 32},  {FadeExponential, 1, kLast, -32768, -32},
    {FadeExponential, 7, kLast, 32767, 32},  {FadeExponential, 7, kLast, -32768, -32},
    {FadeExponential, 30, kLast, 32767, 32}, {FadeExponential, 30, kLast, -32768, -32},
    {FadeBlend, 1, kLast, 32767, 16},        {FadeBlend, 1, kLast, -32768, -16},
    {FadeBlend, 7, kLast, 32767, 16},        {FadeBlend, 7, kLast, -32768, -16},
    {FadeBlend, 30, kLast, 32767, 16},       {FadeBlend, 30, kLast, -32768, -16},
    // Truncation toward zero on both sides of 0.
    {FadeLinear, 1, 22050, 1001, 500},     {FadeLinear, 1, 22050, -1001, -500},
    {FadeLinear, 1, 44099, 1, 0},          {FadeLinear, 1, 44099, -1, 0},
    // The pattern runs on across chunks: the first frame of the second second.
    {FadeExponential, 2, 44100, 10000, 316}, {FadeExponential, 2, 44100, -10000, -316},
    {FadeBlend, 2, 44100, 10000, 2658},      {FadeBlend, 2, 44100, -10000, -2658},
    {FadeCosine, 2, 44100, 10000, 5000},     {FadeLinear, 2, 44100, -10000, -5000},
};

// Googletest finds this by argument-dependent lookup, so it must stay in the namespace of
// ScaleCase; otherwise failures show raw bytes.
void PrintTo(const ScaleCase& c, std::ostream* out)
{
    *out << patternName(c.pattern) << ", " << c.seconds << " s, frame " << c.frameIndex << ", sample " << c.sample;
}

class FadeScaling : public testing::TestWithParam<ScaleCase> {};

TEST_P(FadeScaling, ScalesSampleByGainOfItsFrame)
{
    const ScaleCase& c = GetParam();
    const int32_t fadeFrames = c.seconds * 44100;
    const int32_t frameIndex = c.frameIndex == kLast ? fadeFrames - 1 : c.frameIndex;
    const double gain = fadeGain(c.pattern, frameIndex, fadeFrames);
    // Strictly above 0 even on the last frame: linear over 1 s leaves 1/44100 there, and 32767
    // times that is about 0.74, which becomes 0 only by truncation.
    EXPECT_GT(gain, 0.0);
    EXPECT_LE(gain, 1.0);
    EXPECT_EQ(scaleSample(c.sample, gain), c.scaled)
        << "pattern " << c.pattern << ", " << c.seconds << " s, frame " << frameIndex;
}

// Builds names such as Linear_30s_LastFrame_Minus32768; nameFor spells out the sign, which a test
// name may not contain.
std::string scaleCaseName(const testing::TestParamInfo<ScaleCase>& info)
{
    const ScaleCase& c = info.param;
    const std::string frame = c.frameIndex == kLast ? "LastFrame" : "Frame" + std::to_string(c.frameIndex);
    return patternName(c.pattern) + "_" + std::to_string(c.seconds) + "s_" + frame + "_"
         + nameFor(std::to_string(c.sample));
}

INSTANTIATE_TEST_SUITE_P(Curves, FadeScaling, testing::ValuesIn(kScaleCases), scaleCaseName);

TEST(FadeGain, IsExactlyOneAtFirstFrameAndHalfWhereLinearSaysSo)
{
    for (FadePattern pattern : {FadeExponential, FadeLinear, FadeBlend, FadeCosine})
        EXPECT_EQ(fadeGain(pattern, 0, 44100), 1.0);
    EXPECT_EQ(fadeGain(FadeLinear, 22050, 44100), 0.5);
}

TEST(FadeGain, CosineMidpointSitsAHairAboveHalfForItsShortPi)
{
    // These lengths give even frame counts, so fadeFrames / 2 is the exact midpoint. A
    // full-precision pi would land on 0.5 within rounding and miss the band below.
    for (int32_t seconds : {2, 10, 30}) {
        const int32_t fadeFrames = seconds * 44100;
        const double excess = fadeGain(FadeCosine, fadeFrames / 2, fadeFrames) - 0.5;
        EXPECT_GT(excess, 2.1e-11) << seconds;
        EXPECT_LT(excess, 2.3e-11) << seconds;
    }
}

TEST(FadeGain, FallsFrameByFrame)
{
    const int32_t fadeFrames = 3 * 44100;
    for (FadePattern pattern : {FadeExponential, FadeLinear, FadeBlend, FadeCosine}) {
        double previous = 1.0;
        for (int32_t j = 1; j < fadeFrames; ++j) {
            const double gain = fadeGain(pattern, j, fadeFrames);
            // Equal neighbours pass, a rise does not. ASSERT ends the test at the first bad frame
            // instead of reporting up to 132299 of them per pattern.
            ASSERT_LE(gain, previous) << "pattern " << pattern << ", frame " << j;
            ASSERT_GT(gain, 0.0);
            previous = gain;
        }
    }
}

}  // namespace
