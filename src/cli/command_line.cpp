#include "cli/command_line.h"

#include <cstdio>
#include <limits>

namespace {

constexpr int32_t kMaxRepeatCount = 10;
constexpr int32_t kMaxFadeSeconds = 30;
constexpr int32_t kMaxFadePattern = 3;

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// -INT32_MIN does not fit; it becomes INT32_MAX.
int32_t negateSaturated(int32_t value)
{
    if (value == std::numeric_limits<int32_t>::min())
        return std::numeric_limits<int32_t>::max();
    return -value;
}

}  // namespace

int32_t textToInteger(const char* text)
{
    while (isBlank(*text))
        ++text;
    bool negative = false;
    if (*text == '+' || *text == '-') {
        negative = *text == '-';
        ++text;
    }
    // Accumulate the magnitude in 64 bits, stopping once it passes the
    // largest magnitude a 32-bit value can take (2^31, for the minimum).
    const int64_t limit = int64_t{1} << 31;
    int64_t magnitude = 0;
    for (; isDigit(*text); ++text) {
        if (magnitude <= limit)
            magnitude = magnitude * 10 + (*text - '0');
    }
    if (negative)
        return magnitude >= limit ? std::numeric_limits<int32_t>::min()
                                  : static_cast<int32_t>(-magnitude);
    return magnitude >= limit ? std::numeric_limits<int32_t>::max()
                              : static_cast<int32_t>(magnitude);
}

ExtractSettings parseCommandLine(int argc, const char* const* argv)
{
    ExtractSettings settings;
    for (int i = 1; i < argc; ++i) {
        const char* word = argv[i];
        switch (word[0]) {
        case 'F':
            settings.fadeSeconds = negateSaturated(textToInteger(word + 1));
            break;
        case 'f':
            settings.fadeSeconds = textToInteger(word + 1);
            break;
        case 'P':
        case 'p':
            settings.fadePattern = textToInteger(word + 1);
            break;
        case 'T':
        case 't':
            settings.trackFrom = textToInteger(word + 1);
            settings.trackTo = settings.trackFrom;
            break;
        default:  // any other first byte, or an empty word
            settings.repeatCount = textToInteger(word);
            break;
        }
    }
    return settings;
}

bool validateSettings(const ExtractSettings& settings)
{
    if (settings.repeatCount < 1 || settings.repeatCount > kMaxRepeatCount) {
        std::printf("repeat must be 1-10\n");
        return false;
    }
    if (settings.fadeSeconds < -kMaxFadeSeconds || settings.fadeSeconds > kMaxFadeSeconds) {
        std::printf("fade must be -30-30\n");
        return false;
    }
    if (settings.fadePattern < 0 || settings.fadePattern > kMaxFadePattern) {
        std::printf("fade pattern must be 0-3\n");
        return false;
    }
    if (settings.trackFrom < 0 || settings.trackTo > kTrackCount) {
        std::printf("track number must be 0-34\n");
        return false;
    }
    return true;
}

void printSettingsLine(const ExtractSettings& settings)
{
    std::printf("track=%d-%d , repeat=%d , fade=%d , fade pattern=%d\n",
                static_cast<int>(settings.trackFrom), static_cast<int>(settings.trackTo),
                static_cast<int>(settings.repeatCount), static_cast<int>(settings.fadeSeconds),
                static_cast<int>(settings.fadePattern));
}
