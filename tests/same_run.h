// Whether two records of the run's settings ask for the same run, their
// paths and the album's texts compared by their texts: for the parser's inverse, read back.
#pragma once

#include <cstring>

#include "driver/run_settings.h"

inline bool sameRun(const ExtractSettings& a, const ExtractSettings& b)
{
    const auto samePath = [](const char* x, const char* y) {
        return (x == nullptr) == (y == nullptr) && (x == nullptr || std::strcmp(x, y) == 0);
    };
    return a.repeatCount == b.repeatCount && a.fadeSeconds == b.fadeSeconds && a.fadePattern == b.fadePattern
           && a.trackFrom == b.trackFrom && a.trackTo == b.trackTo && a.trackRows == b.trackRows
           && a.loopPoints == b.loopPoints && a.listOnly == b.listOnly && a.listJson == b.listJson && a.split == b.split && a.tags == b.tags
           && a.numbered == b.numbered && a.replayGain == b.replayGain && a.outputFormat == b.outputFormat
           && a.outputQuality == b.outputQuality && a.jobs == b.jobs && samePath(a.dataFile, b.dataFile)
           && samePath(a.outputFolder, b.outputFolder) && samePath(a.album, b.album) && samePath(a.artist, b.artist)
           && samePath(a.year, b.year) && samePath(a.coverFile, b.coverFile);
}
