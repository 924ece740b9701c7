// The PCM format of the data file and of every WAV file written.
#pragma once

#include <cstdint>

inline constexpr int32_t kSampleRate = 44100;   // frames per second
inline constexpr int32_t kBytesPerFrame = 4;    // left, right: 16-bit little-endian
inline constexpr int32_t kBytesPerSecond = kSampleRate * kBytesPerFrame;  // 176400

// One second of audio: every byte moved passes through a buffer of this size.
using ChunkBuffer = unsigned char[kBytesPerSecond];

// The signed 16-bit little-endian sample at at, and its storing back.
inline int16_t loadSample(const unsigned char* at)
{
    return static_cast<int16_t>(static_cast<uint16_t>(at[0] | (at[1] << 8)));
}

inline void storeSample(unsigned char* at, int16_t sample)
{
    const auto bits = static_cast<uint16_t>(sample);
    at[0] = static_cast<unsigned char>(bits);
    at[1] = static_cast<unsigned char>(bits >> 8);
}
