// One output file: its name, and its writing into a temporary file that
// takes the name once it is whole, through its format's container.
#pragma once

#include <cstdio>

#include "catalogue/catalogue.h"
#include "driver/output_formats.h"
#include "driver/report.h"
#include "driver/run_settings.h"
#include "render/audio_format.h"
#include "render/tags.h"
#include "render/track_plan.h"

// The open data file, its name as the user gave it, for the report, and
// its stamp as the run opened it: a file is kept only while the data file
// still has that stamp.
struct DataSource {
    DataFile* file;
    const char* name;
    DataFileStamp stamp;
};

// Whether the data file changed since the run opened it (or can no longer
// be stamped).
bool dataFileChanged(const DataSource& data);

// A file's name: its title and its format's extension, after its track's
// number in two digits and a blank when numbered (--numbered).
inline constexpr int kNumberPrefixSize = 3;
struct FileName {
    char text[kNumberPrefixSize + kTitleSize + kExtensionSize];
};
FileName fileNameOf(const TrackPlan& plan, const OutputFormat& format, bool numbered);

// How writing a file ended. A file that failed for want of memory (its
// encoder's, most of all) is left as if never begun, its report saying
// why, so that it can be tried again while fewer files are written at once.
enum class FileOutcome {
    Written,
    Failed,
    ShortOfMemory,
};

// Writes the plan's file in the output folder, or says in report why it
// could not; on failure any earlier file of that name is left as it was.
// Files may be written at the same time, each with its own chunk buffer.
// replayGains, where not null, are the file's ReplayGain values, for its tags.
FileOutcome writeOutputFile(const DataSource& data, const TrackEntry& track, const TrackPlan& plan, const FileName& name,
                     const ExtractSettings& settings, ChunkBuffer& chunkBuffer, FileReport& report,
                     const ReplayGains* replayGains = nullptr);
