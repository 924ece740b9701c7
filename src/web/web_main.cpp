// bgm2wav in the browser: the command line's words, from the page, run as
// the command line runs them, the report printed line by line to the page.
// The page gives the data file and the folder itself, so the words that
// would name them are refused.
#include <emscripten.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "cli/track_list.h"
#include "driver/extraction.h"
#include "driver/replay_gain.h"
#include "system/console.h"

extern "C" {
// The page's workers as the run's writers: started, each with the same
// words, taking the files in the order given (src/web/worker.js); and the
// wait for one file: 1 when it was written, 0 when not, its report into
// text as a NUL-ended string.
int bgm2wav_start_writers(int count, const int32_t* order, int fileCount, const double* replayGains);
int bgm2wav_await_file(int place, char* text, int capacity);
// The same workers as the measurers of the soundtrack's loudness, before
// any file: each piece measured by one of them into its place in steps
// (stepsPerPiece a piece), largestSamples and outcomes, lostOutcome for a
// piece whose worker was lost. 0 when no worker started, else 1 once
// every piece is done.
int bgm2wav_measure_pieces(int count, int pieceCount, int stepsPerPiece, int lostOutcome, double* steps,
                           int32_t* largestSamples, int32_t* outcomes);
}

namespace {

// The files' ReplayGain values go to the workers as four numbers a file:
// the track's gain and peak, the album's gain and peak.
constexpr int kReplayGainNumbers = 4;

int32_t startWorkers(int32_t count, const int32_t* order, int32_t fileCount, const ReplayGains* replayGains)
{
    std::vector<double> numbers;
    numbers.reserve(replayGains != nullptr ? static_cast<std::size_t>(kReplayGainNumbers * fileCount) : 0);
    for (int32_t place = 0; replayGains != nullptr && place < fileCount; ++place) {
        const ReplayGains& values = replayGains[place];
        numbers.insert(numbers.end(), {values.track.gain, values.track.peak, values.album.gain, values.album.peak});
    }
    return bgm2wav_start_writers(count, order, fileCount, numbers.empty() ? nullptr : numbers.data());
}

bool awaitWorkersFile(int32_t place, FileReport& report)
{
    const int written = bgm2wav_await_file(place, report.text, static_cast<int>(sizeof report.text));
    report.length = static_cast<int>(strnlen(report.text, sizeof report.text - 1));
    return written == 1;
}

bool measureWithWorkers(int32_t count, int32_t pieceCount, double* steps, int32_t* largestSamples, int32_t* outcomes)
{
    return bgm2wav_measure_pieces(count, pieceCount, kStepsPerPiece, kPieceUnmeasured, steps, largestSamples,
                                  outcomes)
           == 1;
}

constexpr FileWriters kWorkers{startWorkers, awaitWorkersFile, measureWithWorkers};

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

// The answers to a data file's check, as the page reads them.
constexpr int kDataFits = 0;
constexpr int kDataFitsPart = 1;
constexpr int kDataHeld = 3;

// A data file much larger than the game's is some other file.
constexpr int64_t kLargestDataFileSize = kGameDataFileSize + kGameDataFileSize / 16;

// 427818046 as "427,818,046".
std::string groupedDigits(int64_t value)
{
    std::string digits = std::to_string(value);
    for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3)
        digits.insert(static_cast<std::size_t>(at), ",");
    return digits;
}

// The tracks of rows, as "track 4" or "tracks 1-3, 7".
std::string tracksText(uint64_t rows)
{
    std::string runs;
    int count = 0;
    for (int32_t row = 0; row < kTrackCount; ++row) {
        if ((rows >> row & 1) == 0)
            continue;
        int32_t last = row;
        while (last + 1 < kTrackCount && (rows >> (last + 1) & 1) != 0)
            ++last;
        runs += (runs.empty() ? "" : ", ") + std::to_string(row + 1);
        if (last > row)
            runs += "-" + std::to_string(last + 1);
        count += last - row + 1;
        row = last;
    }
    return (count == 1 ? "track " : "tracks ") + runs;
}

int tellDataFileFit(const ExtractSettings& settings, int64_t size, const char* name)
{
    const DataFileFit fit = dataFileFit(settings, size);
    const std::string sizeText = groupedDigits(size);
    const std::string gameSize = groupedDigits(kGameDataFileSize);
    if (fit.wholeRows == 0 || size > kLargestDataFileSize) {
        std::printf("The file %s is not the game's %s: it is %s bytes, and the game's is %s bytes. Choose the %s "
                    "from the game's folder.\n",
                    name, kDataFileName, sizeText.c_str(), gameSize.c_str(), kDataFileName);
        return kDataHeld;
    }
    if (fit.runFilesHeld == fit.runFiles)
        return kDataFits;
    const std::string whole = tracksText(fit.wholeRows);
    if (fit.runFilesHeld == 0) {
        std::printf("%s is %s bytes, shorter than the game's %s: it holds only %s whole, and none of the files "
                    "asked for. Choose among those tracks, or the game's whole %s.\n",
                    name, sizeText.c_str(), gameSize.c_str(), whole.c_str(), kDataFileName);
        return kDataHeld;
    }
    const int32_t missing = fit.runFiles - fit.runFilesHeld;
    std::printf("%s is %s bytes, shorter than the game's %s: it holds only %s whole, so %d of the %d files asked "
                "for cannot be made from it.\n",
                name, sizeText.c_str(), gameSize.c_str(), whole.c_str(), static_cast<int>(missing),
                static_cast<int>(fit.runFiles));
    return kDataFitsPart;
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
    return finished(runWithWriters(line.settings, kWorkers) ? kExitDone : kExitFailed);
}

// A worker's part of a run of the same words: the file at place in the
// run's list, written; 1 when it was, else 0, its report into text as a
// NUL-ended string. replayGains: the file's four numbers as the lead
// measured them (--replay-gain), else null.
extern "C" EMSCRIPTEN_KEEPALIVE int bgm2wav_write_file(int argc, char** argv, int place, char* text, int capacity,
                                                       const double* replayGains)
{
    const CommandLine line = parseCommandLine(argc, argv);
    FileReport report;
    const ReplayGains given = replayGains == nullptr ? ReplayGains{}
                                                     : ReplayGains{{replayGains[0], replayGains[1]},
                                                                   {replayGains[2], replayGains[3]}};
    const bool written = writeListedFile(line.settings, place, report, replayGains == nullptr ? nullptr : &given);
    const int length = report.length < capacity ? report.length : capacity - 1;
    std::memcpy(text, report.text, static_cast<std::size_t>(length));
    text[length] = '\0';
    return written ? 1 : 0;
}

// A worker's part of the measuring (--replay-gain): the piece at place in
// the run's list of pieces, its steps' energies into steps (as many as a
// piece has) and its largest sample into *largestSample: 1 when its audio
// was read whole, 0 when the data file ended inside it, or another of the
// outcomes of driver/replay_gain.h: kPieceUnmeasured when it could not be
// measured there (short of memory), the negated errno value of a read that
// failed.
extern "C" EMSCRIPTEN_KEEPALIVE int bgm2wav_measure_piece(int argc, char** argv, int place, double* steps,
                                                          int32_t* largestSample)
{
    const CommandLine line = parseCommandLine(argc, argv);
    return measureListedPiece(line.settings, place, steps, largestSample);
}

// Before a run: what the data file chosen, named dataFileName and of
// dataFileSize bytes, can make of the run of these words, in a player's
// words. kDataFits, printing nothing; kDataFitsPart, saying which tracks
// it holds whole and how many of the run's files it cannot make; kDataHeld,
// saying why the run would make nothing (no track of the game's, a file far
// larger than the game's, none of the files asked for); or the status of
// words that the run would refuse, their line printed.
extern "C" EMSCRIPTEN_KEEPALIVE int bgm2wav_check_data(int argc, char** argv, double dataFileSize,
                                                       const char* dataFileName)
{
    const CommandLine line = parseCommandLine(argc, argv);
    if (namesPageChoice(line.settings) || !validateSettings(line))
        return finished(kExitBadSettings);
    return finished(tellDataFileFit(line.settings, static_cast<int64_t>(dataFileSize), dataFileName));
}
