// The loudness of a track's audio as ReplayGain 2.0 gives it: its
// integrated loudness by ITU-R BS.1770 (EBU R128) as the gain that brings
// it to -18 LUFS, and its sample peak; and the same for several tracks
// taken as one album.
//
// The audio is K-weighted by libebur128 and measured in steps of 100 ms:
// each step's energy, its K-weighted mean square summed over the two
// channels (0 for a step of silence). A gating block of BS.1770 is four
// steps in a row, and a new block begins at every step, so a track's
// steps are all its gating needs.
// That lets a track be measured in pieces, each on a thread or in a
// browser's worker of its own, and gated in one place afterwards.
#pragma once

#include <cstdint>

#include "render/audio_format.h"
#include "render/playback.h"
#include "render/tags.h"

inline constexpr int32_t kFramesPerStep = kSampleRate / 10;  // 100 ms
inline constexpr int32_t kStepsPerBlock = 4;                 // a 400 ms gating block

// Whether this build measures loudness (it was built with libebur128).
bool loudnessAvailable();

// A meter of a stretch of audio, 16-bit stereo at 44100 Hz, fed in order.
// Its first warmUpFrames frames only settle the K-weighting filter, so
// that a piece begun inside a track weighs its first step as the track's
// own filter would; each whole step after them writes its energy to
// steps[i] while i < stepCount, and every frame after them counts in the
// peak.
struct LoudnessMeter;

// A meter with nothing measured; null when there is no memory for it.
LoudnessMeter* startLoudnessMeter(int32_t warmUpFrames, double* steps, int32_t stepCount);
void freeLoudnessMeter(LoudnessMeter* meter);

// The meter as a walk's output: each chunk of audio, measured.
ChunkOutput meterOutput(LoudnessMeter* meter);

// The largest sample magnitude the meter has measured: 32768 for -32768.
int32_t largestSampleOf(const LoudnessMeter* meter);

// The mean square whose loudness is loudness LUFS (0 for -infinity), as
// BS.1770 relates them: libebur128 gives a step's loudness, and the gating
// sums energies.
double energyOfLoudness(double loudness);

// The steps' energies of one track's audio, in order.
struct TrackSteps {
    const double* energies;
    int32_t count;
};

// The integrated loudness in LUFS of the tracks' audio taken together,
// gated as BS.1770 gates it: the blocks of each track (those that span
// two tracks are none), above -70 LUFS and then above 10 LU under the
// mean of those. Audio with no block above -70 LUFS is taken to be at
// -70 LUFS.
double integratedLoudness(const TrackSteps* tracks, int32_t trackCount);

// ReplayGain 2.0's values for audio of that loudness and largest sample:
// the gain to -18 LUFS in dB, and the peak over full scale.
ReplayGain replayGainFor(double loudness, int32_t largestSample);
