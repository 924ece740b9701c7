// Fuzzes the command line: the input's bytes, split at NUL bytes into
// argument words, go through parsing, the range checks and the settings
// line, and every result is compared with an independent model.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "cli/command_line.h"
#include "containers/flac.h"
#include "containers/ogg.h"
#include "driver/output_formats.h"
#include "render/loudness.h"
#include "same_run.h"

namespace {

// The rows of the output formats' table that the model names.
constexpr int32_t kFlacRow = 1;
// Both rows also serve as bit positions in formatsNamed, and LLVMFuzzerInitialize checks them
// against the real table before the first input.
constexpr int32_t kOggRow = 2;

int capturedOutput = -1;  // standard output goes to this memory file
// A writable global: mkdtemp puts the real name into it, and the exit handler, which takes no
// arguments, reads it from here.
char workFolder[] = "/tmp/fuzz-command-line-XXXXXX";

void removeWorkFolder()
{
    // rmdir removes only an empty folder, so a folder with something in it stays behind.
    rmdir(workFolder);
}
long inputsRun = 0;

[[noreturn]] void fault(const char* what, const std::string& detail)
{
    // Reports go to standard error because standard output is captured; the abort is what makes
    // the fuzzer treat the input as failing.
    std::fprintf(stderr, "fuzz_command_line: %s: %s\n", what, detail.c_str());
    std::abort();
}

// The conversion as the C library's strtoll gives it, clamped to 32 bits.
int32_t modelInteger(const char* text)
{
    // strtoll skips leading white space, takes a sign, stops at the first byte that is no digit
    // and gives 0 when there is none: "12x" is 12, "x" is 0. Past its own range it returns its
    // limit, which the next line still clamps the right way.
    const long long value = std::strtoll(text, nullptr, 10);
    return value > INT32_MAX ? INT32_MAX : value < INT32_MIN ? INT32_MIN : static_cast<int32_t>(value);
}

bool samePath(const char* a, const char* b)
{
    // Null and "" count as different: null means that the word was not given, while "" comes from
    // a word such as "--data=" with nothing after it, which is refused.
    return (a == nullptr && b == nullptr) || (a != nullptr && b != nullptr && std::strcmp(a, b) == 0);
}

// A track number of one to two digits (leading zeros allowed), 1 to 34; 0 else.
int32_t modelTrack(const std::string& text)
{
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos)
        return 0;
    const std::size_t significant = text.find_first_not_of('0');
    // At most two digits remain once leading zeros are dropped, so stoi below cannot go out of
    // range: "007" is 7, "100" gives 0 here, and "35" gives 0 at the last test.
    if (significant == std::string::npos || text.size() - significant > 2)
        return 0;
    const int32_t track = std::stoi(text.substr(significant));
    return track <= 34 ? track : 0;
}

// The rows a --tracks= list names, or 0.
uint64_t modelTrackRows(const std::string& list)
{
    uint64_t rows = 0;
    std::size_t start = 0;
    // Takes one piece between commas per turn and ends at the last piece or at the first bad one,
    // which voids the whole list: "3,,7", "5-3", "4-" and "1-2-3" all give 0.
    for (;;) {
        const std::size_t comma = list.find(',', start);
        const std::string piece = list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        const std::size_t dash = piece.find('-');
        const int32_t first = modelTrack(piece.substr(0, dash));
        const int32_t last = dash == std::string::npos ? first : modelTrack(piece.substr(dash + 1));
        if (first == 0 || last == 0 || last < first)
            return 0;
        // Track n is bit n - 1, so "3,7" gives 4 + 64 = 68. Track 34 needs bit 33, hence the
        // 64-bit one. A track named twice sets the same bit again.
        for (int32_t track = first; track <= last; ++track)
            rows |= uint64_t{1} << (track - 1);
        if (comma == std::string::npos)
            return rows;
        start = comma + 1;
    }
}

// The value of a --ogg= quality or a --jobs= count: decimal digits alone
// from 0 to most, else -1.
int32_t modelNumber(const std::string& text, int32_t most)
{
    const std::size_t significant = text.find_first_not_of('0');
    const std::string value = significant == std::string::npos ? "0" : text.substr(significant);
    const bool digits = !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
    // The tests before stoi keep it from throwing on text that is no number or is too long. "007"
    // gives 7, and "" gives -1 although value is "0" then, because digits is false.
    return digits && value.size() <= 2 && std::stoi(value) <= most ? std::stoi(value) : -1;
}

CommandLine modelParse(const std::vector<std::string>& words)
{
    // Words are taken from left to right and a later one overrides an earlier one, except for
    // bareWord, which keeps the first. What no word sets keeps the default of CommandLine. The
    // record holds pointers into words, so the caller must keep words alive and unchanged while
    // using it.
    CommandLine line;
    ExtractSettings& settings = line.settings;
    for (const std::string& word : words) {
        // Only a whole word matches here. Something like "--listing" matches nothing further down
        // either and ends as a repeat count of 0.
        bool* feature = word == "--loop-points" ? &settings.loopPoints
                      : word == "--list"        ? &settings.listOnly
                      : word == "--list=json"   ? &settings.listJson
                      : word == "--split"       ? &settings.split
                      : word == "--tags"        ? &settings.tags
                      : word == "--numbered"    ? &settings.numbered
                      : word == "--replay-gain" ? &settings.replayGain
                                                : nullptr;
        if (feature != nullptr) {
            *feature = true;
            continue;
        }
        // The format words, which the model names by their rows.
        if (word == "--flac" || word == "--ogg" || word.rfind("--ogg=", 0) == 0) {
            settings.outputFormat = word == "--flac" ? kFlacRow : kOggRow;
            // "--ogg" alone means quality 3, "--ogg=7" means 7, and "--ogg=11" gives -1, which
            // expectedText refuses later.
            settings.outputQuality = word == "--flac" ? -1 : word == "--ogg" ? 3 : modelNumber(word.substr(6), 10);
            // outputFormat keeps only the last format named, while these bits gather them all:
            // "--flac --ogg" leaves 2 + 4 = 6, which is how the pair is noticed.
            line.typed.formatsNamed |= 1u << settings.outputFormat;
            continue;
        }
        if (word.rfind("--jobs=", 0) == 0) {
            line.typed.jobsText = word.c_str() + 7;
            // A bad number and a plain 0 both end as 0 jobs; jobsText, set above, tells them apart
            // from a run where the word was not given.
            settings.jobs = std::max(modelNumber(line.typed.jobsText, 64), 0);
            continue;
        }
        if (word.rfind("--tracks=", 0) == 0) {
            line.typed.trackList = word.c_str() + 9;
            settings.trackRows = modelTrackRows(line.typed.trackList);
            // A list puts the range back to 0-34, and a later T word drops the list in turn, so
            // whichever comes last decides.
            settings.trackFrom = 0;
            settings.trackTo = 34;
            continue;
        }
        // The album's words, each asking for tags.
        const char* const* album = nullptr;
        for (const auto& [prefix, text] : {std::pair{"--album=", &settings.album}, std::pair{"--artist=", &settings.artist},
                                           std::pair{"--year=", &settings.year}, std::pair{"--cover=", &settings.coverFile}}) {
            // The tag is set even when the value is empty; the empty text is kept so that the
            // checks can refuse it.
            if (word.rfind(prefix, 0) == 0) {
                *text = word.c_str() + std::strlen(prefix);
                settings.tags = true;
                album = text;
            }
        }
        if (album != nullptr)
            continue;
        // Ours without its "=": refused, the first of them, before anything.
        if (word == "--tracks" || word == "--jobs" || word == "--out" || word == "--data" || word == "--album"
            || word == "--artist" || word == "--year" || word == "--cover") {
            // Keeps the first such word, since the message names only that one.
            if (line.typed.bareWord == nullptr)
                line.typed.bareWord = word.c_str();
            continue;
        }
        if (word.rfind("--data=", 0) == 0 || word.rfind("--out=", 0) == 0) {
            // The path points into the word, which outlives the model's record.
            const bool data = word[2] == 'd';
            (data ? settings.dataFile : settings.outputFolder) = word.c_str() + (data ? 7 : 6);
            continue;
        }
        // Two NUL bytes in a row give an empty word. It must not be indexed past its end, and with
        // '\0' as its first letter it falls through to the repeat count, which becomes 0.
        const char first = word.empty() ? '\0' : word[0];
        const char* rest = word.empty() ? "" : word.c_str() + 1;
        if (first == 'F') {
            const int32_t value = modelInteger(rest);
            // F is f with the sign turned: "F30" gives -30 and "F-5" gives 5. INT32_MIN has no
            // positive counterpart in 32 bits, so it becomes INT32_MAX, which the range check
            // refuses as well.
            settings.fadeSeconds = value == INT32_MIN ? INT32_MAX : -value;
        } else if (first == 'f') {
            settings.fadeSeconds = modelInteger(rest);
        } else if (first == 'P' || first == 'p') {
            settings.fadePattern = modelInteger(rest);
        } else if (first == 'T' || first == 't') {
            settings.trackFrom = settings.trackTo = modelInteger(rest);
            settings.trackRows = 0;
            line.typed.trackList = nullptr;
        } else {
            // Anything else is read as the repeat count, from its first byte on: "5" gives 5, and
            // a word that does not start as a number gives 0 and is refused.
            settings.repeatCount = modelInteger(word.c_str());
        }
    }
    return line;
}

std::string expectedText(const CommandLine& model)
{
    // The order of these checks is part of what is compared: a line with several mistakes gets the
    // message of the first check that it fails. "11 f99" is told about the repeat count alone.
    const ExtractSettings& s = model.settings;
    if (model.typed.bareWord != nullptr) {
        const std::string bare = model.typed.bareWord;
        const std::string value = bare == "--tracks" ? "its list" : bare == "--jobs" ? "its number"
                                : bare == "--out"    ? "its folder" : bare == "--album" || bare == "--artist" ? "its name"
                                : bare == "--year"   ? "its year" : "its file";
        const std::string form = bare == "--tracks" ? "--tracks=3,7" : bare == "--jobs" ? "--jobs=4"
                               : bare == "--out"    ? "--out=DIR" : bare == "--data" ? "--data=FILE"
                               : bare == "--year"   ? "--year=YYYY" : bare == "--cover" ? "--cover=FILE"
                                                    : bare + "=NAME";
        // For "--out" this reads "--out needs its folder after an =: --out=DIR".
        return bare + " needs " + value + " after an =: " + form + "\n";
    }
    if (s.repeatCount < 1 || s.repeatCount > 10)
        return "repeat must be 1-10\n";
    if (s.fadeSeconds < -30 || s.fadeSeconds > 30)
        return "fade must be -30-30\n";
    if (s.fadePattern < 0 || s.fadePattern > 3)
        return "fade pattern must be 0-3\n";
    // One end each is enough: a T word sets both ends to the same number, and the other case is
    // the full range 0-34.
    if (s.trackFrom < 0 || s.trackTo > 34)
        return "track number must be 0-34\n";
    if (model.typed.trackList != nullptr && s.trackRows == 0)
        return "--tracks= needs track numbers from 1 to 34, or ranges of them, after the =: --tracks=3,7,12-15\n";
    if (s.dataFile != nullptr && *s.dataFile == '\0')
        return "--data= needs a path after the =: --data=FILE\n";
    if (s.outputFolder != nullptr && *s.outputFolder == '\0')
        return "--out= needs a path after the =: --out=DIR\n";
    const int32_t flac = kFlacRow;
    const int32_t ogg = kOggRow;
    // Looks at the last format only. With "--ogg=11 --flac" the quality has been replaced, and the
    // refusal is the one below, for naming both.
    if (s.outputFormat == ogg && s.outputQuality < 0)
        return "--ogg= needs a quality from 0 to 10 after the =: --ogg=Q\n";
    if ((model.typed.formatsNamed & (1u << flac)) != 0 && (model.typed.formatsNamed & (1u << ogg)) != 0)
        return "--flac and --ogg do not go together: one format per run\n";
    if (model.typed.jobsText != nullptr && s.jobs == 0)
        return "--jobs= needs a number from 1 to 64 after the =: --jobs=N\n";
    // Goes through the four in this order, and the year's digits are checked only after the loop:
    // "--year=99 --cover=" is told about the cover.
    for (const auto& [prefix, text, what, form] :
         {std::tuple{"--album=", s.album, "a name", "NAME"}, std::tuple{"--artist=", s.artist, "a name", "NAME"},
          std::tuple{"--year=", s.year, "a year", "YYYY"}, std::tuple{"--cover=", s.coverFile, "a file", "FILE"}}) {
        if (text != nullptr && *text == '\0')
            return std::string(prefix) + " needs " + what + " after the =: " + prefix + form + "\n";
        // The limit counts bytes, not characters, and holds only for the two names, not for the
        // year or the cover's path.
        if (text != nullptr && std::strlen(text) > 255 && std::string(form) == "NAME")
            return std::string(prefix) + " takes a name of at most 255 bytes\n";
    }
    if (s.year != nullptr && (std::strlen(s.year) != 4 || std::string(s.year).find_first_not_of("0123456789") != std::string::npos))
        return "--year= needs a year of four digits after the =: --year=YYYY\n";
    char line[256];
    if (s.loopPoints && s.fadeSeconds > 0) {
        std::snprintf(line, sizeof line, "--loop-points and f%d do not go together: a player that loops "
                      "would loop faded audio; use F%d to fade a stretch appended after the loop\n",
                      s.fadeSeconds, s.fadeSeconds);
        return line;
    }
    if (s.split && s.fadeSeconds > 0) {
        std::snprintf(line, sizeof line, "--split and f%d do not go together: the loop file holds one whole "
                      "pass; use F%d for an outro file that fades out after the loop\n", s.fadeSeconds, s.fadeSeconds);
        return line;
    }
    // Whether a library is built in is asked of the program's own functions, so the model fits
    // builds with and without it.
    if (s.outputFormat == flac && !flacAvailable())
        return "--flac is not available: this bgm2wav was built without libFLAC; install libflac-dev and build it again\n";
    if (s.outputFormat == ogg && !oggAvailable())
        return "--ogg is not available: this bgm2wav was built without libvorbis; install libvorbis-dev and build it again\n";
    if (s.replayGain && s.outputFormat != flac && s.outputFormat != ogg)
        return "--replay-gain needs --flac or --ogg: its tags go in FLAC and Ogg files\n";
    if (s.replayGain && !loudnessAvailable())
        return "--replay-gain is not available: this bgm2wav was built without libebur128; install libebur128-dev and "
               "build it again\n";
    // The list is repeated as it was typed and may be long, so it stays outside the fixed buffer,
    // which takes only the three numbers. Without a list the range is printed: "T5" reads 5-5, the
    // default 0-34.
    const std::string tracks =
        model.typed.trackList != nullptr ? model.typed.trackList : std::to_string(s.trackFrom) + "-" + std::to_string(s.trackTo);
    std::snprintf(line, sizeof line, " , repeat=%d , fade=%d , fade pattern=%d\n", s.repeatCount, s.fadeSeconds,
                  s.fadePattern);
    return "track=" + tracks + line;
}

std::string takeCapturedOutput()
{
    // Text still in the buffer would otherwise be missing from this result and turn up in the
    // next.
    std::fflush(stdout);
    // The position equals the number of bytes printed, because every call puts it back to 0 at the
    // end.
    const off_t length = lseek(STDOUT_FILENO, 0, SEEK_CUR);
    std::string text(static_cast<size_t>(length), '\0');
    if (length > 0 && pread(capturedOutput, text.data(), text.size(), 0) != length)
        fault("capture", "pread");
    // Both steps are needed: if the position stayed where it was, the next text would start after
    // a stretch of zeros.
    if (ftruncate(capturedOutput, 0) != 0 || lseek(STDOUT_FILENO, 0, SEEK_SET) != 0)
        fault("capture", "reset");
    return text;
}

// The words that the settings give back, read again: the same run,
// taken, and the same words once more.
void checkWordsOf(const CommandLine& line)
{
    // Has to stay alive to the end of the function, as argv and the record parsed from it point
    // into these strings.
    const std::vector<std::string> words = wordsOf(line);
    std::vector<const char*> argv{"bgm2wav"};
    for (const std::string& word : words)
        argv.push_back(word.c_str());
    const CommandLine again = parseCommandLine(static_cast<int>(argv.size()), argv.data());
    std::string joined;
    for (const std::string& word : words)
        joined += word + " ";
    // Comparing the words as well shows that writing the settings out a second time changes
    // nothing.
    if (!sameRun(again.settings, line.settings) || wordsOf(again) != words)
        fault("words of the settings", joined);
    if (!validateSettings(again))
        fault("words of the settings refused", joined);
    // Empties the capture, so that nothing printed here is counted as output of the next input.
    takeCapturedOutput();
}

bool folderIsEmpty()
{
    // The current folder is the work folder, since LLVMFuzzerInitialize changed into it.
    DIR* folder = opendir(".");
    int entries = 0;
    while (dirent* entry = readdir(folder))
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            ++entries;
    closedir(folder);
    return entries == 0;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Checked first, because every format comparison in the model rests on these two rows.
    if (std::strcmp(outputFormat(kFlacRow).word, "--flac") != 0 || std::strcmp(outputFormat(kOggRow).word, "--ogg") != 0)
        fault("init", "the model's format rows");
    // Work in an empty folder, so that any file the command line touched would show.
    if (mkdtemp(workFolder) == nullptr || chdir(workFolder) != 0)
        fault("init", "folder");
    std::atexit(removeWorkFolder);
    // This file lives in memory and has no entry in the work folder, so it does not upset the
    // check that the folder is empty.
    capturedOutput = memfd_create("stdout", 0);
    // dup2 makes both descriptors share one file position, so output can be measured through one
    // and read or cut through the other.
    if (capturedOutput < 0 || dup2(capturedOutput, STDOUT_FILENO) < 0)
        fault("init", "memfd");
    return 0;
}

// Runs one input through the real code and then through the model. The parsed record is compared
// first, refused lines included, then the printed text, then the verdict; a line that passed is
// also written back to words and parsed again. The printed text is taken before the model runs, so
// it holds only what the real code wrote.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<std::string> words;
    std::string word;
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0) {
            words.push_back(word);
            word.clear();
        } else {
            word += static_cast<char>(data[i]);
        }
    }
    // The last word has no NUL after it and is added here. An empty input gives no words at all,
    // so the defaults are tested, while "5" followed by a NUL gives "5" and an empty word.
    if (size > 0)
        words.push_back(word);

    std::vector<const char*> argv{"bgm2wav"};
    // Pointers are taken only once words is complete; a later push_back could move the strings and
    // leave them dangling. Both records point into these strings until the function ends.
    for (const std::string& w : words)
        argv.push_back(w.c_str());
    const CommandLine line = parseCommandLine(static_cast<int>(argv.size()), argv.data());
    const bool passed = validateSettings(line);
    // The settings line is printed only after a pass, so printed holds either a refusal or that
    // line.
    if (passed)
        printSettingsLine(line);
    const std::string printed = takeCapturedOutput();

    const ExtractSettings& settings = line.settings;
    const CommandLine modelLine = modelParse(words);
    const ExtractSettings& model = modelLine.settings;
    if (settings.repeatCount != model.repeatCount || settings.fadeSeconds != model.fadeSeconds
        || settings.fadePattern != model.fadePattern || settings.trackFrom != model.trackFrom
        || settings.trackTo != model.trackTo || settings.loopPoints != model.loopPoints
        || settings.listOnly != model.listOnly || settings.split != model.split || settings.tags != model.tags
        || settings.outputFormat != model.outputFormat || line.typed.formatsNamed != modelLine.typed.formatsNamed
        || settings.outputQuality != model.outputQuality || settings.jobs != model.jobs
        || !samePath(line.typed.jobsText, modelLine.typed.jobsText) || !samePath(settings.dataFile, model.dataFile)
        || !samePath(settings.outputFolder, model.outputFolder) || settings.numbered != model.numbered
        || settings.replayGain != model.replayGain || settings.listJson != model.listJson
        || !samePath(settings.album, model.album) || !samePath(settings.artist, model.artist)
        || !samePath(settings.year, model.year) || !samePath(settings.coverFile, model.coverFile)
        || !samePath(line.typed.trackList, modelLine.typed.trackList) || settings.trackRows != model.trackRows
        || !samePath(line.typed.bareWord, modelLine.typed.bareWord))
        fault("parse", "record differs from the model");
    if (printed != expectedText(modelLine))
        fault("printed", printed);
    // No refusal starts with "track=", not even "track number must be 0-34", so this start marks a
    // pass. It catches a verdict that disagrees with a correct text.
    if (passed != (printed.rfind("track=", 0) == 0))
        fault("verdict", printed);
    if (passed)
        checkWordsOf(line);
    if (passed) {
        // A range that passed is either the full 0-34 or a single track, with both ends equal.
        // These limits are tested on the real record directly, apart from the model's messages.
        const bool bothDefault = settings.trackFrom == 0 && settings.trackTo == 34;
        if (settings.repeatCount < 1 || settings.repeatCount > 10 || settings.fadeSeconds < -30
            || settings.fadeSeconds > 30 || settings.fadePattern < 0 || settings.fadePattern > 3
            || settings.trackFrom < 0 || settings.trackTo > 34
            || (!bothDefault && settings.trackFrom != settings.trackTo))
            fault("range", printed);
    }
    // Reading the folder for each input would be slow, so it is done every 1024 inputs. The file
    // found may therefore come from an earlier input than the one reported.
    if (++inputsRun % 1024 == 0 && !folderIsEmpty())
        fault("files", "the command line created a file");
    return 0;
}
