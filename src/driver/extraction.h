// The run: the data file opened once, the output folder, and each selected
// track's file (or, with --split, the files of its parts) written in the
// chosen format, whole or not at all, and reported.
#pragma once

#include <cstdint>

#include "catalogue/catalogue.h"
#include "render/settings.h"

// Extracts the tracks that settings selects from the built-in catalogue and
// its data file (kDataFileName unless --data= names another), into the
// output folder. Returns true when the data file opened, the folder could
// be used and every file was written.
bool runExtraction(const ExtractSettings& settings);

// The tracks to extract from: the built-in catalogue, or any other of
// rowCount rows.
struct TrackTable {
    TrackEntry (*trackAt)(int32_t row);
    int32_t rowCount;
};

// The same for any table of tracks and any data file.
bool extractRows(const char* dataFileName, const TrackTable& tracks, const ExtractSettings& settings);
