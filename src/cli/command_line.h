// Reading the option words and checking the settings they give.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "driver/album_cover.h"
#include "driver/run_settings.h"

// The exit statuses of a run, whatever front end gives it the words.
inline constexpr int kExitDone = 0;
inline constexpr int kExitFailed = 1;  // data file unreadable, a track not written, or the report lost
inline constexpr int kExitBadSettings = 2;
inline constexpr int kExitCancelled = 130;  // ended by Ctrl+C (128 + SIGINT), or cancelled in the page

// The whole words that switch a feature on, each with the setting it sets.
struct FeatureWord {
    const char* word;
    bool ExtractSettings::*flag;
};
std::span<const FeatureWord> featureWords();

// The values a range check takes of a setting ("repeat", "fade", "fade
// pattern", "track number"), as its refusal "<setting> must be
// <low>-<high>" says them.
struct SettingRange {
    int32_t low;
    int32_t high;
};
SettingRange settingRange(const char* setting);

// The leading decimal number of text after optional white space and one
// sign; 0 without digits. Values beyond 32 bits saturate.
int32_t textToInteger(const char* text);

// What the words said as typed, beyond the values of the run's settings:
// for the command line's own refusals and its settings line.
struct TypedWords {
    const char* trackList = nullptr;  // --tracks=LIST: the list, when that word chose the tracks
    uint32_t formatsNamed = 0;        // a bit for each format's row that a word named
    const char* jobsText = nullptr;   // the text after "--jobs=", when that word came
    const char* bareWord = nullptr;   // the first word of ours typed without its "=" ("--tracks")
};

// The words, read: the run's settings, and what was typed.
struct CommandLine {
    ExtractSettings settings;
    TypedWords typed;
};

// Whether settings name any of the album's texts or its cover, each of
// which asks for tags too.
bool namesAlbum(const ExtractSettings& settings);

// Applies the words argv[1] .. argv[argc - 1] to the defaults. Never fails.
CommandLine parseCommandLine(int argc, const char* const* argv);

// The words that parseCommandLine reads back as line's settings, each
// setting as the README writes it and left out at its default: the passes,
// the fade and its pattern, the tracks (a --tracks= list where
// line.typed.trackList is set), the feature words, the format and its
// quality, --jobs= (its text as typed where the number is none), then
// --data= and --out=, then the album's words.
std::vector<std::string> wordsOf(const CommandLine& line);

// The --tracks= list of rows, a bit each: runs of tracks as ranges,
// "3,7,12-15"; empty for none.
std::string trackListText(uint64_t rows);

// Refuses a word of ours typed without its "=" ("--tracks 3,7"), then
// makes the four range checks in order, then refuses a --tracks= list that
// names no track rightly, a path word with no path, a format's quality out of its range, two formats, a --jobs= without
// a number of jobs, an album's text that is empty or too long and a year
// of other than four digits, --loop-points or --split with a positive
// fade, and an output format that the build lacks; at the first that
// fails, prints its message and returns false.
bool validateSettings(const CommandLine& line);

// Reads the cover of --cover=, where one is named, into cover and points
// the settings to its picture; false, with the refusal printed, where it
// cannot be read, is neither a JPEG nor a PNG picture, or is too large.
bool coverTaken(ExtractSettings& settings, CoverFile& cover);

// Prints "track=... , repeat=... , fade=... , fade pattern=...".
void printSettingsLine(const CommandLine& line);
