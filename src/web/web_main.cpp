// bgm2wav in the browser: the command line's words, from the page, run as
// the command line runs them, the report printed line by line to the page.
// The page gives the data file and the folder itself, so the words that
// would name them are refused.
#include <emscripten.h>
#include <emscripten/bind.h>

#include <algorithm>
#include <bit>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "cli/command_line.h"
#include "cli/track_list.h"
#include "driver/data_fit.h"
#include "driver/extraction.h"
#include "driver/jobs.h"
#include "driver/listening.h"
#include "driver/output_formats.h"
#include "driver/progress.h"
#include "driver/workers.h"
#include "render/audio_format.h"
#include "render/fade_patterns.h"
#include "render/track_plan.h"
#include "system/console.h"

extern "C" {
// The page's workers, as driver/workers.h has them: started (each with the
// same words, data file and folder), handed a job's bytes, and heard: the
// next answer's bytes into answer, where capacity is their size (else, for
// a worker lost, none), how many were given, and the worker that answered.
// bgm2wav_await_answer gives kOnlyCounted when no answer came but some of
// the workers' audio was counted: bgm2wav_take_counted gives those bytes
// of it not yet taken, and a worker tells them with bgm2wav_tell_counted;
// and kCancelledRun, once, where the page cancelled the run meanwhile.
int bgm2wav_start_workers(int count);
void bgm2wav_post_job(int worker, const void* job, int length);
int bgm2wav_await_answer(void* answer, int capacity);
int bgm2wav_answering_worker();
void bgm2wav_end_worker(int worker);
double bgm2wav_take_counted();
void bgm2wav_tell_counted(double bytes);
// A failure line of the report, for the page's summary.
void bgm2wav_show_failure(const char* line);
// The status line, for the page's bar and the words under it: its text,
// and the share of the phase done, from 0 to 1.
void bgm2wav_show_status(const char* text, double share);
// The bytes of the run's files so far, as the page's streams hold them.
double bgm2wav_files_bytes();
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
constexpr int kCancelledRun = -2;  // the run was cancelled: no answer, and no worker's

// The next answer; the workers' audio counted meanwhile goes to the
// status line as it comes.
int32_t awaitAnswer(Answer& answer)
{
    for (;;) {
        const int length = bgm2wav_await_answer(&answer, static_cast<int>(sizeof answer));
        countProgress(static_cast<int64_t>(bgm2wav_take_counted()));
        if (length == kOnlyCounted)
            continue;
        if (length == kCancelledRun)
            return -1;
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

// Whether the run's files have sizes known before they are written.
bool runSized = false;

void showStatus(const ProgressFigures& figures)
{
    const double share = shareDone(figures);
    const std::string text = pageStatusText(figures, runSized, static_cast<int64_t>(bgm2wav_files_bytes()), share,
                                            secondsLeft(figures));
    bgm2wav_show_status(text.c_str(), share);
}

// Whether files of the settings' format have sizes known before they are written.
bool sizedFiles(const ExtractSettings& settings)
{
    return !outputFormat(settings.outputFormat).encodes;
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

// The answers to a data file's check, as the page reads their statuses
// (beside kExitBadSettings, for words refused).
enum class DataFileAnswer : int {
    Fits = 0,      // every file asked for can be made
    FitsPart = 1,  // some cannot
    Held = 3,      // none can, or the file is not the game's
};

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
    for (const char c : trackListText(rows))
        runs += c == ',' ? std::string(", ") : std::string(1, c);
    return (std::popcount(rows) == 1 ? "track " : "tracks ") + runs;
}

DataFileAnswer tellDataFileFit(const ExtractSettings& settings, int64_t size, const char* name)
{
    const DataFileFit fit = dataFileFit(settings, size);
    const std::string sizeText = groupedDigits(size);
    const std::string gameSize = groupedDigits(kGameDataFileSize);
    if (fit.wholeRows == 0 || size > kLargestDataFileSize) {
        std::printf("The file %s is not the game's %s: it is %s bytes, and the game's is %s bytes. Choose the %s "
                    "from the game's folder.\n",
                    name, kDataFileName, sizeText.c_str(), gameSize.c_str(), kDataFileName);
        return DataFileAnswer::Held;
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
        return DataFileAnswer::Fits;
    }
    if (fit.runFilesHeld == 0) {
        std::printf("%s is %s bytes, shorter than the game's %s: it holds only %s whole, and none of the files "
                    "asked for. Choose among those tracks, or the game's whole %s.\n",
                    name, sizeText.c_str(), gameSize.c_str(), whole.c_str(), kDataFileName);
        return DataFileAnswer::Held;
    }
    const int32_t missing = fit.runFiles - fit.runFilesHeld;
    std::printf("%s is %s bytes, shorter than the game's %s: it holds only %s whole, so %d of the %d files asked "
                "for cannot be made from it.\n",
                name, sizeText.c_str(), gameSize.c_str(), whole.c_str(), static_cast<int>(missing),
                static_cast<int>(fit.runFiles));
    return DataFileAnswer::FitsPart;
}

}  // namespace

// The run of words argv[1] .. argv[argc - 1]: its exit status.
extern "C" EMSCRIPTEN_KEEPALIVE int bgm2wav_run(int argc, char** argv)
{
    CommandLine line = parseCommandLine(argc, argv);
    static CoverFile cover;
    if (!pageTakes(line) || !coverTaken(line.settings, cover))
        return finished(kExitBadSettings);
    if (line.settings.listJson) {
        printTrackListJson(line.settings);
        return finished(kExitDone);
    }
    printSettingsLine(line);
    runSized = sizedFiles(line.settings);
    showProgressTo(showStatus);
    noteFailuresTo(bgm2wav_show_failure);
    if (line.settings.listOnly) {
        printTrackList(line.settings);
        return finished(kExitDone);
    }
    WorkerPool pool{&kWorkers, {}};
    const bool done = runWithWorkers(line.settings, pool);
    return finished(runCancelled() ? kExitCancelled : done ? kExitDone : kExitFailed);
}

// A worker's part of a run of the same words: the job of job's bytes,
// done; its answer's bytes are those of bgm2wav_answer(), and it returns
// how many they are.
extern "C" EMSCRIPTEN_KEEPALIVE const void* bgm2wav_answer();

namespace {

Answer lastAnswer;

// The answer to a job that the run's cancel cut short, or kept from beginning.
Answer cancelledAnswer(const Job& job)
{
    Answer answer{};
    answer.kind = job.kind;
    answer.place = job.place;
    answer.end = TaskEnd::Cancelled;
    return answer;
}

}  // namespace

extern "C" EMSCRIPTEN_KEEPALIVE int bgm2wav_do_job(int argc, char** argv, const void* job, int length)
{
    Job asked{};
    if (length != static_cast<int>(sizeof asked))
        return 0;  // no job of this program's: no answer, as a worker lost
    std::memcpy(&asked, job, sizeof asked);
    CommandLine line = parseCommandLine(argc, argv);
    // The cover, read at the worker's first job; one it cannot read leaves
    // the job unanswered, as a worker lost.
    static CoverFile cover;
    static bool coverRead = false;
    if (!coverRead && !coverTaken(line.settings, cover))
        return 0;
    coverRead = true;
    line.settings.cover = line.settings.coverFile != nullptr ? &cover.picture : nullptr;
    showProgressTo(tellCounted);
    toldBytes = 0;
    beginProgress(ProgressPhase::Writing, 1, 0);
    lastAnswer = runCancelled() ? cancelledAnswer(asked) : performJob(line.settings, asked);
    finishProgress();
    // A job that the cancel cut short is answered as such, whatever it left.
    if (runCancelled() && !(lastAnswer.kind == TaskKind::File && lastAnswer.written))
        lastAnswer = cancelledAnswer(asked);
    return static_cast<int>(sizeof lastAnswer);
}

const void* bgm2wav_answer()
{
    return &lastAnswer;
}

namespace {

using emscripten::val;

// The page's words as the command line has them: the program's name
// first, then each word, as argv's texts (which the settings may point
// into: they live as long as this).
struct PageArgv {
    std::vector<std::string> texts;
    std::vector<char*> argv;
    CommandLine line;
};

void readWords(PageArgv& words, const val& given)
{
    words.texts.push_back("bgm2wav");
    for (std::string& word : emscripten::vecFromJSArray<std::string>(given))
        words.texts.push_back(std::move(word));
    for (std::string& text : words.texts)
        words.argv.push_back(text.data());
    words.argv.push_back(nullptr);
    words.line = parseCommandLine(static_cast<int>(words.texts.size()), words.argv.data());
}

// The settings as the page's controls hold them, values alone: the
// passes, the fade's kind (a row of kFadeKinds), its seconds and curve,
// whether the tracks are those picked and which (track numbers), the
// features (each feature word's box, by the word), the format (its
// extension, without the dot), the quality and the files side by side,
// and the album's name, artist and year as typed and the name of its
// cover's file ("" for each one not given). A number left empty is NaN.
struct PageSettings {
    double passes;
    std::string fade;
    double fadeSeconds;
    int curve;
    bool picked;
    val tracks = val::array();
    val features = val::object();
    std::string format;
    double quality;
    double jobs;
    std::string album;
    std::string artist;
    std::string year;
    std::string cover;
};

// A text of the page's as a setting: null where empty.
const char* givenText(const std::string& text)
{
    return text.empty() ? nullptr : text.c_str();
}

// The fade's kinds as the page names them.
struct FadeName {
    const char* name;
    FadeKind kind;
};

constexpr FadeName kFadeKinds[] = {
    {"none", FadeKind::None},
    {"within", FadeKind::Within},
    {"appended", FadeKind::Appended},
};

FadeKind fadeKindNamed(const std::string& name)
{
    for (const FadeName& fade : kFadeKinds) {
        if (name == fade.name)
            return fade.kind;
    }
    return FadeKind::None;
}

// A field's value as a setting: empty where NaN, else its whole part,
// kept within 32 bits.
int32_t fieldValue(double value, int32_t empty)
{
    if (std::isnan(value))
        return empty;
    return static_cast<int32_t>(std::trunc(std::fmax(-2147483648.0, std::fmin(2147483647.0, value))));
}

// The row of the output formats' table whose extension is "." and
// extension; the default's for none.
int32_t formatRowOf(const std::string& extension)
{
    for (int32_t row = 0; row < outputFormatCount(); ++row) {
        if ("." + extension == outputFormat(row).extension)
            return row;
    }
    return kDefaultOutputFormat;
}

// Whether a field's value is a whole number: a quality or a count of
// jobs is nothing else.
bool wholeNumber(double value)
{
    return std::isfinite(value) && std::trunc(value) == value;
}

// The text of a field's value, as the page's field holds it: "0", "2.5".
std::string fieldText(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

// The rows of the track numbers given, a bit each; numbers of no row are none.
uint64_t rowsOfTracks(const val& tracks)
{
    uint64_t rows = 0;
    for (const double track : emscripten::vecFromJSArray<double>(tracks)) {
        if (track >= 1 && track <= kTrackCount)
            rows |= uint64_t{1} << (static_cast<int32_t>(track) - 1);
    }
    return rows;
}

// The command line of the page's settings, as the parser would have read
// it: an empty list where the tracks are those picked (none picked is a
// list that names none), no quality for one that is not a whole number,
// the jobs' text where their number is none.
CommandLine lineOfPage(const PageSettings& page, const char* jobsText)
{
    CommandLine line;
    ExtractSettings& settings = line.settings;
    settings.repeatCount = fieldValue(page.passes, 0);
    const FadeKind fade = fadeKindNamed(page.fade);
    settings.fadeSeconds = fadeSecondsFor(fade, fieldValue(page.fadeSeconds, 0));
    settings.fadePattern = fade != FadeKind::None ? page.curve : 0;
    if (page.picked) {
        line.typed.trackList = "";
        settings.trackRows = rowsOfTracks(page.tracks);
    }
    for (const FeatureWord& feature : featureWords())
        settings.*feature.flag = page.features[feature.word].isTrue();
    settings.outputFormat = formatRowOf(page.format);
    const OutputFormat& format = outputFormat(settings.outputFormat);
    settings.outputQuality = format.maxQuality >= 0 && wholeNumber(page.quality) ? fieldValue(page.quality, -1) : -1;
    settings.jobs = wholeNumber(page.jobs) ? fieldValue(page.jobs, 0) : 0;
    if (settings.jobs == 0 && !std::isnan(page.jobs))
        line.typed.jobsText = jobsText;
    settings.album = givenText(page.album);
    settings.artist = givenText(page.artist);
    settings.year = givenText(page.year);
    settings.coverFile = givenText(page.cover);
    settings.tags = settings.tags || namesAlbum(settings);
    return line;
}

// A word as a POSIX shell takes it: as it is where it holds none of the
// shell's own characters, else in single quotes.
std::string shellWord(const std::string& word)
{
    const bool plain = !word.empty() && std::all_of(word.begin(), word.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || std::strchr("_.,=+:/-", c) != nullptr;
    });
    if (plain)
        return word;
    std::string quoted = "'";
    for (const char c : word)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// The words of the page's settings, as the page shows and runs them: the
// words, their command line, and whether a file's size is known before it
// is written.
struct PageCommand {
    val words = val::array();
    std::string command;
    bool sized;
};

PageCommand pageWords(PageSettings page)
{
    const std::string jobsText = fieldText(page.jobs);
    const CommandLine line = lineOfPage(page, jobsText.c_str());
    PageCommand answer{val::array(), "bgm2wav", sizedFiles(line.settings)};
    for (const std::string& word : wordsOf(line)) {
        answer.words.call<void>("push", word);
        answer.command += " " + shellWord(word);
    }
    return answer;
}

// frames as m:ss, rounded to the second: a length as a player reads it.
std::string minutesText(int64_t frames)
{
    return clockText(static_cast<double>((frames + kSampleRate / 2) / kSampleRate));
}

// A file of the run, as the page lists it.
struct PageRow {
    int track;
    int loopStart;
    int loopLength;
    double frames;
    double bytes;            // of audio
    std::string length;      // as --list gives it
    std::string minutes;     // the length as m:ss
    std::string file;
    std::string title;       // the track's, as a player shows it
};

PageRow pageRowOf(const TrackListRow& row, const ExtractSettings& settings)
{
    const TrackEntry& track = kCatalogue.trackAt(row.track - 1);
    return PageRow{row.track, static_cast<int>(row.loopStart), static_cast<int>(row.loopLength),
                   static_cast<double>(row.frames), static_cast<double>(row.audioBytes), row.duration,
                   minutesText(row.frames), row.name.text,
                   planTrack(track, TrackNumber{row.track, kCatalogue.rowCount}, settings).title};
}

// The --list rows of the words, as the page's records: none for words the
// run would refuse (their line printed).
val listRows(val given)
{
    PageArgv words;
    readWords(words, given);
    val rows = val::array();
    if (!pageTakes(words.line))
        return rows;
    for (const TrackListRow& row : trackListRows(words.line.settings))
        rows.call<void>("push", pageRowOf(row, words.line.settings));
    return rows;
}

// The status line of a run of the words before anything is done: its
// first phase (the measuring, with --replay-gain) from nothing; "" for
// words the run would refuse (their line printed).
std::string firstStatus(val given)
{
    PageArgv words;
    readWords(words, given);
    if (!pageTakes(words.line))
        return "";
    const ExtractSettings& settings = words.line.settings;
    const ProgressPhase phase = settings.replayGain ? ProgressPhase::Measuring : ProgressPhase::Writing;
    const auto files = static_cast<int32_t>(trackListRows(settings).size());
    return pageStatusText(ProgressFigures{phase, 0, files, 0, 0, 0.0}, sizedFiles(settings), 0, 0.0, -1.0);
}

// The statuses the page's answers give.
struct Statuses {
    int done;
    int failed;
    int refused;
    int dataFits;
    int dataFitsPart;
    int dataHeld;
    int cancelled;
};

struct Defaults {
    int passes;
    int curve;
    std::string album;
};

// An output format as the page offers it: { extension, word (null for the
// default's), defaultQuality (-1 for none) }.
val formatRowOf(const OutputFormat& format)
{
    val row = val::object();
    row.set("extension", std::string(format.extension));
    row.set("word", format.word != nullptr ? val(std::string(format.word)) : val::null());
    row.set("defaultQuality", format.defaultQuality);
    row.set("maxQuality", format.maxQuality);
    return row;
}

// A range of a setting's values, as the page's field takes them.
val rangeOf(int32_t low, int32_t high)
{
    val range = val::object();
    range.set("low", low);
    range.set("high", high);
    return range;
}

// The ranges of the page's fields: loop passes, a fade's seconds (a fade
// at all: from 1) and the files written side by side.
val ranges()
{
    const SettingRange passes = settingRange("repeat");
    const SettingRange fade = settingRange("fade");
    val all = val::object();
    all.set("passes", rangeOf(passes.low, passes.high));
    all.set("fadeSeconds", rangeOf(1, fade.high));
    all.set("jobs", rangeOf(1, kMaxJobs));
    all.set("albumText", rangeOf(1, kMaxAlbumTextLength));  // bytes of an album's name or artist
    return all;
}

// A choice the page offers only where the program takes it with the
// choices made: its control's id, the fade kind or the feature word it
// chooses, and why it is not offered, in a player's words (the program's
// own line goes beside it).
struct PageOffer {
    const char* control;
    const char* fade;     // a row of kFadeKinds, or null
    const char* feature;  // a feature word, or null
    const char* reason;
};

constexpr PageOffer kPageOffers[] = {
    {"within", "within", nullptr,
     "A fade within the last pass does not go with loop points or split files: a game that loops the music would "
     "loop the fade too. Choose \"Appended after the loop\" instead."},
    {"split", nullptr, "--split",
     "Split files do not go with a fade within the last pass: the loop file holds one whole pass. Choose "
     "\"Appended after the loop\" for an outro file that fades out."},
    {"loop-points", nullptr, "--loop-points",
     "Loop points do not go with a fade within the last pass: a player that loops would loop the fade too. Choose "
     "\"Appended after the loop\" instead."},
    {"replay-gain", nullptr, "--replay-gain",
     "Loudness tags go in FLAC and Ogg files only: choose FLAC or Ogg Vorbis first."},
};

val textOrNull(const char* text)
{
    return text != nullptr ? val(std::string(text)) : val::null();
}

val offers()
{
    val all = val::array();
    for (const PageOffer& offer : kPageOffers) {
        val row = val::object();
        row.set("control", std::string(offer.control));
        row.set("fade", textOrNull(offer.fade));
        row.set("feature", textOrNull(offer.feature));
        row.set("reason", std::string(offer.reason));
        all.call<void>("push", row);
    }
    return all;
}

// The fade curves' names as a player reads them, by pattern.
val curves()
{
    val all = val::array();
    for (int32_t pattern = 0; pattern < kFadePatternCount; ++pattern)
        all.call<void>("push", std::string(fadePatternPlayerName(static_cast<FadePattern>(pattern))));
    return all;
}

// What the page's controls take from the program: { statuses (cancelled:
// a run the page cancelled, as one ended by Ctrl+C), defaults, ranges,
// dataFileName, features (the feature words), formats (the output
// formats' rows, each with its highest quality), curves (the fade curves'
// names), offers (the choices offered only where the program takes them,
// and why not) }.
val contract()
{
    val features = val::array();
    for (const FeatureWord& feature : featureWords())
        features.call<void>("push", std::string(feature.word));
    val formats = val::array();
    for (int32_t row = 0; row < outputFormatCount(); ++row)
        formats.call<void>("push", formatRowOf(outputFormat(row)));
    val answer = val::object();
    answer.set("statuses", Statuses{kExitDone, kExitFailed, kExitBadSettings, static_cast<int>(DataFileAnswer::Fits),
                                    static_cast<int>(DataFileAnswer::FitsPart),
                                    static_cast<int>(DataFileAnswer::Held), kExitCancelled});
    answer.set("defaults", Defaults{ExtractSettings{}.repeatCount, ExtractSettings{}.fadePattern, kSoundtrackAlbum});
    answer.set("ranges", ranges());
    answer.set("dataFileName", std::string(kDataFileName));
    answer.set("features", features);
    answer.set("formats", formats);
    answer.set("curves", curves());
    answer.set("offers", offers());
    return answer;
}

// Before a run: what the data file chosen, named dataFileName and of
// dataFileSize bytes, can make of the run of these words, in a player's
// words. Fits, saying that all the game's tracks are in it or which
// are (all of the run's among them); FitsPart, saying which tracks
// it holds whole and how many of the run's files it cannot make; Held,
// saying why the run would make nothing (no track of the game's, a file far
// larger than the game's, none of the files asked for); or the status of
// words that the run would refuse, their line printed.
int checkData(val given, double dataFileSize, std::string dataFileName)
{
    PageArgv words;
    readWords(words, given);
    if (!pageTakes(words.line))
        return finished(kExitBadSettings);
    return finished(static_cast<int>(tellDataFileFit(words.line.settings, static_cast<int64_t>(dataFileSize),
                                                     dataFileName.c_str())));
}

// A track for the page's player, as listen gives it: its track, title,
// introFrames and loopFrames (the sound: the intro, then the loop pass
// looped), fileFrames, tailStart and tailFrames (the file's length, where
// its faded tail begins and how long it is: 0 without end), rate (frames
// a second) and held: whether the data file chosen holds all that the
// play reads, and if not the player's line saying so.
struct PlayDescription {
    int track;
    std::string title;
    int introFrames;
    int loopFrames;
    double fileFrames;
    double tailStart;
    int tailFrames;
    int rate;
    bool held;
    std::string line;
};

PlayDescription playOf(const Listening& listening, int64_t dataFileSize, const std::string& dataFileName)
{
    PlayDescription play{listening.number.number, listening.title, static_cast<int>(listening.introFrames),
                         static_cast<int>(listening.loopFrames), static_cast<double>(listening.fileFrames),
                         static_cast<double>(listening.tailStart), static_cast<int>(listening.tailFrames),
                         kSampleRate, listeningHeld(listening, dataFileSize), ""};
    if (!play.held)
        play.line = std::to_string(listening.number.number) + ". " + listening.title + " is not in this "
                    + dataFileName + ": the file is " + groupedDigits(dataFileSize)
                    + " bytes and ends before the track does. Choose the game's whole " + kDataFileName
                    + " to hear it.";
    return play;
}

// The row of a track as typed, or -1 for none of the catalogue's.
int32_t rowOfTrack(int track)
{
    return track >= 1 && track <= kTrackCount ? track - 1 : -1;
}

// A track, track as typed, played without end, or, with asWritten, as the
// words would write its file: its description, or null for words the run
// would refuse (their line printed) or a track of none of the rows.
val listen(val given, int track, bool asWritten, double dataFileSize, std::string dataFileName)
{
    PageArgv words;
    readWords(words, given);
    const int32_t row = rowOfTrack(track);
    if (row < 0 || !pageTakes(words.line)) {
        finished(kExitBadSettings);
        return val::null();
    }
    const Listening listening = listeningOf(kCatalogue, words.line.settings, row, asWritten);
    return val(playOf(listening, static_cast<int64_t>(dataFileSize), dataFileName));
}

// frames frames of a play's sound (part 0) or tail (part 1) from frame
// from, as listen describes them for the same words, track and asWritten:
// { left, right }, Float32Arrays of samples from -1 to 1, or null where
// the read failed (its line printed).
val listenSamples(val given, int track, bool asWritten, int part, int from, int frames)
{
    PageArgv words;
    readWords(words, given);
    const int32_t row = rowOfTrack(track);
    if (row < 0 || frames < 0 || !pageTakes(words.line))
        return val::null();
    const Listening listening = listeningOf(kCatalogue, words.line.settings, row, asWritten);
    const ListeningPart which = part == 0 ? ListeningPart::Sound : ListeningPart::Tail;
    std::vector<float> left(static_cast<std::size_t>(frames));
    std::vector<float> right(static_cast<std::size_t>(frames));
    DataFile* data = nullptr;
    if (openDataFile(kDataFileName, &data) != 0)
        return val::null();
    const Transfer result = listeningSamples(data, words.line.settings, listening, which, from, frames, left.data(),
                                             right.data());
    closeDataFile(data);
    if (!result.done()) {
        const int cause = result.end == TransferEnd::DataFileEnded ? ENODATA : result.cause != 0 ? result.cause : EIO;
        std::printf("cannot read %s: %s\n", kDataFileName, std::strerror(cause));
        finished(-cause);
        return val::null();
    }
    const val copy = val::global("Float32Array");
    val samples = val::object();
    samples.set("left", copy.new_(emscripten::typed_memory_view(left.size(), left.data())));
    samples.set("right", copy.new_(emscripten::typed_memory_view(right.size(), right.data())));
    return samples;
}

// Where a play stands, frames into it, for the player's line: the time
// played as m:ss, and the opening or the loop pass it is in, such as
// "1:23, loop pass 2".
std::string listeningSaid(int introFrames, int loopFrames, double frames)
{
    const auto played = static_cast<int64_t>(frames);
    const std::string clock = clockText(played / kSampleRate);
    if (played < introFrames || loopFrames <= 0)
        return clock + ", the opening";
    return clock + ", loop pass " + std::to_string((played - introFrames) / loopFrames + 1);
}

}  // namespace

// The calls of the page's that return at once, bound once: their records
// as the page's JavaScript has them.
EMSCRIPTEN_BINDINGS(bgm2wav_page)
{
    emscripten::value_object<PageRow>("PageRow")
        .field("track", &PageRow::track)
        .field("loopStart", &PageRow::loopStart)
        .field("loopLength", &PageRow::loopLength)
        .field("frames", &PageRow::frames)
        .field("bytes", &PageRow::bytes)
        .field("length", &PageRow::length)
        .field("minutes", &PageRow::minutes)
        .field("file", &PageRow::file)
        .field("title", &PageRow::title);
    emscripten::value_object<Statuses>("Statuses")
        .field("done", &Statuses::done)
        .field("failed", &Statuses::failed)
        .field("refused", &Statuses::refused)
        .field("dataFits", &Statuses::dataFits)
        .field("dataFitsPart", &Statuses::dataFitsPart)
        .field("dataHeld", &Statuses::dataHeld)
        .field("cancelled", &Statuses::cancelled);
    emscripten::value_object<Defaults>("Defaults")
        .field("passes", &Defaults::passes)
        .field("curve", &Defaults::curve)
        .field("album", &Defaults::album);
    emscripten::value_object<PlayDescription>("PlayDescription")
        .field("track", &PlayDescription::track)
        .field("title", &PlayDescription::title)
        .field("introFrames", &PlayDescription::introFrames)
        .field("loopFrames", &PlayDescription::loopFrames)
        .field("fileFrames", &PlayDescription::fileFrames)
        .field("tailStart", &PlayDescription::tailStart)
        .field("tailFrames", &PlayDescription::tailFrames)
        .field("rate", &PlayDescription::rate)
        .field("held", &PlayDescription::held)
        .field("line", &PlayDescription::line);
    emscripten::value_object<PageSettings>("PageSettings")
        .field("passes", &PageSettings::passes)
        .field("fade", &PageSettings::fade)
        .field("fadeSeconds", &PageSettings::fadeSeconds)
        .field("curve", &PageSettings::curve)
        .field("picked", &PageSettings::picked)
        .field("tracks", &PageSettings::tracks)
        .field("features", &PageSettings::features)
        .field("format", &PageSettings::format)
        .field("quality", &PageSettings::quality)
        .field("jobs", &PageSettings::jobs)
        .field("album", &PageSettings::album)
        .field("artist", &PageSettings::artist)
        .field("year", &PageSettings::year)
        .field("cover", &PageSettings::cover);
    emscripten::value_object<PageCommand>("PageCommand")
        .field("words", &PageCommand::words)
        .field("command", &PageCommand::command)
        .field("sized", &PageCommand::sized);
    emscripten::function("contract", &contract);
    emscripten::function("pageWords", &pageWords);
    emscripten::function("listRows", &listRows);
    emscripten::function("firstStatus", &firstStatus);
    emscripten::function("checkData", &checkData);
    emscripten::function("listen", &listen);
    emscripten::function("listenSamples", &listenSamples);
    emscripten::function("listeningSaid", &listeningSaid);
}
