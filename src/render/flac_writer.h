// A track as a FLAC file: 44100 Hz, 2 channels, 16 bits, compression level
// 5, fed chunk by chunk from the playback's walk; the stream's totals and
// MD5 signature, a seek table, the tags that players and loop-aware engines
// read, and padding for taggers.
#pragma once

#include <cstdio>

#include "catalogue/catalogue.h"
#include "render/audio_format.h"
#include "render/chunk_io.h"
#include "render/track_plan.h"

// False in a build made without libFLAC, which refuses --flac.
bool flacAvailable();

// Writes the plan's whole FLAC file to output, with an encoder of its own.
Transfer writeFlacFile(std::FILE* data, std::FILE* output, const TrackEntry& row, const TrackPlan& plan,
                       ChunkBuffer& chunkBuffer);
