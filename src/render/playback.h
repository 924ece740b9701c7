// A track's playback: the intro once, then the loop section over and over.
// Playback offsets count bytes of audio from the first byte of the intro.
#pragma once

#include <cstdint>
#include <cstdio>

#include "catalogue/catalogue.h"
#include "cli/settings.h"
#include "render/chunk_io.h"

// Bytes of the intro and repeatCount loop passes: (end - start) +
// (end - loopStart) * (repeatCount - 1).
int32_t playbackLength(const TrackEntry& row, int32_t repeatCount);

// |fadeSeconds| seconds in bytes, 0 to 5292000.
int32_t fadeLength(const ExtractSettings& settings);

// Length of the WAV data chunk: the playback, plus the appended fade-out
// when the fade is negative. A positive fade replaces the playback's end.
int32_t trackDataLength(const TrackEntry& row, const ExtractSettings& settings);

// Where in the data file the byte at playback offset q lies.
int32_t playbackToDataOffset(const TrackEntry& row, int32_t q);

// Reads len bytes of playback from offset q into dest, splitting the read
// where the loop wraps from end back to loopStart.
Transfer readPlayback(std::FILE* data, const TrackEntry& row, int32_t q,
                      unsigned char* dest, int32_t len);
