// bgm2wav in the browser: the command line's words, from the page, run as
// the command line runs them, the report printed line by line to the page.
// The page gives the data file and the folder itself, so the words that
// would name them are refused.
#include <emscripten.h>

#include <cstdio>

#include "cli/command_line.h"
#include "cli/track_list.h"
#include "driver/extraction.h"
#include "system/console.h"

namespace {

// The words that name what the page chooses instead, and why they are refused.
struct PageChoice {
    const char* ExtractSettings::*path;
    const char* refusal;
};

constexpr PageChoice kPageChoices[] = {
    {&ExtractSettings::dataFile, "--data= has no use in the browser: the page reads the data file you chose"},
    {&ExtractSettings::outputFolder, "--out= has no use in the browser: the files go into the folder you chose"},
};

bool namesPageChoice(const ExtractSettings& settings)
{
    for (const PageChoice& choice : kPageChoices) {
        if (settings.*choice.path != nullptr) {
            std::printf("%s\n", choice.refusal);
            return true;
        }
    }
    return false;
}

// The page takes the report a whole line at a time: a line left open (the
// data file's not-found message) is ended for it.
int finished(int status)
{
    if (lineLeftOpen())
        std::printf("\n");
    std::fflush(stdout);
    return status;
}

}  // namespace

// The run of words argv[1] .. argv[argc - 1]: its exit status.
extern "C" EMSCRIPTEN_KEEPALIVE int bgm2wav_run(int argc, char** argv)
{
    const CommandLine line = parseCommandLine(argc, argv);
    if (namesPageChoice(line.settings) || !validateSettings(line))
        return finished(kExitBadSettings);
    printSettingsLine(line);
    if (line.settings.listOnly) {
        printTrackList(line.settings);
        return finished(kExitDone);
    }
    return finished(runExtraction(line.settings) ? kExitDone : kExitFailed);
}
