// A track as a FLAC file: 44100 Hz, 2 channels, 16 bits, compression level
// 5, fed chunk by chunk from the playback's walk; the stream's totals and
// MD5 signature, a seek table, the tags as Vorbis comments that players and
// loop-aware engines read, and padding for taggers.
#pragma once

#include "containers/container.h"

// False in a build made without libFLAC, which refuses --flac.
bool flacAvailable();

extern const Container kFlacContainer;
