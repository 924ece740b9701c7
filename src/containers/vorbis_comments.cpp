/*
 * Turns a track's tags into named Vorbis comments and its cover into the text of a picture
 * comment. addVorbisComments walks one table once per group, in the caller's order, and hands each
 * value found to the caller's callback, so the code knows nothing of the container's own comment
 * type. pictureComment first lays the picture out as a binary block, then encodes that block as
 * base64. Nothing is kept between calls.
 */
#include "containers/vorbis_comments.h"

#include <cstring>

namespace {

struct VorbisComment {
    const char* name;
    TagKey key;
    CommentGroup group;
};

// Within a group the comments go out in the order of these rows. A key may stand in several rows,
// and its value is then written once under each name.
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
    {"ALBUM", TagKey::Album, CommentGroup::Description},
    {"ARTIST", TagKey::Artist, CommentGroup::Description},
    {"ALBUMARTIST", TagKey::Artist, CommentGroup::Description},
    {"DATE", TagKey::Date, CommentGroup::Description},
};

void putBigEndian32(std::string& bytes, uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        bytes.push_back(static_cast<char>(value >> shift & 0xFF));
}

// A FLAC PICTURE block's body: the picture's type, its MIME type, an empty
// description, its size in pixels and bits, no palette, and its bytes.
std::string pictureBlockBody(const Picture& picture)
{
    std::string body;
    const auto mimeLength = static_cast<uint32_t>(std::strlen(picture.mimeType));
    // The 32 bytes are the eight 32-bit fields; the MIME type and the picture come on top.
    body.reserve(32 + mimeLength + static_cast<std::size_t>(picture.size));
    putBigEndian32(body, kFrontCoverType);
    putBigEndian32(body, mimeLength);
    body.append(picture.mimeType, mimeLength);
    putBigEndian32(body, 0);  // the description's bytes
    putBigEndian32(body, picture.width);
    putBigEndian32(body, picture.height);
    putBigEndian32(body, picture.depth);
    putBigEndian32(body, 0);  // colours of a palette: none
    putBigEndian32(body, static_cast<uint32_t>(picture.size));
    body.append(reinterpret_cast<const char*>(picture.bytes), static_cast<std::size_t>(picture.size));
    return body;
}

std::string base64Of(const std::string& bytes)
{
    static constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    // Four digits for each three bytes begun: 4 bytes give (4 + 2) / 3 * 4 = 8.
    text.reserve((bytes.size() + 2) / 3 * 4);
    for (std::size_t at = 0; at < bytes.size(); at += 3) {
        const std::size_t left = bytes.size() - at;
        // The cast through unsigned char keeps a byte of 0x80 or more from sign-extending over the
        // rest of the group.
        uint32_t group = static_cast<uint32_t>(static_cast<unsigned char>(bytes[at])) << 16;
        if (left > 1)
            group |= static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 8;
        if (left > 2)
            group |= static_cast<unsigned char>(bytes[at + 2]);
        text.push_back(kDigits[group >> 18 & 63]);
        text.push_back(kDigits[group >> 12 & 63]);
        // Digits without a byte behind them become '='. A lone last byte 0xFF makes the group
        // 0xFF0000, digits 63 and 48, so "/w==".
        text.push_back(left > 1 ? kDigits[group >> 6 & 63] : '=');
        text.push_back(left > 2 ? kDigits[group & 63] : '=');
    }
    return text;
}

}  // namespace

bool addVorbisComments(const TagList& tags, const CommentOrder& order,
                       bool (*add)(void* context, const char* name, const char* value), void* context)
{
    for (const CommentGroup group : order) {
        for (const VorbisComment& comment : kVorbisComments) {
            // A row of another group and a tag the list lacks both give null, and both are skipped
            // without counting as a failure.
            const char* value = comment.group == group ? tagValue(tags, comment.key) : nullptr;
            if (value != nullptr && !add(context, comment.name, value))
                return false;
        }
    }
    return true;
}

std::string pictureComment(const Picture& picture)
{
    return base64Of(pictureBlockBody(picture));
}
