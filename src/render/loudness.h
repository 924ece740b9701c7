// The loudness of a track's audio as ReplayGain 2.0 gives it: its
// integrated loudness by ITU-R BS.1770 (EBU R128), through libebur128, as
// the gain that brings it to -18 LUFS, and its sample peak; and the same
// for several tracks taken as one album.
#pragma once

#include <cstdint>

#include "render/playback.h"
#include "render/tags.h"

// Whether this build measures loudness (it was built with libebur128).
bool loudnessAvailable();

// The audio measured so far, 16-bit stereo at 44100 Hz, fed in order.
struct LoudnessMeter;

// A meter with nothing measured; null when there is no memory for it.
LoudnessMeter* startLoudnessMeter();
void freeLoudnessMeter(LoudnessMeter* meter);

// The meter as a walk's output: each chunk of audio, measured.
ChunkOutput meterOutput(LoudnessMeter* meter);

// The gain that brings what the meter measured to -18 LUFS, in dB, and
// its largest sample magnitude over 32768.
ReplayGain replayGainOf(const LoudnessMeter* meter);

// The same for all count meters' audio as one album: the gain of their
// loudness together, and the largest of their peaks.
ReplayGain albumReplayGainOf(LoudnessMeter* const* meters, int32_t count);
