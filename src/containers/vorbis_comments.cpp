/*
 * Walks one fixed table once for each group in the caller's order and hands each tag that has a
 * value to the caller's add function. Within a group, comments go out in table order.
 */
#include "containers/vorbis_comments.h"

namespace {

struct VorbisComment {
    const char* name;
    TagKey key;
    CommentGroup group;
};

// A tag list holding LoopStart yields that value twice, as LOOPSTART and LOOP_START; the length
// and the end have keys of their own.
constexpr VorbisComment kVorbisComments[] = {
    {"LOOPSTART", TagKey::LoopStart, CommentGroup::Loop},
    {"LOOPLENGTH", TagKey::LoopLength, CommentGroup::Loop},
    {"LOOP_START", TagKey::LoopStart, CommentGroup::Loop},
    {"LOOP_END", TagKey::LoopEnd, CommentGroup::Loop},
    {"REPLAYGAIN_TRACK_GAIN", TagKey::TrackGain, CommentGroup::Loudness},
    {"REPLAYGAIN_TRACK_PEAK", TagKey::TrackPeak, CommentGroup::Loudness},
    {"REPLAYGAIN_ALBUM_GAIN", TagKey::AlbumGain, CommentGroup::Loudness},
    {"REPLAYGAIN_ALBUM_PEAK", TagKey::AlbumPeak, CommentGroup::Loudness},
    {"TITLE", TagKey::Title, CommentGroup::Description},
    {"TRACKNUMBER", TagKey::TrackNumber, CommentGroup::Description},
    {"TRACKTOTAL", TagKey::TrackTotal, CommentGroup::Description},
};

}  // namespace

bool addVorbisComments(const TagList& tags, const CommentOrder& order,
                       bool (*add)(void* context, const char* name, const char* value), void* context)
{
    for (const CommentGroup group : order) {
        for (const VorbisComment& comment : kVorbisComments) {
            const char* value = comment.group == group ? tagValue(tags, comment.key) : nullptr;
            // A null value only skips the entry, while a refusal by add ends the walk; comments
            // already added stay added.
            if (value != nullptr && !add(context, comment.name, value))
                return false;
        }
    }
    return true;
}
