// What one run is asked to do: the settings that the option words set.
// parseCommandLine fills the record; validateSettings checks its ranges
// and refusals before anything here reads it.
#pragma once

#include <cstdint>

#include "catalogue/catalogue.h"

// The row of the output formats' table that a run writes when no word
// chooses another: WAV.
inline constexpr int32_t kDefaultOutputFormat = 0;

// The value of the text after a word's "=" (the Q of --ogg=Q, the N of
// --jobs=N): decimal digits alone, and no more than most; -1 for anything
// else, an empty text included.
inline int32_t settingNumber(const char* text, int32_t most)
{
    int32_t value = 0;
    for (const char* digit = text; *digit != '\0'; ++digit) {
        if (*digit < '0' || *digit > '9' || value > most)
            return -1;
        value = value * 10 + (*digit - '0');
    }
    return *text != '\0' && value <= most ? value : -1;
}

struct ExtractSettings {
    int32_t repeatCount = 2;   // loop passes per file, 1 to 10
    int32_t fadeSeconds = 0;   // > 0 fade the end, < 0 fade an appended loop, 0 none
    int32_t fadePattern = 0;   // a FadePattern, 0 to 3
    int32_t trackFrom = 0;     // first track as typed, 0 when all
    int32_t trackTo = kTrackCount;  // last track as typed
    const char* trackList = nullptr;  // --tracks=LIST: the list as typed, when that word chose the tracks
    uint64_t trackRows = 0;    // and the rows it names, a bit each (row r is bit r); 0 for a malformed list
    bool loopPoints = false;   // --loop-points: mark the first loop pass in each file
    bool listOnly = false;     // --list: print the selected tracks' loops, write nothing
    bool split = false;        // --split: the intro, one loop pass and the outro as files of their own
    bool tags = false;         // --tags: tags in a file whose format carries them only when asked
    bool numbered = false;     // --numbered: every file name begins with its track's number
    int32_t outputFormat = kDefaultOutputFormat;  // a row of the output formats' table
    uint32_t outputFormatsNamed = 0;  // a bit for each row that a word named: one at most is whole
    const char* outputQuality = nullptr;  // the text after "=" of a format's word (--ogg=Q)
    int32_t jobs = 0;                // --jobs=N: files an encoder writes at once; 0: one per usable core
    const char* jobsText = nullptr;  // the text after "--jobs=", as typed
    const char* dataFile = nullptr;      // --data=FILE: the data file, kDataFileName when unset
    const char* outputFolder = nullptr;  // --out=DIR: where the files go, the current folder when unset
};
