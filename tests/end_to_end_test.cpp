// The real program, run in a folder of its own on a full-size, sparse,
// position-coded quilobgm.dat: command lines, real catalogue rows and
// tracks that fail.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include <sndfile.h>
#if BGM2WAV_TEST_FLAC
#include <FLAC/metadata.h>
#endif

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "catalogue/catalogue.h"
#include "render/audio_format.h"
#include "support.h"

namespace {

// Starts the built program through runTool or interruptTool and compares what it printed, how it
// ended, what its folder holds and the bytes it wrote with expected values. A RunFolder links its
// quilobgm.dat to one sparse file that is made on first use and shared, so a test must leave that
// file unchanged; tests that need a short, leased or absent data file lay out a folder of their
// own. Expected audio comes from source ranges and a fade worked out from a catalogue row, which
// checkWavFile holds against the written file. Rows count from 0, while the t words and the
// printed reports count tracks from 1: row 20 is t21.
constexpr int64_t kFullDataSize = 427818046;
// The rows whose bytes the tests trace; every other byte is a sparse hole.
constexpr int32_t kCodedRows[] = {0, 4, 19, 20, 21, 23, 24};

// The function's statics keep the folder and the path until the process ends, so the file is made
// at the first call and later calls return the same reference. The test on folder takes no lock:
// the first call must not run beside another one.
const std::string& sharedDataFile()
{
    static std::unique_ptr<ScratchDir> folder;
    static std::string path;
    if (!folder) {
        folder = std::make_unique<ScratchDir>();
        path = folder->file("quilobgm.dat");
        makeSparseFile(path, kFullDataSize);
        for (int32_t row : kCodedRows)
            writeCodedFrames(path, catalogueRow(row).start, catalogueRow(row).end);
    }
    return path;
}

// A folder whose quilobgm.dat is the shared data file.
struct RunFolder : ScratchDir {
    // A link costs no copy of the 427818046 bytes, and the folder listing still shows the name
    // quilobgm.dat, which the tests expect among the files. A failed link is reported with
    // ADD_FAILURE because the ASSERT macros return from their function and cannot be used in a
    // constructor.
    RunFolder()
    {
        if (symlink(sharedDataFile().c_str(), file("quilobgm.dat").c_str()) != 0)
            ADD_FAILURE() << "cannot link the data file";
    }
};

// This builder and the four after it each change one field of a default ToolStart. They do not
// combine: a test that needs two settings at once has to fill in a ToolStart itself.
ToolStart fileSizeLimited(int64_t bytes)
{
    ToolStart start;
    start.fileSizeLimit = bytes;
    return start;
}

ToolStart withIgnored(int signalNumber)
{
    ToolStart start;
    start.ignoredSignal = signalNumber;
    return start;
}

ToolStart underPrefix(const std::string& prefix)
{
    ToolStart start;
    start.prefix = prefix;
    return start;
}

ToolStart withOutput(int outputFd)
{
    ToolStart start;
    start.outputFd = outputFd;
    return start;
}

ToolStart reportingToPipe()
{
    ToolStart start;
    start.outputToPipe = true;
    return start;
}

// The track number stands on both sides of the dash, so the line fits runs of a single track;
// tests that run the whole catalogue write out "track=0-34". The fade is printed with its sign:
// settingsLine(5, 1, -3, 0) gives "track=5-5 , repeat=1 , fade=-3 , fade pattern=0". The fixed
// text is 42 characters and five ints take 55 at most, so the 128 bytes always hold the line.
std::string settingsLine(int track, int repeat, int fade, int pattern)
{
    char line[128];
    std::snprintf(line, sizeof line, "track=%d-%d , repeat=%d , fade=%d , fade pattern=%d\n", track,
                  track, repeat, fade, pattern);
    return line;
}

// Takes a row counted from 0 and uses the catalogue's own name, which ends in .wav: createLine(20)
// gives "Create Pebble.wav ...". The FLAC tests therefore write or derive their Create lines
// differently.
std::string createLine(int32_t row)
{
    return std::string("Create ") + catalogueRow(row).fileName + " ...\n";
}

// ---- The command line as the program itself answers it.

struct CommandCase {
    std::vector<std::string> args;
    // Chooses between a folder with the linked data file and an empty one, and with that the
    // listing expected after the run.
    bool withDataFile;
    // The whole standard output, compared byte for byte. The "not found." message ends without a
    // newline, so none is written in those cases.
    std::string printed;
    // 2 when the words are refused, 1 when the data file is missing, 0 when the run does what it
    // was asked.
    int exitStatus;
};

// The cases fix the order of the checks. Numbers out of range win over words that do not go
// together: "--loop-points f31" names the fade, and "--out= 11" names the repeat. F turns the sign
// round, so F-5 is a fade of 5 and F10 one of -10. The listed frames can be worked out by hand:
// for t5 with 3 passes, 27195 + 3 * 2860541 = 8608818, and F10 adds 10 * 44100 to make 9049818.
// With --list the data file is not needed, even when --data names one that is missing.
const CommandCase kCommandCases[] = {
    {{"11"}, true, "repeat must be 1-10\n", 2},
    {{"", "f99"}, true, "repeat must be 1-10\n", 2},
    {{"f31"}, true, "fade must be -30-30\n", 2},
    {{"F-31", "p7"}, true, "fade must be -30-30\n", 2},
    {{"p4"}, true, "fade pattern must be 0-3\n", 2},
    {{"t35"}, true, "track number must be 0-34\n", 2},
    {{"t-1"}, true, "track number must be 0-34\n", 2},
    {{"t99999999999"}, true, "track number must be 0-34\n", 2},
    {{"t0"}, true, "track=0-0 , repeat=2 , fade=0 , fade pattern=0\n", 0},
    {{"t", "5"}, true, "track=0-0 , repeat=5 , fade=0 , fade pattern=0\n", 0},
    {{}, false, "track=0-34 , repeat=2 , fade=0 , fade pattern=0\nquilobgm.dat not found.", 1},
    {{"t0"}, false, "track=0-0 , repeat=2 , fade=0 , fade pattern=0\nquilobgm.dat not found.", 1},
    {{"F-5", "t3"}, false, "track=3-3 , repeat=2 , fade=5 , fade pattern=0\nquilobgm.dat not found.", 1},
    {{"--loop-points", "f5", "t21"}, true,
     "--loop-points and f5 do not go together: a player that loops would loop faded audio; "
     "use F5 to fade a stretch appended after the loop\n", 2},
    {{"F-1", "--loop-points"}, true,
     "--loop-points and f1 do not go together: a player that loops would loop faded audio; "
     "use F1 to fade a stretch appended after the loop\n", 2},
    {{"--loop-points", "f31"}, true, "fade must be -30-30\n", 2},
    {{"--list", "11"}, true, "repeat must be 1-10\n", 2},
    {{"--list", "t0"}, false, "track=0-0 , repeat=2 , fade=0 , fade pattern=0\n"
     "track  loop start  loop length      frames     length  file\n", 0},
    {{"--list", "3", "f10", "t5"}, false, "track=5-5 , repeat=3 , fade=10 , fade pattern=0\n"
     "track  loop start  loop length      frames     length  file\n"
     "    5       27195      2860541     8608818   3:15.211  Northern Orchard.wav\n", 0},
    {{"--list", "t20", "1", "F2"}, true, "track=20-20 , repeat=1 , fade=-2 , fade pattern=0\n"
     "track  loop start  loop length      frames     length  file\n"
     "   20           0      3685874     3774074   1:25.580  Open Sky Parade.wav\n", 0},
    {{"--split", "f5", "t21"}, true,
     "--split and f5 do not go together: the loop file holds one whole pass; use F5 for an outro file "
     "that fades out after the loop\n", 2},
    {{"--split", "--loop-points", "f3"}, true,
     "--loop-points and f3 do not go together: a player that loops would loop faded audio; "
     "use F3 to fade a stretch appended after the loop\n", 2},
    {{"--split", "p4", "f5"}, true, "fade pattern must be 0-3\n", 2},
    {{"--data="}, true, "--data= needs a path after the =: --data=FILE\n", 2},
    {{"t5", "--out="}, true, "--out= needs a path after the =: --out=DIR\n", 2},
    {{"--out=", "11"}, true, "repeat must be 1-10\n", 2},
    {{"--data"}, true, "repeat must be 1-10\n", 2},
    {{"--out"}, true, "repeat must be 1-10\n", 2},
    {{"--data:x"}, true, "repeat must be 1-10\n", 2},
    {{"--OUT=x"}, true, "repeat must be 1-10\n", 2},
    {{"--list", "--data=missing.dat", "t20", "1", "F2"}, false, "track=20-20 , repeat=1 , fade=-2 , fade pattern=0\n"
     "track  loop start  loop length      frames     length  file\n"
     "   20           0      3685874     3774074   1:25.580  Open Sky Parade.wav\n", 0},
    {{"--data=missing.dat", "t21"}, true, "track=21-21 , repeat=2 , fade=0 , fade pattern=0\nmissing.dat not found.", 1},
    {{"--tags", "--split", "--list", "3", "F10", "t5"}, false, "track=5-5 , repeat=3 , fade=-10 , fade pattern=0\n"
     "track  loop start  loop length      frames     length  file\n"
     "    5       27195      2860541     9049818   3:25.211  Northern Orchard.wav\n", 0},
};

// googletest finds this overload by the argument's namespace when it describes a parameter.
// Without it, a failing case would be shown as the raw bytes of the struct.
void PrintTo(const CommandCase& c, std::ostream* out)
{
    *out << testing::PrintToString(c.args) << (c.withDataFile ? " with" : " without") << " a data file";
}

class CommandLineRuns : public testing::TestWithParam<CommandCase> {};

TEST_P(CommandLineRuns, PrintExactlyAndCreateNoFile)
{
    const CommandCase& c = GetParam();
    ScratchDir plain;
    std::unique_ptr<RunFolder> withData;
    // The assignment inside the conditional makes the linked folder just for the cases that ask
    // for it, and withData keeps it alive until the test ends. The path is copied into folder, so
    // the rest of the test need not know which kind it got.
    const std::string folder = c.withDataFile ? (withData = std::make_unique<RunFolder>())->path : plain.path;
    const ToolRun run = runTool(folder, c.args);
    EXPECT_EQ(run.output, c.printed);
    EXPECT_EQ(run.exitStatus, c.exitStatus);
    // The folder must hold after the run what it held before. That covers the runs that succeed as
    // well: t0 selects no track and --list writes no file.
    const std::vector<std::string> expectedFiles =
        c.withDataFile ? std::vector<std::string>{"quilobgm.dat"} : std::vector<std::string>{};
    EXPECT_EQ(listFolder(folder), expectedFiles);
}

// googletest needs a different name for each case. The words alone do not give one, since {"t0"}
// is run both with and without a data file, so the suffix tells the two apart.
INSTANTIATE_TEST_SUITE_P(Words, CommandLineRuns, testing::ValuesIn(kCommandCases), [](const auto& info) {
    return nameFor(info.param.args) + (info.param.withDataFile ? "_WithData" : "_NoDataFile");
});

// ---- Real rows, every byte traced to its offset in the data file.

struct RowCase {
    // Counted from 0; checkRow adds 1 to make the t word.
    int32_t row;
    int32_t repeatCount;
    // Positive fades out inside the last pass and leaves the length alone; negative appends that
    // many seconds of loop audio and fades those.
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

// Runs one row with all four settings given as words, then checks from the outside in: exit
// status, the exact report, the size where one is stated by hand, the bytes, and the folder. A run
// that fails ends the function at the first ASSERT, since there would be no file to compare.
void checkRow(const RowCase& c)
{
    RunFolder folder;
    // A negative fade goes in as "f-10", with the small letter, because a capital F would turn the
    // sign round again.
    std::vector<std::string> args{std::to_string(c.repeatCount), "f" + std::to_string(c.fadeSeconds),
                                  "p" + std::to_string(c.fadePattern), "t" + std::to_string(c.row + 1)};
    const ToolRun run = runTool(folder.path, args);
    ASSERT_EQ(run.exitStatus, 0) << run.output;
    EXPECT_EQ(run.output, settingsLine(c.row + 1, c.repeatCount, c.fadeSeconds, c.fadePattern) + createLine(c.row));

    const std::string wavPath = folder.file(catalogueRow(c.row).fileName);
    if (c.fileSize != 0) {
        EXPECT_EQ(fileSize(wavPath), c.fileSize);
    }
    // The expected ranges and fade are worked out from the row and the settings, not from the
    // written file, so a wrong offset in the program cannot agree with itself here.
    std::vector<SourceRange> sources;
    ExpectedFade fade;
    expectedTrack(c, &sources, &fade);
    EXPECT_EQ(checkWavFile(readWholeFile(wavPath), sources, fade), "");
    // Two names are right: the data file and the track. A temporary file that was not renamed or
    // removed would be a third.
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

// Sizes are a 44-byte header plus 4 bytes a frame. Row 4 with three passes has 27195 + 3 * 2860541
// = 8608818 frames, which is 34435272 bytes of data and 34435316 in all. A fade of 10 keeps that
// size, while a fade of -10 adds 10 * 44100 * 4 = 1764000 bytes.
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
    // Three rows, two repeat counts and two fades make 12 cases. The pattern is derived so that
    // the four of them take turns without multiplying the cases: row 21 with one pass gives (21 +
    // 1 + 1) % 4 = 3 for a fade of 30 and 22 % 4 = 2 for -30, and with three passes 1 and 0. The
    // last 0 means that no size is stated by hand.
    std::vector<RowCase> cases;
    for (int32_t row : {21, 23, 24})
        for (int32_t repeat : {1, 3})
            for (int32_t fade : {30, -30})
                cases.push_back({row, repeat, fade, (row + repeat + (fade > 0)) % 4, 0});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(ShortLoops, RealRows, testing::ValuesIn(shortLoopCases()), rowCaseName);

// ---- Older files of a track's name, and tracks that fail: each failure is
// reported, leaves nothing behind, and the run goes on with the next row and
// ends with status 1.

std::string failureLines(const std::vector<int32_t>& written,
                         const std::function<std::string(int32_t)>& failure)
{
    // The settings line is fixed, so the result fits runs with the single word "1". The Create
    // line comes before the work on a track, so failing rows have one too, with their failure line
    // right below it.
    std::string lines = "track=0-34 , repeat=1 , fade=0 , fade pattern=0\n";
    for (int32_t row = 0; row < kTrackCount; ++row) {
        lines += createLine(row);
        // written holds rows counted from 0. A row that is not in it is expected to fail, and the
        // caller's function gives the complete line for it, newline included.
        if (std::find(written.begin(), written.end(), row) == written.end())
            lines += failure(row);
    }
    return lines;
}

// Expects exactly one pass without a fade, so the run must have been given the word "1" and no
// fade word. The row must also be one whose bytes the test's data file codes. folder is where the
// music went, which need not be where the data file lies.
void expectCoded(const std::string& folder, int32_t row)
{
    RowCase c{row, 1, 0, 0, 0};
    std::vector<SourceRange> sources;
    ExpectedFade fade;
    expectedTrack(c, &sources, &fade);
    EXPECT_EQ(checkWavFile(readWholeFile(folder + "/" + catalogueRow(row).fileName), sources, fade), "")
        << "row " << row;
}

TEST(RealRowFiles, ReplaceAnOlderFileOfTheSameName)
{
    // Longer than the new file, so that any leftover of it would show.
    RunFolder folder;
    // The new Pebble.wav has 44 + 5826224 = 5826268 bytes, so more than 34 million bytes of x
    // would remain past its end if the old file were written over without being cut.
    const std::string older(40000000, 'x');
    writeTextFile(folder.file("Pebble.wav"), older);
    const ToolRun run = runTool(folder.path, {"1", "t21"});
    ASSERT_EQ(run.exitStatus, 0) << run.output;
    expectCoded(folder.path, 20);
    EXPECT_EQ(listFolder(folder.path), (std::vector<std::string>{"Pebble.wav", "quilobgm.dat"}));
}

TEST(RealRowFiles, ReplaceInOneStepLeavingOtherLinksToTheOlderFile)
{
    // The older file, also reachable by a second name: a replace that copied
    // over it in place would change the bytes under both names.
    RunFolder folder;
    writeTextFile(folder.file("Pebble.wav"), "older");
    // Both names now lead to the same inode. Renaming a finished file over Pebble.wav moves that
    // one name to a new inode and leaves "held" with the old bytes.
    ASSERT_EQ(link(folder.file("Pebble.wav").c_str(), folder.file("held").c_str()), 0);
    const ToolRun run = runTool(folder.path, {"1", "t21"});
    ASSERT_EQ(run.exitStatus, 0) << run.output;
    expectCoded(folder.path, 20);
    EXPECT_EQ(firstDifference(readWholeFileText(folder.file("held")), "older"), "");
}

// The access ACL "user::rw-, user nobody r--, group::r--, mask::r--,
// other::---" as Linux stores it: a version, then tag, permissions and id
// of each entry, little-endian.
std::string nobodyMayReadAcl()
{
    // Entries for the owner, the group, the mask and others name no particular user, and Linux
    // stores this value in their id field. Only the named user, nobody with id 65534, has a real
    // one.
    constexpr uint32_t kNoId = 0xFFFFFFFF;
    const struct { uint16_t tag; uint16_t permissions; uint32_t id; } entries[] = {
        {0x01, 6, kNoId}, {0x02, 4, 65534}, {0x04, 4, kNoId}, {0x10, 4, kNoId}, {0x20, 0, kNoId},
    };
    std::string acl;
    // Appends the lowest byte first whatever the machine's own byte order: put(65534, 4) adds FE
    // FF 00 00. The result is 4 bytes of version and five entries of 8 bytes, 44 bytes in all.
    const auto put = [&](uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i)
            acl += static_cast<char>(value >> (8 * i));
    };
    put(2, 4);
    for (const auto& entry : entries) {
        put(entry.tag, 2);
        put(entry.permissions, 2);
        put(entry.id, 4);
    }
    return acl;
}

// Returns "" when the file has no such attribute, when the file system does not support it, or
// when it is longer than the buffer, since getxattr gives -1 in those cases. The ACL of this test
// takes 44 bytes.
std::string accessAcl(const std::string& path)
{
    char acl[1024];
    const ssize_t size = getxattr(path.c_str(), "system.posix_acl_access", acl, sizeof acl);
    return size > 0 ? std::string(acl, static_cast<std::size_t>(size)) : "";
}

TEST(RealRowFiles, ReplaceAnOlderFileKeepingWhoMayReadIt)
{
    if (testingWindowsBuild())
        GTEST_SKIP() << "POSIX permissions and owners";
    RunFolder folder;
    const std::string older = folder.file("Pebble.wav");
    writeTextFile(older, "older");
    // Giving a file to another owner needs root, so the owner is changed and checked only then. Id
    // 65534 differs from root's, and a new file that simply belonged to the process that made it
    // would be noticed.
    const bool asRoot = geteuid() == 0;
    if (asRoot) {
        ASSERT_EQ(chown(older.c_str(), 65534, 65534), 0);
    }
    ASSERT_EQ(chmod(older.c_str(), 0640), 0);
    const std::string acl = nobodyMayReadAcl();
    // The ACL is set after chmod, because a later chmod would change its mask entry. With an ACL
    // the group bits of the mode show the mask, here r--, so the mode reads 0640 with or without
    // it. A file system that refuses the attribute leaves withAcl false and the rest of the test
    // goes on.
    const bool withAcl = setxattr(older.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) == 0;

    const ToolRun run = runTool(folder.path, {"1", "t21"});
    ASSERT_EQ(run.exitStatus, 0) << run.output;
    expectCoded(folder.path, 20);
    struct stat written;
    ASSERT_EQ(stat(older.c_str(), &written), 0);
    // The mask 07777 drops the file type from st_mode and keeps the permission, set-id and sticky
    // bits, so a bit gained in the replacement would show as well.
    EXPECT_EQ(written.st_mode & 07777, 0640u);
    if (asRoot) {
        EXPECT_EQ(written.st_uid, 65534u);
        EXPECT_EQ(written.st_gid, 65534u);
    }
    if (withAcl) {
        EXPECT_EQ(accessAcl(older), acl);
    }
}

// A data file that ends at byte 30000000: rows 1 and 2 lie wholly inside,
// row 15 is cut off, every other row begins beyond the end.
struct ShortDataFolder : ScratchDir {
    ShortDataFolder()
    {
        makeSparseFile(file("quilobgm.dat"), 30000000);
        // One call codes everything from the start of row 1 to the end of row 2. The rest of the
        // 30000000 bytes stays a hole, which is enough for rows that are expected to fail.
        writeCodedFrames(file("quilobgm.dat"), catalogueRow(1).start, catalogueRow(2).end);
    }
};

std::string endsBefore(int32_t row)
{
    return std::string("quilobgm.dat ends before the end of ") + catalogueRow(row).fileName + "\n";
}

TEST(FailingTracks, RowsPastTheDataFileEndFailAndTheRowsWithinAreWritten)
{
    ShortDataFolder folder;
    const ToolRun run = runTool(folder.path, {"1"});
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(run.output, failureLines({1, 2}, endsBefore));
    EXPECT_EQ(listFolder(folder.path),
              (std::vector<std::string>{"Copper Kettle.wav", "Needle and Thread.wav", "quilobgm.dat"}));
    expectCoded(folder.path, 1);
    expectCoded(folder.path, 2);
}

TEST(FailingTracks, OutputNameTakenByDirectory)
{
    ShortDataFolder folder;
    ASSERT_EQ(mkdir(folder.file("Copper Kettle.wav").c_str(), 0755), 0);
    const ToolRun run = runTool(folder.path, {"1"});
    EXPECT_EQ(run.exitStatus, 1);
    const std::string replaceFailure = "cannot replace Copper Kettle.wav: ";
    // The system's wording for replacing a directory differs between platforms, so the cause is
    // cut out of the output itself, from the end of the known text to the end of the line. It must
    // not be empty, and the whole report is then rebuilt round it and compared exactly.
    const std::size_t at = run.output.find(replaceFailure);
    ASSERT_NE(at, std::string::npos) << run.output;
    const std::size_t lineEnd = run.output.find('\n', at);
    const std::string cause = run.output.substr(at + replaceFailure.size(), lineEnd - at - replaceFailure.size());
    EXPECT_FALSE(cause.empty());
    EXPECT_EQ(run.output, failureLines({2}, [&](int32_t row) {
                  return row == 1 ? replaceFailure + cause + "\n" : endsBefore(row);
              }));
    EXPECT_EQ(listFolder(folder.path),
              (std::vector<std::string>{"Copper Kettle.wav", "Needle and Thread.wav", "quilobgm.dat"}));
    // The directory must still be empty: the track must not have been moved into it under another
    // name.
    EXPECT_TRUE(listFolder(folder.file("Copper Kettle.wav")).empty());
    expectCoded(folder.path, 2);
}

TEST(FailingTracks, WriteFailingPartWayKeepsOlderFile)
{
    // Files may grow to 4000000 bytes: only rows 21 (3190524 bytes) and 23
    // (3795844 bytes) fit; every other track fails part-way through.
    RunFolder folder;
    const std::string older = "an older Harbor Bells.wav\n";
    writeTextFile(folder.file("Harbor Bells.wav"), older);
    const ToolRun run = runTool(folder.path, {"1"}, fileSizeLimited(4000000));
    EXPECT_EQ(run.exitStatus, 1);
    // Both the printed and the expected report go through the same helper, so they stay comparable
    // whatever wording of a cause it hides. The order of the lines and the file names are still
    // compared.
    EXPECT_EQ(withPlatformCausesHidden(run.output),
              withPlatformCausesHidden(failureLines({21, 23}, [](int32_t row) {
                  return std::string("cannot write ") + catalogueRow(row).fileName + ": File too large\n";
              })));
    EXPECT_EQ(firstDifference(readWholeFileText(folder.file("Harbor Bells.wav")), older), "");
    EXPECT_EQ(listFolder(folder.path),
              (std::vector<std::string>{"Brass Parade.wav", "Harbor Bells.wav", "Hollow Reed.wav",
                                        "quilobgm.dat"}));
    expectCoded(folder.path, 21);
    expectCoded(folder.path, 23);
}

// ---- Loop points: a "smpl" chunk after the data, and the --list report.

struct SamplerLoop {
    bool found = false;  // the file has an instrument chunk with a loop
    int loopCount = 0;
    int mode = -1;
    unsigned int start = 0;
    unsigned int end = 0;
    // Starts at a value no test expects, as mode does with -1. The tests expect a count of 0,
    // which must come from the file and not from a field that was left unset.
    unsigned int count = 99;
    sf_count_t frames = 0;
};

// The file as libsndfile reads it: its frames and the loop of its instrument.
SamplerLoop readLoop(const std::string& path)
{
    SamplerLoop loop;
    // libsndfile wants the format field to be 0 when it opens a file for reading, hence the zeroed
    // structure.
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr) {
        // There is no handle to ask after a failed open; with a null pointer sf_strerror describes
        // the last failure of that kind.
        ADD_FAILURE() << "libsndfile cannot open " << path << ": " << sf_strerror(nullptr);
        return loop;
    }
    loop.frames = info.frames;
    SF_INSTRUMENT instrument{};
    // The answer is SF_TRUE only when the file carries instrument data. An instrument without a
    // loop still counts as not found, and because the structure was zeroed, reading loops[0] then
    // gives zeros.
    if (sf_command(file, SFC_GET_INSTRUMENT, &instrument, sizeof instrument) == SF_TRUE) {
        loop.found = instrument.loop_count > 0;
        loop.loopCount = instrument.loop_count;
        loop.mode = instrument.loops[0].mode;
        loop.start = instrument.loops[0].start;
        loop.end = instrument.loops[0].end;
        loop.count = instrument.loops[0].count;
    }
    sf_close(file);
    return loop;
}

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
    // Both runs get the same words except for --loop-points, which is added afterwards, so a
    // difference between the two files comes from that word alone.
    ASSERT_EQ(runTool(plain.path, words).exitStatus, 0);
    words.push_back("--loop-points");
    const ToolRun run = runTool(marked.path, words);
    ASSERT_EQ(run.exitStatus, 0) << run.output;

    const std::vector<unsigned char> without = readWholeFile(plain.file(track.fileName));
    const std::vector<unsigned char> with = readWholeFile(marked.file(track.fileName));
    // A smpl chunk with one loop takes an 8-byte chunk header, 36 bytes of fixed fields and 24
    // bytes for the loop: 68 in all. The RIFF size in the header has to grow by the same amount,
    // or players would stop before the chunk.
    ASSERT_EQ(with.size(), without.size() + 68);
    const auto riffSize = [](const std::vector<unsigned char>& wav) {
        // Bytes 4 to 7 hold the RIFF size, lowest byte first. Each byte is made a uint32_t before
        // the shift, since a byte promoted to int and shifted by 24 could reach the sign bit.
        return uint32_t{wav[4]} | uint32_t{wav[5]} << 8 | uint32_t{wav[6]} << 16 | uint32_t{wav[7]} << 24;
    };
    EXPECT_EQ(riffSize(with), riffSize(without) + 68);
    // The comparison starts at byte 8 to leave out the RIFF size, which is meant to differ. From
    // there the plain file must be the exact beginning of the marked one.
    EXPECT_TRUE(std::equal(without.begin() + 8, without.end(), with.begin() + 8)) << "header or data changed";
    EXPECT_EQ(std::memcmp(with.data() + without.size(), "smpl", 4), 0);

    // libsndfile reports the chunk's inclusive last frame as one past it.
    const SamplerLoop loop = readLoop(marked.file(track.fileName));
    // Catalogue offsets are bytes, and a frame of 16-bit stereo takes 4 of them. The loop is the
    // first pass after the intro, counted from the start of the written track, so further passes
    // and an appended fade do not move it.
    const auto firstLoopFrame = static_cast<unsigned int>((track.loopStart - track.start) / 4);
    const auto loopFrames = static_cast<unsigned int>((track.end - track.loopStart) / 4);
    EXPECT_EQ(loop.frames, static_cast<sf_count_t>((without.size() - 44) / 4));
    ASSERT_TRUE(loop.found) << "libsndfile finds no loop";
    EXPECT_EQ(loop.loopCount, 1);
    EXPECT_EQ(loop.mode, SF_LOOP_FORWARD);
    EXPECT_EQ(loop.start, firstLoopFrame);
    EXPECT_EQ(loop.end, firstLoopFrame + loopFrames);
    // A play count of 0 in a smpl loop means that it repeats without end.
    EXPECT_EQ(loop.count, 0u);
}

const LoopPointCase kLoopPointCases[] = {
    {19, {"1"}},               // no intro: the loop starts at frame 0
    {0, {"3", "F30", "p3"}},   // a long row, later passes and an appended fade
};

INSTANTIATE_TEST_SUITE_P(Rows, LoopPoints, testing::ValuesIn(kLoopPointCases), [](const auto& info) {
    return "Row" + std::to_string(info.param.row) + "_" + nameFor(info.param.words);
});

// A --list line worked out from the row's offsets alone, for repeatCount and no fade.
std::string listLine(int32_t row, int32_t repeatCount)
{
    const TrackEntry track = catalogueRow(row);
    // The whole track is played once and its loop section repeatCount - 1 more times. The
    // differences are widened to 64 bits before the multiplication. For track 4 and one pass this
    // gives 138579 + 2612250 = 2750829 frames.
    const int64_t frames = (int64_t{track.end - track.start} + int64_t{track.end - track.loopStart} * (repeatCount - 1)) / 4;
    // Rounded to the nearest millisecond before it is split into minutes, seconds and thousandths,
    // so a carry reaches the seconds and minutes: 2750829 frames are 62377 ms, printed as
    // 1:02.377.
    const int64_t milliseconds = std::llround(static_cast<double>(frames) * 1000.0 / 44100.0);
    char length[32];
    std::snprintf(length, sizeof length, "%lld:%02lld.%03lld", static_cast<long long>(milliseconds / 60000),
                  static_cast<long long>(milliseconds / 1000 % 60), static_cast<long long>(milliseconds % 1000));
    // Sets text to the right in width characters. Text that is already wider is kept whole, and
    // the check keeps the unsigned subtraction from wrapping round.
    const auto column = [](const std::string& text, std::size_t width) {
        return std::string(width > text.size() ? width - text.size() : 0, ' ') + text;
    };
    return column(std::to_string(row + 1), 5) + "  " + column(std::to_string((track.loopStart - track.start) / 4), 10)
         + "  " + column(std::to_string((track.end - track.loopStart) / 4), 11) + "  "
         + column(std::to_string(frames), 10) + "  " + column(length, 9) + "  " + track.fileName + "\n";
}

// ---- Split files and tags.

// The data chunk of a WAV file, as its header states it.
std::string dataChunk(const std::vector<unsigned char>& wav)
{
    // Relies on the data chunk coming first after a plain format chunk, so that its length stands
    // at bytes 40 to 43 and its audio begins at byte 44. Taking just length bytes leaves out a
    // smpl or tag chunk that follows. The file must hold at least that many bytes.
    const uint32_t length = uint32_t{wav[40]} | uint32_t{wav[41]} << 8 | uint32_t{wav[42]} << 16 | uint32_t{wav[43]} << 24;
    return std::string(wav.begin() + 44, wav.begin() + 44 + length);
}

struct FileTags {
    std::string title;
    std::string trackNumber;
};

// The title and track number as libsndfile reads them.
FileTags readTags(const std::string& path)
{
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr) {
        ADD_FAILURE() << "libsndfile cannot open " << path << ": " << sf_strerror(nullptr);
        return {};
    }
    // The strings belong to the open handle and are null for a tag that is not there. They are
    // copied into FileTags, with "" for a missing one, before sf_close frees them.
    const char* title = sf_get_string(file, SF_STR_TITLE);
    const char* number = sf_get_string(file, SF_STR_TRACKNUMBER);
    FileTags tags{title != nullptr ? title : "", number != nullptr ? number : ""};
    sf_close(file);
    return tags;
}

// Checks every file that the model expects in folder against it, and that
// the report names them in order.
void expectFiles(const std::string& folder, const ToolRun& run, const std::string& settings,
                 const std::vector<ExpectedFile>& files)
{
    std::string report = settings;
    // The listing is compared as a whole, so the data file counts among the names, and a file too
    // many fails the check as much as a missing one.
    std::vector<std::string> names{"quilobgm.dat"};
    for (const ExpectedFile& file : files) {
        report += "Create " + file.name + " ...\n";
        names.push_back(file.name);
        EXPECT_EQ(checkWavFile(readWholeFile(folder + "/" + file.name), file.sources, file.fade, file.chunks), "")
            << file.name;
    }
    // The report is built in the order in which the files are written, while the folder listing
    // comes sorted. The names are sorted after the loop so that both orders can be checked from
    // one list.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(run.output, report);
    EXPECT_EQ(listFolder(folder), names);
}

struct SplitCase {
    int32_t row;
    // Used for the unsplit run and for putting the parts together, not for the split run.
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
    // The split run is given no repeat word, so its report shows the default of 2 even where the
    // unsplit run had 1 or 3. That must make no difference, as the loop file holds one pass
    // whatever the count. Loop points and tags are asked for as well, to show that they leave the
    // audio alone.
    const ToolRun run = runTool(split.path, {"--split", fadeWord, patternWord, trackWord, "--loop-points", "--tags"});
    ASSERT_EQ(run.exitStatus, 0) << run.output;
    const std::vector<ExpectedFile> files =
        expectedFiles(track, c.row + 1, ModelSettings{2, c.fadeSeconds, c.fadePattern, true, true, true});
    expectFiles(split.path, run, settingsLine(c.row + 1, 2, c.fadeSeconds, c.fadePattern), files);

    // The intro, the loop file N times and the outro make the unsplit data.
    std::string joined;
    std::string loop;
    // The files come in playing order: an intro if the row has one, the loop, an outro if there is
    // a fade. Adding the loop's data repeatCount times must give the unsplit audio. For row 4 with
    // 3 passes and a fade of -10, 27195 + 3 * 2860541 + 441000 = 9049818 frames.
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
    // libsndfile reports the end as one past the last frame, so a loop over the whole file ends at
    // its number of frames.
    EXPECT_EQ(marked.end, static_cast<unsigned int>(loop.size() / 4));
    const FileTags tags = readTags(split.file(base + " (loop).wav"));
    EXPECT_EQ(tags.title, base + " (loop)");
    EXPECT_EQ(tags.trackNumber, std::to_string(c.row + 1));
}

// There is no case with a positive fade, because --split refuses one. In the third case the 30 s
// outro runs round the 11.126 s loop about 2.7 times, so its source has to wrap more than once.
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
                expectedFiles(catalogueRow(4), 5, ModelSettings{1, -3, 0, true, true, false}));
    const FileTags tags = readTags(folder.file("Northern Orchard.wav"));
    EXPECT_EQ(tags.title, "Northern Orchard");
    EXPECT_EQ(tags.trackNumber, "5");
    EXPECT_TRUE(readLoop(folder.file("Northern Orchard.wav")).found) << "the smpl chunk before the tags is lost";
}

TEST(TrackList, ListsEveryColumnOfEveryTrackWithoutADataFile)
{
    // A plain folder without a data file: the list has to come from the catalogue alone.
    ScratchDir folder;
    const ToolRun run = runTool(folder.path, {"--list", "1"});
    EXPECT_EQ(run.exitStatus, 0);
    std::string expected = "track=0-34 , repeat=1 , fade=0 , fade pattern=0\n"
                           "track  loop start  loop length      frames     length  file\n";
    for (int32_t row = 0; row < kTrackCount; ++row)
        expected += listLine(row, 1);
    EXPECT_EQ(run.output, expected);
    // Track 4 lasts 62.377 s: its seconds take a leading zero.
    EXPECT_NE(run.output.find("\n    4      138579      2612250     2750829   1:02.377  Open Window.wav\n"),
              std::string::npos);
    EXPECT_TRUE(listFolder(folder.path).empty());
}

// ---- Ways a run can end early or lose its report.

// The largest file, 344 MB, is far from finished when a test stops the
// program while it writes it. An older file of its name must survive.
const std::vector<std::string> kLargestTrack{"10", "F30", "t18"};
const std::string kLargestName = "Distant Ferry.wav";
// Different from anything the program writes, so that a replaced or partly overwritten file cannot
// be taken for it.
const std::string kOlderText = "an older Distant Ferry.wav\n";

void putOlderFile(const RunFolder& folder)
{
    writeTextFile(folder.file(kLargestName), kOlderText);
}

// Two checks are needed. The listing shows that no temporary file is left, and the text shows that
// the unfinished music did not take the older file's place.
void expectOnlyOlderFile(const RunFolder& folder)
{
    EXPECT_EQ(listFolder(folder.path), (std::vector<std::string>{kLargestName, "quilobgm.dat"}));
    EXPECT_EQ(firstDifference(readWholeFileText(folder.file(kLargestName)), kOlderText), "");
}

// What the program has printed when a signal ends it while it writes the
// largest track: the lines are sent as they are made, not held back.
const std::string kLargestTrackReport = "track=18-18 , repeat=10 , fade=-30 , fade pattern=0\nCreate Distant Ferry.wav ...\n";

Interruption interruptWith(int signalNumber, const std::function<void()>& prepareFolder = {})
{
    Interruption interruption;
    interruption.signalNumber = signalNumber;
    interruption.prepareFolder = prepareFolder;
    return interruption;
}

struct SignalCase {
    std::string name;
    int signalNumber;
    bool windowsToo;  // delivered to the Windows build under Wine as well
};

// Every signal whose default action ends a process on Linux, with or
// without a core dump: all but SIGKILL, the stop and continue signals, the
// ignored SIGCHLD, SIGURG and SIGWINCH, and SIGPIPE and SIGXFSZ, which the
// program turns into errors of the call that meets them.
std::vector<SignalCase> endingSignalCases()
{
    std::vector<SignalCase> cases = {
        {"SIGHUP", SIGHUP, false},     {"SIGINT", SIGINT, true},       {"SIGQUIT", SIGQUIT, false},
        {"SIGILL", SIGILL, false},     {"SIGTRAP", SIGTRAP, false},    {"SIGABRT", SIGABRT, false},
        {"SIGBUS", SIGBUS, false},     {"SIGFPE", SIGFPE, false},      {"SIGUSR1", SIGUSR1, false},
        {"SIGSEGV", SIGSEGV, false},   {"SIGUSR2", SIGUSR2, false},    {"SIGALRM", SIGALRM, false},
        {"SIGTERM", SIGTERM, true},    {"SIGSTKFLT", SIGSTKFLT, false}, {"SIGXCPU", SIGXCPU, false},
        {"SIGVTALRM", SIGVTALRM, false}, {"SIGPROF", SIGPROF, false},  {"SIGIO", SIGIO, false},
        {"SIGPWR", SIGPWR, false},     {"SIGSYS", SIGSYS, false},
    };
    // SIGRTMIN and SIGRTMAX are found out at run time with glibc, which keeps the first real-time
    // signals for itself, so these cases are added in a loop. They are named by their distance
    // from SIGRTMIN, with "Plus" in place of a + sign, since googletest takes only letters, digits
    // and underscores.
    for (int signalNumber = SIGRTMIN; signalNumber <= SIGRTMAX; ++signalNumber) {
        const int above = signalNumber - SIGRTMIN;
        cases.push_back({above == 0 ? "SIGRTMIN" : "SIGRTMINPlus" + std::to_string(above), signalNumber, false});
    }
    return cases;
}

void PrintTo(const SignalCase& c, std::ostream* out)
{
    *out << c.name;
}

// unshare's one child: the program, as PID 1 of a namespace of its own.
pid_t childOf(pid_t parent)
{
    // The kernel lists the children of one thread here, and a process's main thread has the
    // process's own number. The pid read is the one seen from outside the new namespace, which is
    // what kill needs from here; inside, the same process is number 1.
    const std::string path = "/proc/" + std::to_string(parent) + "/task/" + std::to_string(parent) + "/children";
    for (int polls = 0; polls < 100000; ++polls) {
        const std::string children = readWholeFileText(path);
        if (!children.empty())
            return static_cast<pid_t>(std::stol(children));
        // unshare may not have forked yet, so the file is read again every millisecond, up to
        // 100000 times, which is at least 100 seconds. After that the caller gets -1.
        usleep(1000);
    }
    return -1;
}

bool unshareWorks()
{
    // Tried once for the whole test process and remembered, since each signal has a case that
    // asks. The command makes a namespace, runs true in it and ends with 0 only if both were
    // allowed.
    static const bool works = std::system("unshare --pid --fork true >/dev/null 2>&1") == 0;
    return works;
}

// A signal, and whether the program runs as PID 1 of a namespace, where a
// signal's default action does not end it.
class EndingSignals : public testing::TestWithParam<std::tuple<SignalCase, bool>> {};

TEST_P(EndingSignals, EndTheRunAsTheSignalDoesAndLeaveNoTemporaryFile)
{
    const auto& [c, asPidOne] = GetParam();
    // Skips on Windows both the signals that are not delivered there and the whole PID 1 half,
    // which needs a Linux namespace.
    if (testingWindowsBuild() && (!c.windowsToo || asPidOne))
        GTEST_SKIP() << c.name << (asPidOne ? " as PID 1 is" : " has") << " no Windows counterpart";
    if (asPidOne && !unshareWorks())
        GTEST_SKIP() << "unshare --pid --fork does not work here (it needs root or user namespaces)";
    RunFolder folder;
    Interruption interruption = interruptWith(c.signalNumber, [&] { putOlderFile(folder); });
    ToolStart start;
    if (asPidOne) {
        // With the prefix, the process that is started is unshare and not the program. childOf
        // finds the program below it, so the signal reaches the right one.
        interruption.pidOf = childOf;
        start = underPrefix("unshare --pid --fork");
    }
    const ToolRun run = interruptTool(folder.path, kLargestTrack, interruption, start);
    ASSERT_TRUE(run.interrupted) << "the program never stopped while writing its file";
    // Wine shows no signal as the cause of an end, so there a status other than 0 is enough.
    if (testingWindowsBuild()) {
        EXPECT_NE(run.exitStatus, 0);
    } else if (asPidOne) {
        // PID 1 ignores its own re-raised signal: it ends with 128 + the signal.
        EXPECT_EQ(run.exitStatus, 128 + c.signalNumber) << "signal " << run.signalNumber;
    } else {
        // The program must die of the signal itself and not exit with a number of its own, so that
        // a shell or a script that started it sees the true cause.
        EXPECT_EQ(run.signalNumber, c.signalNumber) << "exit status " << run.exitStatus;
    }
    EXPECT_EQ(run.output, kLargestTrackReport);
    expectOnlyOlderFile(folder);
}

// Combine pairs each signal with false and true, so it is sent once to an ordinary process and
// once to PID 1. The suffix keeps the two names apart.
INSTANTIATE_TEST_SUITE_P(Signals, EndingSignals, testing::Combine(testing::ValuesIn(endingSignalCases()), testing::Bool()),
                         [](const auto& info) {
                             return std::get<0>(info.param).name + (std::get<1>(info.param) ? "_AsPidOne" : "");
                         });

TEST(EndingSignals, IgnoredByTheCallerLeaveTheRunGoing)
{
    if (testingWindowsBuild())
        GTEST_SKIP() << "no SIGHUP on Windows";
    RunFolder folder;
    // A signal that is ignored when a program starts stays ignored through exec, as nohup relies
    // on. The program must leave it so and not install its handler, or the run would end here.
    const ToolRun run = interruptTool(folder.path, kLargestTrack, interruptWith(SIGHUP), withIgnored(SIGHUP));
    // Needed although the run goes on: it shows that the signal was sent in the middle of writing.
    // Without it, a run that was finished too early would pass as well.
    ASSERT_TRUE(run.interrupted) << "the program never stopped while writing its file";
    EXPECT_EQ(run.exitStatus, 0) << run.output;
    EXPECT_EQ(fileSize(folder.file(kLargestName)), 344337392);
    EXPECT_EQ(listFolder(folder.path), (std::vector<std::string>{kLargestName, "quilobgm.dat"}));
}

TEST(EndingSignals, LeaveTheReportSoFarInAPipe)
{
    RunFolder folder;
    // C streams usually collect their output in a buffer when it goes to a pipe. Lines still
    // waiting there would be lost when the signal ends the process, so the full report shows that
    // they were sent as they were made.
    const ToolRun run = interruptTool(folder.path, kLargestTrack,
                                      interruptWith(SIGTERM, [&] { putOlderFile(folder); }), reportingToPipe());
    ASSERT_TRUE(run.interrupted) << "the program never stopped while writing its file";
    EXPECT_EQ(run.output, kLargestTrackReport);
    expectOnlyOlderFile(folder);
}

// Brings a RunFolder back to its first state by deleting what is not the data file. It serves a
// run that finishes several tracks before the signal, whose files would otherwise count in the
// next look at the folder.
void keepOnlyDataFile(const RunFolder& folder)
{
    for (const std::string& name : listFolder(folder.path))
        if (name != "quilobgm.dat")
            std::remove(folder.file(name).c_str());
}

TEST(EndingSignals, LeaveNoPartDemoDataFileBehind)
{
    if (testingWindowsBuild())
        GTEST_SKIP() << "make-demo-data is a tool of the build machine";
    ScratchDir folder;
    ToolStart start;
    // Runs another program than bgm2wav; its path comes from the build as a macro. It takes no
    // words and has no data file to read, so the folder starts empty and must be empty again at
    // the end.
    start.program = BGM2WAV_DEMO_DATA;
    const ToolRun run = interruptTool(folder.path, {}, interruptWith(SIGTERM), start);
    ASSERT_TRUE(run.interrupted) << "make-demo-data never stopped while writing its file";
    EXPECT_EQ(run.signalNumber, SIGTERM) << "exit status " << run.exitStatus;
    EXPECT_TRUE(listFolder(folder.path).empty());
}

TEST(EndingSignals, RemoveATemporaryFileNamedShorterThanTheOneBefore)
{
    // Track 3's temporary name is longer than track 4's, which the signal
    // finds being written: the name recorded for removal must be track 4's
    // alone, with nothing of track 3's after it.
    RunFolder folder;
    Interruption interruption = interruptWith(SIGTERM, [&] { keepOnlyDataFile(folder); });
    // Row 3 is Open Window.wav, six characters shorter than Needle and Thread.wav before it. If
    // the longer name were not fully replaced, the handler would try to remove a name that does
    // not exist and the real temporary file would stay.
    interruption.fileName = catalogueRow(3).fileName;
    const ToolRun run = interruptTool(folder.path, {"1", "F30"}, interruption);
    ASSERT_TRUE(run.interrupted) << "the program never stopped while writing " << interruption.fileName;
    if (!testingWindowsBuild()) {
        EXPECT_EQ(run.signalNumber, SIGTERM) << "exit status " << run.exitStatus;
    }
    std::string report = "track=0-34 , repeat=1 , fade=-30 , fade pattern=0\n";
    // Row 3 is included: its Create line was printed before the signal came, though its file was
    // not finished.
    for (int32_t row = 0; row <= 3; ++row)
        report += createLine(row);
    EXPECT_EQ(run.output, report);
    // The three finished tracks stay. The signal may cost just the file that was being written.
    EXPECT_EQ(listFolder(folder.path), (std::vector<std::string>{"Copper Kettle.wav", "Harbor Bells.wav",
                                                                 "Needle and Thread.wav", "quilobgm.dat"}));
}

TEST(FailingTracks, FileSizeLimitFailsEachTrackThatPassesIt)
{
    // Nothing is ignored by the test: the program itself must turn SIGXFSZ
    // into a write error. 4000000 bytes: track 18 with one pass, 135453412
    // bytes, meets the limit early.
    if (testingWindowsBuild())
        GTEST_SKIP() << "a POSIX resource limit";
    RunFolder folder;
    putOlderFile(folder);
    const ToolRun run = runTool(folder.path, {"1", "t18"}, fileSizeLimited(4000000));
    EXPECT_EQ(run.exitStatus, 1);
    // The cause is compared word for word here, without the helper that hides it, because the
    // Windows build has been skipped.
    EXPECT_EQ(run.output, settingsLine(18, 1, 0, 0) + createLine(17) + "cannot write " + kLargestName
                              + ": File too large\n");
    expectOnlyOlderFile(folder);
}

TEST(FailingTracks, TemporaryFileThatCannotBeRemovedIsNamed)
{
    if (testingWindowsBuild())
        GTEST_SKIP() << "chattr is a Linux file attribute";
    RunFolder folder;
    // An append-only folder: files can be made in it but not removed.
    if (std::system(("chattr +a '" + folder.path + "' 2>/dev/null").c_str()) != 0)
        GTEST_SKIP() << "chattr +a does not work on this file system";
    const ToolRun run = runTool(folder.path, {"1", "t18"}, fileSizeLimited(4000000));
    const std::vector<std::string> files = listFolder(folder.path);
    // The attribute is taken off before the first ASSERT can leave the test; with it on, the
    // scratch folder and the file in it could not be deleted. The listing was taken before, while
    // the leftover was still as the program left it.
    EXPECT_EQ(std::system(("chattr -a '" + folder.path + "'").c_str()), 0);
    EXPECT_EQ(run.exitStatus, 1);
    ASSERT_EQ(files.size(), 2u);
    // The listing is sorted, and "Distant Ferry.wav." with its ending comes before "quilobgm.dat".
    // The name's ending depends on the run, so it is taken from the folder, checked by its
    // beginning and then looked for in the failure line.
    const std::string& temporary = files[0];
    EXPECT_EQ(temporary.rfind(kLargestName + ".", 0), 0u) << temporary;
    EXPECT_EQ(run.output, settingsLine(18, 1, 0, 0) + createLine(17) + "cannot write " + kLargestName
                              + ": File too large; " + temporary + " is left behind: Operation not permitted\n");
}

TEST(FailingTracks, FullDiskIsReportedAsSuch)
{
    // A 4 MiB file system: Pebble.wav, 5826268 bytes, cannot fit. The
    // Windows build must name the cause as the system does, not "Invalid
    // argument".
    ScratchDir outer;
    // The small file system is mounted on a folder inside the scratch folder, so it can be
    // unmounted before the scratch folder itself is removed.
    const std::string small = outer.file("small");
    ASSERT_EQ(mkdir(small.c_str(), 0755), 0);
    if (std::system(("mount -t tmpfs -o size=4m tmpfs '" + small + "' 2>/dev/null").c_str()) != 0)
        GTEST_SKIP() << "cannot mount a small tmpfs here (it needs root)";
    // A link takes next to no room; the bytes of the data file stay on the other file system, and
    // the 4 MiB are left for the music.
    ASSERT_EQ(symlink(sharedDataFile().c_str(), (small + "/quilobgm.dat").c_str()), 0);
    const ToolRun run = runTool(small, {"1", "t21"});
    // Listed while the file system is still mounted: after umount the folder would look empty
    // whatever the program had left.
    const std::vector<std::string> files = listFolder(small);
    EXPECT_EQ(std::system(("umount '" + small + "'").c_str()), 0);
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(run.output, settingsLine(21, 1, 0, 0) + createLine(20) + "cannot write Pebble.wav: No space left on device\n");
    EXPECT_EQ(files, std::vector<std::string>{"quilobgm.dat"});
}

// A folder in which no new file can be made: read-only for a user, immutable
// for root, whom permissions do not stop. Undone when it goes.
struct LockedFolder {
    std::string path;
    // Remembers that chattr +i worked, so that the destructor takes the attribute off only where
    // it was set.
    bool immutable = false;
    std::string cause;  // what creating a file there meets; "" when nothing stops it here

    // Tries the milder lock first and tests it by making a file, because root passes over
    // permissions. The mode goes back to 0755 before chattr, as an immutable folder refuses chmod.
    // If neither lock works, cause stays empty and the test must skip.
    explicit LockedFolder(const std::string& folder) : path(folder)
    {
        chmod(path.c_str(), 0555);
        cause = creationFailure();
        if (cause.empty()) {
            chmod(path.c_str(), 0755);
            immutable = std::system(("chattr +i '" + path + "' 2>/dev/null").c_str()) == 0;
            cause = creationFailure();
        }
    }
    // The attribute has to go before the mode is set, since chmod fails on an immutable folder.
    // Afterwards the folder can be emptied and removed.
    ~LockedFolder()
    {
        if (immutable && std::system(("chattr -i '" + path + "'").c_str()) != 0)
            ADD_FAILURE() << "cannot undo chattr +i on " << path;
        chmod(path.c_str(), 0755);
    }
    // A copy would undo the lock when it goes, while the first object still counts on it.
    LockedFolder(const LockedFolder&) = delete;
    LockedFolder& operator=(const LockedFolder&) = delete;

    std::string creationFailure() const
    {
        const std::string probe = path + "/probe";
        // O_EXCL makes the probe a new file or an error, and an existing one is not opened by
        // mistake. The message is the system's own, so it suits both locks: "Permission denied"
        // for a read-only folder, "Operation not permitted" for an immutable one.
        const int fd = open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0)
            return std::strerror(errno);
        close(fd);
        // Removed at once, or the probe would turn up in the listings of a folder that could not
        // be locked.
        unlink(probe.c_str());
        return "";
    }
};

TEST(FailingTracks, FolderWhereNoFileCanBeCreatedFailsEveryTrack)
{
    RunFolder folder;
    // Declared after folder, so it is destroyed first: the lock is gone by the time the scratch
    // folder is cleared away.
    const LockedFolder locked(folder.path);
    if (locked.cause.empty())
        GTEST_SKIP() << "neither a read-only folder nor chattr +i stops new files here";
    const ToolRun run = runTool(folder.path, {"1"});
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(withPlatformCausesHidden(run.output),
              withPlatformCausesHidden(failureLines({}, [&](int32_t row) {
                  return std::string("cannot create ") + catalogueRow(row).fileName + ": " + locked.cause + "\n";
              })));
    EXPECT_EQ(listFolder(folder.path), std::vector<std::string>{"quilobgm.dat"});
}

TEST(TemporaryFiles, StaleOneOfTheSameNameIsLeftAloneAndTheTrackWritten)
{
    // A run killed outright leaves its temporary file; a later run with the
    // same pid (as PID 1 of a container, each run is) meets that name first.
    if (testingWindowsBuild())
        GTEST_SKIP() << "the Windows build's process ids are Wine's own";
    RunFolder folder;
    ToolStart start;
    // The name of the stale file contains the program's pid, which is not known before the start.
    // This has to run in the process that then becomes the program, because exec keeps the pid,
    // and in its working folder, as the name has no path.
    start.beforeProgram = [] {
        const std::string stale = "Pebble.wav." + std::to_string(getpid()) + "-0.tmp";
        std::FILE* file = std::fopen(stale.c_str(), "wb");
        // If the file cannot be made, the process ends here with 126 and the test fails at the
        // exit status. _exit leaves alone the exit handlers and stream buffers that were copied
        // from the test process.
        if (file == nullptr || std::fputs("stale", file) < 0 || std::fclose(file) != 0)
            _exit(126);
    };
    const ToolRun run = runTool(folder.path, {"1", "t21"}, start);
    ASSERT_EQ(run.exitStatus, 0) << run.output;
    EXPECT_EQ(run.output, settingsLine(21, 1, 0, 0) + createLine(20));
    expectCoded(folder.path, 20);
    // Built once more from the pid that the run reports. If it were not the same name, the listing
    // below would fail.
    const std::string stale = "Pebble.wav." + std::to_string(run.processId) + "-0.tmp";
    EXPECT_EQ(listFolder(folder.path), (std::vector<std::string>{"Pebble.wav", stale, "quilobgm.dat"}));
    EXPECT_EQ(readWholeFileText(folder.file(stale)), "stale");
}

// ---- A report that cannot be written: the files are still made.

TEST(LostReport, ClosedPipeStillWritesEveryTrackAndSaysSoOnStandardError)
{
    RunFolder folder;
    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    // Has to happen before the program starts. With the read end closed, a write gives SIGPIPE,
    // which kills by default, or the error EPIPE where that signal is ignored.
    close(pipeEnds[0]);  // nobody will read: every write meets a closed pipe
    const ToolRun run = runTool(folder.path, {"1", "t21"}, withOutput(pipeEnds[1]));
    close(pipeEnds[1]);
    EXPECT_EQ(run.exitStatus, 1);
    // 0 means that no signal ended the program: it outlived SIGPIPE, finished the track and then
    // told of the lost report by its status and on standard error.
    EXPECT_EQ(run.signalNumber, 0);
    // Wine's run-time library gives no cause for the closed pipe.
    const std::string cause = testingWindowsBuild() ? "Input/output error" : "Broken pipe";
    EXPECT_EQ(run.errors, "bgm2wav: cannot write to standard output: " + cause + "\n");
    expectCoded(folder.path, 20);
}

// The program run in folder with its standard output on /dev/full.
ToolRun runIntoFullDevice(const std::string& folder, const std::vector<std::string>& args)
{
    const int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
    // EXPECT and not ASSERT, because a function that returns a value cannot use the macros that
    // return early. /dev/full opens like any device, and each write to it fails with "No space
    // left on device".
    EXPECT_GE(full, 0);
    const ToolRun run = runTool(folder, args, withOutput(full));
    close(full);
    return run;
}

TEST(LostReport, FullDeviceMakesTheExitStatusOne)
{
    if (testingWindowsBuild())
        GTEST_SKIP() << "/dev/full is a Linux device";
    RunFolder folder;
    const ToolRun run = runIntoFullDevice(folder.path, {"1", "t21"});
    // The track is complete, as the last check shows; the status is 1 because of the report alone.
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(run.errors, "bgm2wav: cannot write to standard output: No space left on device\n");
    expectCoded(folder.path, 20);
}

TEST(LostReport, ListToAFullDeviceFailsWithTheCause)
{
    if (testingWindowsBuild())
        GTEST_SKIP() << "/dev/full is a Linux device";
    ScratchDir folder;
    const ToolRun run = runIntoFullDevice(folder.path, {"--list"});
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(run.errors, "bgm2wav: cannot write to standard output: No space left on device\n");
}

// ---- A data file that is not a regular file counts as missing.

TEST(DataFile, FifoOrFolderIsNotFoundWithoutWaiting)
{
    if (testingWindowsBuild())
        GTEST_SKIP() << "no FIFOs on Windows";
    // Opening a FIFO to read waits until somebody opens it to write, and nobody does here. The
    // program has to see what kind of file it is without getting stuck in that open; a folder
    // under the name must get the same answer.
    for (const bool fifo : {true, false}) {
        SCOPED_TRACE(fifo ? "FIFO" : "folder");
        ScratchDir folder;
        ASSERT_EQ(fifo ? mkfifo(folder.file("quilobgm.dat").c_str(), 0644)
                       : mkdir(folder.file("quilobgm.dat").c_str(), 0755),
                  0);
        const ToolRun run = runTool(folder.path, {"1"});  // waits two minutes at most
        EXPECT_EQ(run.exitStatus, 1);
        EXPECT_EQ(run.output, "track=0-34 , repeat=1 , fade=0 , fade pattern=0\nquilobgm.dat not found.");
        EXPECT_EQ(listFolder(folder.path), std::vector<std::string>{"quilobgm.dat"});
    }
}

// Takes a write lease on path in a process of its own, which gives it up as
// soon as the kernel asks (as file servers and sync tools do) and exits 0,
// or 1 when two minutes pass without a request. Returns its pid, or -1 when
// this file system grants no lease.
pid_t holdLeaseUntilAsked(const std::string& path)
{
    int ready[2];
    if (pipe(ready) != 0)
        return -1;
    const pid_t holder = fork();
    if (holder == 0) {
        sigset_t leaseBreak;
        sigemptyset(&leaseBreak);
        sigaddset(&leaseBreak, SIGIO);
        // Blocked before the lease is taken. A request that comes before sigtimedwait then stays
        // pending and is found there; unblocked, SIGIO would end the process by default.
        sigprocmask(SIG_BLOCK, &leaseBreak, nullptr);
        const int fd = open(path.c_str(), O_RDONLY);
        const char held = fd >= 0 && fcntl(fd, F_SETLEASE, F_WRLCK) == 0 ? 'y' : 'n';
        // The parent learns by one byte whether the lease was granted, so it does not start the
        // program before the lease is in place. Without a lease there is nothing to wait for.
        if (write(ready[1], &held, 1) != 1 || held != 'y')
            _exit(2);
        const timespec patience{120, 0};
        // Gives the signal's number when the kernel asks for the lease, and -1 when the 120
        // seconds are over.
        const bool asked = sigtimedwait(&leaseBreak, nullptr, &patience) == SIGIO;
        // Giving up the lease lets the other process's open go on; until then it waits in the
        // kernel.
        fcntl(fd, F_SETLEASE, F_UNLCK);
        _exit(asked ? 0 : 1);
    }
    // The parent's copy of the write end must be closed, or the read below would wait for ever if
    // the child died before it wrote its byte. Closed, the read gives 0 and told is false.
    close(ready[1]);
    char held = 'n';
    const bool told = read(ready[0], &held, 1) == 1;
    close(ready[0]);
    if (holder > 0 && (!told || held != 'y')) {
        // Collects the child that got no lease, so that it does not stay as a zombie.
        waitpid(holder, nullptr, 0);
        return -1;
    }
    // Here the child holds its lease and the caller must wait for it, or fork failed and the value
    // is -1, which callers take as no lease.
    return holder;
}

TEST(DataFile, LeasedByAProcessThatLetsGoIsReadOnceItDoes)
{
    if (testingWindowsBuild())
        GTEST_SKIP() << "a Linux lease";
    ScratchDir folder;
    const std::string data = folder.file("quilobgm.dat");
    // A data file of its own and not the shared one, since a write lease is granted only while
    // nobody else has the file open. Row 20 alone is coded, being the one track this test writes.
    makeSparseFile(data, kFullDataSize);
    writeCodedFrames(data, catalogueRow(20).start, catalogueRow(20).end);
    const pid_t holder = holdLeaseUntilAsked(data);
    if (holder < 0)
        GTEST_SKIP() << "no write lease on this file system";
    const ToolRun run = runTool(folder.path, {"1", "t21"});
    int holderStatus = 0;
    // The holder ends with 0 only if the kernel asked it to let go. That shows that the program
    // really met the lease, and did not read a file whose lease had already ended.
    ASSERT_EQ(waitpid(holder, &holderStatus, 0), holder);
    EXPECT_TRUE(WIFEXITED(holderStatus) && WEXITSTATUS(holderStatus) == 0) << "the lease was never broken";
    ASSERT_EQ(run.exitStatus, 0) << run.output;
    EXPECT_EQ(run.output, settingsLine(21, 1, 0, 0) + createLine(20));
    expectCoded(folder.path, 20);
}

// ---- The data file where it lies, the music where the user wants it.

// A folder with the data file under a name and in a folder of its own, and an
// empty folder to run in: <root>/game data ü/quilo bgm.dat and <root>/work.
struct PathLayout : ScratchDir {
    // The base class is constructed before the members, so file() can be used in their initial
    // values. Spaces and a letter outside ASCII are in the names on purpose, to take the words
    // through shell-free starts and path conversion.
    std::string work = file("work");
    std::string data = file("game data \u00fc/quilo bgm.dat");
    PathLayout()
    {
        // The order matters: the link lies in the second folder, which has to exist first. The ||
        // stops at the first step that fails.
        if (mkdir(work.c_str(), 0755) != 0 || mkdir(file("game data \u00fc").c_str(), 0755) != 0
            || symlink(sharedDataFile().c_str(), data.c_str()) != 0)
            ADD_FAILURE() << "cannot lay out " << path;
    }
};

struct PathCase {
    const char* what;
    std::vector<std::string> words;  // "{root}" stands for the layout's folder
    std::string outputFolder;        // where Pebble.wav must be, from <root>/work
};

// Relative paths are meant from <root>/work, where the program runs. In the last case the second
// --out wins, and the listing checked afterwards also shows that no folder "first" was made; its
// slash at the end must not change where the file goes.
const PathCase kPathCases[] = {
    {"data absolute", {"--data={root}/game data \u00fc/quilo bgm.dat"}, "."},
    {"data relative", {"--data=../game data \u00fc/quilo bgm.dat"}, "."},
    {"out new and relative", {"--data=../game data \u00fc/quilo bgm.dat", "--out=M\u00fcsik \u00e4"}, "M\u00fcsik \u00e4"},
    {"out absolute", {"--out={root}/work/out dir", "--data={root}/game data \u00fc/quilo bgm.dat"}, "out dir"},
    {"out that exists", {"--data=../game data \u00fc/quilo bgm.dat", "--out=.."}, ".."},
    {"the later out", {"--out=first", "--data=../game data \u00fc/quilo bgm.dat", "--out=second/"}, "second"},
};

class PathWords : public testing::TestWithParam<PathCase> {};

TEST_P(PathWords, ReadTheDataFileThereAndWriteTheFilesThere)
{
    const PathCase& c = GetParam();
    PathLayout layout;
    std::vector<std::string> words{"1", "t21"};
    // Taken by value, since the marker is replaced in the word and the shared table must stay as
    // it is. A word holds at most one marker, so one replacement is enough.
    for (std::string word : c.words) {
        const std::size_t at = word.find("{root}");
        if (at != std::string::npos)
            word.replace(at, 6, layout.path);
        words.push_back(word);
    }
    const ToolRun run = runTool(layout.work, words);
    ASSERT_EQ(run.exitStatus, 0) << run.output;
    EXPECT_EQ(run.output, settingsLine(21, 1, 0, 0) + createLine(20));
    const std::string folder = layout.work + "/" + c.outputFolder;
    expectCoded(folder, 20);
    // What the working folder must list: the track itself for ".", nothing for "..", and otherwise
    // the output folder alone. A track or a temporary file written beside the output folder would
    // show here.
    std::vector<std::string> inWork = c.outputFolder == "." ? std::vector<std::string>{"Pebble.wav"}
                                    : c.outputFolder == ".." ? std::vector<std::string>{}
                                                             : std::vector<std::string>{c.outputFolder};
    EXPECT_EQ(listFolder(layout.work), inWork) << "files beside the output";
}

INSTANTIATE_TEST_SUITE_P(Words, PathWords, testing::ValuesIn(kPathCases),
                         [](const auto& info) { return camelName(info.param.what); });

TEST(PathWords, FolderThatCannotBeUsedStopsTheRunBeforeAnyFile)
{
    PathLayout layout;
    writeTextFile(layout.work + "/a file", "not a folder");
    const std::string dataWord = "--data=" + layout.data;
    struct FolderCase {
        std::string folder;
        std::string cause;
    };
    // The program makes the last part of the path at most: with "no such" missing, "no
    // such/folder" fails, and the listing below shows that "no such" was not made either.
    const FolderCase cases[] = {
        {"no such/folder", "No such file or directory"},
        {"a file", "Not a directory"},
    };
    for (const FolderCase& c : cases) {
        SCOPED_TRACE(c.folder);
        const ToolRun run = runTool(layout.work, {"1", dataWord, "--out=" + c.folder});
        EXPECT_EQ(run.exitStatus, 1);
        EXPECT_EQ(run.output, "track=0-34 , repeat=1 , fade=0 , fade pattern=0\ncannot use folder " + c.folder + ": "
                                  + c.cause + "\n");
        EXPECT_EQ(listFolder(layout.work), std::vector<std::string>{"a file"});
    }
}

TEST(PathWords, FolderThatCannotBeMadeStopsTheRun)
{
    if (testingWindowsBuild())
        GTEST_SKIP() << "POSIX permissions and chattr";
    PathLayout layout;
    const std::string locked = layout.work + "/locked";
    ASSERT_EQ(mkdir(locked.c_str(), 0755), 0);
    // Locks the folder above the one to be made, so it is the making of "music" that fails. It is
    // undone before layout removes the whole tree.
    const LockedFolder lock(locked);
    if (lock.cause.empty())
        GTEST_SKIP() << "neither a read-only folder nor chattr +i stops new files here";
    const ToolRun run = runTool(layout.work, {"1", "--data=" + layout.data, "--out=locked/music"});
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(run.output, "track=0-34 , repeat=1 , fade=0 , fade pattern=0\ncannot use folder locked/music: " + lock.cause
                              + "\n");
    EXPECT_TRUE(listFolder(locked).empty());
}

TEST(PathWords, DataFileThatIsAFifoIsNotFoundWithoutWaiting)
{
    if (testingWindowsBuild())
        GTEST_SKIP() << "no FIFOs on Windows";
    PathLayout layout;
    ASSERT_EQ(mkfifo((layout.work + "/pipe").c_str(), 0644), 0);
    const ToolRun run = runTool(layout.work, {"1", "--data=pipe", "--out=music"});
    EXPECT_EQ(run.exitStatus, 1);
    // The message names the path as it was given, not the default name.
    EXPECT_EQ(run.output, "track=0-34 , repeat=1 , fade=0 , fade pattern=0\npipe not found.");
    // No folder "music" either: the missing data file ends the run before the output folder is
    // made.
    EXPECT_EQ(listFolder(layout.work), std::vector<std::string>{"pipe"});
}

#if BGM2WAV_TEST_FLAC

// ---- FLAC files: the WAV file's audio, and the metadata players read.

// The audio of a file, as 16-bit little-endian frames, decoded by libsndfile.
std::string decodedAudio(const std::string& path)
{
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr) {
        ADD_FAILURE() << "libsndfile cannot open " << path << ": " << sf_strerror(nullptr);
        return "";
    }
    // Room for frames times channels, while sf_readf_short below counts in frames.
    std::vector<short> samples(static_cast<std::size_t>(info.frames * info.channels));
    const sf_count_t read = sf_readf_short(file, samples.data(), info.frames);
    sf_close(file);
    EXPECT_EQ(read, info.frames);
    EXPECT_EQ(info.channels, 2);
    EXPECT_EQ(info.samplerate, 44100);
    std::string audio;
    for (short sample : samples) {
        // Made unsigned before it is split, so a negative sample gives its two's complement bytes:
        // -2 becomes FE FF, the same as in the WAV data it is compared with.
        const auto bits = static_cast<uint16_t>(sample);
        audio += static_cast<char>(bits & 0xFF);
        audio += static_cast<char>(bits >> 8);
    }
    return audio;
}

std::map<std::string, std::string> flacTags(const std::string& path)
{
    std::map<std::string, std::string> tags;
    FLAC__StreamMetadata* block = nullptr;
    // On success libFLAC hands over a block of its own making, which FLAC__metadata_object_delete
    // frees at the end.
    if (!FLAC__metadata_get_tags(path.c_str(), &block)) {
        ADD_FAILURE() << "libFLAC finds no tags in " << path;
        return tags;
    }
    for (FLAC__uint32 i = 0; i < block->data.vorbis_comment.num_comments; ++i) {
        char* name = nullptr;
        char* value = nullptr;
        if (FLAC__metadata_object_vorbiscomment_entry_to_name_value_pair(block->data.vorbis_comment.comments[i],
                                                                          &name, &value)) {
            // The pieces are copied into the map and then freed, since libFLAC allocates both for
            // the caller. Names are kept in the case in which they are written; should one come
            // twice, the later value stays.
            tags[name] = value;
            std::free(name);
            std::free(value);
        }
    }
    FLAC__metadata_object_delete(block);
    return tags;
}

// The seek table's points and the padding's length, from the file's blocks.
struct FlacLayout {
    std::vector<FLAC__uint64> seekPoints;
    // Turns false at the first point that is a placeholder or covers no samples, and stays so. A
    // file without a seek table leaves it true, and the count of the points then tells.
    bool seekTableFilled = true;
    unsigned paddingLength = 0;
};

FlacLayout flacLayout(const std::string& path)
{
    FlacLayout layout;
    FLAC__Metadata_SimpleIterator* blocks = FLAC__metadata_simple_iterator_new();
    if (blocks == nullptr || !FLAC__metadata_simple_iterator_init(blocks, path.c_str(), true, false)) {
        ADD_FAILURE() << "libFLAC cannot read the blocks of " << path;
        FLAC__metadata_simple_iterator_delete(blocks);
        return layout;
    }
    // After a successful init the iterator already stands on the first block, so that block is
    // handled before the first step forward. get_block returns a copy, which is deleted in each
    // round.
    do {
        FLAC__StreamMetadata* block = FLAC__metadata_simple_iterator_get_block(blocks);
        if (block->type == FLAC__METADATA_TYPE_SEEKTABLE) {
            for (unsigned i = 0; i < block->data.seek_table.num_points; ++i) {
                const FLAC__StreamMetadata_SeekPoint& point = block->data.seek_table.points[i];
                layout.seekPoints.push_back(point.sample_number);
                layout.seekTableFilled = layout.seekTableFilled && point.frame_samples > 0
                                      && point.sample_number != FLAC__STREAM_METADATA_SEEKPOINT_PLACEHOLDER;
            }
        } else if (block->type == FLAC__METADATA_TYPE_PADDING) {
            layout.paddingLength = block->length;
        }
        FLAC__metadata_object_delete(block);
    } while (FLAC__metadata_simple_iterator_next(blocks));
    FLAC__metadata_simple_iterator_delete(blocks);
    return layout;
}

// Checks a FLAC file against the WAV file that the same words write.
void expectFlacLikeWav(const std::string& flacPath, const std::string& wavPath, const std::string& title,
                       int32_t trackNumber, const std::vector<unsigned char>& loopSmpl)
{
    SCOPED_TRACE(flacPath);
    const std::string wavData = dataChunk(readWholeFile(wavPath));
    EXPECT_EQ(firstDifference(decodedAudio(flacPath), wavData), "");

    FLAC__StreamMetadata streamInfo;
    ASSERT_TRUE(FLAC__metadata_get_streaminfo(flacPath.c_str(), &streamInfo));
    const FLAC__uint64 frames = wavData.size() / 4;
    EXPECT_EQ(streamInfo.data.stream_info.total_samples, frames);
    EXPECT_EQ(streamInfo.data.stream_info.sample_rate, 44100u);
    EXPECT_EQ(streamInfo.data.stream_info.channels, 2u);
    EXPECT_EQ(streamInfo.data.stream_info.bits_per_sample, 16u);
    const FLAC__byte noSignature[16] = {};
    EXPECT_NE(std::memcmp(streamInfo.data.stream_info.md5sum, noSignature, 16), 0) << "no MD5 signature";

    const FlacLayout layout = flacLayout(flacPath);
    EXPECT_TRUE(layout.seekTableFilled);
    // One point for every 441000 frames, 10 seconds, begun: the sum rounds up. The 1456556 frames
    // of Pebble with one pass need (1456556 + 440999) / 441000 = 4 points, at 0, 10, 20 and 30
    // seconds.
    ASSERT_EQ(layout.seekPoints.size(), static_cast<std::size_t>((frames + 441000 - 1) / 441000));
    for (std::size_t k = 0; k < layout.seekPoints.size(); ++k) {
        // A point names the start of the FLAC frame that holds its target, so it may lie before
        // the target, by less than 4096 samples, but not after it. For k = 1 it must be from
        // 436905 to 441000. The 4096 is added on the left because the numbers are unsigned.
        EXPECT_LE(layout.seekPoints[k], 441000 * k) << "seek point " << k;
        EXPECT_GT(layout.seekPoints[k] + 4096, 441000 * k) << "seek point " << k;
    }
    EXPECT_EQ(layout.paddingLength, 8192u);

    // Compared as a whole map at the end, so a tag that is not listed here fails the test too. A
    // file without a smpl chunk must have no loop tags.
    std::map<std::string, std::string> expected{
        {"TITLE", title}, {"TRACKNUMBER", std::to_string(trackNumber)}, {"TRACKTOTAL", "34"}};
    if (!loopSmpl.empty()) {
        // The WAV file's smpl chunk holds the loop's first and last frame.
        const auto at = [&](std::size_t offset) {
            return uint32_t{loopSmpl[offset]} | uint32_t{loopSmpl[offset + 1]} << 8
                 | uint32_t{loopSmpl[offset + 2]} << 16 | uint32_t{loopSmpl[offset + 3]} << 24;
        };
        // Offsets count from the chunk's own name: 8 bytes of header and 36 of fixed fields bring
        // the loop record to 44, and its first and last frame stand 8 and 12 bytes into it.
        const uint32_t first = at(52);
        const uint32_t last = at(56);
        // The last frame in the chunk belongs to the loop, so the length is one more than the
        // difference, and LOOP_END is one past it. A loop from 27195 to 2887735 has the length
        // 2860541 and LOOP_END 2887736.
        expected["LOOPSTART"] = expected["LOOP_START"] = std::to_string(first);
        expected["LOOPLENGTH"] = std::to_string(last - first + 1);
        expected["LOOP_END"] = std::to_string(last + 1);
    }
    EXPECT_EQ(flacTags(flacPath), expected);
}

struct FlacCase {
    const char* what;
    std::vector<std::string> words;
};

class FlacFiles : public testing::TestWithParam<FlacCase> {};

TEST_P(FlacFiles, DecodeToTheWavAudioWithTagsAndSeekTable)
{
    const FlacCase& c = GetParam();
    RunFolder wav;
    RunFolder flac;
    const ToolRun wavRun = runTool(wav.path, c.words);
    ASSERT_EQ(wavRun.exitStatus, 0) << wavRun.output;
    std::vector<std::string> flacWords = c.words;
    flacWords.push_back("--flac");
    const ToolRun flacRun = runTool(flac.path, flacWords);
    ASSERT_EQ(flacRun.exitStatus, 0) << flacRun.output;

    // The same report and files, each .wav a .flac.
    std::string report = wavRun.output;
    // Replaces the four characters ".wav" and keeps the " ..." after them. A line changed in this
    // way no longer matches, so the search comes to an end.
    for (std::size_t at; (at = report.find(".wav ...")) != std::string::npos;)
        report.replace(at, 4, ".flac");
    EXPECT_EQ(flacRun.output, report);
    // The track number is read back from the t word. Each case has to hold exactly one such word,
    // as its files all share that number.
    int32_t track = 0;
    for (const std::string& word : c.words)
        if (word[0] == 't')
            track = std::stoi(word.substr(1));
    std::vector<std::string> flacNames;
    for (const std::string& name : listFolder(wav.path)) {
        if (name == "quilobgm.dat")
            continue;
        const std::string title = name.substr(0, name.size() - 4);
        flacNames.push_back(title + ".flac");
        const std::vector<unsigned char> wavFile = readWholeFile(wav.file(name));
        // A smpl chunk follows the data exactly where the file marks a loop.
        const std::size_t dataEnd = 44 + dataChunk(wavFile).size();
        const std::vector<unsigned char> smpl(wavFile.begin() + static_cast<std::ptrdiff_t>(dataEnd), wavFile.end());
        expectFlacLikeWav(flac.file(title + ".flac"), wav.file(name), title, track, smpl);
    }
    flacNames.push_back("quilobgm.dat");
    std::sort(flacNames.begin(), flacNames.end());
    EXPECT_EQ(listFolder(flac.path), flacNames);
}

// The cases cover the ways in which a file is put together: plain, faded in place, with an
// appended fade, split, and marked with a loop. Those without --loop-points also check that no
// loop tags appear.
const FlacCase kFlacCases[] = {
    {"plain", {"1", "t21"}},
    {"fade in the last pass", {"2", "f5", "p3", "t5"}},
    {"appended fade round a short loop", {"1", "F30", "p1", "t22"}},
    {"split", {"--split", "F3", "p2", "t20"}},
    {"loop points", {"3", "F2", "--loop-points", "t5"}},
    {"split with loop points", {"--split", "F1", "--loop-points", "t24"}},
};

INSTANTIATE_TEST_SUITE_P(Words, FlacFiles, testing::ValuesIn(kFlacCases),
                         [](const auto& info) { return camelName(info.param.what); });

TEST(FlacFiles, WriteFailingPartWayLeavesOnlyTheOlderFile)
{
    // Harbor Bells, 16.7 MB of coded frames, meets a 200000-byte limit
    // well after the header.
    RunFolder folder;
    const std::string older = "an older Harbor Bells.flac\n";
    writeTextFile(folder.file("Harbor Bells.flac"), older);
    const ToolRun run = runTool(folder.path, {"1", "t1", "--flac"}, fileSizeLimited(200000));
    EXPECT_EQ(run.exitStatus, 1);
    // The line is built here because createLine would name the .wav file. The older file has the
    // .flac name for the same reason: that is the one the run would replace.
    EXPECT_EQ(withPlatformCausesHidden(run.output),
              withPlatformCausesHidden(settingsLine(1, 1, 0, 0) + "Create Harbor Bells.flac ...\n"
                                       "cannot write Harbor Bells.flac: File too large\n"));
    EXPECT_EQ(listFolder(folder.path), (std::vector<std::string>{"Harbor Bells.flac", "quilobgm.dat"}));
    EXPECT_EQ(firstDifference(readWholeFileText(folder.file("Harbor Bells.flac")), older), "");
}

TEST(FlacFiles, EndedBySignalLeaveOnlyTheOlderFile)
{
    RunFolder folder;
    const std::string older = "an older Distant Ferry.flac\n";
    Interruption interruption;
    interruption.signalNumber = SIGTERM;
    interruption.prepareFolder = [&] { writeTextFile(folder.file("Distant Ferry.flac"), older); };
    std::vector<std::string> words = kLargestTrack;
    words.push_back("--flac");
    const ToolRun run = interruptTool(folder.path, words, interruption);
    ASSERT_TRUE(run.interrupted) << "the program never stopped while writing its file";
    // Written out, since kLargestTrackReport names the .wav file.
    EXPECT_EQ(run.output, "track=18-18 , repeat=10 , fade=-30 , fade pattern=0\nCreate Distant Ferry.flac ...\n");
    EXPECT_EQ(listFolder(folder.path), (std::vector<std::string>{"Distant Ferry.flac", "quilobgm.dat"}));
    EXPECT_EQ(firstDifference(readWholeFileText(folder.file("Distant Ferry.flac")), older), "");
}

#else  // BGM2WAV_TEST_FLAC

TEST(FlacFiles, AreRefusedByABuildWithoutLibFlac)
{
    RunFolder folder;
    const ToolRun run = runTool(folder.path, {"--flac", "t21"});
    // 2, as for other words that are refused, and no settings line is printed first: the run ends
    // before it starts on a track.
    EXPECT_EQ(run.exitStatus, 2);
    EXPECT_EQ(run.output, "--flac is not available: this bgm2wav was built without libFLAC\n");
    EXPECT_EQ(listFolder(folder.path), std::vector<std::string>{"quilobgm.dat"});
}

#endif  // BGM2WAV_TEST_FLAC

}  // namespace
