#include "render/tags.h"

#include <cstdio>

namespace {

void addTag(TagList& tags, TagKey key, const char* value)
{
    Tag& tag = tags.tags[tags.count++];
    tag.key = key;
    std::snprintf(tag.value, sizeof tag.value, "%s", value);
}

void addNumber(TagList& tags, TagKey key, int32_t number)
{
    char digits[12];  // any int32_t and its NUL
    std::snprintf(digits, sizeof digits, "%d", static_cast<int>(number));
    addTag(tags, key, digits);
}

}  // namespace

TagList tagsOf(const TrackPlan& plan)
{
    TagList tags{};
    addTag(tags, TagKey::Title, plan.title);
    addNumber(tags, TagKey::TrackNumber, plan.trackNumber);
    addNumber(tags, TagKey::TrackTotal, plan.trackTotal);
    if (plan.marksLoop) {
        addNumber(tags, TagKey::LoopStart, plan.firstLoopFrame);
        addNumber(tags, TagKey::LoopLength, plan.loopFrames);
        addNumber(tags, TagKey::LoopEnd, plan.firstLoopFrame + plan.loopFrames);
    }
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
