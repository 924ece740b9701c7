// The run: the data file opened once, the output folder, and each selected
// track's file (or, with --split, the files of its parts) written in the
// chosen format, whole or not at all, and reported.
#pragma once

#include <vector>

#include "catalogue/catalogue.h"
#include "driver/output_file.h"
#include "driver/run_list.h"
#include "driver/run_settings.h"

struct WorkerPool;

// Extracts the tracks that settings selects from the built-in catalogue and
// its data file (kDataFileName unless --data= names another), into the
// output folder. Returns true when the data file opened, the folder could
// be used and every file was written.
bool runExtraction(const ExtractSettings& settings);

// The same for any table of tracks and any data file.
bool extractRows(const char* dataFileName, const TrackTable& tracks, const ExtractSettings& settings);

// The run, with its files written and its soundtrack measured by workers
// (driver/workers.h) where several files are written at once (--flac and
// --ogg on several cores) and they start, else as runExtraction does it;
// the same report and result as runExtraction.
bool runWithWorkers(const ExtractSettings& settings, WorkerPool& pool);
