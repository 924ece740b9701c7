// The chunks of a 16-bit stereo PCM WAV file: the 44-byte header, and the
// chunks that can follow the data: a sampler chunk marking a loop and a
// LIST INFO chunk of tags. These fill memory; wav_writer.h puts them in a file.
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

// The most a LIST INFO chunk of a title of up to kMaxTitleLength bytes and a
// track number holds, and that longest title.
inline constexpr int kMaxTitleLength = 63;
inline constexpr int kMaxInfoChunkSize = 128;

// Bytes of the LIST INFO chunk of title (INAM) and trackNumber (IPRT and
// ITRK), with its 8-byte head and every pad byte.
int32_t infoChunkSize(const char* title, int32_t trackNumber);

// Fills block with that chunk; returns its size, as infoChunkSize does.
int32_t fillInfoChunk(unsigned char (&block)[kMaxInfoChunkSize], const char* title, int32_t trackNumber);
