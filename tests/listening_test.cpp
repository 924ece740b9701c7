// A track listened to: the sound of its intro and one loop pass, looped
// from the loop's start, then where asked the file's faded tail, is the
// file the same settings write, sample for sample; and a data file that
// ends before what a play reads does not hold it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <ostream>
#include <string>
#include <vector>

#include "driver/extraction.h"
#include "driver/listening.h"
#include "render/audio_format.h"
#include "support.h"

namespace {

const TrackEntry kListenedRows[] = {
    {1002, 101002, 501002, "Intro.wav"},    // 0.567 s intro, 2.268 s loop
    {600002, 600002, 777402, "No Intro.wav"},  // no intro, 1.006 s loop
    {800002, 900002, 920002, "Short Loop.wav"},  // 0.567 s intro, a loop of 0.113 s
};
constexpr int32_t kListenedRowCount = 3;
constexpr int64_t kListenedDataSize = 1000000;

TrackEntry listenedRow(int32_t row)
{
    return kListenedRows[row];
}

constexpr TrackTable kListenedTable{listenedRow, kListenedRowCount};

struct ListenedCase {
    int32_t row;
    int32_t repeatCount;
    int32_t fadeSeconds;
    int32_t fadePattern;
};

std::string listenedCaseName(const testing::TestParamInfo<ListenedCase>& info)
{
    const ListenedCase& c = info.param;
    return camelName(kListenedRows[c.row].fileName) + "_Repeat" + std::to_string(c.repeatCount) + "_"
         + fadeName(c.fadeSeconds) + "_" + patternName(c.fadePattern);
}

// The case as the test's name says it, where GoogleTest prints it.
void PrintTo(const ListenedCase& c, std::ostream* out)
{
    *out << "{ row " << c.row << ", repeat " << c.repeatCount << ", fade " << c.fadeSeconds << ", pattern "
         << c.fadePattern << " }";
}

class Listened : public testing::TestWithParam<ListenedCase> {
protected:
    static void SetUpTestSuite()
    {
        folder = new ScratchDir;
        dataFile = folder->file("listened.dat");
        makeSparseFile(dataFile, kListenedDataSize);
        for (const TrackEntry& row : kListenedRows)
            writeCodedFrames(dataFile, row.start, row.end);
    }
    static void TearDownTestSuite() { delete folder; }
    static ScratchDir* folder;
    static std::string dataFile;
};

ScratchDir* Listened::folder = nullptr;
std::string Listened::dataFile;

// The part's frames as the player gets them, mapped back to 16 bits.
std::vector<int16_t> partSamples(const std::string& dataFile, const ExtractSettings& settings,
                                 const Listening& listening, ListeningPart part, int32_t frames)
{
    DataFile* data = nullptr;
    EXPECT_EQ(openDataFile(dataFile.c_str(), &data), 0);
    std::vector<float> left(static_cast<std::size_t>(frames)), right(left.size());
    // In two pieces, as the page reads them: the second from an odd frame.
    const int32_t first = frames / 3 + 1 < frames ? frames / 3 + 1 : frames;
    EXPECT_TRUE(listeningSamples(data, settings, listening, part, 0, first, left.data(), right.data()).done());
    EXPECT_TRUE(listeningSamples(data, settings, listening, part, first, frames - first, left.data() + first,
                                 right.data() + first)
                    .done());
    closeDataFile(data);
    std::vector<int16_t> samples;
    for (std::size_t frame = 0; frame < left.size(); ++frame) {
        for (const float sample : {left[frame], right[frame]}) {
            EXPECT_EQ(sample * 32768.0f, std::nearbyint(sample * 32768.0f));
            samples.push_back(static_cast<int16_t>(sample * 32768.0f));
        }
    }
    return samples;
}

// The file as the player plays it: the sound, looped from the loop's
// start, up to the tail, then the tail.
std::vector<int16_t> playedFile(const std::vector<int16_t>& sound, const std::vector<int16_t>& tail,
                                const Listening& listening)
{
    std::vector<int16_t> played;
    for (int64_t frame = 0; frame < listening.fileFrames; ++frame) {
        int64_t at = frame - listening.tailStart;
        const std::vector<int16_t>* from = &tail;
        if (frame < listening.tailStart) {
            from = &sound;
            at = frame < listening.introFrames
                     ? frame
                     : listening.introFrames + (frame - listening.introFrames) % listening.loopFrames;
        }
        played.push_back((*from)[static_cast<std::size_t>(2 * at)]);
        played.push_back((*from)[static_cast<std::size_t>(2 * at + 1)]);
    }
    return played;
}

std::vector<int16_t> writtenFile(const std::string& dataFile, const ExtractSettings& settings, int32_t row)
{
    ScratchDir output;
    char previous[4096];
    EXPECT_NE(getcwd(previous, sizeof previous), nullptr);
    EXPECT_EQ(chdir(output.path.c_str()), 0);
    ExtractSettings one = settings;
    one.trackFrom = one.trackTo = row + 1;
    const std::string printed = printedBy([&] { EXPECT_TRUE(extractRows(dataFile.c_str(), kListenedTable, one)); });
    EXPECT_EQ(chdir(previous), 0);
    const std::vector<unsigned char> wav = readWholeFile(output.file(kListenedRows[row].fileName));
    std::vector<int16_t> samples;
    for (std::size_t at = 44; at + 1 < wav.size(); at += 2)
        samples.push_back(loadSample(wav.data() + at));
    return samples;
}

TEST_P(Listened, AsWrittenIsTheFileSampleForSample)
{
    const ListenedCase& c = GetParam();
    ExtractSettings settings;
    settings.repeatCount = c.repeatCount;
    settings.fadeSeconds = c.fadeSeconds;
    settings.fadePattern = c.fadePattern;
    const Listening listening = listeningOf(kListenedTable, settings, c.row, true);
    const TrackEntry& track = kListenedRows[c.row];
    ASSERT_EQ(listening.number.number, c.row + 1);
    ASSERT_EQ(listening.number.total, kListenedRowCount);
    ASSERT_EQ(listening.introFrames, (track.loopStart - track.start) / kBytesPerFrame);
    ASSERT_EQ(listening.loopFrames, (track.end - track.loopStart) / kBytesPerFrame);
    EXPECT_EQ(c.fadeSeconds == 0, listening.tailFrames == 0);
    EXPECT_EQ(listening.tailStart + listening.tailFrames, listening.fileFrames);
    const std::vector<int16_t> sound = partSamples(dataFile, settings, listening, ListeningPart::Sound,
                                                   listening.introFrames + listening.loopFrames);
    const std::vector<int16_t> tail
        = partSamples(dataFile, settings, listening, ListeningPart::Tail, listening.tailFrames);
    const std::vector<int16_t> written = writtenFile(dataFile, settings, c.row);
    ASSERT_EQ(static_cast<int64_t>(written.size()), 2 * listening.fileFrames);
    EXPECT_TRUE(playedFile(sound, tail, listening) == written);
    EXPECT_TRUE(listeningHeld(listening, track.end));
    EXPECT_FALSE(listeningHeld(listening, track.end - 1));
}

std::vector<ListenedCase> listenedCases()
{
    std::vector<ListenedCase> cases;
    int32_t pattern = 0;
    for (int32_t row = 0; row < kListenedRowCount; ++row)
        for (const int32_t fade : {0, 1, 3, -1, -2})
            cases.push_back({row, fade == 3 ? 1 : 3, fade, pattern++ % 4});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Rows, Listened, testing::ValuesIn(listenedCases()), listenedCaseName);

// Without end: the sound is the intro and one pass, unfaded, whatever the
// fade asked; nothing is read past the loop's end.
TEST_F(Listened, WithoutEndTheSoundIsTheIntroAndOnePassUnfaded)
{
    ExtractSettings settings;
    settings.repeatCount = 1;
    const std::vector<int16_t> written = writtenFile(dataFile, settings, 0);
    settings.repeatCount = 4;
    settings.fadeSeconds = 2;
    settings.fadePattern = 1;
    const Listening listening = listeningOf(kListenedTable, settings, 0, false);
    EXPECT_EQ(listening.fileFrames, 0);
    EXPECT_EQ(listening.tailFrames, 0);
    EXPECT_EQ(listening.readingEnd, kListenedRows[0].end);
    EXPECT_EQ(std::string(listening.title), "Intro");
    const std::vector<int16_t> sound = partSamples(dataFile, settings, listening, ListeningPart::Sound,
                                                   listening.introFrames + listening.loopFrames);
    EXPECT_TRUE(sound == written);
}

// A stretch past either end of its part is refused, and nothing is read.
TEST_F(Listened, AStretchPastItsPartIsRefused)
{
    ExtractSettings settings;
    settings.fadeSeconds = 1;
    const Listening listening = listeningOf(kListenedTable, settings, 2, true);
    DataFile* data = nullptr;
    ASSERT_EQ(openDataFile(dataFile.c_str(), &data), 0);
    std::vector<float> left(4, 7.0f), right(4, 7.0f);
    const int32_t soundFrames = listening.introFrames + listening.loopFrames;
    struct Stretch {
        ListeningPart part;
        int32_t from;
        int32_t frames;
        bool refused;
    };
    for (const Stretch stretch : {Stretch{ListeningPart::Sound, soundFrames - 1, 2, true},
                                  Stretch{ListeningPart::Sound, -1, 1, true},
                                  Stretch{ListeningPart::Tail, listening.tailFrames - 1, 2, true},
                                  Stretch{ListeningPart::Sound, soundFrames - 2, 2, false},
                                  Stretch{ListeningPart::Tail, listening.tailFrames - 2, 2, false}}) {
        const Transfer result = listeningSamples(data, settings, listening, stretch.part, stretch.from,
                                                 stretch.frames, left.data(), right.data());
        EXPECT_EQ(result.done(), !stretch.refused) << stretch.from << "+" << stretch.frames;
        if (stretch.refused) {
            EXPECT_EQ(result.cause, EINVAL);
            EXPECT_EQ(left[0], 7.0f);
        }
    }
    closeDataFile(data);
}

// Played as written, a fade appended reads the loop past the sound's end
// only where the tail wraps into it: what it reads is the track's.
TEST_F(Listened, WhatAPlayReadsEndsWithTheTrack)
{
    ExtractSettings settings;
    settings.fadeSeconds = -1;
    for (int32_t row = 0; row < kListenedRowCount; ++row) {
        EXPECT_EQ(listeningOf(kListenedTable, settings, row, true).readingEnd, kListenedRows[row].end);
        EXPECT_EQ(listeningOf(kListenedTable, settings, row, false).readingEnd, kListenedRows[row].end);
    }
}

}  // namespace
