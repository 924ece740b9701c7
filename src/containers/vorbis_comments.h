// The Vorbis comments that FLAC and Ogg files carry, and the tag each
// holds. The loop goes both as LOOPSTART and LOOPLENGTH and as LOOP_START
// and LOOP_END (the frame after the loop), for the engines and players
// that read either. Each container writes the groups in an order of its own.
#pragma once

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
