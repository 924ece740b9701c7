// What every container of an output file does, one per format: it
// begins a file (whatever comes before the audio), takes each chunk of the
// playback's walk in order, and finishes the file (whatever follows the
// audio) or abandons it after a failure. The formats' table holds one
// container for each row.
#pragma once

#include <cstdint>

#include "render/chunk_io.h"
#include "render/tags.h"
#include "render/track_plan.h"

// One file to write: where its bytes go, its audio and its tags, whether
// --tags asked for the tags (a format that carries them only when asked,
// WAV's LIST INFO), and the quality of a lossy format (--ogg=Q).
struct ContainerFile {
    OutputSink output;
    const TrackPlan* plan;
    const TagList* tags;
    bool tagsAsked;
    int32_t quality;
};

struct Container {
    // Starts the file and sets *state, which take, finish and abandon get;
    // on failure leaves nothing to abandon.
    Transfer (*begin)(const ContainerFile& file, void** state);
    // Takes the next length bytes of audio: 16-bit stereo frames.
    Transfer (*take)(void* state, const unsigned char* chunk, int32_t length);
    // Ends the file, whether or not that succeeds, and lets the state go.
    Transfer (*finish)(void* state);
    // Lets the state of a file that failed go, writing nothing more.
    void (*abandon)(void* state);
};
