#include "cli/command_line.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <limits>

#include "driver/output_formats.h"
#include "render/fade_patterns.h"
#include "render/loudness.h"

// Whole words that switch a feature on; any other word, "--lis" or
// "--loop-points=1" among them, is read by its first byte as always.
constexpr FeatureWord kFeatureWords[] = {
    {"--loop-points", &ExtractSettings::loopPoints},
    {"--list",        &ExtractSettings::listOnly},
    {"--list=json",   &ExtractSettings::listJson},
    {"--split",       &ExtractSettings::split},
    {"--tags",        &ExtractSettings::tags},
    {"--numbered",    &ExtractSettings::numbered},
    {"--replay-gain", &ExtractSettings::replayGain},
};

std::span<const FeatureWord> featureWords()
{
    return kFeatureWords;
}

namespace {

// The four range checks, in the order they are made. A check passes when
// the value in lowField is at least low and the value in highField at most
// high; only the track check reads two fields. Its message is
// "<setting> must be <low>-<high>".
struct RangeCheck {
    const char* setting;
    int32_t ExtractSettings::*lowField;
    int32_t low;
    int32_t ExtractSettings::*highField;
    int32_t high;
};

constexpr RangeCheck kRangeChecks[] = {
    {"repeat",       &ExtractSettings::repeatCount, 1,   &ExtractSettings::repeatCount, 10},
    {"fade",         &ExtractSettings::fadeSeconds, -30, &ExtractSettings::fadeSeconds, 30},
    {"fade pattern", &ExtractSettings::fadePattern, 0,   &ExtractSettings::fadePattern, kFadePatternCount - 1},
    {"track number", &ExtractSettings::trackFrom,   0,   &ExtractSettings::trackTo,     kTrackCount},
};

}  // namespace

SettingRange settingRange(const char* setting)
{
    for (const RangeCheck& check : kRangeChecks) {
        if (std::strcmp(check.setting, setting) == 0)
            return SettingRange{check.low, check.high};
    }
    return SettingRange{0, 0};
}

namespace {

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// -INT32_MIN does not fit; it becomes INT32_MAX.
int32_t negateSaturated(int32_t value)
{
    if (value == std::numeric_limits<int32_t>::min())
        return std::numeric_limits<int32_t>::max();
    return -value;
}

// The value of the text after a word's "=" (the Q of --ogg=Q, the N of
// --jobs=N): decimal digits alone, and no more than most; -1 for anything
// else, an empty text included.
int32_t settingNumber(const char* text, int32_t most)
{
    int32_t value = 0;
    for (const char* digit = text; *digit != '\0'; ++digit) {
        if (*digit < '0' || *digit > '9' || value > most)
            return -1;
        value = value * 10 + (*digit - '0');
    }
    return *text != '\0' && value <= most ? value : -1;
}

// The row of the output formats' table whose word is word, alone or with
// "=" and a quality after it (*quality then points to that text, else it
// is null); -1 when no row's is.
int32_t outputFormatRow(const char* word, const char** quality)
{
    *quality = nullptr;
    for (int32_t row = 0; row < outputFormatCount(); ++row) {
        const OutputFormat& format = outputFormat(row);
        if (format.word == nullptr)
            continue;
        const std::size_t length = std::strlen(format.word);
        if (std::strcmp(word, format.word) == 0)
            return row;
        if (format.maxQuality >= 0 && std::strncmp(word, format.word, length) == 0 && word[length] == '=') {
            *quality = word + length + 1;
            return row;
        }
    }
    return -1;
}

// The words of the output formats' table ("--flac", "--ogg", "--ogg=Q")
// choose its row and its quality: the format's default for none, the
// value of the text after the "=", or -1 for a text that is no quality.
bool setOutputFormat(const char* word, CommandLine& line)
{
    const char* quality = nullptr;
    const int32_t row = outputFormatRow(word, &quality);
    if (row < 0)
        return false;
    const OutputFormat& format = outputFormat(row);
    line.settings.outputFormat = row;
    line.settings.outputQuality = quality == nullptr ? format.defaultQuality : settingNumber(quality, format.maxQuality);
    line.typed.formatsNamed |= uint32_t{1} << row;
    return true;
}

// The refusals of a quality that the chosen format does not take, and of
// two formats in one run.
bool formatNamedOnce(const CommandLine& line)
{
    const OutputFormat& format = outputFormat(line.settings.outputFormat);
    if (format.maxQuality >= 0 && line.settings.outputQuality < 0) {
        std::printf("%s= needs a quality from 0 to %d after the =: %s=Q\n", format.word,
                    static_cast<int>(format.maxQuality), format.word);
        return false;
    }
    const char* first = nullptr;
    for (int32_t row = 0; row < outputFormatCount(); ++row) {
        if ((line.typed.formatsNamed & (uint32_t{1} << row)) == 0)
            continue;
        if (first != nullptr) {
            std::printf("%s and %s do not go together: one format per run\n", first, outputFormat(row).word);
            return false;
        }
        first = outputFormat(row).word;
    }
    return true;
}

bool setFeature(const char* word, ExtractSettings& settings)
{
    for (const FeatureWord& feature : kFeatureWords) {
        if (std::strcmp(word, feature.word) == 0) {
            settings.*feature.flag = true;
            return true;
        }
    }
    return false;
}

// "--jobs=N": the number, and the text as typed for the refusal of a
// malformed one, once every word is read.
bool setJobs(const char* word, CommandLine& line)
{
    static constexpr char kPrefix[] = "--jobs=";
    if (std::strncmp(word, kPrefix, sizeof kPrefix - 1) != 0)
        return false;
    line.typed.jobsText = word + sizeof kPrefix - 1;
    // Anything but 1 to kMaxJobs leaves 0, which validateSettings refuses.
    line.settings.jobs = std::max(settingNumber(line.typed.jobsText, kMaxJobs), 0);
    return true;
}

// The refusal of a --jobs= without such a number after it.
bool jobsNamed(const CommandLine& line)
{
    if (line.typed.jobsText != nullptr && line.settings.jobs == 0) {
        std::printf("--jobs= needs a number from 1 to %d after the =: --jobs=N\n", static_cast<int>(kMaxJobs));
        return false;
    }
    return true;
}

// The number that the decimal digits at *at spell, kTrackCount + 1 for any
// larger one, with *at moved past them; -1 where no digit comes.
int32_t trackNumberAt(const char** at)
{
    if (!isDigit(**at))
        return -1;
    int32_t number = 0;
    for (; isDigit(**at); ++*at)
        number = std::min(number * 10 + (**at - '0'), kTrackCount + 1);
    return number;
}

// The rows that a --tracks= list names, a bit each: track numbers from 1 to
// kTrackCount and ranges of them (A-B, A at most B), joined by commas; 0 for
// anything else, an empty list included.
uint64_t rowsOfTrackList(const char* list)
{
    static_assert(kTrackCount <= 64, "a bit for each row");
    uint64_t rows = 0;
    for (const char* at = list;; ++at) {
        const int32_t first = trackNumberAt(&at);
        int32_t last = first;
        if (*at == '-') {
            ++at;
            last = trackNumberAt(&at);
        }
        if (first < 1 || last < first || last > kTrackCount)
            return 0;
        for (int32_t track = first; track <= last; ++track)
            rows |= uint64_t{1} << (track - 1);
        if (*at == '\0')
            return rows;
        if (*at != ',')
            return 0;
    }
}

// "--tracks=LIST": the tracks of the list replace any t word before it,
// and a t word after it replaces the list.
bool setTrackList(const char* word, CommandLine& line)
{
    static constexpr char kPrefix[] = "--tracks=";
    if (std::strncmp(word, kPrefix, sizeof kPrefix - 1) != 0)
        return false;
    line.typed.trackList = word + sizeof kPrefix - 1;
    line.settings.trackRows = rowsOfTrackList(line.typed.trackList);
    line.settings.trackFrom = 0;
    line.settings.trackTo = kTrackCount;
    return true;
}

// The refusal of a --tracks= list that names no track or names one wrongly.
bool trackListNamed(const CommandLine& line)
{
    if (line.typed.trackList != nullptr && line.settings.trackRows == 0) {
        std::printf("--tracks= needs track numbers from 1 to %d, or ranges of them, after the =: "
                    "--tracks=3,7,12-15\n",
                    static_cast<int>(kTrackCount));
        return false;
    }
    return true;
}

// Words that name a path after "=": the path is the rest of the word, as
// typed; "--data" or "--OUT=x" is read by its first byte as always.
struct PathWord {
    const char* prefix;
    const char* ExtractSettings::*path;
    const char* placeholder;  // what the path names, in the refusal
};

constexpr PathWord kPathWords[] = {
    {"--data=", &ExtractSettings::dataFile,     "FILE"},
    {"--out=",  &ExtractSettings::outputFolder, "DIR"},
};

bool setPath(const char* word, ExtractSettings& settings)
{
    for (const PathWord& pathWord : kPathWords) {
        const std::size_t length = std::strlen(pathWord.prefix);
        if (std::strncmp(word, pathWord.prefix, length) == 0) {
            settings.*pathWord.path = word + length;
            return true;
        }
    }
    return false;
}

// The refusals of a path word with nothing after its "=".
bool pathsNamed(const ExtractSettings& settings)
{
    for (const PathWord& pathWord : kPathWords) {
        const char* path = settings.*pathWord.path;
        if (path != nullptr && *path == '\0') {
            std::printf("%s needs a path after the =: %s%s\n", pathWord.prefix, pathWord.prefix,
                        pathWord.placeholder);
            return false;
        }
    }
    return true;
}

// Words that give the album's texts after "=", each as typed, each
// asking for tags too (--tags). The name of a cover is a path.
struct AlbumWord {
    const char* prefix;
    const char* ExtractSettings::*text;
    const char* what;         // what goes after the =, in the refusal of none
    const char* placeholder;
    int32_t mostBytes;        // 0: any length
};

constexpr AlbumWord kAlbumWords[] = {
    {"--album=",  &ExtractSettings::album,     "a name", "NAME", kMaxAlbumTextLength},
    {"--artist=", &ExtractSettings::artist,    "a name", "NAME", kMaxAlbumTextLength},
    {"--year=",   &ExtractSettings::year,      "a year", "YYYY", 0},
    {"--cover=",  &ExtractSettings::coverFile, "a file", "FILE", 0},
};

bool setAlbumText(const char* word, ExtractSettings& settings)
{
    for (const AlbumWord& albumWord : kAlbumWords) {
        const std::size_t length = std::strlen(albumWord.prefix);
        if (std::strncmp(word, albumWord.prefix, length) == 0) {
            settings.*albumWord.text = word + length;
            settings.tags = true;  // as namesAlbum says
            return true;
        }
    }
    return false;
}

bool isYear(const char* text)
{
    return std::strlen(text) == 4 && std::all_of(text, text + 4, isDigit);
}

// The refusals of an album's text that is empty or too long, and of a
// year that is not four digits.
bool albumNamed(const ExtractSettings& settings)
{
    for (const AlbumWord& albumWord : kAlbumWords) {
        const char* text = settings.*albumWord.text;
        if (text == nullptr)
            continue;
        if (*text == '\0') {
            std::printf("%s needs %s after the =: %s%s\n", albumWord.prefix, albumWord.what, albumWord.prefix,
                        albumWord.placeholder);
            return false;
        }
        if (albumWord.mostBytes > 0 && std::strlen(text) > static_cast<std::size_t>(albumWord.mostBytes)) {
            std::printf("%s takes a name of at most %d bytes\n", albumWord.prefix, static_cast<int>(albumWord.mostBytes));
            return false;
        }
    }
    if (settings.year != nullptr && !isYear(settings.year)) {
        std::printf("--year= needs a year of four digits after the =: --year=YYYY\n");
        return false;
    }
    return true;
}

// The words of ours that take a value after an "=", typed alone: the
// value after a blank would be read as a count of passes, and the run
// would make every track. Each is refused with its right form.
struct BareWord {
    const char* word;
    const char* value;  // what goes after the =
    const char* form;
};

constexpr BareWord kBareWords[] = {
    {"--tracks", "its list",   "--tracks=3,7"},
    {"--jobs",   "its number", "--jobs=4"},
    {"--out",    "its folder", "--out=DIR"},
    {"--data",   "its file",   "--data=FILE"},
    {"--album",  "its name",   "--album=NAME"},
    {"--artist", "its name",   "--artist=NAME"},
    {"--year",   "its year",   "--year=YYYY"},
    {"--cover",  "its file",   "--cover=FILE"},
};

const BareWord* bareWordOf(const char* word)
{
    for (const BareWord& bare : kBareWords) {
        if (std::strcmp(word, bare.word) == 0)
            return &bare;
    }
    return nullptr;
}

bool noBareWord(const CommandLine& line)
{
    if (line.typed.bareWord == nullptr)
        return true;
    const BareWord& bare = *bareWordOf(line.typed.bareWord);
    std::printf("%s needs %s after an =: %s\n", bare.word, bare.value, bare.form);
    return false;
}

}  // namespace

bool namesAlbum(const ExtractSettings& settings)
{
    return std::any_of(std::begin(kAlbumWords), std::end(kAlbumWords),
                       [&](const AlbumWord& albumWord) { return settings.*albumWord.text != nullptr; });
}

int32_t textToInteger(const char* text)
{
    // Space, tab, line feed, vertical tab, form feed and carriage return:
    // the program never leaves the "C" locale, where these six are isspace.
    while (std::isspace(static_cast<unsigned char>(*text)))
        ++text;
    bool negative = false;
    if (*text == '+' || *text == '-') {
        negative = *text == '-';
        ++text;
    }
    // Accumulate the magnitude in 64 bits, stopping once it passes the
    // largest magnitude a 32-bit value can take (2^31, for the minimum).
    const int64_t limit = int64_t{1} << 31;
    int64_t magnitude = 0;
    for (; isDigit(*text); ++text) {
        if (magnitude <= limit)
            magnitude = magnitude * 10 + (*text - '0');
    }
    if (negative)
        return magnitude >= limit ? std::numeric_limits<int32_t>::min()
                                  : static_cast<int32_t>(-magnitude);
    return magnitude >= limit ? std::numeric_limits<int32_t>::max()
                              : static_cast<int32_t>(magnitude);
}

CommandLine parseCommandLine(int argc, const char* const* argv)
{
    CommandLine line;
    ExtractSettings& settings = line.settings;
    for (int i = 1; i < argc; ++i) {
        const char* word = argv[i];
        if (setFeature(word, settings) || setOutputFormat(word, line) || setJobs(word, line)
            || setPath(word, settings) || setTrackList(word, line) || setAlbumText(word, settings))
            continue;
        if (bareWordOf(word) != nullptr) {
            if (line.typed.bareWord == nullptr)
                line.typed.bareWord = word;
            continue;
        }
        switch (word[0]) {
        case 'F':
            settings.fadeSeconds = negateSaturated(textToInteger(word + 1));
            break;
        case 'f':
            settings.fadeSeconds = textToInteger(word + 1);
            break;
        case 'P':
        case 'p':
            settings.fadePattern = textToInteger(word + 1);
            break;
        case 'T':
        case 't':
            settings.trackFrom = textToInteger(word + 1);
            settings.trackTo = settings.trackFrom;
            settings.trackRows = 0;
            line.typed.trackList = nullptr;
            break;
        default:  // any other first byte, or an empty word
            settings.repeatCount = textToInteger(word);
            break;
        }
    }
    return line;
}

bool validateSettings(const CommandLine& line)
{
    const ExtractSettings& settings = line.settings;
    if (!noBareWord(line))
        return false;
    for (const RangeCheck& check : kRangeChecks) {
        if (settings.*check.lowField < check.low || settings.*check.highField > check.high) {
            std::printf("%s must be %d-%d\n", check.setting, static_cast<int>(check.low),
                        static_cast<int>(check.high));
            return false;
        }
    }
    if (!trackListNamed(line) || !pathsNamed(settings) || !formatNamedOnce(line) || !jobsNamed(line)
        || !albumNamed(settings))
        return false;
    // A loop-aware player would loop the faded end of a short loop.
    if (settings.loopPoints && fadeKindOf(settings) == FadeKind::Within) {
        std::printf("--loop-points and f%d do not go together: a player that loops would loop faded "
                    "audio; use F%d to fade a stretch appended after the loop\n",
                    static_cast<int>(settings.fadeSeconds), static_cast<int>(settings.fadeSeconds));
        return false;
    }
    // The loop file holds one whole pass: a fade within it has no file.
    if (settings.split && fadeKindOf(settings) == FadeKind::Within) {
        std::printf("--split and f%d do not go together: the loop file holds one whole pass; use F%d "
                    "for an outro file that fades out after the loop\n",
                    static_cast<int>(settings.fadeSeconds), static_cast<int>(settings.fadeSeconds));
        return false;
    }
    const OutputFormat& format = outputFormat(settings.outputFormat);
    if (!format.available()) {
        std::printf("%s is not available: this bgm2wav was built without %s; install %s and build it again\n",
                    format.word, format.library, format.package);
        return false;
    }
    // Loudness tags go in the Vorbis comments of FLAC and Ogg files alone.
    if (settings.replayGain && !format.replayGain) {
        std::printf("--replay-gain needs --flac or --ogg: its tags go in FLAC and Ogg files\n");
        return false;
    }
    if (settings.replayGain && !loudnessAvailable()) {
        std::printf("--replay-gain is not available: this bgm2wav was built without libebur128; install "
                    "libebur128-dev and build it again\n");
        return false;
    }
    return true;
}

bool coverTaken(ExtractSettings& settings, CoverFile& cover)
{
    if (settings.coverFile == nullptr)
        return true;
    int cause = 0;
    switch (readCover(settings.coverFile, cover, &cause)) {
    case CoverRead::Read:
        settings.cover = &cover.picture;
        return true;
    case CoverRead::Unreadable:
        std::printf("--cover=%s cannot be read: %s\n", settings.coverFile,
                    cause == EINVAL ? "it is not a file" : std::strerror(cause));
        return false;
    case CoverRead::TooLarge:
        std::printf("--cover=%s is too large: a cover may have at most %d bytes (16 MiB less 1 KiB)\n",
                    settings.coverFile, static_cast<int>(kMaxCoverBytes));
        return false;
    case CoverRead::NoPicture:
        break;
    }
    std::printf("--cover=%s is neither a JPEG nor a PNG picture\n", settings.coverFile);
    return false;
}

void printSettingsLine(const CommandLine& line)
{
    const ExtractSettings& settings = line.settings;
    if (line.typed.trackList != nullptr)
        std::printf("track=%s", line.typed.trackList);
    else
        std::printf("track=%d-%d", static_cast<int>(settings.trackFrom), static_cast<int>(settings.trackTo));
    std::printf(" , repeat=%d , fade=%d , fade pattern=%d\n", static_cast<int>(settings.repeatCount),
                static_cast<int>(settings.fadeSeconds), static_cast<int>(settings.fadePattern));
}

std::string trackListText(uint64_t rows)
{
    std::string list;
    for (int32_t row = 0; row < kTrackCount; ++row) {
        if ((rows >> row & 1) == 0)
            continue;
        int32_t last = row;
        while (last + 1 < kTrackCount && (rows >> (last + 1) & 1) != 0)
            ++last;
        list.append(list.empty() ? "" : ",").append(std::to_string(row + 1));
        if (last > row)
            list.append("-").append(std::to_string(last + 1));
        row = last;
    }
    return list;
}

namespace {

// prefix and then value's digits, as "f10".
std::string wordOf(const char* prefix, int64_t value)
{
    std::string word(prefix);
    word.append(std::to_string(value));
    return word;
}

// The words of the passes, the fade, its pattern and the tracks.
void addRenderWords(const CommandLine& line, std::vector<std::string>& words)
{
    const ExtractSettings& settings = line.settings;
    if (settings.repeatCount != ExtractSettings{}.repeatCount)
        words.push_back(wordOf("", settings.repeatCount));
    if (fadeKindOf(settings) == FadeKind::Within)
        words.push_back(wordOf("f", settings.fadeSeconds));
    if (fadeKindOf(settings) == FadeKind::Appended)
        words.push_back(wordOf("F", -int64_t{settings.fadeSeconds}));
    if (settings.fadePattern != 0)
        words.push_back(wordOf("p", settings.fadePattern));
    if (line.typed.trackList != nullptr || settings.trackRows != 0)
        words.push_back(std::string("--tracks=").append(trackListText(settings.trackRows)));
    else if (settings.trackFrom != 0 || settings.trackTo != kTrackCount)
        words.push_back(wordOf("t", settings.trackFrom));
}

// The words of the features, the format and its quality, the jobs and the paths.
void addRunWords(const CommandLine& line, std::vector<std::string>& words)
{
    const ExtractSettings& settings = line.settings;
    for (const FeatureWord& feature : kFeatureWords) {
        if (settings.*feature.flag)
            words.push_back(feature.word);
    }
    const OutputFormat& format = outputFormat(settings.outputFormat);
    if (format.word != nullptr && (format.maxQuality < 0 || settings.outputQuality == format.defaultQuality))
        words.push_back(format.word);
    else if (format.word != nullptr)  // a quality of none, -1, is the word's "=" alone
        words.push_back(std::string(format.word).append("=").append(
            settings.outputQuality < 0 ? "" : std::to_string(settings.outputQuality)));
    if (settings.jobs != 0)
        words.push_back(wordOf("--jobs=", settings.jobs));
    else if (line.typed.jobsText != nullptr)
        words.push_back(std::string("--jobs=").append(line.typed.jobsText));
    for (const PathWord& pathWord : kPathWords) {
        if (settings.*pathWord.path != nullptr)
            words.push_back(std::string(pathWord.prefix).append(settings.*pathWord.path));
    }
    for (const AlbumWord& albumWord : kAlbumWords) {
        if (settings.*albumWord.text != nullptr)
            words.push_back(std::string(albumWord.prefix).append(settings.*albumWord.text));
    }
}

}  // namespace

std::vector<std::string> wordsOf(const CommandLine& line)
{
    std::vector<std::string> words;
    addRenderWords(line, words);
    addRunWords(line, words);
    return words;
}
