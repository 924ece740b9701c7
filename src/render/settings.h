// What one run is asked to do: values alone, no text to read. A front end
// (the command line's parser) fills the record and checks its ranges and
// refusals before anything here reads it.
#pragma once

#include <cstdint>

#include "catalogue/catalogue.h"

// The row of the output formats' table that a run writes when no word
// chooses another: WAV.
inline constexpr int32_t kDefaultOutputFormat = 0;

// The most files written at once (--jobs=N).
inline constexpr int32_t kMaxJobs = 64;

struct ExtractSettings {
    int32_t repeatCount = 2;   // loop passes per file, 1 to 10
    int32_t fadeSeconds = 0;   // > 0 fade the end, < 0 fade an appended loop, 0 none
    int32_t fadePattern = 0;   // a FadePattern, 0 to 3
    int32_t trackFrom = 0;     // first track as typed, 0 when all
    int32_t trackTo = kTrackCount;  // last track as typed
    uint64_t trackRows = 0;    // --tracks=LIST: the rows it names, a bit each (row r is bit r); 0: the range above
    bool loopPoints = false;   // --loop-points: mark the first loop pass in each file
    bool listOnly = false;     // --list: print the selected tracks' loops, write nothing
    bool split = false;        // --split: the intro, one loop pass and the outro as files of their own
    bool tags = false;         // --tags: tags in a file whose format carries them only when asked
    bool numbered = false;     // --numbered: every file name begins with its track's number
    bool replayGain = false;   // --replay-gain: ReplayGain 2.0 tags, each track's and the soundtrack's
    int32_t outputFormat = kDefaultOutputFormat;  // a row of the output formats' table
    int32_t outputQuality = -1;  // a lossy format's quality (--ogg=Q), its default unless asked; -1 for the others
    int32_t jobs = 0;            // --jobs=N: files an encoder writes at once; 0: one per usable core
    const char* dataFile = nullptr;      // --data=FILE: the data file, kDataFileName when unset
    const char* outputFolder = nullptr;  // --out=DIR: where the files go, the current folder when unset
};

// A fade's kind, as the sign of fadeSeconds holds it.
enum class FadeKind {
    None,
    Within,    // over the last seconds of the last pass
    Appended,  // over seconds of the loop played on after the last pass
};

constexpr FadeKind fadeKindOf(const ExtractSettings& settings)
{
    return settings.fadeSeconds > 0 ? FadeKind::Within : settings.fadeSeconds < 0 ? FadeKind::Appended : FadeKind::None;
}

// A fade's seconds, whatever its kind, in settings whose ranges are checked.
constexpr int32_t fadeLengthOf(const ExtractSettings& settings)
{
    return settings.fadeSeconds < 0 ? -settings.fadeSeconds : settings.fadeSeconds;
}

// The fadeSeconds of a fade of kind, seconds long.
constexpr int32_t fadeSecondsFor(FadeKind kind, int32_t seconds)
{
    return kind == FadeKind::Within ? seconds : kind == FadeKind::Appended ? -seconds : 0;
}
