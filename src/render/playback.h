// The one walk of a track's playback: chunk by chunk from its plan, read from
// the data file, scaled where the fade-out covers it, and handed to an output.
#pragma once

#include <cstdint>

#include "catalogue/catalogue.h"
#include "render/audio_format.h"
#include "render/chunk_io.h"
#include "render/track_plan.h"

// Where the walk's audio comes from: read fills dest with length bytes of
// the data file from byte position.
struct ChunkInput {
    Transfer (*read)(void* source, int32_t position, unsigned char* dest, int32_t length);
    void* source;
};

// The data file as the walk's input.
ChunkInput dataFileInput(DataFile* data);

// Where the walk's chunks go: the data chunk of a WAV file, or any other
// writer of the same audio. take gets each chunk once, in order.
struct ChunkOutput {
    Transfer (*take)(void* destination, const unsigned char* chunk, int32_t length);
    void* destination;
};

// Walks the playback [plan.playbackStart, plan.playbackEnd) in the plan's
// chunks, each read into chunkBuffer with one positioned read for every
// source piece it holds, scaled from plan.fadeStart on, and handed to
// output. Stops at the first failure of a read or of the output.
Transfer walkPlayback(const ChunkInput& input, const TrackEntry& track, const TrackPlan& plan,
                      ChunkBuffer& chunkBuffer, const ChunkOutput& output);
