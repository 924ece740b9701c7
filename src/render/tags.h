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
};

// The longest value is a title.
inline constexpr int kTagValueSize = kTitleSize;

struct Tag {
    TagKey key;
    char value[kTagValueSize];
};

inline constexpr int kMaxTags = 6;  // one of each key

struct TagList {
    Tag tags[kMaxTags];
    int32_t count;
};

// The title, the track number and the track total; and, where the file
// marks its loop, the loop's start, length and end, in frames.
TagList tagsOf(const TrackPlan& plan);

// The value of key in tags; null when the list has none.
const char* tagValue(const TagList& tags, TagKey key);
