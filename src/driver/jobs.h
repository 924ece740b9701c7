// A worker's part of a run (driver/workers.h): the job the lead hands it,
// done here as the lead would do it.
#pragma once

#include <cstdint>

#include "driver/output_file.h"
#include "driver/run_settings.h"
#include "driver/workers.h"
#include "render/tags.h"

// A worker's part: the job done here, as the lead would do it, on the
// lead's settings.
Answer performJob(const ExtractSettings& settings, const Job& job);

// The same for a file, its report into report (what performJob answers):
// ShortOfMemory when it could not be had here. With --replay-gain,
// replayGains are the file's values as the lead measured them, or, where
// null, they are measured here.
FileOutcome writeListedFile(const ExtractSettings& settings, int32_t place, FileReport& report,
                            const ReplayGains* replayGains = nullptr);

// And for a piece of the run's list of pieces, measured into steps
// (kStepsPerPiece of them) and *largestSample: its outcome, as
// driver/replay_gain.h gives them (unmeasured without the memory for it;
// a failed opening of the data file as a failed read).
PieceOutcome measureListedPiece(const ExtractSettings& settings, int32_t place, double* steps, int32_t* largestSample);
