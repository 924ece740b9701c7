// Real catalogue rows, every byte traced to its offset in the data file:
// plain files, loop points, split files and tags.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "catalogue/catalogue.h"
#include "end_to_end/runs.h"
#include "support.h"

#include <sndfile.h>

namespace {

struct RowCase {
    int32_t row;
    int32_t repeatCount;
    int32_t fadeSeconds;
    int32_t fadePattern;
    int64_t fileSize;  // 0: not stated by hand
};

std::string describe(const RowCase& c)
{
    return "row " + std::to_string(c.row) + ", repeat " + std::to_string(c.repeatCount) + ", fade "
         + std::to_string(c.fadeSeconds) + ", pattern " + std::to_string(c.fadePattern);
}

std::string rowCaseName(const testing::TestParamInfo<RowCase>& info)
{
    const RowCase& c = info.param;
    return "Row" + std::to_string(c.row) + "_Repeat" + std::to_string(c.repeatCount) + "_"
         + fadeName(c.fadeSeconds) + "_" + patternName(c.fadePattern);
}

void expectedTrack(const RowCase& c, std::vector<SourceRange>* sources, ExpectedFade* fade)
{
    expectedTrackData(catalogueRow(c.row), c.repeatCount, c.fadeSeconds, c.fadePattern, sources, fade);
}

void checkRow(const RowCase& c)
{
    RunFolder folder;
    std::vector<std::string> args{std::to_string(c.repeatCount), "f" + std::to_string(c.fadeSeconds),
                                  "p" + std::to_string(c.fadePattern), "t" + std::to_string(c.row + 1)};
    const ToolRun run = runTool(folder.path, args);
    ASSERT_EQ(run.exitStatus, 0) << run.output;
    EXPECT_EQ(run.output, settingsLine(c.row + 1, c.repeatCount, c.fadeSeconds, c.fadePattern) + createLine(c.row));

    const std::string wavPath = folder.file(catalogueRow(c.row).fileName);
    if (c.fileSize != 0) {
        EXPECT_EQ(fileSize(wavPath), c.fileSize);
    }
    std::vector<SourceRange> sources;
    ExpectedFade fade;
    expectedTrack(c, &sources, &fade);
    EXPECT_EQ(checkWavFile(readWholeFile(wavPath), sources, fade), "");
    EXPECT_EQ(listFolder(folder.path).size(), 2u) << "a temporary file was left";
}

void PrintTo(const RowCase& c, std::ostream* out)
{
    *out << describe(c);
}

class RealRows : public testing::TestWithParam<RowCase> {};

TEST_P(RealRows, HoldEveryByteFromItsOwnOffset)
{
    SCOPED_TRACE(describe(GetParam()));
    checkRow(GetParam());
}

const RowCase kPlainRows[] = {
    {0, 2, 0, 0, 32286308},         // the defaults: 95 + 89 chunks
    {19, 2, 0, 0, 29486992 + 44},   // no intro: both passes are [start, end)
    {20, 1, 0, 0, 5826224 + 44},    // one pass of 34 chunks, the last 5024 bytes
    {19, 1, 5, 1, 14743496 + 44},   // one pass shortened by the fade
    {4, 3, 10, 3, 34435316},        // 3 f10 p3 t5
    {4, 3, -10, 3, 34435316 + 1764000},  // the same gains, over appended loop bytes
    {4, 2, -10, 0, 24757108 + 44},
};

INSTANTIATE_TEST_SUITE_P(Settings, RealRows, testing::ValuesIn(kPlainRows), rowCaseName);

// Rows 21, 23 and 24 have loop sections shorter than 30 s: their fades reach
// past the loop section yet must stay inside the track.
std::vector<RowCase> shortLoopCases()
{
    std::vector<RowCase> cases;
    for (int32_t row : {21, 23, 24})
        for (int32_t repeat : {1, 3})
            for (int32_t fade : {30, -30})
                cases.push_back({row, repeat, fade, (row + repeat + (fade > 0)) % 4, 0});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(ShortLoops, RealRows, testing::ValuesIn(shortLoopCases()), rowCaseName);

struct LoopPointCase {
    int32_t row;
    std::vector<std::string> words;
};

class LoopPoints : public testing::TestWithParam<LoopPointCase> {};

TEST_P(LoopPoints, MarkTheFirstLoopPassAfterUnchangedData)
{
    const LoopPointCase& c = GetParam();
    const TrackEntry track = catalogueRow(c.row);
    RunFolder plain;
    RunFolder marked;
    std::vector<std::string> words = c.words;
    words.push_back("t" + std::to_string(c.row + 1));
    ASSERT_EQ(runTool(plain.path, words).exitStatus, 0);
    words.push_back("--loop-points");
    const ToolRun run = runTool(marked.path, words);
    ASSERT_EQ(run.exitStatus, 0) << run.output;

    const std::vector<unsigned char> without = readWholeFile(plain.file(track.fileName));
    const std::vector<unsigned char> with = readWholeFile(marked.file(track.fileName));
    ASSERT_EQ(with.size(), without.size() + 68);
    const auto riffSize = [](const std::vector<unsigned char>& wav) {
        return loadLittleEndian32(wav.data() + 4);
    };
    EXPECT_EQ(riffSize(with), riffSize(without) + 68);
    EXPECT_TRUE(std::equal(without.begin() + 8, without.end(), with.begin() + 8)) << "header or data changed";
    EXPECT_EQ(std::memcmp(with.data() + without.size(), "smpl", 4), 0);

    // libsndfile reports the chunk's inclusive last frame as one past it.
    const SamplerLoop loop = readLoop(marked.file(track.fileName));
    const auto firstLoopFrame = static_cast<unsigned int>((track.loopStart - track.start) / 4);
    const auto loopFrames = static_cast<unsigned int>((track.end - track.loopStart) / 4);
    EXPECT_EQ(loop.frames, static_cast<int64_t>((without.size() - 44) / 4));
    ASSERT_TRUE(loop.found) << "libsndfile finds no loop";
    EXPECT_EQ(loop.loopCount, 1);
    EXPECT_EQ(loop.mode, SF_LOOP_FORWARD);
    EXPECT_EQ(loop.start, firstLoopFrame);
    EXPECT_EQ(loop.end, firstLoopFrame + loopFrames);
    EXPECT_EQ(loop.count, 0u);
}

const LoopPointCase kLoopPointCases[] = {
    {19, {"1"}},               // no intro: the loop starts at frame 0
    {0, {"3", "F30", "p3"}},   // a long row, later passes and an appended fade
};

INSTANTIATE_TEST_SUITE_P(Rows, LoopPoints, testing::ValuesIn(kLoopPointCases), [](const auto& info) {
    return "Row" + std::to_string(info.param.row) + "_" + nameFor(info.param.words);
});

// Checks every file that the model expects in folder against it, and that
// the report names them in order.
void expectFiles(const std::string& folder, const ToolRun& run, const std::string& settings,
                 const std::vector<ExpectedFile>& files)
{
    std::string report = settings;
    std::vector<std::string> names{"quilobgm.dat"};
    for (const ExpectedFile& file : files) {
        report += "Create " + file.name + " ...\n";
        names.push_back(file.name);
        EXPECT_EQ(checkWavFile(readWholeFile(folder + "/" + file.name), file.sources, file.fade, file.chunks), "")
            << file.name;
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(run.output, report);
    EXPECT_EQ(listFolder(folder), names);
}

struct SplitCase {
    int32_t row;
    int32_t repeatCount;
    int32_t fadeSeconds;  // negative: an outro
    int32_t fadePattern;
};

class SplitFiles : public testing::TestWithParam<SplitCase> {};

TEST_P(SplitFiles, PutTogetherEqualTheUnsplitFile)
{
    const SplitCase& c = GetParam();
    const TrackEntry track = catalogueRow(c.row);
    const std::string trackWord = "t" + std::to_string(c.row + 1);
    const std::string fadeWord = "f" + std::to_string(c.fadeSeconds);
    const std::string patternWord = "p" + std::to_string(c.fadePattern);
    RunFolder unsplit;
    RunFolder split;
    ASSERT_EQ(runTool(unsplit.path, {std::to_string(c.repeatCount), fadeWord, patternWord, trackWord}).exitStatus, 0);
    const ToolRun run = runTool(split.path, {"--split", fadeWord, patternWord, trackWord, "--loop-points", "--tags"});
    ASSERT_EQ(run.exitStatus, 0) << run.output << run.errors;
    const std::vector<ExpectedFile> files =
        expectedFiles(track, c.row + 1, ModelSettings{2, c.fadeSeconds, c.fadePattern, true, true, true, kTrackCount, {}});
    expectFiles(split.path, run, settingsLine(c.row + 1, 2, c.fadeSeconds, c.fadePattern), files);

    // The intro, the loop file N times and the outro make the unsplit data.
    std::string joined;
    std::string loop;
    for (const ExpectedFile& file : files) {
        const std::string data = dataChunk(readWholeFile(split.file(file.name)));
        if (file.name.find(" (loop)") != std::string::npos) {
            loop = data;
            for (int32_t pass = 0; pass < c.repeatCount; ++pass)
                joined += data;
        } else {
            joined += data;
        }
    }
    EXPECT_EQ(firstDifference(joined, dataChunk(readWholeFile(unsplit.file(track.fileName)))), "");

    // A player sees the loop file loop whole, under its own title.
    const std::string base = std::string(track.fileName).substr(0, std::strlen(track.fileName) - 4);
    const SamplerLoop marked = readLoop(split.file(base + " (loop).wav"));
    ASSERT_TRUE(marked.found) << "libsndfile finds no loop";
    EXPECT_EQ(marked.start, 0u);
    EXPECT_EQ(marked.end, static_cast<unsigned int>(loop.size() / 4));
    const FileTags tags = readTags(split.file(base + " (loop).wav"));
    EXPECT_EQ(tags.title, base + " (loop)");
    EXPECT_EQ(tags.trackNumber, std::to_string(c.row + 1));
}

const SplitCase kSplitCases[] = {
    {4, 3, -10, 3},   // an intro, a loop and an outro
    {19, 2, -3, 1},   // no intro: a loop and an outro only
    {21, 2, -30, 2},  // a loop of 11.126 s, shorter than its 30 s outro
    {4, 1, 0, 0},     // no fade: no outro
};

INSTANTIATE_TEST_SUITE_P(Rows, SplitFiles, testing::ValuesIn(kSplitCases), [](const auto& info) {
    return "Row" + std::to_string(info.param.row) + "_Repeat" + std::to_string(info.param.repeatCount) + "_"
         + fadeName(info.param.fadeSeconds);
});

TEST(TaggedFiles, CarryTitleAndTrackNumberAfterTheLoopChunk)
{
    RunFolder folder;
    const ToolRun run = runTool(folder.path, {"1", "F3", "t5", "--tags", "--loop-points"});
    ASSERT_EQ(run.exitStatus, 0) << run.output;
    expectFiles(folder.path, run, settingsLine(5, 1, -3, 0),
                expectedFiles(catalogueRow(4), 5, ModelSettings{1, -3, 0, true, true, false, kTrackCount, {}}));
    const FileTags tags = readTags(folder.file("Northern Orchard.wav"));
    EXPECT_EQ(tags.title, "Northern Orchard");
    EXPECT_EQ(tags.trackNumber, "5");
    EXPECT_TRUE(readLoop(folder.file("Northern Orchard.wav")).found) << "the smpl chunk before the tags is lost";
}

// The album's words: every text as given, in the LIST INFO chunk and in
// an id3 chunk with the cover, as the model has them and libsndfile reads them.
TEST(TaggedFiles, CarryTheAlbumItsArtistYearAndCover)
{
    RunFolder folder;
    ScratchDir pictures;
    writeTextFile(pictures.file("front.png"), smallPngPicture());
    const std::string album = "Caf\xC3\xA9 Songs";  // UTF-8, as typed
    const std::string artist(255, 'b');               // the longest name taken
    const ToolRun run = runTool(folder.path, {"t5", "F3", "1", "--album=" + album, "--artist=" + artist, "--year=2027",
                                              "--cover=" + pictures.file("front.png")});
    ASSERT_EQ(run.exitStatus, 0) << run.output;
    ModelSettings model{1, -3, 0, false, true, false, kTrackCount, {album, artist, "2027", smallPngPicture(), "image/png"}};
    expectFiles(folder.path, run, settingsLine(5, 1, -3, 0), expectedFiles(catalogueRow(4), 5, model));
    SF_INFO info{};
    SNDFILE* file = sf_open(folder.file("Northern Orchard.wav").c_str(), SFM_READ, &info);
    ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
    const auto text = [&](int which) {
        const char* value = sf_get_string(file, which);
        return std::string(value != nullptr ? value : "(none)");
    };
    EXPECT_EQ(text(SF_STR_ALBUM), album);
    EXPECT_EQ(text(SF_STR_ARTIST), artist);
    EXPECT_EQ(text(SF_STR_DATE), "2027");
    EXPECT_EQ(text(SF_STR_TITLE), "Northern Orchard");
    sf_close(file);
}

// --tags alone names the soundtrack's album, and no artist, year or cover.
TEST(TaggedFiles, NameTheSoundtracksAlbumWhenNoneIsGiven)
{
    RunFolder folder;
    const ToolRun run = runTool(folder.path, {"t5", "--split", "--tags"});
    ASSERT_EQ(run.exitStatus, 0) << run.output;
    ModelSettings model{2, 0, 0, false, true, true, kTrackCount, {}};
    expectFiles(folder.path, run, settingsLine(5, 2, 0, 0), expectedFiles(catalogueRow(4), 5, model));
}

}  // namespace
