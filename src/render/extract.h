// Writing the WAV files of the selected tracks.
#pragma once

#include <cstdint>
#include <cstdio>

#include "catalogue/catalogue.h"
#include "render/audio_format.h"
#include "render/settings.h"
#include "render/track_plan.h"

// Extracts the tracks that settings selects from the built-in catalogue and
// its data file (kDataFileName unless --data= names another), into its
// output folder. Returns true when the data file opened, the folder could be
// used and every selected track was written.
bool runExtraction(const ExtractSettings& settings);

// The same for any catalogue of rowCount rows and any data file.
bool extractRows(const char* dataFileName, const TrackEntry* rows, int32_t rowCount,
                 const ExtractSettings& settings);

// The open data file, and its name as the user gave it, for the report.
struct DataSource {
    std::FILE* file;
    const char* name;
};

// Writes one row's file, or with --split the files of its parts, in the
// output folder, reporting each that could not be written; a file that
// fails leaves any earlier file of its name as it was.
bool extractTrack(const DataSource& data, const TrackEntry& row, const TrackNumber& number,
                  const ExtractSettings& settings, ChunkBuffer& chunkBuffer);
