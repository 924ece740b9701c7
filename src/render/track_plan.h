// The audio of one output file, worked out once from its catalogue track and
// the settings: what is played, where the fade-out begins and how long it
// is, the loop in frames, and the file's title and number, so that neither
// the walk, the containers nor the --list report works one out again.
//
// Playback offsets count bytes of audio from the first byte of the intro:
// the intro once, then the loop section over and over. A file's audio is
// the playback [playbackStart, playbackEnd); from fadeStart on it is faded.
// A whole track's file starts at 0; --split cuts the track into an intro,
// one loop pass and an outro, each a stretch of that same playback.
#pragma once

#include <cstdint>

#include "catalogue/catalogue.h"
#include "render/fade_patterns.h"
#include "render/settings.h"

// The file a plan is for: the whole track, or a part of it (--split).
enum class TrackPart {
    Whole,
    Intro,  // [start, loopStart), for a track that has one
    Loop,   // one loop pass
    Outro,  // what an appended fade adds after the last pass, faded throughout
};

// A track's number as typed (row + 1), and how many tracks the catalogue has.
struct TrackNumber {
    int32_t number;
    int32_t total;
};

// A title of up to kMaxTitleLength bytes and its NUL: the longest file name
// a catalogue slot holds, with the longest part's suffix, fits.
inline constexpr int kMaxTitleLength = 63;
inline constexpr int kTitleSize = kMaxTitleLength + 1;
static_assert(kFileNameSlotSize - 1 + static_cast<int>(sizeof " (intro)") - 1 <= kMaxTitleLength,
              "every catalogue name with a part's suffix fits a title");

struct TrackPlan {
    TrackPart part;
    char title[kTitleSize];      // the catalogue's name without ".wav", and the part's suffix:
                                 // "Harbor Bells", "Harbor Bells (intro)" and so on
    int32_t trackNumber;         // as typed on the command line
    int32_t trackTotal;          // tracks in the catalogue
    int32_t playbackStart;       // playback offset of the file's first byte of audio
    int32_t playbackEnd;         // and one past its last
    int32_t dataLength;          // bytes of audio
    int32_t dataFrames;          // the same in frames
    int32_t fadeStart;           // playback offset where the unfaded playback ends
    int32_t fadeFrames;          // frames the fade spans: its gain is 1 at the first
                                 // and falls toward 0 after this many
    FadePattern fadePattern;
    int32_t firstLoopFrame;      // the first loop pass in the file, in frames
    int32_t loopFrames;
    bool marksLoop;              // the file marks that pass as its loop (--loop-points)
};

// The catalogue rows that settings selects, [first, end): all of them by
// default, row n - 1 alone for track n, none for track 0.
struct RowRange {
    int32_t first;
    int32_t end;
};
RowRange selectedRows(const RenderSettings& settings, int32_t rowCount);

// Whether row, within selectedRows, is selected: with --tracks=, the rows of
// the list alone.
bool rowSelected(const RenderSettings& settings, int32_t row);

// A positive fade covers the last |fadeSeconds| seconds of the intro and
// passes (all of them, with the fade stretched over them, when they are
// shorter); a negative one continues the loop for |fadeSeconds| seconds more.
// A part of the track holds its stretch of that playback: the intro, the
// first loop pass, and the stretch that a negative fade appends, faded.
TrackPlan planTrack(const TrackEntry& track, const TrackNumber& number, const RenderSettings& settings,
                    TrackPart part = TrackPart::Whole);

// Whether --split writes that part of the track: the intro when the track
// has one, the loop always, the outro with a negative fade.
bool hasPart(const TrackEntry& track, const RenderSettings& settings, TrackPart part);

// The plans of a track's files in the order they play: the whole track's,
// or with --split those of the parts it has.
inline constexpr int kMostFilesOfATrack = 3;
struct TrackFiles {
    TrackPlan plans[kMostFilesOfATrack];
    int32_t count;
};
TrackFiles filePlansOf(const TrackEntry& track, const TrackNumber& number, const RenderSettings& settings);

// The plan of the stretch [from, to) of a file's playback, within
// [plan.playbackStart, plan.playbackEnd): its audio as the file holds it,
// faded where the file is.
TrackPlan stretchOf(const TrackPlan& plan, int32_t from, int32_t to);

// A stretch of playback that lies in one piece in the data file.
struct SourcePiece {
    int32_t from;    // byte offset in the data file
    int32_t length;  // bytes
};

// The piece that begins at playbackOffset and runs to the end of its pass or
// to playbackEnd, whichever comes first.
SourcePiece sourcePiece(const TrackEntry& track, int32_t playbackOffset, int32_t playbackEnd);

// One past the last byte of the data file that the plan's playback reads.
int64_t readingEndOf(const TrackEntry& track, const TrackPlan& plan);

// The bytes of the chunk that begins at playbackOffset (below playbackEnd):
// one second, or the rest of its stretch when that is shorter. Before
// fadeStart a stretch is one source piece; the fade-out is one stretch,
// whose chunks may each span the loop's wrap.
int32_t chunkLengthAt(const TrackEntry& track, const TrackPlan& plan, int32_t playbackOffset);
