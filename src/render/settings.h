// What the files of a run are made of: values alone, no text to read. A
// front end (the command line's parser) fills the run's settings, of
// which these are part, and checks their ranges and refusals before
// anything here reads them.
#pragma once

#include <cstdint>

#include "catalogue/catalogue.h"

struct RenderSettings {
    int32_t repeatCount = 2;   // loop passes per file, 1 to 10
    int32_t fadeSeconds = 0;   // > 0 fade the end, < 0 fade an appended loop, 0 none
    int32_t fadePattern = 0;   // a FadePattern, 0 to 3
    int32_t trackFrom = 0;     // first track as typed, 0 when all
    int32_t trackTo = kTrackCount;  // last track as typed
    uint64_t trackRows = 0;    // --tracks=LIST: the rows it names, a bit each (row r is bit r); 0: the range above
    bool loopPoints = false;   // --loop-points: mark the first loop pass in each file
    bool split = false;        // --split: the intro, one loop pass and the outro as files of their own
};

// A fade's kind, as the sign of fadeSeconds holds it.
enum class FadeKind {
    None,
    Within,    // over the last seconds of the last pass
    Appended,  // over seconds of the loop played on after the last pass
};

constexpr FadeKind fadeKindOf(const RenderSettings& settings)
{
    return settings.fadeSeconds > 0 ? FadeKind::Within : settings.fadeSeconds < 0 ? FadeKind::Appended : FadeKind::None;
}

// A fade's seconds, whatever its kind, in settings whose ranges are checked.
constexpr int32_t fadeLengthOf(const RenderSettings& settings)
{
    return settings.fadeSeconds < 0 ? -settings.fadeSeconds : settings.fadeSeconds;
}

// The fadeSeconds of a fade of kind, seconds long.
constexpr int32_t fadeSecondsFor(FadeKind kind, int32_t seconds)
{
    return kind == FadeKind::Within ? seconds : kind == FadeKind::Appended ? -seconds : 0;
}
