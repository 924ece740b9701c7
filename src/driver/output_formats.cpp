/*
 * Keeps the output formats in one constant table and hands out its rows by index, with
 * compile-time checks on the extensions and the default row.
 */
#include "driver/output_formats.h"

#include <iterator>
#include <string_view>

#include "containers/flac.h"
#include "containers/ogg.h"
#include "containers/wav.h"
#include "driver/run_settings.h"

namespace {

// Fills the WAV row's column, so that available can be called on every row without a null check.
bool alwaysAvailable()
{
    return true;
}

// Quality 3 is oggenc's default.
constexpr OutputFormat kOutputFormats[] = {
    {nullptr,  ".wav",  alwaysAvailable, nullptr,     nullptr,         &kWavContainer,  -1, -1, false, false},
    {"--flac", ".flac", flacAvailable,   "libFLAC",   "libflac-dev",   &kFlacContainer, -1, -1, true,  true},
    {"--ogg",  ".ogg",  oggAvailable,    "libvorbis", "libvorbis-dev", &kOggContainer,  3,  10, true,  true},
};

constexpr bool extensionsFit()
{
    for (const OutputFormat& format : kOutputFormats) {
        // size() leaves out the NUL that kExtensionSize counts, hence >=: of 8, at most 7 are
        // characters, and ".flac" takes 5.
        if (std::string_view(format.extension).size() >= kExtensionSize)
            return false;
    }
    return true;
}
static_assert(extensionsFit(), "every extension fits kExtensionSize");
// Moving the WAV row without changing kDefaultOutputFormat stops the build here.
static_assert(std::string_view(kOutputFormats[kDefaultOutputFormat].extension) == ".wav",
              "the default row is WAV");

}  // namespace

// The reference stays valid for the whole run, the table being static.
const OutputFormat& outputFormat(int32_t row)
{
    return kOutputFormats[row];
}

int32_t outputFormatCount()
{
    return static_cast<int32_t>(std::size(kOutputFormats));
}
