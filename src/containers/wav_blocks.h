// The blocks of a 16-bit stereo PCM WAV file as bytes in memory: the 44-byte
// header, and the blocks that can follow the audio: the "smpl" chunk,
// marking a loop, and the "LIST" chunk of type INFO, holding tags. wav.cpp
// writes them to a file.
#pragma once

#include <cstdint>

#include "render/tags.h"

inline constexpr int kWavHeaderSize = 44;
inline constexpr int kSmplSize = 68;  // "smpl", its size, 36 bytes and one 24-byte loop

// Fills block for a data chunk of dataLength bytes, followed by
// trailingBytes of further blocks (counted in the RIFF size).
void fillWavHeader(unsigned char (&block)[kWavHeaderSize], int32_t dataLength, int32_t trailingBytes = 0);

// Fills block with a "smpl" chunk of one endless forward loop of loopFrames
// frames from firstFrame; the smpl chunk names the loop's last frame, inclusive.
void fillSmpl(unsigned char (&block)[kSmplSize], int32_t firstFrame, int32_t loopFrames);

// The most a LIST INFO chunk of tags holds: its 8-byte head and "INFO", then
// INAM (a title) and IPRT and ITRK (a track number, as any int32_t), each
// with its 8-byte head, its NUL and its pad byte.
inline constexpr int kMaxListInfoSize = 128;

// Bytes of the LIST INFO chunk of tags, with every pad byte.
int32_t listInfoSize(const TagList& tags);

// Fills block with that LIST chunk; returns its size, as listInfoSize does.
int32_t fillListInfo(unsigned char (&block)[kMaxListInfoSize], const TagList& tags);
