// The --list report: the selected tracks' loop points and lengths.
#pragma once

#include <cstdint>
#include <vector>

#include "driver/output_file.h"
#include "driver/run_settings.h"

// m:ss.sss with room for any int minutes: 11 bytes of minutes, ":ss.sss"
// and the NUL make 19, so the text is never cut short.
inline constexpr int kDurationTextSize = 24;

// One file's row: its track and the part of it, its title as its tags
// name it, its loop's first frame and length in the file, the file's
// frames, bytes of audio and duration (m:ss.sss, rounded to the
// millisecond), the frames its fade spans at its end (0 for none), and its
// name as the run would write it.
struct TrackListRow {
    int32_t track;
    TrackPart part;
    char title[kTitleSize];
    int64_t loopStart;
    int64_t loopLength;
    int64_t frames;
    int64_t audioBytes;
    int64_t fadeFrames;
    char duration[kDurationTextSize];
    FileName name;
};

// The selected tracks' rows, a file each, in the order of the run.
std::vector<TrackListRow> trackListRows(const ExtractSettings& settings);

// Prints a heading and one line per selected track: its number, the loop's
// first frame and length in the file, the file's frames and duration, and
// its name. Opens no file.
void printTrackList(const ExtractSettings& settings);

// Prints the same rows as one JSON document (--list=json), for the tools
// that read the loop points: every file's track, part, title and name,
// and in frames its intro, loop start, loop length, loop end (the frame
// after the loop) and length, and the frame where its fade begins, or null.
void printTrackListJson(const ExtractSettings& settings);
