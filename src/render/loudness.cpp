// The gating of BS.1770 over the steps' energies, and ReplayGain's values:
// plain arithmetic, in the same order of sums as libebur128's own gating.
#include "render/loudness.h"

#include <cmath>

namespace {

constexpr double kReferenceLoudness = -18.0;  // LUFS, ReplayGain 2.0's
constexpr double kFullScale = 32768.0;
constexpr double kAbsoluteGate = -70.0;       // LUFS
constexpr double kRelativeGate = -10.0;       // LU under the mean of the blocks above the absolute gate
constexpr double kLoudnessOffset = -0.691;    // BS.1770's: the loudness of a mean square of 1 is -0.691 LUFS

double loudnessOf(double energy)
{
    return 10 * (std::log(energy) / std::log(10.0)) + kLoudnessOffset;
}

// The energy of the block that begins at step first: its four steps'
// mean.
double blockEnergy(const double* steps, int32_t first)
{
    double sum = 0;
    for (int32_t i = first; i < first + kStepsPerBlock; ++i)
        sum += steps[i];
    return sum / kStepsPerBlock;
}

// The sum and the count of the blocks whose energy is at least threshold.
struct BlockSum {
    double energy = 0;
    int64_t count = 0;
};

BlockSum blocksFrom(const TrackSteps* tracks, int32_t trackCount, double threshold)
{
    BlockSum sum;
    for (int32_t t = 0; t < trackCount; ++t) {
        for (int32_t first = 0; first + kStepsPerBlock <= tracks[t].count; ++first) {
            const double energy = blockEnergy(tracks[t].energies, first);
            if (energy >= threshold) {
                sum.energy += energy;
                ++sum.count;
            }
        }
    }
    return sum;
}

}  // namespace

double energyOfLoudness(double loudness)
{
    return std::pow(10.0, (loudness - kLoudnessOffset) / 10.0);
}

double integratedLoudness(const TrackSteps* tracks, int32_t trackCount)
{
    const double absoluteGate = energyOfLoudness(kAbsoluteGate);
    const BlockSum aboveAbsolute = blocksFrom(tracks, trackCount, absoluteGate);
    if (aboveAbsolute.count == 0)
        return kAbsoluteGate;
    const double relativeGate = aboveAbsolute.energy / static_cast<double>(aboveAbsolute.count)
                                * std::pow(10.0, kRelativeGate / 10.0);
    const BlockSum gated = blocksFrom(tracks, trackCount, std::fmax(absoluteGate, relativeGate));
    return loudnessOf(gated.energy / static_cast<double>(gated.count));
}

ReplayGain replayGainFor(double loudness, int32_t largestSample)
{
    return ReplayGain{kReferenceLoudness - loudness, largestSample / kFullScale};
}
