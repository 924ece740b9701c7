#include "driver/output_formats.h"

#include <cstring>
#include <iterator>
#include <string_view>

#include "containers/flac.h"
#include "containers/wav.h"
#include "render/settings.h"

namespace {

bool alwaysAvailable()
{
    return true;
}

constexpr OutputFormat kOutputFormats[] = {
    {nullptr,  ".wav",  alwaysAvailable, nullptr,   &kWavWriter},
    {"--flac", ".flac", flacAvailable,   "libFLAC", &kFlacWriter},
};

constexpr bool extensionsFit()
{
    for (const OutputFormat& format : kOutputFormats) {
        if (std::string_view(format.extension).size() >= kExtensionSize)
            return false;
    }
    return true;
}
static_assert(extensionsFit(), "every extension fits kExtensionSize");
static_assert(std::string_view(kOutputFormats[kDefaultOutputFormat].extension) == ".wav",
              "the default row is WAV");

}  // namespace

const OutputFormat& outputFormat(int32_t row)
{
    return kOutputFormats[row];
}

int32_t outputFormatCount()
{
    return static_cast<int32_t>(std::size(kOutputFormats));
}

int32_t outputFormatRow(const char* word)
{
    for (int32_t row = 0; row < outputFormatCount(); ++row) {
        if (kOutputFormats[row].word != nullptr && std::strcmp(word, kOutputFormats[row].word) == 0)
            return row;
    }
    return -1;
}
