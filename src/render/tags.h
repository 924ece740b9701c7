// The tags of one output file, made once from its plan, in no container's
// terms: each container maps the keys to its own fields (a WAV file's
// INAM, IPRT and ITRK; a Vorbis comment's TITLE, TRACKNUMBER and the rest).
#pragma once

#include <cstdint>

#include "render/picture.h"
#include "render/track_plan.h"

enum class TagKey {
    Title,
    TrackNumber,
    TrackTotal,
    LoopStart,   // the first frame of the marked loop
    LoopLength,  // its frames
    LoopEnd,     // the frame after it: LoopStart + LoopLength
    TrackGain,   // ReplayGain 2.0: the track's gain to -18 LUFS, "-5.28 dB"
    TrackPeak,   // its largest sample over full scale, "0.778010"
    AlbumGain,   // the same for the whole soundtrack
    AlbumPeak,
    Album,       // the album's name (--album=, or the soundtrack's own with --tags)
    Artist,      // its artist and each track's (--artist=)
    Date,        // its year (--year=)
    Count,       // how many keys there are
};

// The most bytes of an album's name or its artist's, as typed.
inline constexpr int kMaxAlbumTextLength = 255;

// The longest value is a title or an album's text.
inline constexpr int kTagValueSize = kTitleSize > kMaxAlbumTextLength + 1 ? kTitleSize : kMaxAlbumTextLength + 1;

struct Tag {
    TagKey key;
    char value[kTagValueSize];
};

// One of each key at most.
inline constexpr int kMaxTags = static_cast<int>(TagKey::Count);

// ReplayGain 2.0: the gain in dB that brings audio to -18 LUFS, and its
// sample peak over full scale; a track's, and its album's.
struct ReplayGain {
    double gain;
    double peak;
};

// A track that the data file does not hold whole has no gain of its own:
// its files carry the album's alone.
struct ReplayGains {
    ReplayGain track;
    ReplayGain album;
    bool trackWhole;
};

// The album the files belong to, each part null where not given.
struct AlbumTags {
    const char* album;
    const char* artist;
    const char* year;
    const Picture* cover;
};

struct TagList {
    Tag tags[kMaxTags];
    int32_t count;
    const Picture* cover;  // null for none
};

// The title, the track number and the track total; where the file marks
// its loop, the loop's start, length and end, in frames; where given, the
// track's and the album's gains and peaks, as ReplayGain's taggers write
// them ("-5.28 dB", "0.778010"), and the album's name, artist, year and cover.
TagList tagsOf(const TrackPlan& plan, const ReplayGains* replayGains = nullptr, const AlbumTags* album = nullptr);

// The value of key in tags; null when the list has none.
const char* tagValue(const TagList& tags, TagKey key);
