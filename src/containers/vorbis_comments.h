// The Vorbis comments that FLAC and Ogg files carry, and the tag each
// holds; the artist goes as both ARTIST and ALBUMARTIST. The loop goes both as LOOPSTART and LOOPLENGTH and as LOOP_START
// and LOOP_END (the frame after the loop), for the engines and players
// that read either. Each container writes the groups in an order of its own.
#pragma once

#include <cstdint>
#include <string>

#include "render/tags.h"

enum class CommentGroup {
    Loop,         // the loop's frames
    Loudness,     // ReplayGain's gains and peaks
    Description,  // the title and the track's number
};

inline constexpr int kCommentGroups = 3;
using CommentOrder = CommentGroup[kCommentGroups];

// Calls add(context, name, value) for each comment that tags hold, the
// groups in order, while add succeeds: whether every call did.
bool addVorbisComments(const TagList& tags, const CommentOrder& order,
                       bool (*add)(void* context, const char* name, const char* value), void* context);

// A picture's type in FLAC's PICTURE block and ID3's APIC frame: the front cover.
inline constexpr uint32_t kFrontCoverType = 3;

// The value of an Ogg file's METADATA_BLOCK_PICTURE comment for the cover:
// a FLAC PICTURE block's body, in base64.
std::string pictureComment(const Picture& picture);
