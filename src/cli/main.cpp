// bgm2wav: writes the background music of quilobgm.dat as WAV files.
#include <cstdio>

#include "cli/command_line.h"
#include "render/extract.h"
#include "render/output_file.h"

namespace {

constexpr int kExitDone = 0;
constexpr int kExitTrackFailed = 1;  // data file unreadable, or a track not written
constexpr int kExitBadSettings = 2;

// A console or pipe that fails to take the text is a failure too.
int finishOutput(int status)
{
    if (std::fflush(stdout) != 0 || std::ferror(stdout))
        return status == kExitDone ? kExitTrackFailed : status;
    return status;
}

}  // namespace

int main(int argc, char** argv)
{
    const ExtractSettings settings = parseCommandLine(argc, argv);
    if (!validateSettings(settings))
        return finishOutput(kExitBadSettings);
    printSettingsLine(settings);
    removeTemporaryOnSignal();
    const bool allWritten = runExtraction(settings);
    return finishOutput(allWritten ? kExitDone : kExitTrackFailed);
}
