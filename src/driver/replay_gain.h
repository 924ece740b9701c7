// The ReplayGain values of a run's files (--replay-gain): each track's,
// over the audio its file holds as the settings render it (with --split,
// its intro, loop pass and outro in that order, so that its parts carry
// one value), and the album's, over every track of the table, written in
// this run or not, so that files made by separate runs of the same words
// carry the same album values.
#pragma once

#include <cstdint>
#include <vector>

#include "driver/output_file.h"
#include "render/settings.h"
#include "render/tags.h"

struct TrackTable;

// Measures every row of tracks, each read once, across up to threadCount
// threads (and this one): byRow[row] the values for that row's files.
// A row whose audio the data file cannot give whole is left out of the
// album. 0, or the errno value (ENOMEM) that kept the measuring from
// being done.
int measureReplayGains(const DataSource& data, const TrackTable& tracks, const ExtractSettings& settings,
                       int32_t threadCount, std::vector<ReplayGains>& byRow);
