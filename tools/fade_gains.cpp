// fade-gains FILE: every gain of the fade patterns whose formulas call the
// maths library (the exponential, the blend and the cosine), for every
// frame of every fade length the words allow (1 to 30 seconds), as raw
// little-endian doubles into FILE (/dev/stdout for a pipe). Another
// build's gains, read beside this one's (tests/check_gains.cpp), show
// whether its maths library changes any sample of a fade.
#include <cstdio>
#include <cstring>
#include <vector>

#include "render/audio_format.h"
#include "render/fade_patterns.h"

namespace {

constexpr FadePattern kLibraryPatterns[] = {FadeExponential, FadeBlend, FadeCosine};
constexpr int32_t kLongestFadeSeconds = 30;

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: fade-gains FILE\n");
        return 2;
    }
    std::FILE* file = std::fopen(argv[1], "wb");
    if (file == nullptr) {
        std::fprintf(stderr, "fade-gains: cannot open %s\n", argv[1]);
        return 1;
    }
    std::vector<double> gains;
    bool written = true;
    for (const FadePattern pattern : kLibraryPatterns) {
        for (int32_t seconds = 1; seconds <= kLongestFadeSeconds && written; ++seconds) {
            const int32_t frames = seconds * kSampleRate;
            gains.resize(static_cast<std::size_t>(frames));
            for (int32_t frame = 0; frame < frames; ++frame)
                gains[static_cast<std::size_t>(frame)] = fadeGain(pattern, frame, frames);
            written = std::fwrite(gains.data(), sizeof(double), gains.size(), file) == gains.size();
        }
    }
    if (std::fclose(file) != 0 || !written) {
        std::fprintf(stderr, "fade-gains: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
