// The command line as the program itself answers it, and the --list report.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "catalogue/catalogue.h"
#include "end_to_end/runs.h"
#include "support.h"

namespace {

// One run of the program and everything it must answer. The parameterised test below takes these
// from kCommandCases, runs args in a fresh folder and compares the printed text, the exit status
// and the folder's files.
struct CommandCase {
    std::vector<std::string> args;
    // Says whether quilobgm.dat lies in the folder. A false beside status 0 shows that a listing
    // needs no data file; a true beside a refusal shows that the words are at fault and not a
    // missing file.
    bool withDataFile;
    // The whole output, compared byte for byte. A refusal stands alone, while a missing data file
    // is reported after the settings line and without a line end.
    std::string printed;
    // 0 for a run that did what was asked, 1 for a data file that is not found, 2 for words that
    // are refused.
    int exitStatus;
};

// Shared by the rows that refuse a list of tracks. It has to stand above kCommandCases, which
// copies it while both are set up in file order.
const std::string kTracksMessage =
    "--tracks= needs track numbers from 1 to 34, or ranges of them, after the =: --tracks=3,7,12-15\n";

// No row writes a track: those with status 0 use t0 or --list. The frames follow from the words:
// track 5 with 3 passes has 27195 + 3 * 2860541 = 8608818, and f10 adds nothing, while F2 on one
// pass of track 20 adds 2 * 44100 to 3685874, which makes 3774074. F turns the sign of its number,
// so F2 prints fade=-2 and F-5 prints fade=5. Where a row has two wrong words, its message fixes
// which check comes first; where a word is repeated, the last one counts, as in --ogg=x followed
// by --ogg.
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
    // A word of ours without its "=": refused with its right form, before
    // what follows is read as a count of passes.
    {{"--data"}, true, "--data needs its file after an =: --data=FILE\n", 2},
    {{"--out", "music", "--data", "quilobgm.dat"}, true, "--out needs its folder after an =: --out=DIR\n", 2},
    {{"--tracks", "3,7"}, true, "--tracks needs its list after an =: --tracks=3,7\n", 2},
    {{"11", "--jobs", "4"}, true, "--jobs needs its number after an =: --jobs=4\n", 2},
    {{"--Tracks", "11"}, true, "repeat must be 1-10\n", 2},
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
    {{"--JOBS=2"}, true, "repeat must be 1-10\n", 2},
    {{"--jobs=x", "--jobs=064", "t0"}, true, "track=0-0 , repeat=2 , fade=0 , fade pattern=0\n", 0},
    {{"--tags", "--split", "--list", "3", "F10", "t5"}, false, "track=5-5 , repeat=3 , fade=-10 , fade pattern=0\n"
     "track  loop start  loop length      frames     length  file\n"
     "    5           0            0       27195   0:00.617  Northern Orchard (intro).wav\n"
     "    5           0      2860541     2860541   1:04.865  Northern Orchard (loop).wav\n"
     "    5           0            0      441000   0:10.000  Northern Orchard (outro).wav\n", 0},
    // The names that the run would write: the format's, numbered.
    {{"--list", "--ogg", "--numbered", "t5"}, false, "track=5-5 , repeat=2 , fade=0 , fade pattern=0\n"
     "track  loop start  loop length      frames     length  file\n"
     "    5       27195      2860541     5748277   2:10.346  05 Northern Orchard.ogg\n", 0},
    {{"--list", "--flac", "--split", "--tracks=20,3"}, false, "track=20,3 , repeat=2 , fade=0 , fade pattern=0\n"
     "track  loop start  loop length      frames     length  file\n"
     "    3           0            0      279805   0:06.345  Needle and Thread (intro).flac\n"
     "    3           0      2886549     2886549   1:05.455  Needle and Thread (loop).flac\n"
     "   20           0      3685874     3685874   1:23.580  Open Sky Parade (loop).flac\n", 0},
    // --tracks=: numbers and ranges in any order, each track once, in catalogue order.
    {{"--list", "1", "--tracks=22,21-22,2"}, false, "track=22,21-22,2 , repeat=1 , fade=0 , fade pattern=0\n"
     "track  loop start  loop length      frames     length  file\n"
     "    2       91954      3602285     3694239   1:23.770  Copper Kettle.wav\n"
     "   21       45376      1411180     1456556   0:33.028  Pebble.wav\n"
     "   22      306970       490650      797620   0:18.087  Hollow Reed.wav\n", 0},
    // A later t word replaces the list, a later list the t word.
    {{"--list", "--tracks=3-4", "t21"}, false, "track=21-21 , repeat=2 , fade=0 , fade pattern=0\n"
     "track  loop start  loop length      frames     length  file\n"
     "   21       45376      1411180     2867736   1:05.028  Pebble.wav\n", 0},
    {{"--list", "t21", "--tracks=34"}, false, "track=34 , repeat=2 , fade=0 , fade pattern=0\n"
     "track  loop start  loop length      frames     length  file\n"
     "   34      128210      1984595     4097400   1:32.912  Last Tram.wav\n", 0},
    // The list's tracks below the t word's as well.
    {{"--list", "t21", "--tracks=3"}, false, "track=3 , repeat=2 , fade=0 , fade pattern=0\n"
     "track  loop start  loop length      frames     length  file\n"
     "    3      279805      2886549     6052903   2:17.254  Needle and Thread.wav\n", 0},
    {{"--tracks="}, true, kTracksMessage, 2},
    {{"--tracks=0"}, true, kTracksMessage, 2},
    {{"--tracks=35"}, true, kTracksMessage, 2},
    {{"--tracks=1-35"}, true, kTracksMessage, 2},
    {{"--tracks=7-3"}, true, kTracksMessage, 2},
    {{"--tracks=3,,7"}, true, kTracksMessage, 2},
    {{"--tracks=3,"}, true, kTracksMessage, 2},
    {{"--tracks=-3"}, true, kTracksMessage, 2},
    {{"--tracks=3-"}, true, kTracksMessage, 2},
    {{"--tracks=1-2-3"}, true, kTracksMessage, 2},
    {{"--tracks= 3"}, true, kTracksMessage, 2},
    {{"--tracks=x"}, true, kTracksMessage, 2},
    {{"--tracks=x", "t5", "t0"}, true, "track=0-0 , repeat=2 , fade=0 , fade pattern=0\n", 0},
    // The list's refusal comes after the range checks, before the paths'.
    {{"--tracks=0", "11"}, true, "repeat must be 1-10\n", 2},
    // Of two refusals, the one higher in the README's table.
    {{"--flac", "--ogg=x"}, true, "--ogg= needs a quality from 0 to 10 after the =: --ogg=Q\n", 2},
    {{"--ogg=x", "--flac"}, true, "--flac and --ogg do not go together: one format per run\n", 2},
    {{"--jobs=0", "--ogg", "--flac"}, true, "--flac and --ogg do not go together: one format per run\n", 2},
    {{"--loop-points", "f3", "--jobs=0"}, true, "--jobs= needs a number from 1 to 64 after the =: --jobs=N\n", 2},
    {{"--out=", "--ogg=11"}, true, "--out= needs a path after the =: --out=DIR\n", 2},
    {{"--split", "f5", "--loop-points"}, true,
     "--loop-points and f5 do not go together: a player that loops would loop faded audio; "
     "use F5 to fade a stretch appended after the loop\n", 2},
    {{"--tracks=0", "--data="}, true, kTracksMessage, 2},
    {{"--tracks", "t3"}, true, "--tracks needs its list after an =: --tracks=3,7\n", 2},
    {{"--TRACKS=3"}, true, "repeat must be 1-10\n", 2},
    {{"--numbered=1"}, true, "repeat must be 1-10\n", 2},
    // The album's words.
    {{"--album"}, true, "--album needs its name after an =: --album=NAME\n", 2},
    {{"--artist", "Ann"}, true, "--artist needs its name after an =: --artist=NAME\n", 2},
    {{"--year", "2027"}, true, "--year needs its year after an =: --year=YYYY\n", 2},
    {{"--cover", "front.png"}, true, "--cover needs its file after an =: --cover=FILE\n", 2},
    {{"--album="}, true, "--album= needs a name after the =: --album=NAME\n", 2},
    {{"--album=A", "--artist="}, true, "--artist= needs a name after the =: --artist=NAME\n", 2},
    {{"--cover="}, true, "--cover= needs a file after the =: --cover=FILE\n", 2},
    {{"--year=27"}, true, "--year= needs a year of four digits after the =: --year=YYYY\n", 2},
    {{"--year=20277"}, true, "--year= needs a year of four digits after the =: --year=YYYY\n", 2},
    {{"--year=20x7"}, true, "--year= needs a year of four digits after the =: --year=YYYY\n", 2},
    {{"--album=" + std::string(256, 'a')}, true, "--album= takes a name of at most 255 bytes\n", 2},
    {{"--artist=" + std::string(256, 'a')}, true, "--artist= takes a name of at most 255 bytes\n", 2},
    {{"--year=1", "--jobs=0"}, true, "--jobs= needs a number from 1 to 64 after the =: --jobs=N\n", 2},
    {{"--cover=quilobgm.dat"}, true,
     "--cover=quilobgm.dat is too large: a cover may have at most 16776192 bytes (16 MiB less 1 KiB)\n", 2},
    {{"--cover=."}, true, "--cover=. cannot be read: it is not a file\n", 2},
};

// GoogleTest finds this by the argument's type, so it has to stay in the namespace of CommandCase.
// It shows the words of a case in the test's messages, where the bytes of the struct would tell
// nothing.
void PrintTo(const CommandCase& c, std::ostream* out)
{
    *out << testing::PrintToString(c.args) << (c.withDataFile ? " with" : " without") << " a data file";
}

// Holds no state of its own; it exists to hand each CommandCase to the test through GetParam.
class CommandLineRuns : public testing::TestWithParam<CommandCase> {};

TEST_P(CommandLineRuns, PrintExactlyAndCreateNoFile)
{
    const CommandCase& c = GetParam();
    // Just the rows that expect success depend on an encoder. The refusals are checked in every
    // build, so their messages and their order must be the same whether or not the format is built
    // in.
    if (c.exitStatus == 0 && !encoderBuiltFor(c.args))
        GTEST_SKIP() << "this build refuses the format";
    ScratchDir plain;
    // Made just for the rows that ask for a data file. The pointer stands outside the expression
    // below so that the folder outlives both the run and the listing.
    std::unique_ptr<RunFolder> withData;
    // The assignment inside the condition creates the RunFolder and gives its path at once. A row
    // without a data file runs in the empty ScratchDir.
    const std::string folder = c.withDataFile ? (withData = std::make_unique<RunFolder>())->path : plain.path;
    const ToolRun run = runTool(folder, c.args);
    EXPECT_EQ(run.output, c.printed);
    EXPECT_EQ(run.exitStatus, c.exitStatus);
    // These are the files that were there before the run, so the comparison fails if the program
    // adds one or removes the data file.
    const std::vector<std::string> expectedFiles =
        c.withDataFile ? std::vector<std::string>{"quilobgm.dat"} : std::vector<std::string>{};
    EXPECT_EQ(listFolder(folder), expectedFiles);
}

// Test names must be unique within the suite. The ending keeps apart rows that share their words,
// such as t0 with and without a data file.
INSTANTIATE_TEST_SUITE_P(Words, CommandLineRuns, testing::ValuesIn(kCommandCases), [](const auto& info) {
    return nameFor(info.param.args) + (info.param.withDataFile ? "_WithData" : "_NoDataFile");
});

// A --list line worked out from the row's offsets alone, for repeatCount and no fade.
std::string listLine(int32_t row, int32_t repeatCount)
{
    // The row counts from 0 and the printed track number from 1, hence the row + 1 below. The
    // offsets are in bytes, four to a frame.
    const TrackEntry track = catalogueRow(row);
    // The first pass runs from the start, each further one from the loop start. Track 5 with 3
    // passes has 27195 + 2860541 frames and then 2 * 2860541 more, 8608818 in all. The differences
    // are widened before the multiplication, so the product is worked out in 64 bits.
    const int64_t frames = (int64_t{track.end - track.start} + int64_t{track.end - track.loopStart} * (repeatCount - 1)) / 4;
    // Rounds to the nearest millisecond instead of cutting off: one pass of track 2 has 3694239
    // frames, about 83769.6 ms, and is listed as 1:23.770.
    const int64_t milliseconds = std::llround(static_cast<double>(frames) * 1000.0 / 44100.0);
    char length[32];
    // Minutes are not padded, seconds take two digits and milliseconds three. The casts are there
    // because %lld wants long long, which int64_t need not be.
    std::snprintf(length, sizeof length, "%lld:%02lld.%03lld", static_cast<long long>(milliseconds / 60000),
                  static_cast<long long>(milliseconds / 1000 % 60), static_cast<long long>(milliseconds % 1000));
    // Pads on the left to the width. A longer text passes through whole; without the test the
    // unsigned subtraction would wrap round to a huge count of spaces.
    const auto column = [](const std::string& text, std::size_t width) {
        return std::string(width > text.size() ? width - text.size() : 0, ' ') + text;
    };
    // The widths 5, 10, 11, 10 and 9, with two spaces between columns, line the numbers up under
    // the heading. The file name comes last and is not padded.
    return column(std::to_string(row + 1), 5) + "  " + column(std::to_string((track.loopStart - track.start) / 4), 10)
         + "  " + column(std::to_string((track.end - track.loopStart) / 4), 11) + "  "
         + column(std::to_string(frames), 10) + "  " + column(length, 9) + "  " + track.fileName + "\n";
}

// Works out the whole report from the catalogue and compares it in one piece, so a missing,
// doubled or misplaced row fails as surely as a wrong number.
TEST(TrackList, ListsEveryColumnOfEveryTrackWithoutADataFile)
{
    ScratchDir folder;
    const ToolRun run = runTool(folder.path, {"--list", "1"});
    EXPECT_EQ(run.exitStatus, 0);
    // 0-34 is how the settings line shows a run over the whole catalogue, in contrast to 0-0,
    // which t0 gives and which chooses no track.
    std::string expected = "track=0-34 , repeat=1 , fade=0 , fade pattern=0\n"
                           "track  loop start  loop length      frames     length  file\n";
    for (int32_t row = 0; row < kTrackCount; ++row)
        expected += listLine(row, 1);
    // listLine shares its reading of the offsets with every row here, so the check that follows
    // adds one line written out by hand.
    EXPECT_EQ(run.output, expected);
    // Track 4 lasts 62.377 s: its seconds take a leading zero.
    EXPECT_NE(run.output.find("\n    4      138579      2612250     2750829   1:02.377  Open Window.wav\n"),
              std::string::npos);
    EXPECT_TRUE(listFolder(folder.path).empty());
}

}  // namespace

namespace {

TEST(TrackLists, WriteTheirTracksOnceInCatalogueOrderUnderTheirNumbers)
{
    // The same bytes as one track at a time, under numbered names, reported
    // in catalogue order.
    RunFolder listed;
    // Names track 21 twice and ahead of track 5, so both the order and the doubling have to be put
    // right by the program.
    const ToolRun run = runTool(listed.path, {"1", "--numbered", "--tracks=21,5,21-21"});
    EXPECT_EQ(run.exitStatus, 0) << run.output;
    // The settings line repeats the list as it was typed; the Create lines show the order in which
    // the tracks are really taken.
    EXPECT_EQ(run.output, "track=21,5,21-21 , repeat=1 , fade=0 , fade pattern=0\n"
                          "Create 05 Northern Orchard.wav ...\nCreate 21 Pebble.wav ...\n");
    EXPECT_EQ(listFolder(listed.path),
              (std::vector<std::string>{"05 Northern Orchard.wav", "21 Pebble.wav", "quilobgm.dat"}));
    // Here the tracks are written without --numbered. Both can share a folder because their names
    // differ.
    RunFolder single;
    for (const std::string track : {"t5", "t21"})
        ASSERT_EQ(runTool(single.path, {"1", track}).exitStatus, 0);
    // Equal bytes mean that the number changes the file's name and nothing inside it, and that
    // writing one track leaves no trace in the next.
    EXPECT_EQ(readWholeFileText(listed.file("05 Northern Orchard.wav")),
              readWholeFileText(single.file("Northern Orchard.wav")));
    EXPECT_EQ(readWholeFileText(listed.file("21 Pebble.wav")), readWholeFileText(single.file("Pebble.wav")));
}

// Track 20 loops from its first frame and so has no intro, while F1 gives it an outro. Two files
// are therefore expected, and both must carry the number.
TEST(TrackLists, NumberEveryPartOfASplitTrackInEveryFormat)
{
    // The empty string stands for WAV, which has no word of its own here.
    for (const std::string format : {"", "--flac", "--ogg"}) {
        std::vector<std::string> words{"--numbered", "--split", "F1", "t20"};
        // An empty word must not be passed on: the program reads it as a count of passes and
        // refuses it, as a row of kCommandCases shows.
        if (!format.empty())
            words.push_back(format);
        // Goes on to the next format, because skipping the test here would leave the remaining
        // ones unchecked.
        if (!encoderBuiltFor(words))
            continue;
        SCOPED_TRACE(format);
        // Cuts the two dashes off the word: --flac becomes .flac.
        const std::string extension = format.empty() ? ".wav" : "." + format.substr(2);
        RunFolder folder;
        const ToolRun run = runTool(folder.path, words);
        EXPECT_EQ(run.exitStatus, 0) << run.output;
        // F1 reaches the settings line as a fade of -1, and the 2 is the count of passes when no
        // word gives one.
        EXPECT_EQ(run.output, settingsLine(20, 2, -1, 0) + "Create 20 Open Sky Parade (loop)" + extension
                                  + " ...\nCreate 20 Open Sky Parade (outro)" + extension + " ...\n");
        EXPECT_EQ(listFolder(folder.path),
                  (std::vector<std::string>{"20 Open Sky Parade (loop)" + extension,
                                            "20 Open Sky Parade (outro)" + extension, "quilobgm.dat"}));
    }
}

// The rows of --list=json as a real JSON reader takes them, one line per
// file: "track part loopStart loopLength frames|file", then loopEnd,
// introFrames and fadeStart ("-" for null); "" where the document is no JSON.
std::vector<std::string> jsonRows(const std::string& document, std::vector<std::string>* extras)
{
    ScratchDir scratch;
    writeTextFile(scratch.file("list.json"), document);
    // The script stands in single quotes for the shell, so it may use double quotes but no single
    // ones. Tabs separate the values because file names and titles contain spaces.
    const std::string command = "python3 -c 'import json,sys\n"
                                "d=json.load(open(sys.argv[1]))\n"
                                "for f in d[\"files\"]:\n"
                                " print(f[\"track\"],f[\"part\"],f[\"loopStart\"],f[\"loopLength\"],f[\"frames\"],"
                                "\"|\"+f[\"file\"],f[\"loopEnd\"],f[\"introFrames\"],"
                                "\"-\" if f[\"fadeStart\"] is None else f[\"fadeStart\"],f[\"title\"],sep=\"\\t\")' "
                                + scratch.file("list.json") + " > " + scratch.file("rows.txt");
    // Python ends with a status other than 0 when the text is not JSON or a key is missing, so the
    // caller gets no rows and its comparison with the expected ones fails.
    if (std::system(command.c_str()) != 0)
        return {};
    std::vector<std::string> rows;
    std::istringstream lines(readWholeFileText(scratch.file("rows.txt")));
    for (std::string line; std::getline(lines, line);) {
        std::vector<std::string> fields;
        std::istringstream cells(line);
        for (std::string cell; std::getline(cells, cell, '\t');)
            fields.push_back(cell);
        // The script prints ten values for each file. Another count means that a value held a tab
        // or a line end, and the indexes below would be off.
        if (fields.size() != 10)
            return {};
        // No space before the last field, since the script has already put the bar in front of the
        // file name. The result has the same form as a row from tableRows.
        rows.push_back(fields[0] + " " + fields[1] + " " + fields[2] + " " + fields[3] + " " + fields[4] + fields[5]);
        // Added in step with rows, so the same index means the same file. The list is not emptied
        // first; a caller that uses it twice has to clear it.
        extras->push_back(fields[6] + " " + fields[7] + " " + fields[8] + " " + fields[9]);
    }
    return rows;
}

// The rows of --list's table the same way: "track part loopStart loopLength frames|file".
std::vector<std::string> tableRows(const std::string& printed)
{
    // The table has no column for the part, so it is taken from the file name. A split track's
    // first line becomes "5 intro 0 0 27195|Northern Orchard (intro).wav", just as jsonRows writes
    // it.
    std::vector<std::string> rows;
    std::istringstream lines(printed);
    std::string line;
    std::getline(lines, line);  // the settings line
    std::getline(lines, line);  // the heading
    while (std::getline(lines, line)) {
        std::istringstream cells(line);
        std::string track, loopStart, loopLength, frames, length;
        // The stream skips the padding between columns. length is read merely to get past it and
        // is left out of the row.
        cells >> track >> loopStart >> loopLength >> frames >> length;
        std::string file;
        // Skips the two spaces and then takes the rest of the line, so a name with spaces stays in
        // one piece.
        std::getline(cells >> std::ws, file);
        // A name with none of the three endings belongs to a track written as one file.
        const std::string part = file.find(" (intro)") != std::string::npos   ? "intro"
                               : file.find(" (loop)") != std::string::npos  ? "loop"
                               : file.find(" (outro)") != std::string::npos ? "outro"
                                                                           : "whole";
        rows.push_back(track + " " + part + " " + loopStart + " " + loopLength + " " + frames + "|" + file);
    }
    return rows;
}

// Runs the same words twice, once for each form of the list, and brings both to the same kind of
// row. A settings line ahead of the JSON would make it unreadable and fail the comparison.
TEST(TrackLists, AsJsonHoldTheTablesNumbersAndNothingElse)
{
    // Tries the interpreter first, so that a machine without it skips the test instead of
    // reporting wrong rows.
    if (std::system("python3 -c pass") != 0)
        GTEST_SKIP() << "no python3 to read the JSON with";
    // The sets cover the whole catalogue, split files, loop points with an appended fade, numbered
    // names in another format, and a run that chooses no track.
    const std::vector<std::vector<std::string>> wordSets = {
        {}, {"--split", "F5"}, {"--loop-points", "F3", "3"}, {"--tracks=3,20", "--flac", "--numbered", "f7"}, {"t0"}};
    for (const std::vector<std::string>& words : wordSets) {
        // Has no data file, so both lists must come from the catalogue alone.
        ScratchDir folder;
        std::vector<std::string> asTable = words;
        asTable.push_back("--list");
        std::vector<std::string> asJson = words;
        asJson.push_back("--list=json");
        const ToolRun table = runTool(folder.path, asTable);
        const ToolRun json = runTool(folder.path, asJson);
        ASSERT_EQ(json.exitStatus, 0) << json.output;
        std::vector<std::string> extras;
        const std::vector<std::string> rows = jsonRows(json.output, &extras);
        EXPECT_EQ(rows, tableRows(table.output)) << nameFor(words) << "\n" << json.output;
        // t0 chooses no track. The comparison above finds two empty lists equal, and this states
        // outright that empty is what is meant.
        if (words == std::vector<std::string>{"t0"}) {
            EXPECT_TRUE(rows.empty()) << json.output;
        }
        EXPECT_TRUE(listFolder(folder.path).empty());
    }
}

// Writes the track for real and checks the JSON against the file, so the numbers are measured on
// the audio and not merely compared with another report.
TEST(TrackLists, AsJsonGiveTheLoopEndTheIntroAndTheFadeOfTheFilesWritten)
{
    if (std::system("python3 -c pass") != 0)
        GTEST_SKIP() << "no python3 to read the JSON with";
    // A RunFolder this time, since the second run needs the data file to write from.
    RunFolder folder;
    const std::vector<std::string> words = {"t5", "F3", "--loop-points"};
    std::vector<std::string> asJson = words;
    asJson.push_back("--list=json");
    std::vector<std::string> extras;
    const std::vector<std::string> rows = jsonRows(runTool(folder.path, asJson).output, &extras);
    ASSERT_EQ(runTool(folder.path, words).exitStatus, 0);
    const std::string path = folder.file("Northern Orchard.wav");
    const SamplerLoop loop = readLoop(path);
    // The loop's fields mean something just when a loop was found, so the test stops here
    // otherwise.
    ASSERT_TRUE(loop.found);
    // Four bytes make a frame, so this is the length of the audio as written, the appended fade
    // included.
    const auto frames = dataChunk(readWholeFile(path)).size() / 4;
    // Guards rows[0] and extras[0], which would be out of bounds if the JSON could not be read.
    ASSERT_EQ(rows.size(), 1u);
    // Taking end minus start as the length, with nothing added, relies on readLoop giving the
    // frame after the loop's last. The fade checked next has to begin 3 * 44100 = 132300 frames
    // before the end of the file, as F3 asks for three seconds.
    EXPECT_EQ(rows[0], "5 whole " + std::to_string(loop.start) + " " + std::to_string(loop.end - loop.start) + " "
                           + std::to_string(frames) + "|Northern Orchard.wav");
    // The smpl chunk's end is the loop's last frame; the JSON's, the one after.
    EXPECT_EQ(extras[0], std::to_string(loop.end) + " " + std::to_string(loop.start) + " "
                             + std::to_string(frames - 3 * 44100) + " Northern Orchard");
    // Split, the intro is its whole file and the outro fades from its first frame.
    asJson = {"t5", "F3", "--split", "--list=json"};
    // jsonRows appends, so without this the first run's entry would still stand at the front.
    extras.clear();
    // Track 5 starts its loop at frame 27195 and so has an intro; with the loop and the outro from
    // F3 that makes three files.
    ASSERT_EQ(jsonRows(runTool(folder.path, asJson).output, &extras).size(), 3u);
    // Each entry is loop end, intro frames, fade start and title, counted within its own file: the
    // loop file ends its loop at 2860541 and has no intro. The outro's fade start of 0 means its
    // first frame, while the dash of the other two means no fade at all.
    EXPECT_EQ(extras, (std::vector<std::string>{"0 27195 - Northern Orchard (intro)",
                                                "2860541 0 - Northern Orchard (loop)",
                                                "0 0 0 Northern Orchard (outro)"}));
}

}  // namespace
