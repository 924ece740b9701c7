// The command line as the program itself answers it, and the --list report.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "catalogue/catalogue.h"
#include "end_to_end/runs.h"
#include "support.h"

namespace {

struct CommandCase {
    std::vector<std::string> args;
    bool withDataFile;
    std::string printed;
    int exitStatus;
};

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
    {{"--ogg="}, true, "--ogg= needs a quality from 0 to 10 after the =: --ogg=Q\n", 2},
    {{"--ogg=11", "t21"}, true, "--ogg= needs a quality from 0 to 10 after the =: --ogg=Q\n", 2},
    {{"--ogg=-1"}, true, "--ogg= needs a quality from 0 to 10 after the =: --ogg=Q\n", 2},
    {{"--ogg=5.5"}, true, "--ogg= needs a quality from 0 to 10 after the =: --ogg=Q\n", 2},
    {{"--ogg=x"}, true, "--ogg= needs a quality from 0 to 10 after the =: --ogg=Q\n", 2},
    {{"--ogg= 5"}, true, "--ogg= needs a quality from 0 to 10 after the =: --ogg=Q\n", 2},
    {{"--ogg=11", "f31"}, true, "fade must be -30-30\n", 2},
    {{"--ogg", "--flac"}, true, "--flac and --ogg do not go together: one format per run\n", 2},
    {{"--flac", "--ogg=3"}, true, "--flac and --ogg do not go together: one format per run\n", 2},
    {{"--ogg=x", "--ogg", "--flac", "t0"}, true, "--flac and --ogg do not go together: one format per run\n", 2},
    {{"--OGG"}, true, "repeat must be 1-10\n", 2},
    {{"--flac=5", "t21"}, true, "repeat must be 1-10\n", 2},
    {{"--flac=", "t21"}, true, "repeat must be 1-10\n", 2},
    {{"--flacx", "t21"}, true, "repeat must be 1-10\n", 2},
    {{"--oggx"}, true, "repeat must be 1-10\n", 2},
    {{"--ogg5"}, true, "repeat must be 1-10\n", 2},
    {{"--ogg=10", "--ogg=x", "--ogg", "t0"}, true, "track=0-0 , repeat=2 , fade=0 , fade pattern=0\n", 0},
    {{"--jobs="}, true, "--jobs= needs a number from 1 to 64 after the =: --jobs=N\n", 2},
    {{"--flac", "--jobs=0"}, true, "--jobs= needs a number from 1 to 64 after the =: --jobs=N\n", 2},
    {{"--jobs=65"}, true, "--jobs= needs a number from 1 to 64 after the =: --jobs=N\n", 2},
    {{"--jobs=1.5"}, true, "--jobs= needs a number from 1 to 64 after the =: --jobs=N\n", 2},
    {{"--jobs=x", "t0"}, true, "--jobs= needs a number from 1 to 64 after the =: --jobs=N\n", 2},
    {{"--jobs=-3"}, true, "--jobs= needs a number from 1 to 64 after the =: --jobs=N\n", 2},
    {{"--jobs=99", "11"}, true, "repeat must be 1-10\n", 2},
    {{"--jobs"}, true, "repeat must be 1-10\n", 2},
    {{"--JOBS=2"}, true, "repeat must be 1-10\n", 2},
    {{"--jobs=x", "--jobs=064", "t0"}, true, "track=0-0 , repeat=2 , fade=0 , fade pattern=0\n", 0},
    {{"--tags", "--split", "--list", "3", "F10", "t5"}, false, "track=5-5 , repeat=3 , fade=-10 , fade pattern=0\n"
     "track  loop start  loop length      frames     length  file\n"
     "    5       27195      2860541     9049818   3:25.211  Northern Orchard.wav\n", 0},
};

void PrintTo(const CommandCase& c, std::ostream* out)
{
    *out << testing::PrintToString(c.args) << (c.withDataFile ? " with" : " without") << " a data file";
}

class CommandLineRuns : public testing::TestWithParam<CommandCase> {};

TEST_P(CommandLineRuns, PrintExactlyAndCreateNoFile)
{
    const CommandCase& c = GetParam();
    if (c.exitStatus == 0 && !encoderBuiltFor(c.args))
        GTEST_SKIP() << "this build refuses the format";
    ScratchDir plain;
    std::unique_ptr<RunFolder> withData;
    const std::string folder = c.withDataFile ? (withData = std::make_unique<RunFolder>())->path : plain.path;
    const ToolRun run = runTool(folder, c.args);
    EXPECT_EQ(run.output, c.printed);
    EXPECT_EQ(run.exitStatus, c.exitStatus);
    const std::vector<std::string> expectedFiles =
        c.withDataFile ? std::vector<std::string>{"quilobgm.dat"} : std::vector<std::string>{};
    EXPECT_EQ(listFolder(folder), expectedFiles);
}

INSTANTIATE_TEST_SUITE_P(Words, CommandLineRuns, testing::ValuesIn(kCommandCases), [](const auto& info) {
    return nameFor(info.param.args) + (info.param.withDataFile ? "_WithData" : "_NoDataFile");
});

// A --list line worked out from the row's offsets alone, for repeatCount and no fade.
std::string listLine(int32_t row, int32_t repeatCount)
{
    const TrackEntry track = catalogueRow(row);
    const int64_t frames = (int64_t{track.end - track.start} + int64_t{track.end - track.loopStart} * (repeatCount - 1)) / 4;
    const int64_t milliseconds = std::llround(static_cast<double>(frames) * 1000.0 / 44100.0);
    char length[32];
    std::snprintf(length, sizeof length, "%lld:%02lld.%03lld", static_cast<long long>(milliseconds / 60000),
                  static_cast<long long>(milliseconds / 1000 % 60), static_cast<long long>(milliseconds % 1000));
    const auto column = [](const std::string& text, std::size_t width) {
        return std::string(width > text.size() ? width - text.size() : 0, ' ') + text;
    };
    return column(std::to_string(row + 1), 5) + "  " + column(std::to_string((track.loopStart - track.start) / 4), 10)
         + "  " + column(std::to_string((track.end - track.loopStart) / 4), 11) + "  "
         + column(std::to_string(frames), 10) + "  " + column(length, 9) + "  " + track.fileName + "\n";
}

TEST(TrackList, ListsEveryColumnOfEveryTrackWithoutADataFile)
{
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

}  // namespace
