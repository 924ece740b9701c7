// check-gains < GAINS: reads another build's fade gains (tools/fade_gains.cpp)
// from standard input, beside this build's own, and tells how many differ
// and how many of those scale some 16-bit sample to another value. Exits 1
// when any sample would differ (or the stream is not whole), else 0.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <thread>
#include <vector>

#include "render/audio_format.h"
#include "render/fade_patterns.h"

namespace {

constexpr FadePattern kLibraryPatterns[] = {FadeExponential, FadeBlend, FadeCosine};
constexpr int32_t kLongestFadeSeconds = 30;

// Whether some sample scales to another value with the one gain than with
// the other. Below 1/32768 every sample scales to 0 with either.
bool changesSomeSample(double one, double other)
{
    if (one * 32768.0 < 1.0 && other * 32768.0 < 1.0)
        return false;
    for (int32_t sample = INT16_MIN; sample <= INT16_MAX; ++sample) {
        const auto value = static_cast<int16_t>(sample);
        if (scaleSample(value, one) != scaleSample(value, other))
            return true;
    }
    return false;
}

// A gain of this build's and the other's that are not the same.
struct GainPair {
    FadePattern pattern;
    int32_t seconds;
    int32_t frame;
    double ours;
    double theirs;
};

// How many of the pairs change some sample, on every core; the first few
// are told.
int64_t countChanging(const std::vector<GainPair>& pairs)
{
    std::atomic<std::size_t> next{0};
    std::atomic<int64_t> changing{0};
    const auto check = [&] {
        for (std::size_t at; (at = next.fetch_add(1)) < pairs.size();) {
            const GainPair& pair = pairs[at];
            if (!changesSomeSample(pair.ours, pair.theirs))
                continue;
            if (changing.fetch_add(1) < 5)
                std::printf("pattern %d, %d s, frame %d: %.17g here, %.17g there, a sample differs\n",
                            static_cast<int>(pair.pattern), static_cast<int>(pair.seconds),
                            static_cast<int>(pair.frame), pair.ours, pair.theirs);
        }
    };
    std::vector<std::thread> threads(std::max(1u, std::thread::hardware_concurrency()));
    for (std::thread& thread : threads)
        thread = std::thread(check);
    for (std::thread& thread : threads)
        thread.join();
    return changing.load();
}

}  // namespace

int main()
{
    std::vector<double> theirs;
    int64_t gains = 0;
    std::vector<GainPair> pairs;
    for (const FadePattern pattern : kLibraryPatterns) {
        for (int32_t seconds = 1; seconds <= kLongestFadeSeconds; ++seconds) {
            const int32_t frames = seconds * kSampleRate;
            theirs.resize(static_cast<std::size_t>(frames));
            if (std::fread(theirs.data(), sizeof(double), theirs.size(), stdin) != theirs.size()) {
                std::printf("check-gains: the gains end before pattern %d, %d s\n", static_cast<int>(pattern),
                            static_cast<int>(seconds));
                return 1;
            }
            for (int32_t frame = 0; frame < frames; ++frame) {
                const double ours = fadeGain(pattern, frame, frames);
                const double other = theirs[static_cast<std::size_t>(frame)];
                ++gains;
                if (ours != other)
                    pairs.push_back(GainPair{pattern, seconds, frame, ours, other});
            }
        }
    }
    const int64_t changing = countChanging(pairs);
    std::printf("%lld gains, %lld differ in their last bits, %lld change a sample\n", static_cast<long long>(gains),
                static_cast<long long>(pairs.size()), static_cast<long long>(changing));
    return changing == 0 ? 0 : 1;
}
