// The fade patterns: the four ways in which a fade-out's gain falls,
// chosen by the p word. Each is one row of the table in fade_patterns.cpp;
// the count below is checked against it when the program is compiled.
#pragma once

#include <cstdint>

enum FadePattern : int32_t {
    FadeExponential = 0,  // -60 dB over the fade, straight in decibels
    FadeLinear = 1,       // straight fall of the amplitude to 0
    FadeBlend = 2,        // mean of exponential and linear
    FadeCosine = 3,       // half a cosine period from 1 to 0
};

// The patterns are 0 to kFadePatternCount - 1.
inline constexpr int32_t kFadePatternCount = 4;

// Gain of frame frameIndex of a fade of fadeFrames frames,
// 0 <= frameIndex < fadeFrames; 1 at frame 0, above 0 throughout.
double fadeGain(FadePattern pattern, int32_t frameIndex, int32_t fadeFrames);

// What the pattern is called in the picture of the patterns.
const char* fadePatternName(FadePattern pattern);

// What the page's player reads for it: "Exponential", "Linear", ...
const char* fadePatternPlayerName(FadePattern pattern);

// One sample scaled by gain, truncated toward zero.
int16_t scaleSample(int16_t sample, double gain);

// Scales the frames of length bytes of audio in place, both samples of a
// frame by that frame's gain; firstFrame is the fade frame index of the
// first frame.
void scaleFadeFrames(FadePattern pattern, unsigned char* audio, int32_t length, int32_t firstFrame,
                     int32_t fadeFrames);
