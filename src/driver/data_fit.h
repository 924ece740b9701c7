// What a data file of a given size holds for a run, told before the run.
#pragma once

#include <cstdint>

#include "driver/run_settings.h"

// The catalogue's tracks it holds whole (row r as bit r), and of the
// files a run of the settings would write, those whose audio it holds
// all of.
struct DataFileFit {
    uint64_t wholeRows = 0;
    int32_t runFiles = 0;
    int32_t runFilesHeld = 0;
};

DataFileFit dataFileFit(const ExtractSettings& settings, int64_t dataFileSize);
