// The loudness of audio measured in 100 ms steps and gated afterwards,
// against libebur128's own integrated loudness of the same audio; a piece
// of audio begun inside it, against the same steps measured whole; and the
// soundtrack measured in pieces, against one meter over each track's files.
#include <gtest/gtest.h>

#include <ebur128.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "catalogue/catalogue.h"
#include "driver/extraction.h"
#include "driver/replay_gain.h"
#include "render/loudness.h"
#include "support.h"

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

// The steps' energies of the audio's frames [from, to), the warmUp frames
// before from only settling the filter; and their largest sample.
struct Measured {
    std::vector<double> steps;
    int32_t largestSample = 0;
};

Measured measure(const std::vector<unsigned char>& audio, int64_t from, int64_t to, int32_t warmUp)
{
    Measured measured;
    measured.steps.assign(static_cast<std::size_t>((to - from) / kFramesPerStep), -1.0);
    LoudnessMeter* meter = startLoudnessMeter(warmUp, measured.steps.data(), static_cast<int32_t>(measured.steps.size()));
    EXPECT_NE(meter, nullptr);
    const ChunkOutput output = meterOutput(meter);
    // In chunks of an odd length, which steps do not line up with, the
    // first ending a frame before the warm-up does.
    constexpr int64_t kChunkFrames = 7919;
    for (int64_t frame = from - warmUp; frame < to;) {
        const int64_t frames = std::min(frame < from - 1 ? from - 1 - frame : kChunkFrames, to - frame);
        EXPECT_TRUE(output.take(output.destination, audio.data() + frame * kBytesPerFrame,
                                static_cast<int32_t>(frames * kBytesPerFrame))
                        .done());
        frame += frames;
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

// The audio of a WAV file the program wrote: its data chunk's bytes.
std::vector<unsigned char> wavAudio(const std::string& path)
{
    const std::vector<unsigned char> file = readWholeFile(path);
    for (std::size_t at = 12; at + 8 <= file.size();) {
        const uint32_t size = loadLittleEndian32(&file[at + 4]);
        if (std::equal(file.begin() + static_cast<std::ptrdiff_t>(at), file.begin() + static_cast<std::ptrdiff_t>(at) + 4,
                       "data"))
            return std::vector<unsigned char>(file.begin() + static_cast<std::ptrdiff_t>(at) + 8,
                                              file.begin() + static_cast<std::ptrdiff_t>(at + 8 + size));
        at += 8 + size + (size & 1);
    }
    ADD_FAILURE() << path << " has no data chunk";
    return {};
}

int32_t largestSampleIn(const std::vector<unsigned char>& audio)
{
    int32_t largest = 0;
    for (std::size_t i = 0; i + 1 < audio.size(); i += 2)
        largest = std::max(largest, std::abs(int32_t{static_cast<int16_t>(audio[i] | audio[i + 1] << 8)}));
    return largest;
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
        // Quiet audio, near -63 LUFS: the relative gate falls under the absolute
        // one, which alone keeps the quieter half (near -71.5 LUFS) out.
        {"quiet, the absolute gate above the relative", {{{4, 0.0006}, {4, 0.00023}}}},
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
    // The loudest sample, the warm-up's last, is not the piece's; the
    // piece's loudest is its very first.
    const auto poke = [&](int64_t frame, int channel, int16_t sample) {
        const auto at = static_cast<std::size_t>(frame * kBytesPerFrame + 2 * channel);
        audio[at] = static_cast<unsigned char>(sample & 0xff);
        audio[at + 1] = static_cast<unsigned char>((sample >> 8) & 0xff);
    };
    poke(pieceStart - 1, 1, -30000);
    poke(pieceStart, 0, 25000);
    const Measured whole = measure(audio, 0, framesOf(audio), 0);
    const Measured piece = measure(audio, pieceStart, framesOf(audio), warmUp);
    ASSERT_EQ(piece.steps.size() + 25, whole.steps.size());
    for (std::size_t i = 0; i < piece.steps.size(); ++i)
        EXPECT_NEAR(piece.steps[i], whole.steps[i + 25], whole.steps[i + 25] * 1e-12) << "step " << i;
    EXPECT_EQ(whole.largestSample, 30000);
    EXPECT_EQ(piece.largestSample, 25000);
    // A step ends at each 4410th frame after the warm-up, and one begun
    // but not ended writes nothing.
    double steps[3] = {-1.0, -1.0, -1.0};
    LoudnessMeter* meter = startLoudnessMeter(warmUp, steps, 2);
    ASSERT_NE(meter, nullptr);
    const ChunkOutput output = meterOutput(meter);
    const unsigned char* from = audio.data() + (pieceStart - warmUp) * kBytesPerFrame;
    EXPECT_TRUE(output.take(output.destination, from, (warmUp + 2 * kFramesPerStep - 1) * kBytesPerFrame).done());
    freeLoudnessMeter(meter);
    EXPECT_NEAR(steps[0], whole.steps[25], whole.steps[25] * 1e-12);
    EXPECT_EQ(steps[1], -1.0);
}

// Made-up rows in a small position-coded data file: a 3 s intro and a
// 20 s loop (split with a 7 s outro, just one piece's 30 s); a 31 s loop
// and no intro; and an intro and a loop of a few steps each.
constexpr TrackEntry kMadeUpRows[] = {
    {2, 529202, 4057202, "Intro And Loop.wav"},
    {4057202, 4057202, 9525602, "Loop Alone.wav"},
    {9525602, 9543242, 9569702, "Short.wav"},
};
constexpr int32_t kMadeUpRowCount = 3;
constexpr int64_t kMadeUpDataSize = 9600000;

TrackEntry madeUpRow(int32_t row)
{
    return kMadeUpRows[row];
}

TEST(Loudness, TheSoundtrackInPiecesHasTheValuesOfOneMeterOverEachTracksFiles)
{
    ScratchDir dir;
    const std::string fullData = dir.file("quilobgm.dat");
    makeSparseFile(fullData, kMadeUpDataSize);
    writeCodedFrames(fullData, 2, kMadeUpRows[2].end);
    const TrackTable tracks{madeUpRow, kMadeUpRowCount};
    // The same data but cut 10 s into the second row, which leaves it and
    // the third out of the album.
    const std::string shortData = dir.file("short.dat");
    const int32_t shortSize = kMadeUpRows[1].start + 10 * kBytesPerSecond;
    makeSparseFile(shortData, shortSize);
    writeCodedFrames(shortData, 2, shortSize);
    const struct {
        const char* name;
        int32_t repeatCount;
        int32_t fadeSeconds;
        bool split;
        bool shortOfRowTwo;
    } cases[] = {
        {"whole tracks", 2, -7, false, false},
        {"--split", 2, -7, true, false},
        // The short track's -32768 comes in its last 50 ms, after its last whole step.
        {"no fade", 1, 0, false, false},
        {"a data file that ends in the second row", 2, -7, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string& data = c.shortOfRowTwo ? shortData : fullData;
        ExtractSettings settings;
        settings.repeatCount = c.repeatCount;
        settings.fadeSeconds = c.fadeSeconds;
        settings.split = c.split;
        // The values, measured on three threads.
        DataFile* file = nullptr;
        ASSERT_EQ(openDataFile(data.c_str(), &file), 0);
        PieceMeasures measures;
        ASSERT_TRUE(roomForPieces(loudnessPieceCount(tracks, settings), measures));
        ASSERT_GT(measures.outcomes.size(), static_cast<std::size_t>(kMadeUpRowCount));
        measurePieces(DataSource{file, data.c_str(), {}}, tracks, settings, 3, measures);
        closeDataFile(file);
        const int64_t size = c.shortOfRowTwo ? shortSize : kMadeUpDataSize;
        ASSERT_EQ(measuringOutcome(tracks, settings, measures, size).end, MeasuringEnd::Done);
        EXPECT_EQ(std::count_if(measures.outcomes.begin(), measures.outcomes.end(),
                                [](const PieceOutcome& outcome) { return outcome.end == PieceEnd::CutOff; }),
                  c.shortOfRowTwo ? 3 : 0);
        const std::vector<ReplayGains> values = replayGainsOf(tracks, settings, measures, size);
        // The same tracks' WAV files, each track's files joined in the order they play.
        const std::string out = dir.file(nameFor(c.name));
        settings.outputFolder = out.c_str();
        bool written = false;
        const std::string report = printedBy([&] { written = extractRows(data.c_str(), tracks, settings); });
        ASSERT_EQ(written, !c.shortOfRowTwo) << report;
        std::vector<std::vector<unsigned char>> audio;
        int32_t albumLargest = 0;
        for (int32_t row = 0; row < kMadeUpRowCount; ++row) {
            if (c.shortOfRowTwo && row >= 1)
                continue;
            std::vector<unsigned char> joined;
            const TrackFiles files = filePlansOf(madeUpRow(row), TrackNumber{row + 1, kMadeUpRowCount}, settings);
            for (int32_t i = 0; i < files.count; ++i) {
                const std::vector<unsigned char> part = wavAudio(out + "/" + files.plans[i].title + ".wav");
                joined.insert(joined.end(), part.begin(), part.end());
            }
            const ReplayGain track = values[static_cast<std::size_t>(row)].track;
            EXPECT_NEAR(track.gain, -18.0 - libebur128Loudness({joined}), 1e-9) << "row " << row;
            EXPECT_EQ(track.peak, largestSampleIn(joined) / 32768.0) << "row " << row;
            EXPECT_EQ(values[static_cast<std::size_t>(row)].album.gain, values[0].album.gain);
            albumLargest = std::max(albumLargest, largestSampleIn(joined));
            audio.push_back(joined);
        }
        const ReplayGain album = values[0].album;
        EXPECT_NEAR(album.gain, -18.0 - libebur128Loudness(audio), 1e-9);
        EXPECT_EQ(album.peak, albumLargest / 32768.0);
    }
}
