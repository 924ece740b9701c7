// The loudness of audio measured in 100 ms steps and gated afterwards,
// against libebur128's own integrated loudness of the same audio; and a
// piece of audio begun inside it, against the same steps measured whole.
#include <gtest/gtest.h>

#include <ebur128.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "render/loudness.h"

namespace {

// Stereo 16-bit little-endian audio made of stretches of noise, each of
// its own level (0 for silence), the channels differing.
struct Stretch {
    double seconds;
    double level;  // of full scale
};

std::vector<unsigned char> noiseAudio(const std::vector<Stretch>& stretches, uint32_t seed)
{
    std::vector<unsigned char> bytes;
    for (const Stretch& stretch : stretches) {
        const auto frames = static_cast<int64_t>(stretch.seconds * kSampleRate);
        for (int64_t i = 0; i < 2 * frames; ++i) {
            seed = seed * 1664525u + 1013904223u;
            const double unit = static_cast<double>(seed >> 8) / 8388608.0 - 1.0;
            const auto sample = static_cast<int16_t>(std::lround(unit * stretch.level * 32767.0));
            bytes.push_back(static_cast<unsigned char>(sample & 0xff));
            bytes.push_back(static_cast<unsigned char>((sample >> 8) & 0xff));
        }
    }
    return bytes;
}

// The steps' loudness of the audio's frames [from, to), the warmUp frames
// before from only settling the filter; and their largest sample.
struct Measured {
    std::vector<double> steps;
    int32_t largestSample = 0;
};

Measured measure(const std::vector<unsigned char>& audio, int64_t from, int64_t to, int32_t warmUp)
{
    Measured measured;
    measured.steps.assign(static_cast<std::size_t>((to - from) / kFramesPerStep), -1e300);
    LoudnessMeter* meter = startLoudnessMeter(warmUp, measured.steps.data(), static_cast<int32_t>(measured.steps.size()));
    EXPECT_NE(meter, nullptr);
    const ChunkOutput output = meterOutput(meter);
    // In chunks of an odd length, which steps do not line up with.
    constexpr int64_t kChunkFrames = 7919;
    for (int64_t frame = from - warmUp; frame < to; frame += kChunkFrames) {
        const int64_t frames = std::min(kChunkFrames, to - frame);
        EXPECT_TRUE(output.take(output.destination, audio.data() + frame * kBytesPerFrame,
                                static_cast<int32_t>(frames * kBytesPerFrame))
                        .done());
    }
    measured.largestSample = largestSampleOf(meter);
    freeLoudnessMeter(meter);
    return measured;
}

int64_t framesOf(const std::vector<unsigned char>& audio)
{
    return static_cast<int64_t>(audio.size()) / kBytesPerFrame;
}

// libebur128's integrated loudness of the tracks taken together, fed whole.
double libebur128Loudness(const std::vector<std::vector<unsigned char>>& tracks)
{
    std::vector<ebur128_state*> states;
    for (const std::vector<unsigned char>& audio : tracks) {
        ebur128_state* state = ebur128_init(2, kSampleRate, EBUR128_MODE_I);
        std::vector<short> samples(audio.size() / 2);
        for (std::size_t i = 0; i < samples.size(); ++i)
            samples[i] = static_cast<short>(audio[2 * i] | audio[2 * i + 1] << 8);
        EXPECT_EQ(ebur128_add_frames_short(state, samples.data(), samples.size() / 2), EBUR128_SUCCESS);
        states.push_back(state);
    }
    double loudness = 0;
    EXPECT_EQ(ebur128_loudness_global_multiple(states.data(), states.size(), &loudness), EBUR128_SUCCESS);
    for (ebur128_state*& state : states)
        ebur128_destroy(&state);
    return std::isfinite(loudness) ? loudness : -70.0;
}

double stepsLoudness(const std::vector<std::vector<unsigned char>>& tracks)
{
    std::vector<Measured> measured;
    for (const std::vector<unsigned char>& audio : tracks)
        measured.push_back(measure(audio, 0, framesOf(audio), 0));
    std::vector<TrackSteps> steps;
    for (const Measured& track : measured)
        steps.push_back(TrackSteps{track.steps.data(), static_cast<int32_t>(track.steps.size())});
    return integratedLoudness(steps.data(), static_cast<int32_t>(steps.size()));
}

}  // namespace

TEST(Loudness, MeasuredInStepsAndGatedIsLibebur128sIntegratedLoudness)
{
    struct Case {
        const char* name;
        std::vector<std::vector<Stretch>> tracks;
    };
    const std::vector<Case> cases = {
        {"one level", {{{10.25, 0.3}}}},
        // The quiet half falls under the relative gate, 10 LU under the mean.
        {"loud then quiet", {{{5, 0.5}, {5, 0.005}}}},
        // A hush between, under the absolute gate of -70 LUFS.
        {"a hush between", {{{3, 0.2}, {4, 0.00003}, {3.05, 0.2}}}},
        {"no whole block", {{{0.35, 0.5}}}},
        {"silence", {{{2, 0}}}},
        // An album: blocks do not span two tracks; the quiet one is gated by the others' mean.
        {"three tracks", {{{4, 0.4}}, {{2.37, 0.01}}, {{3, 0.25}, {1, 0}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::vector<unsigned char>> tracks;
        uint32_t seed = 1;
        for (const std::vector<Stretch>& stretches : c.tracks)
            tracks.push_back(noiseAudio(stretches, seed++));
        EXPECT_NEAR(stepsLoudness(tracks), libebur128Loudness(tracks), 1e-9);
    }
}

TEST(Loudness, APieceBegunInsideTheAudioWeighsItsStepsAsTheWholeDoes)
{
    // A loud 22 Hz square up to within the warm-up, then noise: the piece's
    // filter starts on the square, not on silence, and its loudest
    // samples are not the piece's.
    std::vector<unsigned char> audio = noiseAudio({{4, 0.1}}, 7);
    const int64_t pieceStart = 25 * kFramesPerStep;
    const int32_t warmUp = kSampleRate / 2;
    for (int64_t i = 0; i < pieceStart - warmUp / 5; ++i) {
        const auto sample = static_cast<int16_t>(i % 2000 < 1000 ? 20000 : -20000);
        for (int64_t byte = 4 * i; byte < 4 * i + 4; byte += 2) {
            audio[static_cast<std::size_t>(byte)] = static_cast<unsigned char>(sample & 0xff);
            audio[static_cast<std::size_t>(byte + 1)] = static_cast<unsigned char>((sample >> 8) & 0xff);
        }
    }
    const Measured whole = measure(audio, 0, framesOf(audio), 0);
    const Measured piece = measure(audio, pieceStart, framesOf(audio), warmUp);
    ASSERT_EQ(piece.steps.size() + 25, whole.steps.size());
    for (std::size_t i = 0; i < piece.steps.size(); ++i)
        EXPECT_NEAR(piece.steps[i], whole.steps[i + 25], 1e-10) << "step " << i;
    EXPECT_EQ(whole.largestSample, 20000);
    EXPECT_LT(piece.largestSample, 20000);
    EXPECT_GT(piece.largestSample, 3000);
    // A step ends at each 4410th frame after the warm-up, and one begun
    // but not ended writes nothing.
    double steps[3] = {-1e300, -1e300, -1e300};
    LoudnessMeter* meter = startLoudnessMeter(warmUp, steps, 2);
    ASSERT_NE(meter, nullptr);
    const ChunkOutput output = meterOutput(meter);
    const unsigned char* from = audio.data() + (pieceStart - warmUp) * kBytesPerFrame;
    EXPECT_TRUE(output.take(output.destination, from, (warmUp + 2 * kFramesPerStep - 1) * kBytesPerFrame).done());
    freeLoudnessMeter(meter);
    EXPECT_NEAR(steps[0], whole.steps[25], 1e-10);
    EXPECT_EQ(steps[1], -1e300);
}
