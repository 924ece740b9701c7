// Rendering on made-up catalogue rows: the chunk pattern of every file
// call of the playback's walk, and the origin of every byte in files whose
// fades reach past the loop section.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "driver/extraction.h"
#include "render/picture.h"
#include "render/playback.h"
#include "render/track_plan.h"
#include "support.h"

namespace {

// ---- A data file made up on the fly, and an output that keeps what it gets,
// both logging each call that reaches them.

struct FileCall {
    // The walk is judged by the order and size of its calls as well as by its bytes, so reads and
    // writes go into one list of these. A read leaves an 's' and then an 'r', a write one 'w'.
    char kind;  // 's' the position of a read, 'r' its length, 'w' bytes written
    int64_t value;
    bool operator==(const FileCall&) const = default;
};

// Passed to both callbacks as their untyped pointer, so one object has to serve as source and
// destination of the same walk; that is what keeps the reads and writes in their true order in
// calls.
struct LoggedFiles {
    explicit LoggedFiles(int64_t size) : dataSize(size) {}
    int64_t dataSize;
    std::vector<FileCall> calls;
    std::vector<unsigned char> written;
};

// The byte that the coded data file holds at offset, computed instead of stored, so a test can use
// offsets of hundreds of millions without a file. A byte's value depends on its offset alone,
// which lets a copied byte be checked against the place it should have come from.
unsigned char codedByte(int64_t offset)
{
    // Frames are 4 bytes long and start at offsets that leave 2 when divided by 4, as the rows'
    // starts do. Offset 1005 gives (1003 & 3) = 3, so its frame starts at 1002 and the byte is
    // that frame's fourth.
    const int64_t frameStart = offset - ((offset - 2) & 3);
    // The frame's lowest byte comes first: byte 3 of a frame is its value shifted right by 24.
    return static_cast<unsigned char>(codedFrame(static_cast<int32_t>(frameStart)) >> (8 * (offset - frameStart)));
}

// A positioned read of the coded data file, which ends at dataSize.
Transfer readCoded(void* source, int32_t position, unsigned char* dest, int32_t length)
{
    auto* files = static_cast<LoggedFiles*>(source);
    // A position past the end would make the difference negative; held at 0, such a read gives no
    // bytes and still counts as short.
    const int64_t available = std::max<int64_t>(0, files->dataSize - position);
    const int64_t got = std::min<int64_t>(length, available);
    for (int64_t i = 0; i < got; ++i)
        dest[i] = codedByte(position + i);
    // The log takes the length that was really read, not the one asked for, so a short read shows
    // up in it. It is logged before the failure is returned.
    files->calls.push_back({'s', position});
    files->calls.push_back({'r', got});
    return got == length ? Transfer{} : Transfer{TransferEnd::DataFileEnded, 0, nullptr};
}

Transfer keepWritten(void* destination, const unsigned char* chunk, int32_t length)
{
    auto* files = static_cast<LoggedFiles*>(destination);
    // The bytes are copied out, since walkLogged hands the walk a single buffer for all its chunks
    // and the pointer can't be kept.
    files->written.insert(files->written.end(), chunk, chunk + length);
    files->calls.push_back({'w', length});
    return Transfer{};
}

// The calls expected for one chunk: a position and a length for each piece, then a single write of
// the whole. A chunk that wraps round the loop has two pieces, and both must be read before the
// write.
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
        // The last chunk takes what is left, so it may be shorter than a second; from equal to to
        // gives no chunks at all.
        const int64_t length = std::min<int64_t>(kBytesPerSecond, to - pos);
        const auto chunk = chunkCalls({{pos, length}}, length);
        calls.insert(calls.end(), chunk.begin(), chunk.end());
    }
    return calls;
}

// Walks row's playback under settings into the logged output.
Transfer walkLogged(LoggedFiles& files, const TrackEntry& row, const ExtractSettings& settings)
{
    static ChunkBuffer buffer;
    return walkPlayback(ChunkInput{readCoded, &files}, row, planTrack(row, TrackNumber{1, 1}, settings), buffer,
                        ChunkOutput{keepWritten, &files});
}

// Repeat count and fade are the two settings that the walk tests vary; the others keep their
// defaults. A positive fade lies within the playback, a negative one is appended after it.
ExtractSettings passesAndFade(int32_t repeatCount, int32_t fadeSeconds)
{
    ExtractSettings settings;
    settings.repeatCount = repeatCount;
    settings.fadeSeconds = fadeSeconds;
    return settings;
}

// One pass, no fade, of a row that is all loop: the data file's [from, to).
struct RangeCase {
    const char* what;
    int32_t from;
    int32_t to;
    // The length divided by 176400, rounded up. Row 20 has 5826224 bytes: 33 whole chunks make
    // 5821200, and a 34th holds the remaining 5024.
    int chunks;
    int64_t lastChunk;
};

const RangeCase kRangeCases[] = {
    {"row 20, one pass", 317946374, 323772598, 34, 5024},
    {"row 0, pass 0", 286277870, 303025738, 95, 166268},
    {"row 0, pass 1", 287487342, 303025738, 89, 15196},
    {"one whole second", 1002, 1002 + kBytesPerSecond, 1, kBytesPerSecond},
    {"one frame", 3718, 3722, 1, 4},
};

// The row, the loop and the pass all start at the same offset here, so the walk is one straight
// run with no intro or wrap to split its chunks.
class RangeChunks : public testing::TestWithParam<RangeCase> {};

TEST_P(RangeChunks, SeekReadAndWriteOnceAChunk)
{
    const RangeCase& c = GetParam();
    // The made-up file ends well past the highest range, so none of these cases meets a short
    // read.
    LoggedFiles files(427818046);
    const TrackEntry range{c.from, c.from, c.to, "Range.wav"};
    ASSERT_TRUE(walkLogged(files, range, passesAndFade(1, 0)).done());
    // The hand-counted chunks against the calls made, then every call.
    std::vector<int64_t> writes;
    for (const FileCall& call : files.calls)
        if (call.kind == 'w')
            writes.push_back(call.value);
    ASSERT_EQ(static_cast<int>(writes.size()), c.chunks);
    EXPECT_EQ(writes.back(), c.lastChunk);
    ASSERT_EQ(files.calls, plainChunks(c.from, c.to));
    // The equal calls above already fix how many bytes were written, so written can be indexed
    // over the whole range. ASSERT stops at the first wrong byte instead of reporting each of the
    // millions that may follow.
    for (int64_t i = 0; i < c.to - c.from; ++i)
        ASSERT_EQ(files.written[i], codedByte(c.from + i)) << "byte " << i;
}

INSTANTIATE_TEST_SUITE_P(Ranges, RangeChunks, testing::ValuesIn(kRangeCases),
                         [](const auto& info) { return camelName(info.param.what); });

void PrintTo(const RangeCase& c, std::ostream* out)
{
    *out << c.what << ": [" << c.from << ", " << c.to << ")";
}

TEST(Playback, StopsAtDataFileEndWithoutWritingUnreadBytes)
{
    // Room for one full chunk and 100 bytes of the next, while the row claims three seconds. The
    // second read comes back short, and its 100 bytes must not be written: the output stays at
    // 176400 bytes.
    LoggedFiles files(1002 + kBytesPerSecond + 100);
    const TrackEntry range{1002, 1002, 1002 + 3 * kBytesPerSecond, "Range.wav"};
    EXPECT_EQ(walkLogged(files, range, passesAndFade(1, 0)).end, TransferEnd::DataFileEnded);
    EXPECT_EQ(files.written.size(), static_cast<size_t>(kBytesPerSecond));
}

// ---- The chunks of a short loop's passes and fade, where the fade crosses
// the loop's ends.

const TrackEntry kShortLoopRow{1002, 101002, 501002, "Short Loop.wav"};  // loop 2.27 s

std::vector<FileCall> joined(std::vector<FileCall> first, const std::vector<FileCall>& second)
{
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

// A chunk doesn't run on from one pass into the next. Pass 0 is 500000 bytes, chunked as 176400,
// 176400 and 147200; pass 1 then begins a new chunk at the loop start, giving 176400, 176400 and
// 47200.
TEST(Playback, PassesWithoutFadeAreChunkedEachFromItsStart)
{
    LoggedFiles files(2000000);
    ASSERT_TRUE(walkLogged(files, kShortLoopRow, passesAndFade(2, 0)).done());
    EXPECT_EQ(files.calls, joined(plainChunks(1002, 501002), plainChunks(101002, 501002)));
}

// The fade starts a new chunk even in the middle of a pass. It begins at 148202, so the unfaded
// part is one short chunk of 147200 bytes, followed by two whole seconds of fade.
TEST(Playback, FadeWithinLoopIsOneReadAChunkEndingAtEnd)
{
    LoggedFiles files(2000000);
    ASSERT_TRUE(walkLogged(files, kShortLoopRow, passesAndFade(1, 2)).done());
    const int32_t fadeFrom = 501002 - 2 * kBytesPerSecond;
    EXPECT_EQ(files.calls, joined(plainChunks(1002, fadeFrom), plainChunks(fadeFrom, 501002)));
}

// The chunk that crosses takes 129200 bytes from 371802 up to the loop's end and 47200 from the
// loop start at 101002. The fade then goes on from 148202, where exactly two whole chunks reach
// the end.
TEST(Playback, FadeChunkCrossingIntoLastPassReadsBothPieces)
{
    // 3 s over two passes: the last 3 s begin 129200 bytes before the end
    // of the first pass.
    LoggedFiles files(2000000);
    ASSERT_TRUE(walkLogged(files, kShortLoopRow, passesAndFade(2, 3)).done());
    const int32_t loop = 400000;
    const int32_t before = 3 * kBytesPerSecond - loop;  // 129200 bytes of pass 0
    std::vector<FileCall> expected = joined(plainChunks(1002, 501002 - before),
        chunkCalls({{501002 - before, before}, {101002, kBytesPerSecond - before}}, kBytesPerSecond));
    for (int64_t pos = 101002 + kBytesPerSecond - before; pos < 501002; pos += kBytesPerSecond)
        expected = joined(expected, chunkCalls({{pos, kBytesPerSecond}}, kBytesPerSecond));
    EXPECT_EQ(files.calls, expected);
}

// The appended audio continues the loop from its start, as the pass before it ended at the loop's
// end. Two chunks reach 453802, which leaves 47200 bytes of loop; the third second takes those and
// then 129200 from the loop start again.
TEST(Playback, AppendedFadeWrapsFromEndBackToLoopStart)
{
    LoggedFiles files(2000000);
    ASSERT_TRUE(walkLogged(files, kShortLoopRow, passesAndFade(1, -3)).done());
    const int32_t afterWrap = 3 * kBytesPerSecond - 400000;
    const int32_t tail = 400000 - 2 * kBytesPerSecond;
    const std::vector<FileCall> expected = joined(
        joined(plainChunks(1002, 501002), plainChunks(101002, 101002 + 2 * kBytesPerSecond)),
        chunkCalls({{101002 + 2 * kBytesPerSecond, tail}, {101002, afterWrap}}, kBytesPerSecond));
    EXPECT_EQ(files.calls, expected);
}

// ---- Whole files of made-up rows, every byte traced to its origin.

const TrackEntry kMadeUpRows[] = {
    {1002, 101002, 501002, "Short Loop.wav"},    // 0.567 s intro, 2.268 s loop
    {600002, 600002, 777402, "No Intro.wav"},    // no intro, 1.006 s loop
    {800002, 980002, 1880002, "Long Loop.wav"},  // 1.020 s intro, 5.102 s loop
};
constexpr int32_t kMadeUpRowCount = 3;

// Stands in for the catalogue's lookup: TrackTable takes this function and the row count. The
// index starts at 0, while the track numbers in the settings start at 1.
TrackEntry madeUpRow(int32_t row)
{
    return kMadeUpRows[row];
}
// Must stay above the highest row end, 1880002, or the last row's reads would run out of data.
constexpr int64_t kMadeUpDataSize = 2000000;

struct MadeUpCase {
    int32_t row;
    int32_t repeatCount;
    int32_t fadeSeconds;
    int32_t fadePattern;
    bool loopPoints = false;
    bool tags = false;
    bool split = false;
};

std::vector<MadeUpCase> madeUpCases()
{
    std::vector<MadeUpCase> cases;
    // The fade pattern follows a running count instead of a loop of its own, which keeps this at
    // 120 cases. Adding a repeat or a fade shifts the patterns, and so the test names, of the
    // cases after it.
    int pattern = 0;
    for (int32_t row = 0; row < kMadeUpRowCount; ++row)
        for (int32_t repeat : {1, 2, 3, 10})
            for (int32_t fade : {-30, -6, -3, -1, 0, 1, 2, 3, 6, 30})
                cases.push_back({row, repeat, fade, pattern++ % 4});
    return cases;
}

// Split files, tags and loop points, with outros shorter and longer than
// the loop, and none.
std::vector<MadeUpCase> splitAndTaggedCases()
{
    std::vector<MadeUpCase> cases;
    int pattern = 0;
    for (int32_t row = 0; row < kMadeUpRowCount; ++row) {
        for (int32_t fade : {0, -1, -3, -30}) {
            cases.push_back({row, 2, fade, pattern++ % 4, fade != -1, true, true});
            cases.push_back({row, 3, fade, pattern++ % 4, true, fade == -3, false});
        }
    }
    return cases;
}

// GoogleTest needs names that are unique within a suite and made of letters, digits and
// underscores. Each field that tells two cases apart therefore has to appear here.
std::string madeUpCaseName(const testing::TestParamInfo<MadeUpCase>& info)
{
    const MadeUpCase& c = info.param;
    return camelName(kMadeUpRows[c.row].fileName) + "_Repeat" + std::to_string(c.repeatCount) + "_"
         + fadeName(c.fadeSeconds) + "_" + patternName(c.fadePattern) + (c.loopPoints ? "_LoopPoints" : "")
         + (c.tags ? "_Tags" : "") + (c.split ? "_Split" : "");
}

// GoogleTest finds this by the argument's type when it prints a parameter. The index 0 is a
// filler, as the name is built from the case alone.
void PrintTo(const MadeUpCase& c, std::ostream* out)
{
    *out << madeUpCaseName({c, 0});
}

class MadeUpRowFiles : public testing::TestWithParam<MadeUpCase> {
protected:
    // GoogleTest counts each instantiation as a suite of its own, so this runs once for each of
    // the two below, and each makes its own folder and data file. The tests of a suite share the
    // file and just read it.
    static void SetUpTestSuite()
    {
        folder = new ScratchDir;
        dataFile = folder->file("made-up.dat");
        // The size is set first and then only the rows' own ranges are filled with coded frames.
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
    settings.loopPoints = c.loopPoints;
    settings.tags = c.tags;
    settings.split = c.split;
    settings.trackFrom = settings.trackTo = c.row + 1;

    ScratchDir output;
    char previous[4096];
    ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
    ASSERT_EQ(chdir(output.path.c_str()), 0);
    bool written = false;
    const std::string printed = printedBy([&] {
        written = extractRows(dataFile.c_str(), TrackTable{madeUpRow, kMadeUpRowCount}, settings);
    });
    ASSERT_EQ(chdir(previous), 0);

    ASSERT_TRUE(written) << printed;
    const std::vector<ExpectedFile> files = expectedFiles(row, c.row + 1, modelOf(settings, kMadeUpRowCount));
    std::string createLines;
    for (const ExpectedFile& file : files)
        createLines += "Create " + file.name + " ...\n";
    EXPECT_EQ(printed, createLines);
    EXPECT_EQ(listFolder(output.path), sortedNames(files));
    for (const ExpectedFile& file : files) {
        EXPECT_EQ(checkWavFile(readWholeFile(output.file(file.name)), file.sources, file.fade, file.chunks), "")
            << file.name;
    }
}

INSTANTIATE_TEST_SUITE_P(Settings, MadeUpRowFiles, testing::ValuesIn(madeUpCases()), madeUpCaseName);
INSTANTIATE_TEST_SUITE_P(SplitAndTagged, MadeUpRowFiles, testing::ValuesIn(splitAndTaggedCases()), madeUpCaseName);

// What a plan says of a file's layout.
struct Layout {
    // Lengths and fadeStart are in bytes of the file's audio, the other counts in frames of 4
    // bytes: 900000 bytes are 225000 frames.
    int32_t dataLength;
    int32_t dataFrames;
    // Equals dataLength when there is no fade, and 0 when the fade is longer than the playback.
    int32_t fadeStart;
    // Cut to the playback for a positive fade: 30 seconds over 500000 bytes span 125000 frames,
    // not 1323000. An appended fade keeps its full length.
    int32_t fadeFrames;
    FadePattern fadePattern;
    // Counted from the start of the written file, not of the data file: 100000 bytes of intro put
    // it at 25000.
    int32_t firstLoopFrame;
    // One pass of the loop, whatever the repeat count: 400000 bytes are 100000 frames.
    int32_t loopFrames;
    bool marksLoop;
};

struct PlanCase {
    const char* what;
    int32_t row;  // of kMadeUpRows
    int32_t repeatCount;
    int32_t fadeSeconds;
    int32_t fadePattern;
    bool loopPoints;
    Layout plan;
};

// Short Loop: 100000 bytes of intro, 400000 of loop; No Intro: 177400 of loop.
// Columns: data bytes and frames, fade start and frames, pattern, first,
// and count of the loop frames, and whether the file marks its loop.
const PlanCase kPlanCases[] = {
    {"no fade", 0, 2, 0, 0, false,
     {900000, 225000, 900000, 0, FadeExponential, 25000, 100000, false}},
    {"fade within the last pass", 0, 3, 2, 3, false,
     {1300000, 325000, 1300000 - 352800, 88200, FadeCosine, 25000, 100000, false}},
    {"fade longer than the playback", 0, 1, 30, 1, false,
     {500000, 125000, 0, 125000, FadeLinear, 25000, 100000, false}},
    {"appended fade", 0, 1, -30, 2, true,
     {500000 + 5292000, 1448000, 500000, 1323000, FadeBlend, 25000, 100000, true}},
    {"no intro", 1, 2, -1, 0, true,
     {354800 + 176400, 132800, 354800, 44100, FadeExponential, 0, 44350, true}},
};

// The plan is pure arithmetic on the row and settings, so no file is needed. The checks are
// EXPECTs under a trace of the case's name, so one run shows each wrong field of each case.
TEST(PlanTrack, LaysOutDataFadeAndFirstLoopPass)
{
    for (const PlanCase& c : kPlanCases) {
        SCOPED_TRACE(c.what);
        ExtractSettings settings;
        settings.repeatCount = c.repeatCount;
        settings.fadeSeconds = c.fadeSeconds;
        settings.fadePattern = c.fadePattern;
        settings.loopPoints = c.loopPoints;
        const TrackPlan plan = planTrack(kMadeUpRows[c.row], TrackNumber{c.row + 1, kMadeUpRowCount}, settings);
        EXPECT_EQ(plan.dataLength, c.plan.dataLength);
        EXPECT_EQ(plan.dataFrames, c.plan.dataFrames);
        EXPECT_EQ(plan.fadeStart, c.plan.fadeStart);
        EXPECT_EQ(plan.fadeFrames, c.plan.fadeFrames);
        EXPECT_EQ(plan.fadePattern, c.plan.fadePattern);
        EXPECT_EQ(plan.firstLoopFrame, c.plan.firstLoopFrame);
        EXPECT_EQ(plan.loopFrames, c.plan.loopFrames);
        EXPECT_EQ(plan.marksLoop, c.plan.marksLoop);
    }
}

// A fade's kind and length read back from the seconds that a kind and a
// length give: within for f, appended for F, none for 0.
TEST(FadeKind, AndLengthReadBackFromTheSecondsTheyGive)
{
    struct FadeCase {
        FadeKind kind;
        int32_t seconds;
        int32_t fadeSeconds;
    };
    for (const FadeCase& c : {FadeCase{FadeKind::None, 10, 0}, FadeCase{FadeKind::Within, 10, 10},
                              FadeCase{FadeKind::Appended, 10, -10}, FadeCase{FadeKind::Within, 0, 0}}) {
        EXPECT_EQ(fadeSecondsFor(c.kind, c.seconds), c.fadeSeconds);
        RenderSettings settings;
        settings.fadeSeconds = c.fadeSeconds;
        EXPECT_EQ(fadeKindOf(settings), c.fadeSeconds == 0 ? FadeKind::None : c.kind);
        EXPECT_EQ(fadeLengthOf(settings), c.fadeSeconds == 0 ? 0 : c.seconds);
    }
}

// A cover's header read: its type, size in pixels and bits, or no picture.
struct PictureCase {
    const char* name;
    std::string bytes;
    bool picture;
    std::string mimeType;
    uint32_t width, height, depth;
};

std::string bytesOf(std::initializer_list<int> values)
{
    std::string bytes;
    for (int value : values)
        bytes.push_back(static_cast<char>(value));
    return bytes;
}

TEST(Pictures, AreReadFromTheirHeadersOrRefused)
{
    const std::string png = smallPngPicture();
    // SOI, an APP0 segment of 4 bytes, then a baseline frame header of
    // 8-bit precision, 600 high, 800 wide, 3 components, then EOI.
    const std::string jpeg = bytesOf({0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x04, 'J', 'F', 0xFF, 0xC0, 0x00, 0x11, 8, 0x02,
                                      0x58, 0x03, 0x20, 3, 1, 0x22, 0, 2, 0x11, 1, 3, 0x11, 1, 0xFF, 0xD9});
    std::string greyAlpha = png;
    greyAlpha[25] = 4;  // grey and alpha, 8 bits each
    std::string grey = png;
    grey[25] = 0;  // grey, 8 bits
    std::string badColour = png;
    badColour[25] = 5;
    std::string progressive = jpeg;
    progressive[9] = static_cast<char>(0xC2);
    std::string filled = jpeg;  // a fill byte before the frame header's marker, as the standard allows
    filled.insert(8, 1, static_cast<char>(0xFF));
    std::string huffmanOnly = jpeg;
    huffmanOnly[9] = static_cast<char>(0xC4);  // a table, never a frame header
    const PictureCase cases[] = {
        {"png", png, true, "image/png", 4, 3, 24},
        {"png grey and alpha", greyAlpha, true, "image/png", 4, 3, 16},
        {"png grey", grey, true, "image/png", 4, 3, 8},
        {"jpeg", jpeg, true, "image/jpeg", 800, 600, 24},
        {"progressive jpeg", progressive, true, "image/jpeg", 800, 600, 24},
        {"jpeg with a fill byte", filled, true, "image/jpeg", 800, 600, 24},
        {"png of no colour type", badColour, false, "", 0, 0, 0},
        {"png cut within IHDR", png.substr(0, 30), false, "", 0, 0, 0},
        {"png of its IHDR chunk alone", png.substr(0, 33), true, "image/png", 4, 3, 24},
        {"png cut within IHDR's CRC", png.substr(0, 32), false, "", 0, 0, 0},
        {"jpeg cut within its frame header", jpeg.substr(0, 16), false, "", 0, 0, 0},
        {"jpeg that ends with its frame header", jpeg.substr(0, 27), true, "image/jpeg", 800, 600, 24},
        {"jpeg with no frame header", huffmanOnly.substr(0, 27), false, "", 0, 0, 0},
        {"jpeg's start, then no marker", jpeg.substr(0, 2) + std::string(8, 'x'), false, "", 0, 0, 0},
        {"text", "GIF89a, not ours", false, "", 0, 0, 0},
        {"nothing", "", false, "", 0, 0, 0},
    };
    for (const PictureCase& c : cases) {
        Picture picture{};
        const auto* bytes = reinterpret_cast<const unsigned char*>(c.bytes.data());
        ASSERT_EQ(pictureOf(bytes, static_cast<int32_t>(c.bytes.size()), &picture), c.picture) << c.name;
        if (!c.picture)
            continue;
        EXPECT_EQ(std::string(picture.mimeType), c.mimeType) << c.name;
        EXPECT_EQ((std::vector<uint32_t>{picture.width, picture.height, picture.depth}),
                  (std::vector<uint32_t>{c.width, c.height, c.depth}))
            << c.name;
        EXPECT_EQ(picture.bytes, bytes) << c.name;
        EXPECT_EQ(picture.size, static_cast<int32_t>(c.bytes.size())) << c.name;
    }
}

}  // namespace
