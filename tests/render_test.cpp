// Rendering on made-up catalogue rows: the chunk pattern of every file
// call, and the origin of every byte in files whose fades reach past the
// loop section.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "render/extract.h"
#include "render/fade.h"
#include "render/track_plan.h"
#include "support.h"

namespace {

// ---- A data file made up on the fly, and an output that keeps what it gets,
// both logging each call that reaches them.

struct FileCall {
    char kind;  // 's' seek, 'r' read, 'w' write
    int64_t value;  // position sought, or bytes moved
    bool operator==(const FileCall&) const = default;
};

struct LoggedFiles {
    // stdio may hand one fread or fwrite to the stream in several pieces;
    // pieces that follow each other make one logged call.
    void log(char kind, int64_t value)
    {
        if (kind != 's' && !calls.empty() && calls.back().kind == kind)
            calls.back().value += value;
        else
            calls.push_back({kind, value});
    }

    int64_t dataSize = 0;
    int64_t dataPosition = 0;
    std::vector<FileCall> calls;
    std::vector<unsigned char> written;
};

unsigned char codedByte(int64_t offset)
{
    const int64_t frameStart = offset - ((offset - 2) & 3);
    return static_cast<unsigned char>(codedFrame(static_cast<int32_t>(frameStart)) >> (8 * (offset - frameStart)));
}

ssize_t readCoded(void* cookie, char* dest, size_t size)
{
    auto* files = static_cast<LoggedFiles*>(cookie);
    const int64_t available = std::max<int64_t>(0, files->dataSize - files->dataPosition);
    const auto length = static_cast<int64_t>(std::min<size_t>(size, static_cast<size_t>(available)));
    for (int64_t i = 0; i < length; ++i)
        dest[i] = static_cast<char>(codedByte(files->dataPosition + i));
    files->dataPosition += length;
    files->log('r', length);
    return length;
}

int seekCoded(void* cookie, off64_t* offset, int whence)
{
    auto* files = static_cast<LoggedFiles*>(cookie);
    if (whence != SEEK_SET)
        return -1;
    files->dataPosition = *offset;
    files->log('s', *offset);
    return 0;
}

ssize_t keepWritten(void* cookie, const char* source, size_t size)
{
    auto* files = static_cast<LoggedFiles*>(cookie);
    files->written.insert(files->written.end(), source, source + size);
    files->log('w', static_cast<int64_t>(size));
    return static_cast<ssize_t>(size);
}

struct LoggedStreams {
    LoggedFiles files;
    std::FILE* data;
    std::FILE* output;

    explicit LoggedStreams(int64_t dataSize)
    {
        files.dataSize = dataSize;
        data = fopencookie(&files, "rb", {readCoded, nullptr, seekCoded, nullptr});
        output = fopencookie(&files, "wb", {nullptr, keepWritten, nullptr, nullptr});
        std::setvbuf(data, nullptr, _IONBF, 0);
        std::setvbuf(output, nullptr, _IONBF, 0);
    }
    ~LoggedStreams()
    {
        std::fclose(data);
        std::fclose(output);
    }
};

std::vector<FileCall> chunkCalls(const std::vector<std::pair<int64_t, int64_t>>& reads, int64_t written)
{
    std::vector<FileCall> calls;
    for (const auto& [position, length] : reads) {
        calls.push_back({'s', position});
        calls.push_back({'r', length});
    }
    calls.push_back({'w', written});
    return calls;
}

// Chunks of one second from `from`, each one seek, one read and one write.
std::vector<FileCall> plainChunks(int64_t from, int64_t to)
{
    std::vector<FileCall> calls;
    for (int64_t pos = from; pos < to; pos += kBytesPerSecond) {
        const int64_t length = std::min<int64_t>(kBytesPerSecond, to - pos);
        const auto chunk = chunkCalls({{pos, length}}, length);
        calls.insert(calls.end(), chunk.begin(), chunk.end());
    }
    return calls;
}

struct CopyCase {
    const char* what;
    int32_t from;
    int32_t to;
    int chunks;
    int64_t lastChunk;
};

const CopyCase kCopyCases[] = {
    {"row 20, one pass", 317946374, 323772598, 34, 5024},
    {"row 0, pass 0", 286277870, 303025738, 95, 166268},
    {"row 0, pass 1", 287487342, 303025738, 89, 15196},
    {"one whole second", 1002, 1002 + kBytesPerSecond, 1, kBytesPerSecond},
    {"one frame", 3718, 3722, 1, 4},
    {"empty", 3718, 3718, 0, 0},
};

class CopyRangeChunks : public testing::TestWithParam<CopyCase> {};

TEST_P(CopyRangeChunks, SeeksReadsAndWritesOnceAChunk)
{
    const CopyCase& c = GetParam();
    LoggedStreams streams(427818046);
    static ChunkBuffer buffer;
    ASSERT_EQ(copyRange(streams.data, streams.output, c.from, c.to, buffer), Transfer::Done);
    // The hand-counted chunks against the calls made, then every call.
    std::vector<int64_t> writes;
    for (const FileCall& call : streams.files.calls)
        if (call.kind == 'w')
            writes.push_back(call.value);
    ASSERT_EQ(static_cast<int>(writes.size()), c.chunks);
    if (c.chunks > 0) {
        EXPECT_EQ(writes.back(), c.lastChunk);
    }
    ASSERT_EQ(streams.files.calls, plainChunks(c.from, c.to));
    for (int64_t i = 0; i < c.to - c.from; ++i)
        ASSERT_EQ(streams.files.written[i], codedByte(c.from + i)) << "byte " << i;
}

INSTANTIATE_TEST_SUITE_P(Ranges, CopyRangeChunks, testing::ValuesIn(kCopyCases),
                         [](const auto& info) { return camelName(info.param.what); });

void PrintTo(const CopyCase& c, std::ostream* out)
{
    *out << c.what << ": [" << c.from << ", " << c.to << ")";
}

TEST(CopyRange, StopsAtDataFileEndWithoutWritingUnreadBytes)
{
    LoggedStreams streams(1002 + kBytesPerSecond + 100);
    static ChunkBuffer buffer;
    EXPECT_EQ(copyRange(streams.data, streams.output, 1002, 1002 + 3 * kBytesPerSecond, buffer),
              Transfer::DataFileEnded);
    EXPECT_EQ(streams.files.written.size(), static_cast<size_t>(kBytesPerSecond));
}

// ---- The fade's chunks, where its region crosses the loop's ends.

const TrackEntry kShortLoopRow{1002, 101002, 501002, "Short Loop.wav"};  // loop 2.27 s

Transfer fadeOutWith(LoggedStreams& streams, int32_t repeatCount, int32_t fadeSeconds)
{
    static ChunkBuffer buffer;
    ExtractSettings settings;
    settings.repeatCount = repeatCount;
    settings.fadeSeconds = fadeSeconds;
    return writeFadeOut(streams.data, streams.output, kShortLoopRow, planTrack(kShortLoopRow, settings), buffer);
}

TEST(WriteFadeOut, FadeWithinLoopIsOneReadAChunkEndingAtEnd)
{
    LoggedStreams streams(2000000);
    ASSERT_EQ(fadeOutWith(streams, 1, 2), Transfer::Done);
    EXPECT_EQ(streams.files.calls, plainChunks(501002 - 2 * kBytesPerSecond, 501002));
}

TEST(WriteFadeOut, ChunkCrossingIntoLastPassReadsBothPieces)
{
    // 3 s over two passes: the last 3 s begin 129200 bytes before the end
    // of the first pass.
    LoggedStreams streams(2000000);
    ASSERT_EQ(fadeOutWith(streams, 2, 3), Transfer::Done);
    const int32_t loop = 400000;
    const int32_t before = 3 * kBytesPerSecond - loop;  // 129200 bytes of pass 0
    std::vector<FileCall> expected = chunkCalls({{501002 - before, before}, {101002, kBytesPerSecond - before}}, kBytesPerSecond);
    for (int64_t pos = 101002 + kBytesPerSecond - before; pos < 501002; pos += kBytesPerSecond) {
        const auto chunk = chunkCalls({{pos, kBytesPerSecond}}, kBytesPerSecond);
        expected.insert(expected.end(), chunk.begin(), chunk.end());
    }
    EXPECT_EQ(streams.files.calls, expected);
}

TEST(WriteFadeOut, NegativeFadeWrapsFromEndBackToLoopStart)
{
    LoggedStreams streams(2000000);
    ASSERT_EQ(fadeOutWith(streams, 1, -3), Transfer::Done);
    const int32_t afterWrap = 3 * kBytesPerSecond - 400000;
    const std::vector<FileCall> expected = [&] {
        std::vector<FileCall> calls = plainChunks(101002, 101002 + 2 * kBytesPerSecond);
        const int32_t tail = 400000 - 2 * kBytesPerSecond;
        const auto wrapped = chunkCalls({{101002 + 2 * kBytesPerSecond, tail}, {101002, afterWrap}}, kBytesPerSecond);
        calls.insert(calls.end(), wrapped.begin(), wrapped.end());
        return calls;
    }();
    EXPECT_EQ(streams.files.calls, expected);
}

TEST(WriteFadeOut, ZeroFadeTouchesNoFile)
{
    LoggedStreams streams(2000000);
    ASSERT_EQ(fadeOutWith(streams, 2, 0), Transfer::Done);
    EXPECT_TRUE(streams.files.calls.empty());
}

// ---- Whole files of made-up rows, every byte traced to its origin.

const TrackEntry kMadeUpRows[] = {
    {1002, 101002, 501002, "Short Loop.wav"},    // 0.567 s intro, 2.268 s loop
    {600002, 600002, 777402, "No Intro.wav"},    // no intro, 1.006 s loop
    {800002, 980002, 1880002, "Long Loop.wav"},  // 1.020 s intro, 5.102 s loop
};
constexpr int32_t kMadeUpRowCount = 3;
constexpr int64_t kMadeUpDataSize = 2000000;

struct MadeUpCase {
    int32_t row;
    int32_t repeatCount;
    int32_t fadeSeconds;
    int32_t fadePattern;
};

std::vector<MadeUpCase> madeUpCases()
{
    std::vector<MadeUpCase> cases;
    int pattern = 0;
    for (int32_t row = 0; row < kMadeUpRowCount; ++row)
        for (int32_t repeat : {1, 2, 3, 10})
            for (int32_t fade : {-30, -6, -3, -1, 0, 1, 2, 3, 6, 30})
                cases.push_back({row, repeat, fade, pattern++ % 4});
    return cases;
}

void PrintTo(const MadeUpCase& c, std::ostream* out)
{
    *out << kMadeUpRows[c.row].fileName << ", repeat " << c.repeatCount << ", fade " << c.fadeSeconds
         << ", pattern " << c.fadePattern;
}

class MadeUpRowFiles : public testing::TestWithParam<MadeUpCase> {
protected:
    static void SetUpTestSuite()
    {
        folder = new ScratchDir;
        dataFile = folder->file("made-up.dat");
        makeSparseFile(dataFile, kMadeUpDataSize);
        for (const TrackEntry& row : kMadeUpRows)
            writeCodedFrames(dataFile, row.start, row.end);
    }
    static void TearDownTestSuite() { delete folder; }
    static ScratchDir* folder;
    static std::string dataFile;
};

ScratchDir* MadeUpRowFiles::folder = nullptr;
std::string MadeUpRowFiles::dataFile;

TEST_P(MadeUpRowFiles, HoldExactlyThePlaybackAndItsFade)
{
    const MadeUpCase& c = GetParam();
    const TrackEntry& row = kMadeUpRows[c.row];
    ExtractSettings settings;
    settings.repeatCount = c.repeatCount;
    settings.fadeSeconds = c.fadeSeconds;
    settings.fadePattern = c.fadePattern;
    settings.trackFrom = settings.trackTo = c.row + 1;

    ScratchDir output;
    char previous[4096];
    ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
    ASSERT_EQ(chdir(output.path.c_str()), 0);
    bool written = false;
    const std::string printed = printedBy([&] {
        written = extractRows(dataFile.c_str(), kMadeUpRows, kMadeUpRowCount, settings);
    });
    ASSERT_EQ(chdir(previous), 0);

    ASSERT_TRUE(written) << printed;
    EXPECT_EQ(printed, std::string("Create ") + row.fileName + " ...\n");
    EXPECT_EQ(listFolder(output.path), std::vector<std::string>{row.fileName});

    std::vector<SourceRange> sources;
    ExpectedFade fade;
    expectedTrackData(row, c.repeatCount, c.fadeSeconds, c.fadePattern, &sources, &fade);
    EXPECT_EQ(checkWavFile(readWholeFile(output.file(row.fileName)), sources, fade), "");
}

INSTANTIATE_TEST_SUITE_P(Settings, MadeUpRowFiles, testing::ValuesIn(madeUpCases()), [](const auto& info) {
    const MadeUpCase& c = info.param;
    return camelName(kMadeUpRows[c.row].fileName) + "_Repeat" + std::to_string(c.repeatCount) + "_"
         + fadeName(c.fadeSeconds) + "_" + patternName(c.fadePattern);
});

struct PlanCase {
    const char* what;
    int32_t row;  // of kMadeUpRows
    int32_t repeatCount;
    int32_t fadeSeconds;
    int32_t fadePattern;
    bool loopPoints;
    TrackPlan plan;
};

// Short Loop: 100000 bytes of intro, 400000 of loop; No Intro: 177400 of loop.
const PlanCase kPlanCases[] = {
    {"no fade", 0, 2, 0, 0, false, {900000, 900000, 0, FadeExponential, 25000, 100000, false}},
    {"fade within the last pass", 0, 3, 2, 3, false, {1300000, 1300000 - 352800, 88200, FadeCosine, 25000, 100000, false}},
    {"fade longer than the playback", 0, 1, 30, 1, false, {500000, 0, 125000, FadeLinear, 25000, 100000, false}},
    {"appended fade", 0, 1, -30, 2, true, {500000 + 5292000, 500000, 1323000, FadeBlend, 25000, 100000, true}},
    {"no intro", 1, 2, -1, 0, true, {354800 + 176400, 354800, 44100, FadeExponential, 0, 44350, true}},
};

TEST(PlanTrack, LaysOutDataFadeAndFirstLoopPass)
{
    for (const PlanCase& c : kPlanCases) {
        SCOPED_TRACE(c.what);
        ExtractSettings settings;
        settings.repeatCount = c.repeatCount;
        settings.fadeSeconds = c.fadeSeconds;
        settings.fadePattern = c.fadePattern;
        settings.loopPoints = c.loopPoints;
        const TrackPlan plan = planTrack(kMadeUpRows[c.row], settings);
        EXPECT_EQ(plan.dataLength, c.plan.dataLength);
        EXPECT_EQ(plan.fadeStart, c.plan.fadeStart);
        EXPECT_EQ(plan.fadeFrames, c.plan.fadeFrames);
        EXPECT_EQ(plan.fadePattern, c.plan.fadePattern);
        EXPECT_EQ(plan.firstLoopFrame, c.plan.firstLoopFrame);
        EXPECT_EQ(plan.loopFrames, c.plan.loopFrames);
        EXPECT_EQ(plan.samplerChunk, c.plan.samplerChunk);
    }
}

}  // namespace
