// bgm2wav: writes the background music of quilobgm.dat as WAV, FLAC or Ogg Vorbis files.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <new>
#include <string>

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

// "~", "~/..." (and "~\\..." on Windows): a path from the home folder.
bool startsAtHome(const char* path)
{
    return path != nullptr && path[0] == '~'
           && (path[1] == '\0' || path[1] == '/' || (kBackslashSeparates && path[1] == '\\'));
}

// A path of --out= or --data= that is "~" or begins with "~/" (or "~\\"
// on Windows) is taken from the home folder, as a shell takes one typed
// with a blank: no run makes a folder named "~". The paths made are kept
// in homePaths for the run. False, with the refusal printed, where there is
// no home folder to take them from.
struct HomePath {
    const char* word;
    const char* ExtractSettings::*path;
};

constexpr HomePath kHomePaths[] = {
    {"--out=",  &ExtractSettings::outputFolder},
    {"--data=", &ExtractSettings::dataFile},
    {"--cover=", &ExtractSettings::coverFile},
};

bool pathsFromHome(ExtractSettings& settings, std::string (&homePaths)[std::size(kHomePaths)])
{
    for (std::size_t row = 0; row < std::size(kHomePaths); ++row) {
        const char* path = settings.*kHomePaths[row].path;
        if (!startsAtHome(path))
            continue;
        const char* home = homeFolder();
        if (home == nullptr) {
            std::printf("%s%s needs the home folder, and %s is not set: give the whole path\n", kHomePaths[row].word,
                        path, homeFolderVariable());
            return false;
        }
        homePaths[row] = std::string(home) + (path + 1);
        settings.*kHomePaths[row].path = homePaths[row].c_str();
    }
    return true;
}

// The run of the words, and its exit status.
int runWords(int argc, char** argv)
{
    CommandLine line = parseCommandLine(argc, argumentWords(argc, argv));
    std::string homePaths[std::size(kHomePaths)];
    CoverFile cover;
    if (!validateSettings(line) || !pathsFromHome(line.settings, homePaths) || !coverTaken(line.settings, cover))
        return finishReport(kExitBadSettings);
    const ExtractSettings& settings = line.settings;
    if (settings.listJson) {  // the document alone on standard output
        printTrackListJson(settings);
        return finishReport(kExitDone);
    }
    printSettingsLine(line);
    if (settings.listOnly) {
        printTrackList(settings);
        return finishReport(kExitDone);
    }
    const bool allWritten = runExtraction(settings);
    return finishReport(allWritten ? kExitDone : kExitFailed);
}

}  // namespace

// Memory that runs short outside a file (its list, the run's records) ends
// the run with one line; within a file, the file fails and says so.
int main(int argc, char** argv)
{
    prepareForOutputFiles();
    try {
        return runWords(argc, argv);
    } catch (const std::bad_alloc&) {
        std::printf("%scannot run: %s\n", lineLeftOpen() ? "\n" : "", std::strerror(ENOMEM));
        return finishReport(kExitFailed);
    }
}
