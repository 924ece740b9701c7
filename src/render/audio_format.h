// The PCM format of the data file and of every WAV file written.
#pragma once

#include <cstdint>

inline constexpr int32_t kSampleRate = 44100;   // frames per second
inline constexpr int32_t kBytesPerFrame = 4;    // left, right: 16-bit little-endian
inline constexpr int32_t kBytesPerSecond = kSampleRate * kBytesPerFrame;  // 176400

// One second of audio: every byte moved passes through a buffer of this size.
using ChunkBuffer = unsigned char[kBytesPerSecond];
