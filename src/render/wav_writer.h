// A track as a WAV file: the header, the playback as its data chunk, and the
// chunks that follow the data.
#pragma once

#include <cstdio>

#include "catalogue/catalogue.h"
#include "render/audio_format.h"
#include "render/chunk_io.h"
#include "render/track_plan.h"

// Writes the row's whole WAV file, laid out by plan, to output, front to back.
Transfer writeWavFile(std::FILE* data, std::FILE* output, const TrackEntry& row, const TrackPlan& plan,
                      ChunkBuffer& chunkBuffer);
