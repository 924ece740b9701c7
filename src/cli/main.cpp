// bgm2wav: writes the background music of quilobgm.dat as WAV, FLAC or Ogg Vorbis files.
#include <cstdio>
#include <cstring>

#include "cli/command_line.h"
#include "cli/track_list.h"
#include "driver/extraction.h"
#include "system/arguments.h"
#include "system/console.h"
#include "system/files.h"

namespace {

// A console or pipe that fails to take the report is a failure too; standard
// error, the one place left, says so. A window of the program's own waits
// for a key, so that the report can be read.
int finishReport(int status)
{
    holdOwnConsoleWindow();
    const int failure = reportFailure();
    if (failure == 0)
        return status;
    std::fprintf(stderr, "bgm2wav: cannot write to standard output: %s\n", std::strerror(failure));
    return status == kExitDone ? kExitFailed : status;
}

}  // namespace

int main(int argc, char** argv)
{
    prepareForOutputFiles();
    const CommandLine line = parseCommandLine(argc, argumentWords(argc, argv));
    if (!validateSettings(line))
        return finishReport(kExitBadSettings);
    printSettingsLine(line);
    const ExtractSettings& settings = line.settings;
    if (settings.listOnly) {
        printTrackList(settings);
        return finishReport(kExitDone);
    }
    const bool allWritten = runExtraction(settings);
    return finishReport(allWritten ? kExitDone : kExitFailed);
}
