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
#include "driver/data_fit.h"
#include "driver/extraction.h"
#include "driver/listening.h"
#include "driver/output_formats.h"
#include "driver/progress.h"
#include "driver/jobs.h"
#include "driver/workers.h"
#include "render/audio_format.h"
#include "render/track_plan.h"
#include "system/console.h"

extern "C" {
// The page's workers, as driver/workers.h has them: started (each with the
// same words, data file and folder), handed a job's bytes, and heard: the
// next answer's bytes into answer, where capacity is their size (else, for
// a worker lost, none), how many were given, and the worker that answered.
// bgm2wav_await_answer gives kOnlyCounted when no answer came but some of
// the workers' audio was counted: bgm2wav_take_counted gives those bytes
// of it not yet taken, and a worker tells them with bgm2wav_tell_counted.
int bgm2wav_start_workers(int count);
void bgm2wav_post_job(int worker, const void* job, int length);
int bgm2wav_await_answer(void* answer, int capacity);
int bgm2wav_answering_worker();
void bgm2wav_end_worker(int worker);
double bgm2wav_take_counted();
void bgm2wav_tell_counted(double bytes);
// The status line's figures, for the page's bar and its words: the phase's
// name, its tracks or files done of all, its bytes of audio done of all,
// the share of them done, from 0 to 1, and the seconds left, negative while
// unknown.
// A failure line of the report, for the page's summary.
void bgm2wav_show_failure(const char* line);
void bgm2wav_show_status(const char* phase, int done, int count, double bytesDone, double bytes, double share,
                         double secondsLeft);
}

namespace {

int32_t startWorkers(int32_t count)
{
    return bgm2wav_start_workers(count);
}

void postJob(int32_t worker, const Job& job)
{
    bgm2wav_post_job(worker, &job, static_cast<int>(sizeof job));
}

constexpr int kOnlyCounted = -1;

// The next answer; the workers' audio counted meanwhile goes to the
// status line as it comes.
int32_t awaitAnswer(Answer& answer)
{
    for (;;) {
        const int length = bgm2wav_await_answer(&answer, static_cast<int>(sizeof answer));
        countProgress(static_cast<int64_t>(bgm2wav_take_counted()));
        if (length == kOnlyCounted)
            continue;
        if (length != static_cast<int>(sizeof answer))
            answer.end = TaskEnd::Lost;
        return bgm2wav_answering_worker();
    }
}

void endWorker(int32_t worker)
{
    bgm2wav_end_worker(worker);
}

constexpr Workers kWorkers{startWorkers, postJob, awaitAnswer, endWorker};

// The names of the status line's phases, for the page.
constexpr const char* kPhaseNames[] = {
    "measuring",  // Measuring
    "writing",    // Writing
};

void showStatus(const ProgressFigures& figures)
{
    bgm2wav_show_status(kPhaseNames[static_cast<int>(figures.phase)], figures.done, figures.count,
                        static_cast<double>(figures.bytesDone), static_cast<double>(figures.bytes),
                        shareDone(figures), secondsLeft(figures));
}

// A worker's audio, counted for the lead's status line.
int64_t toldBytes = 0;

void tellCounted(const ProgressFigures& figures)
{
    bgm2wav_tell_counted(static_cast<double>(figures.bytesDone - toldBytes));
    toldBytes = figures.bytesDone;
}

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

// Whether the page takes the words, as the command line checks them and
// with no word for what the page chooses itself; else the refusal is printed.
bool pageTakes(const CommandLine& line)
{
    return !namesPageChoice(line.settings) && validateSettings(line);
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

constexpr uint64_t kAllRows = (uint64_t{1} << kTrackCount) - 1;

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
    const std::string whole = tracksText(fit.wholeRows);
    if (fit.runFilesHeld == fit.runFiles) {
        if (fit.wholeRows == kAllRows)
            std::printf("%s, %s bytes: all %d of the game's tracks are in it.\n", name, sizeText.c_str(),
                        static_cast<int>(kTrackCount));
        else
            std::printf("%s is %s bytes, shorter than the game's %s: it holds only %s whole, and every file asked "
                        "for.\n",
                        name, sizeText.c_str(), gameSize.c_str(), whole.c_str());
        return kDataFits;
    }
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
    if (!pageTakes(line))
        return finished(kExitBadSettings);
    printSettingsLine(line);
    showProgressTo(showStatus);
    noteFailuresTo(bgm2wav_show_failure);
    if (line.settings.listOnly) {
        printTrackList(line.settings);
        return finished(kExitDone);
    }
    WorkerPool pool{&kWorkers, {}};
    return finished(runWithWorkers(line.settings, pool) ? kExitDone : kExitFailed);
}

// A worker's part of a run of the same words: the job of job's bytes,
// done; its answer's bytes are those of bgm2wav_answer(), and it returns
// how many they are.
extern "C" EMSCRIPTEN_KEEPALIVE const void* bgm2wav_answer();

namespace {
Answer lastAnswer;
}

extern "C" EMSCRIPTEN_KEEPALIVE int bgm2wav_do_job(int argc, char** argv, const void* job, int length)
{
    Job asked{};
    if (length != static_cast<int>(sizeof asked))
        return 0;  // no job of this program's: no answer, as a worker lost
    std::memcpy(&asked, job, sizeof asked);
    const CommandLine line = parseCommandLine(argc, argv);
    showProgressTo(tellCounted);
    toldBytes = 0;
    beginProgress(ProgressPhase::Writing, 1, 0);
    lastAnswer = performJob(line.settings, asked);
    finishProgress();
    return static_cast<int>(sizeof lastAnswer);
}

const void* bgm2wav_answer()
{
    return &lastAnswer;
}

namespace {

// text as a JSON string.
std::string jsonText(const char* text)
{
    std::string quoted = "\"";
    for (const char* at = text; *at != '\0'; ++at) {
        const auto byte = static_cast<unsigned char>(*at);
        if (byte == '"' || byte == '\\') {
            quoted += '\\';
            quoted += *at;
        } else if (byte < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
            quoted += escaped;
        } else {
            quoted += *at;
        }
    }
    return quoted + "\"";
}

// seconds as m:ss.
std::string clockText(int64_t seconds)
{
    char text[24];
    std::snprintf(text, sizeof text, "%d:%02d", static_cast<int>(seconds / 60), static_cast<int>(seconds % 60));
    return text;
}

// frames as m:ss, rounded to the second: a length as a player reads it.
std::string minutesText(int64_t frames)
{
    return clockText((frames + kSampleRate / 2) / kSampleRate);
}

std::string rowsText(const ExtractSettings& settings)
{
    std::string text = "[";
    for (const TrackListRow& row : trackListRows(settings)) {
        text += (text.size() > 1 ? "," : "") + std::string("{\"track\":") + std::to_string(row.track)
                + ",\"loopStart\":" + std::to_string(row.loopStart) + ",\"loopLength\":"
                + std::to_string(row.loopLength) + ",\"frames\":" + std::to_string(row.frames)
                + ",\"bytes\":" + std::to_string(row.audioBytes) + ",\"length\":" + jsonText(row.duration)
                + ",\"minutes\":" + jsonText(minutesText(row.frames).c_str())
                + ",\"file\":" + jsonText(row.name.text) + ",\"title\":"
                + jsonText(planTrack(kCatalogue.trackAt(row.track - 1), TrackNumber{row.track, kCatalogue.rowCount},
                                     settings).title) + "}";
    }
    return text + "]";
}

std::string listedRows;

}  // namespace

// The --list rows of the words, as records: a JSON array of { track,
// loopStart, loopLength, frames, bytes (of audio), length, minutes (the
// length as m:ss), file, title (the track's, as a player shows it) }; none for
// words the run would refuse. Held until the next call.
extern "C" EMSCRIPTEN_KEEPALIVE const char* bgm2wav_list_rows(int argc, char** argv)
{
    const CommandLine line = parseCommandLine(argc, argv);
    const bool refused = !pageTakes(line);
    listedRows = refused ? "[]" : rowsText(line.settings);
    return listedRows.c_str();
}

namespace {

std::string contractText()
{
    std::string features;
    for (const FeatureWord& feature : featureWords())
        features += (features.empty() ? "" : ",") + jsonText(feature.word);
    std::string formats;
    for (int32_t row = 0; row < outputFormatCount(); ++row) {
        const OutputFormat& format = outputFormat(row);
        formats += std::string(formats.empty() ? "" : ",") + "{\"extension\":" + jsonText(format.extension)
                   + ",\"word\":" + (format.word != nullptr ? jsonText(format.word) : "null")
                   + ",\"defaultQuality\":" + std::to_string(format.defaultQuality) + "}";
    }
    return "{\"statuses\":{\"done\":" + std::to_string(kExitDone) + ",\"failed\":" + std::to_string(kExitFailed)
           + ",\"refused\":" + std::to_string(kExitBadSettings) + ",\"dataFits\":" + std::to_string(kDataFits)
           + ",\"dataFitsPart\":" + std::to_string(kDataFitsPart) + ",\"dataHeld\":" + std::to_string(kDataHeld)
           + "},\"defaults\":{\"passes\":" + std::to_string(ExtractSettings{}.repeatCount) + "},\"features\":["
           + features + "],\"formats\":[" + formats + "]}";
}

}  // namespace

// What the page's controls take from the program: a JSON object of the
// statuses its answers give, the settings' defaults, the feature words
// and the output formats (each with its extension, word and default
// quality, -1 for none).
extern "C" EMSCRIPTEN_KEEPALIVE const char* bgm2wav_contract()
{
    static const std::string text = contractText();
    return text.c_str();
}

// Before a run: what the data file chosen, named dataFileName and of
// dataFileSize bytes, can make of the run of these words, in a player's
// words. kDataFits, saying that all the game's tracks are in it or which
// are (all of the run's among them); kDataFitsPart, saying which tracks
// it holds whole and how many of the run's files it cannot make; kDataHeld,
// saying why the run would make nothing (no track of the game's, a file far
// larger than the game's, none of the files asked for); or the status of
// words that the run would refuse, their line printed.
extern "C" EMSCRIPTEN_KEEPALIVE int bgm2wav_check_data(int argc, char** argv, double dataFileSize,
                                                       const char* dataFileName)
{
    const CommandLine line = parseCommandLine(argc, argv);
    if (!pageTakes(line))
        return finished(kExitBadSettings);
    return finished(tellDataFileFit(line.settings, static_cast<int64_t>(dataFileSize), dataFileName));
}

namespace {

// Words of the page's, checked as a run checks them: true with the settings
// they make, or false with the refusal printed.
bool settingsOf(int argc, char** argv, ExtractSettings& settings)
{
    const CommandLine line = parseCommandLine(argc, argv);
    settings = line.settings;
    return pageTakes(line);
}

std::string listeningText(const Listening& listening, int64_t dataFileSize, const char* dataFileName)
{
    std::string text = "{\"track\":" + std::to_string(listening.number.number) + ",\"title\":"
                       + jsonText(listening.title) + ",\"introFrames\":" + std::to_string(listening.introFrames)
                       + ",\"loopFrames\":" + std::to_string(listening.loopFrames) + ",\"fileFrames\":"
                       + std::to_string(listening.fileFrames) + ",\"tailStart\":" + std::to_string(listening.tailStart)
                       + ",\"tailFrames\":" + std::to_string(listening.tailFrames) + ",\"rate\":"
                       + std::to_string(kSampleRate);
    if (listeningHeld(listening, dataFileSize))
        return text + ",\"held\":true}";
    const std::string line = std::to_string(listening.number.number) + ". " + listening.title + " is not in this "
                             + dataFileName + ": the file is " + groupedDigits(dataFileSize)
                             + " bytes and ends before the track does. Choose the game's whole " + kDataFileName
                             + " to hear it.";
    return text + ",\"held\":false,\"line\":" + jsonText(line.c_str()) + "}";
}

std::string listened;

// The row of a track as typed, or -1 for none of the catalogue's.
int32_t rowOfTrack(int track)
{
    return track >= 1 && track <= kTrackCount ? track - 1 : -1;
}

}  // namespace

// A track for the page's player, track as typed, played without end, or,
// with asWritten, as the words would write its file: a JSON object of its
// track, title, introFrames and loopFrames (the sound: the intro, then
// the loop pass looped), fileFrames, tailStart and tailFrames (the file's
// length, where its faded tail begins and how long it is: 0 without end),
// rate (frames a second) and held: whether the data file chosen, of
// dataFileSize bytes and named dataFileName, holds all that the play
// reads, and if not the player's line saying so. "null" for words the
// run would refuse (their line printed) or a track of none of the rows.
// Held until the next call.
extern "C" EMSCRIPTEN_KEEPALIVE const char* bgm2wav_listen(int argc, char** argv, int track, int asWritten,
                                                           double dataFileSize, const char* dataFileName)
{
    ExtractSettings settings;
    const int32_t row = rowOfTrack(track);
    if (row < 0 || !settingsOf(argc, argv, settings)) {
        finished(kExitBadSettings);
        listened = "null";
        return listened.c_str();
    }
    const Listening listening = listeningOf(kCatalogue, settings, row, asWritten != 0);
    listened = listeningText(listening, static_cast<int64_t>(dataFileSize), dataFileName);
    return listened.c_str();
}

// frames frames of a play's sound (part 0) or tail (part 1) from frame
// from, as bgm2wav_listen has them for the same words, track and
// asWritten, into left and right as samples from -1 to 1: 0, or the
// negated errno value of a read that failed (ENODATA for a data file that
// ends before them), its line printed.
extern "C" EMSCRIPTEN_KEEPALIVE int bgm2wav_listen_samples(int argc, char** argv, int track, int asWritten, int part,
                                                           int from, int frames, float* left, float* right)
{
    ExtractSettings settings;
    const int32_t row = rowOfTrack(track);
    if (row < 0 || !settingsOf(argc, argv, settings))
        return -EINVAL;
    const Listening listening = listeningOf(kCatalogue, settings, row, asWritten != 0);
    const ListeningPart which = part == 0 ? ListeningPart::Sound : ListeningPart::Tail;
    DataFile* data = nullptr;
    if (const int failure = openDataFile(kDataFileName, &data); failure != 0)
        return -failure;
    const Transfer result = listeningSamples(data, settings, listening, which, from, frames, left, right);
    closeDataFile(data);
    if (result.done())
        return 0;
    const int cause = result.end == TransferEnd::DataFileEnded ? ENODATA : result.cause != 0 ? result.cause : EIO;
    std::printf("cannot read %s: %s\n", kDataFileName, std::strerror(cause));
    return finished(-cause);
}

namespace {

std::string saidText;

}  // namespace

// Where a play stands, frames into it, for the player's line: the time
// played as m:ss, and the opening or the loop pass it is in, such as
// "1:23, loop pass 2". Held until the next call.
extern "C" EMSCRIPTEN_KEEPALIVE const char* bgm2wav_listening_said(int introFrames, int loopFrames, double frames)
{
    const auto played = static_cast<int64_t>(frames);
    const std::string clock = clockText(played / kSampleRate);
    if (played < introFrames || loopFrames <= 0)
        saidText = clock + ", the opening";
    else
        saidText = clock + ", loop pass " + std::to_string((played - introFrames) / loopFrames + 1);
    return saidText.c_str();
}
