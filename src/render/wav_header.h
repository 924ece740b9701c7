// The chunks of a 16-bit stereo PCM WAV file: the 44-byte header, and the
// sampler chunk that can follow the data to mark a loop. These fill memory;
// wav_writer.h puts them in a file.
#pragma once

#include <cstdint>

inline constexpr int kWavHeaderSize = 44;
inline constexpr int kSamplerChunkSize = 68;  // "smpl", its size, 36 bytes and one 24-byte loop

// Fills block for a data chunk of dataLength bytes, followed by
// trailingChunkBytes of further chunks (counted in the RIFF size).
void fillWavHeader(unsigned char (&block)[kWavHeaderSize], int32_t dataLength,
                   int32_t trailingChunkBytes = 0);

// Fills block with a "smpl" chunk of one endless forward loop over the frames
// firstFrame to lastFrame, both included.
void fillSamplerChunk(unsigned char (&block)[kSamplerChunkSize], int32_t firstFrame, int32_t lastFrame);
