/*
 * Turns one plan, with the gains and album where given, into a flat list of key and text pairs,
 * and looks values up in it. Numbers, gains and peaks are formatted first and then go through
 * addTag like plain text, so a reader of the list handles strings alone. A null pointer leaves its
 * tags out.
 */
#include "render/tags.h"

#include <cstddef>
#include <cstdio>

namespace {

static_assert(sizeof(TagList::tags) / sizeof(Tag) == static_cast<std::size_t>(TagKey::Count),
              "a place in the list for each key");

// Adds the tag where the list has room for it: it has one for each key.
void addTag(TagList& tags, TagKey key, const char* value)
{
    if (tags.count >= kMaxTags)
        return;
    Tag& tag = tags.tags[tags.count++];
    tag.key = key;
    // Cuts a value that does not fit and still ends it with a NUL.
    std::snprintf(tag.value, sizeof tag.value, "%s", value);
}

void addNumber(TagList& tags, TagKey key, int32_t number)
{
    char digits[12];  // any int32_t and its NUL
    std::snprintf(digits, sizeof digits, "%d", static_cast<int>(number));
    addTag(tags, key, digits);
}

void addGain(TagList& tags, TagKey key, double gain)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.2f dB", gain);
    addTag(tags, key, text);
}

void addPeak(TagList& tags, TagKey key, double peak)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.6f", peak);
    addTag(tags, key, text);
}

void addText(TagList& tags, TagKey key, const char* text)
{
    // A null text leaves its key out of the list, so tagValue gives null for it; an empty text
    // still makes a tag.
    if (text != nullptr)
        addTag(tags, key, text);
}

void addAlbum(TagList& tags, const AlbumTags& album)
{
    addText(tags, TagKey::Album, album.album);
    addText(tags, TagKey::Artist, album.artist);
    addText(tags, TagKey::Date, album.year);
    // Only the pointer is kept, so the picture has to outlive the list.
    tags.cover = album.cover;
}

}  // namespace

TagList tagsOf(const TrackPlan& plan, const ReplayGains* replayGains, const AlbumTags* album)
{
    // The braces zero the count that addTag indexes by, and leave the cover null.
    TagList tags{};
    addTag(tags, TagKey::Title, plan.title);
    addNumber(tags, TagKey::TrackNumber, plan.trackNumber);
    addNumber(tags, TagKey::TrackTotal, plan.trackTotal);
    if (plan.marksLoop) {
        addNumber(tags, TagKey::LoopStart, plan.firstLoopFrame);
        addNumber(tags, TagKey::LoopLength, plan.loopFrames);
        addNumber(tags, TagKey::LoopEnd, plan.firstLoopFrame + plan.loopFrames);
    }
    if (replayGains != nullptr) {
        if (replayGains->trackWhole) {
            addGain(tags, TagKey::TrackGain, replayGains->track.gain);
            addPeak(tags, TagKey::TrackPeak, replayGains->track.peak);
        }
        addGain(tags, TagKey::AlbumGain, replayGains->album.gain);
        addPeak(tags, TagKey::AlbumPeak, replayGains->album.peak);
    }
    if (album != nullptr)
        addAlbum(tags, *album);
    return tags;
}

const char* tagValue(const TagList& tags, TagKey key)
{
    for (int32_t i = 0; i < tags.count; ++i) {
        if (tags.tags[i].key == key)
            return tags.tags[i].value;
    }
    return nullptr;
}
