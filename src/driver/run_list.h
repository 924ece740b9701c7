// The run's list: the files a run writes, in the order of its report, each
// with its track, its plan and its name. Every instance of the program
// lists the same files for the same settings, so that a file is known
// everywhere by its place in the list.
#pragma once

#include <cstdint>
#include <vector>

#include "catalogue/catalogue.h"
#include "driver/output_file.h"
#include "driver/report.h"
#include "driver/run_settings.h"
#include "render/tags.h"
#include "render/track_plan.h"

// One file of the run.
struct FileJob {
    int32_t row;
    TrackEntry track;
    TrackPlan plan;
    FileName name;
    FileReport report;
    bool written = false;
    ReplayGains replayGains{};
    bool hasReplayGains = false;  // --replay-gain: the file's tags carry them
};

// The files of the selected rows in the order of the report: each row's
// file, or with --split the files of its parts.
std::vector<FileJob> filesOf(const TrackTable& tracks, const ExtractSettings& settings);

// The places of the files, largest first: the longest encodings start
// soonest, so that the last to end ends soon after the others.
std::vector<int32_t> largestFirst(const std::vector<FileJob>& jobs);

// The data file a run reads: --data=, else kDataFileName.
const char* dataFileNameOf(const ExtractSettings& settings);

// What a run opens before its files: the data file and the output folder.
// failed says which of them could not be opened, and cause why; the data
// file is then closed again.
enum class OpenFailure {
    None,
    DataFile,
    Folder,
};
struct OpenRun {
    DataFile* data = nullptr;
    DataFileStamp stamp{};  // the data file's as it was opened
    OpenFailure failed = OpenFailure::None;
    int cause = 0;
};
OpenRun openRun(const char* dataFileName, const ExtractSettings& settings);
