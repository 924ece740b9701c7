/*
 * Checks how typed words become settings, what is printed for them, and how settings turn back
 * into words. Most tests are tables: a case's words are put behind a program name and go through
 * parseCommandLine, whose result validateSettings then accepts or refuses. One table compares the
 * printed text, one the conversion of text to a number, and one sends words through wordsOf and
 * the parser again to see that the run stays the same. The remaining tests look at single fields,
 * including values that validation would refuse.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "same_run.h"
#include "support.h"

namespace {

// What main prints for these words before any file is touched.
std::string printedFor(const std::vector<std::string>& words, bool* passed)
{
    // The first entry takes the program name's place and is not read as an option: with no words
    // after it, the defaults are printed. The other entries point into words, which outlives the
    // call.
    std::vector<const char*> argv{"bgm2wav"};
    for (const std::string& word : words)
        argv.push_back(word.c_str());
    // The settings line is printed only after validation passes, so a refused line yields its
    // message alone.
    return printedBy([&] {
        const CommandLine line = parseCommandLine(static_cast<int>(argv.size()), argv.data());
        *passed = validateSettings(line);
        if (*passed)
            printSettingsLine(line);
    });
}

// The words come without the program name; printed is the whole expected output with its newline,
// either a settings line or one message.
struct CommandLineCase {
    std::vector<std::string> words;
    std::string printed;
};

// The four messages stand in the order the checks run: repeat, fade, pattern, track.
const std::string kRepeatMessage = "repeat must be 1-10\n";
const std::string kFadeMessage = "fade must be -30-30\n";
const std::string kPatternMessage = "fade pattern must be 0-3\n";
const std::string kTrackMessage = "track number must be 0-34\n";

// settingsLine takes first track, last track, repeat, fade and pattern. The first two rows spell
// their text out, so they do not depend on that helper. Only the final values are checked: "x"
// reads as a repeat count of 0 and is refused alone, but "x", "3" ends at 3 and passes. Capital F
// negates its number, so "F5" gives -5 and "F-5" gives 5. Capital T and P act as their small
// letters do.
const CommandLineCase kCommandLineCases[] = {
    // worked examples
    {{}, "track=0-34 , repeat=2 , fade=0 , fade pattern=0\n"},
    {{"3", "f10", "p3", "t5"}, "track=5-5 , repeat=3 , fade=10 , fade pattern=3\n"},
    {{"F5"}, settingsLine(0, 34, 2, -5, 0)},
    {{"F-5"}, settingsLine(0, 34, 2, 5, 0)},
    {{"t0"}, settingsLine(0, 0, 2, 0, 0)},
    {{"t3", "10", "T7", "p1"}, settingsLine(7, 7, 10, 0, 1)},
    {{"11"}, kRepeatMessage},
    {{"f31"}, kFadeMessage},
    {{"p4"}, kPatternMessage},
    {{"t35"}, kTrackMessage},
    // signs
    {{"f-5"}, settingsLine(0, 34, 2, -5, 0)},
    {{"F+5"}, settingsLine(0, 34, 2, -5, 0)},
    // bounds
    {{"1"}, settingsLine(0, 34, 1, 0, 0)},
    {{"10"}, settingsLine(0, 34, 10, 0, 0)},
    {{"0"}, kRepeatMessage},
    {{"F30"}, settingsLine(0, 34, 2, -30, 0)},
    {{"f30"}, settingsLine(0, 34, 2, 30, 0)},
    {{"F31"}, kFadeMessage},
    {{"f-31"}, kFadeMessage},
    {{"p0"}, settingsLine(0, 34, 2, 0, 0)},
    {{"p3"}, settingsLine(0, 34, 2, 0, 3)},
    {{"p-1"}, kPatternMessage},
    {{"t34"}, settingsLine(34, 34, 2, 0, 0)},
    {{"t-1"}, kTrackMessage},
    // letters alone, empty words
    {{"F"}, settingsLine(0, 34, 2, 0, 0)},
    {{"f", "P"}, settingsLine(0, 34, 2, 0, 0)},
    {{"p5", "p"}, settingsLine(0, 34, 2, 0, 0)},
    {{"T"}, settingsLine(0, 0, 2, 0, 0)},
    {{"t"}, settingsLine(0, 0, 2, 0, 0)},
    {{""}, kRepeatMessage},
    {{"", "3"}, settingsLine(0, 34, 3, 0, 0)},
    // a value belongs in its letter's word
    {{"t", "5"}, settingsLine(0, 0, 5, 0, 0)},
    // option letters count only as a word's first byte
    {{"-t5"}, kRepeatMessage},
    {{"/t5"}, kRepeatMessage},
    {{"r3"}, kRepeatMessage},
    {{" t5"}, kRepeatMessage},
    {{"-h"}, kRepeatMessage},
    {{"/?"}, kRepeatMessage},
    {{"help"}, kRepeatMessage},
    {{"\xE9t5"}, kRepeatMessage},
    {{"x", "3"}, settingsLine(0, 34, 3, 0, 0)},
    {{"3", "x"}, kRepeatMessage},
    // text after the digits, blanks before them
    {{"10abc"}, settingsLine(0, 34, 10, 0, 0)},
    {{"3.9"}, settingsLine(0, 34, 3, 0, 0)},
    {{"f 10"}, settingsLine(0, 34, 2, 10, 0)},
    {{"p\t\n\v\f\r2"}, settingsLine(0, 34, 2, 0, 2)},
    {{"f+-3"}, settingsLine(0, 34, 2, 0, 0)},
    // only the first failing check speaks
    {{"0", "f99", "p9", "t99"}, kRepeatMessage},
    {{"f99", "p9", "t99"}, kFadeMessage},
    {{"p9", "t99"}, kPatternMessage},
    // numbers beyond 32 bits saturate and then meet the checks
    {{"99999999999"}, kRepeatMessage},
    {{"-99999999999"}, kRepeatMessage},
    {{"F-2147483648"}, kFadeMessage},
    {{"t99999999999999999999"}, kTrackMessage},
    {{"t-99999999999999999999"}, kTrackMessage},
    {{"f99999999999", "f-2"}, settingsLine(0, 34, 2, -2, 0)},
    // --loop-points and --list count only as whole words
    {{"--loop-points"}, settingsLine(0, 34, 2, 0, 0)},
    {{"--list", "t3"}, settingsLine(3, 3, 2, 0, 0)},
    {{"--help"}, kRepeatMessage},
    {{"--lis"}, kRepeatMessage},
    {{"--loop-points=1"}, kRepeatMessage},
    {{"--LIST"}, kRepeatMessage},
    {{"--loop-points", "F30", "f0"}, settingsLine(0, 34, 2, 0, 0)},
    {{"--loop-points", "F-1", "p9"}, kPatternMessage},
};

// gtest finds this overload through the type's namespace and uses it to show the case in its
// messages; the words alone identify it.
void PrintTo(const CommandLineCase& c, std::ostream* out)
{
    *out << testing::PrintToString(c.words);
}

class CommandLineTable : public testing::TestWithParam<CommandLineCase> {};

TEST_P(CommandLineTable, PrintsSettingsLineOrFirstFailingCheck)
{
    const CommandLineCase& c = GetParam();
    bool passed = false;
    EXPECT_EQ(printedFor(c.words, &passed), c.printed);
    // rfind from position 0 matches only at the start, so this asks that validation passed exactly
    // when a settings line is expected.
    EXPECT_EQ(passed, c.printed.rfind("track=", 0) == 0);
}

// gtest needs names that are unique within the suite and free of blanks and punctuation, so raw
// words cannot serve as they are.
INSTANTIATE_TEST_SUITE_P(Words, CommandLineTable, testing::ValuesIn(kCommandLineCases),
                         [](const auto& info) { return nameFor(info.param.words); });

struct ConversionCase {
    const char* text;
    int32_t value;
};

// Blanks are skipped, then one sign is taken, then digits up to the first other character; with no
// digit the value is 0. Rows on both sides of each limit separate an exact result from a clamped
// one: -2147483648 fits, while -2147483649 is brought back to it.
const ConversionCase kConversionCases[] = {
    {"", 0},
    {"abc", 0},
    {"+", 0},
    {"-", 0},
    {"+-5", 0},
    {"- 5", 0},
    {" \t\n\v\f\r+7x", 7},
    {"-0", 0},
    {"007", 7},
    {"2147483647", INT32_MAX},
    {"2147483648", INT32_MAX},
    {"-2147483647", -INT32_MAX},
    {"-2147483648", INT32_MIN},
    {"-2147483649", INT32_MIN},
    {"99999999999999999999999999", INT32_MAX},
    {"-99999999999999999999999999", INT32_MIN},
};

// Wrapped in a string because gtest prints a bare char pointer with its address, which changes
// from run to run.
void PrintTo(const ConversionCase& c, std::ostream* out)
{
    *out << testing::PrintToString(std::string(c.text));
}

class ConversionTable : public testing::TestWithParam<ConversionCase> {};

TEST_P(ConversionTable, YieldsLeadingNumberSaturated)
{
    // The quotes make blanks and an empty text visible in a failure.
    EXPECT_EQ(textToInteger(GetParam().text), GetParam().value) << '"' << GetParam().text << '"';
}

INSTANTIATE_TEST_SUITE_P(Texts, ConversionTable, testing::ValuesIn(kConversionCases),
                         [](const auto& info) { return nameFor(info.param.text); });

TEST(ParseCommandLine, NegatesFadeAfterCapitalFWithoutOverflow)
{
    // Negating INT32_MIN would give 2147483648, one more than int32_t holds, so the result must
    // stop at INT32_MAX. In the other direction the number is clamped first and then negated:
    // 99999999999 becomes 2147483647, then -2147483647, never INT32_MIN. The parser's result is
    // read directly, as validation refuses fades this long.
    struct {
        const char* word;
        int32_t fadeSeconds;
    } const cases[] = {
        {"F-2147483648", INT32_MAX},
        {"F-99999999999", INT32_MAX},
        {"F2147483647", -INT32_MAX},
        {"F99999999999", -INT32_MAX},
        {"F-0", 0},
    };
    for (const auto& c : cases) {
        const char* argv[] = {"bgm2wav", c.word};
        EXPECT_EQ(parseCommandLine(2, argv).settings.fadeSeconds, c.fadeSeconds) << c.word;
    }
}

TEST(ParseCommandLine, WholeWordsSwitchFeaturesOnWithoutTouchingSettings)
{
    // "--loop-points" follows "3" on purpose: a word the parser does not know counts as a repeat
    // count of 0 and would overwrite the 3.
    const char* argv[] = {"bgm2wav", "--list", "3", "--loop-points", "F7"};
    const CommandLine line = parseCommandLine(5, argv);
    const ExtractSettings& settings = line.settings;
    EXPECT_TRUE(settings.listOnly);
    EXPECT_TRUE(settings.loopPoints);
    EXPECT_EQ(settings.repeatCount, 3);
    EXPECT_EQ(settings.fadeSeconds, -7);
    EXPECT_TRUE(validateSettings(line));
}

TEST(ParseCommandLine, TrackWordSetsBothBoundsAndLaterWordsWin)
{
    // Each kind of word replaces only its own setting: T12 overrides t9 in both bounds, F3 turns
    // the fade from 3 to -3, and the 4 survives all the words after it.
    const char* argv[] = {"bgm2wav", "t9", "4", "T12", "f3", "F3", "p2", "P1"};
    const ExtractSettings settings = parseCommandLine(8, argv).settings;
    EXPECT_EQ(settings.trackFrom, 12);
    EXPECT_EQ(settings.trackTo, 12);
    EXPECT_EQ(settings.repeatCount, 4);
    EXPECT_EQ(settings.fadeSeconds, -3);
    EXPECT_EQ(settings.fadePattern, 1);
}


// The words of a command line read back: typed words, the words they give
// back (their settings in the shortest words, in one order), and those
// words read again give the same run.
struct WordsOfCase {
    // typed may come in any order and spelling; words is the exact list, order included, that
    // wordsOf must return.
    std::vector<std::string> typed;
    std::vector<std::string> words;
};

// Settings at their defaults give no word, so "2" and "p0" vanish, but "t0" stays because the
// default is all of 0-34. Numbers are rewritten plainly, "f010" as "f10" and "F-5" as "f5". Track
// lists are sorted and neighbours joined: 7,3-4,5 becomes 3-5,7, while 32,34 stays apart.
// "--ogg=3" shortens to "--ogg", so 3 is the quality meant when none is given.
const WordsOfCase kWordsOfCases[] = {
    {{}, {}},
    {{"2", "p0", "t0"}, {"t0"}},
    {{"--flac", "T7", "p3", "f010", "3"}, {"3", "f10", "p3", "t7", "--flac"}},
    {{"F-5", "t3", "--tracks=7,3-4,5"}, {"f5", "--tracks=3-5,7"}},
    {{"F30", "--tracks=1-34"}, {"F30", "--tracks=1-34"}},
    {{"--tracks=34,32"}, {"--tracks=32,34"}},
    {{"--replay-gain", "--numbered", "--flac", "--tags", "--split", "--list", "--loop-points"},
     {"--loop-points", "--list", "--split", "--tags", "--numbered", "--replay-gain", "--flac"}},
    {{"--ogg"}, {"--ogg"}},
    {{"--ogg=3"}, {"--ogg"}},
    {{"--ogg=0"}, {"--ogg=0"}},
    {{"--ogg=10", "--jobs=64"}, {"--ogg=10", "--jobs=64"}},
    {{"--data=a b.dat", "--out=~/x", "--jobs=1"}, {"--jobs=1", "--data=a b.dat", "--out=~/x"}},
};

// Parses without validating, so a test can look at the line first. Its callers keep the words
// alive for as long as they use the result.
CommandLine lineOf(const std::vector<std::string>& words)
{
    std::vector<const char*> argv{"bgm2wav"};
    for (const std::string& word : words)
        argv.push_back(word.c_str());
    return parseCommandLine(static_cast<int>(argv.size()), argv.data());
}

void PrintTo(const WordsOfCase& c, std::ostream* out)
{
    *out << testing::PrintToString(c.typed);
}

class WordsOfTable : public ::testing::TestWithParam<WordsOfCase> {};

TEST_P(WordsOfTable, GivesTheShortestWordsOfTheSameRun)
{
    const CommandLine typed = lineOf(GetParam().typed);
    // Stops the case here if the typed words are refused, since the rest compares runs that can
    // take place.
    ASSERT_TRUE(validateSettings(typed));
    const std::vector<std::string> words = wordsOf(typed);
    EXPECT_EQ(words, GetParam().words);
    // Matching the expected words does not prove that they mean the same, so they are parsed again
    // and the settings compared. The last check asks that words already in shortest form come back
    // unchanged.
    const CommandLine again = lineOf(words);
    EXPECT_TRUE(validateSettings(again));
    EXPECT_TRUE(sameRun(again.settings, typed.settings));
    EXPECT_EQ(wordsOf(again), words);
}

INSTANTIATE_TEST_SUITE_P(Typed, WordsOfTable, ::testing::ValuesIn(kWordsOfCases),
                         [](const auto& info) { return nameFor(info.param.typed); });

// Settings no words of the parser give, each as words that the parser
// refuses as it refuses them: out of range, a refused quality or number
// of jobs, a list of no tracks.
TEST(WordsOf, RefusedSettingsGiveWordsRefusedTheSameWay)
{
    // The fields are set by hand, and the line is reset between cases so that an earlier refused
    // value adds no word to the next list.
    CommandLine line;
    line.settings.repeatCount = 0;
    EXPECT_EQ(wordsOf(line), std::vector<std::string>{"0"});
    line = CommandLine{};
    line.settings.fadeSeconds = -31;
    EXPECT_EQ(wordsOf(line), std::vector<std::string>{"F31"});
    line = CommandLine{};
    // A quality of -1 is written as "--ogg=" with nothing after the sign, which differs from the
    // plain "--ogg" of an accepted default.
    line.settings.outputFormat = 2;
    line.settings.outputQuality = -1;
    line.typed.trackList = "";
    line.typed.jobsText = "0";
    EXPECT_EQ(wordsOf(line), (std::vector<std::string>{"--tracks=", "--ogg=", "--jobs=0"}));
    // Only the quality changes, so the other two words must stay as they were; 11, one above the
    // accepted 10, is written out as a number.
    line.settings.outputQuality = 11;
    EXPECT_EQ(wordsOf(line), (std::vector<std::string>{"--tracks=", "--ogg=11", "--jobs=0"}));
}

}  // namespace
