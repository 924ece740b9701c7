// The run: the data file opened once, the output folder, and each selected
// track's file (or, with --split, the files of its parts) written in the
// chosen format, whole or not at all, and reported.
#pragma once

#include <cstdint>

#include "catalogue/catalogue.h"
#include "driver/report.h"
#include "render/settings.h"
#include "render/tags.h"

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

// The writers of a run that are not threads of this program but instances
// of it of their own, each with memory of its own (the browser's workers).
// Every instance lists the same files for the same settings; the lead
// hands them out and reports them, each writer writes those it is handed.
struct FileWriters {
    // Starts up to count writers, which take the files in the order given
    // (their places in the run's list, the largest first), with the files'
    // ReplayGain values by place (--replay-gain; else null): how many started.
    int32_t (*start)(int32_t count, const int32_t* order, int32_t fileCount, const ReplayGains* replayGains);
    // Waits until the file at place in the list is done: whether it was
    // written; what its report holds after its Create line, into report.
    bool (*awaitFile)(int32_t place, FileReport& report);
    // With --replay-gain, before any file: has up to count writers measure
    // the soundtrack's pieces (driver/replay_gain.h), each given by
    // measureListedPiece, into steps, largestSamples and outcomes at the
    // piece's place (kPieceUnmeasured for a piece whose writer was lost,
    // which the lead then measures itself); false when no writer started,
    // and nothing was measured.
    bool (*measure)(int32_t count, int32_t pieceCount, double* steps, int32_t* largestSamples, int32_t* outcomes);
};

// The run, with its files written by writers where several are asked for
// (--flac and --ogg on several cores) and they start, else as
// runExtraction writes them; the same report and result as runExtraction.
bool runWithWriters(const ExtractSettings& settings, const FileWriters& writers);

// A writer's part: the file at place in the run's list, written; whether
// it was, and its report into report. With --replay-gain, replayGains are
// the file's values as the lead measured them, or, where null, they are
// measured here.
bool writeListedFile(const ExtractSettings& settings, int32_t place, FileReport& report,
                     const ReplayGains* replayGains = nullptr);

// A writer's part of the measuring: the piece at place in the run's list
// of pieces, measured into steps (kStepsPerPiece of them) and
// *largestSample: its outcome, as driver/replay_gain.h gives them
// (kPieceUnmeasured without the memory for it; a failed opening of the
// data file as a failed read).
int32_t measureListedPiece(const ExtractSettings& settings, int32_t place, double* steps, int32_t* largestSample);

// What a data file of dataFileSize bytes holds, told before any run: the
// catalogue's tracks it holds whole (row r as bit r), and of the files a
// run of settings would write, those whose audio it holds all of.
struct DataFileFit {
    uint64_t wholeRows = 0;
    int32_t runFiles = 0;
    int32_t runFilesHeld = 0;
};

DataFileFit dataFileFit(const ExtractSettings& settings, int64_t dataFileSize);
