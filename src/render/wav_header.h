// The 44-byte header of a 16-bit stereo PCM WAV file.
#pragma once

#include <cstdint>

inline constexpr int kWavHeaderSize = 44;

// Fills block for a data chunk of dataLength bytes.
void writeWavHeader(unsigned char (&block)[kWavHeaderSize], int32_t dataLength);
