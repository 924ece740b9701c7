// The soundtrack measured for its loudness (--replay-gain) before the
// files are written, by the pool's workers or on threads, and how many
// doers a run's files or pieces get.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "catalogue/catalogue.h"
#include "driver/output_file.h"
#include "driver/run_list.h"
#include "driver/run_settings.h"

struct WorkerPool;

// Every file's ReplayGain values (--replay-gain), the soundtrack measured
// first, by the pool's workers where there is a pool and several are
// asked for, else on threads: false, said, when it could not be.
bool giveReplayGains(const DataSource& data, const TrackTable& tracks, const ExtractSettings& settings,
                     std::vector<FileJob>& jobs, WorkerPool* pool);

// Files written at once: one for a format whose writing the disk bounds,
// on threads, else as many as --jobs= asks, or as the process may use
// cores, and never more than count, the files or pieces there are. On
// workers (onWorkers), whose reading of the data file is theirs alone, a
// format the disk bounds is written on as many.
int32_t doerCountFor(const ExtractSettings& settings, std::size_t count, bool onWorkers);
