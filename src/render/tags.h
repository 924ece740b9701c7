// The tags of one output file, made once from its plan, in no container's
// terms: each container maps the keys to its own fields (a WAV file's
// INAM, IPRT and ITRK; a Vorbis comment's TITLE, TRACKNUMBER and the rest).
#pragma once

#include <cstdint>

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
    Count,       // how many keys there are
};

// The longest value is a title.
inline constexpr int kTagValueSize = kTitleSize;

struct Tag {
    TagKey key;
    char value[kTagValueSize];
};

// One of each key at most.
inline constexpr int kMaxTags = static_cast<int>(TagKey::Count);

struct TagList {
    Tag tags[kMaxTags];
    int32_t count;
};

// The title, the track number and the track total; and, where the file
// marks its loop, the loop's start, length and end, in frames.
TagList tagsOf(const TrackPlan& plan);

// The value of key in tags; null when the list has none.
const char* tagValue(const TagList& tags, TagKey key);
