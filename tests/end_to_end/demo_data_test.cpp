// make-demo-data: what it refuses, and an older data file that it leaves
// alone unless --force says otherwise.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

#include "end_to_end/runs.h"
#include "support.h"

namespace {

// One row is one run of the tool in a fresh folder. The words go in as given, and both the exit
// status and the whole output must match exactly, so a reworded message has to be changed here
// too.
struct DemoCase {
    const char* what;
    std::vector<std::string> words;
    std::string olderFile;  // a file there before, "" for none
    int exitStatus;
    std::string printed;
    // The default lets a row without a link stop at printed. A row that sets it must set olderFile
    // as well, which is then the name of the link itself.
    std::string linkTo = "";  // not "": the older name is a link to this, which need not exist
};

// GoogleTest finds this by argument-dependent lookup and shows the row's description in place of a
// dump of its bytes.
void PrintTo(const DemoCase& c, std::ostream* out)
{
    *out << c.what;
}

// Defined ahead of kDemoCases because the rows append it while they are built, and objects of one
// file are initialised in the order they stand in.
const std::string kUsage = "; usage: make-demo-data [--force] [FILE]\n";

const DemoCase kDemoCases[] = {
    {"help is no word of its", {"--help"}, "", 2, "make-demo-data: unknown word \"--help\"" + kUsage},
    {"a dash", {"-f", "x.dat"}, "", 2, "make-demo-data: unknown word \"-f\"" + kUsage},
    {"an empty word", {""}, "", 2, "make-demo-data: unknown word \"\"" + kUsage},
    {"two names", {"a.dat", "b.dat"}, "", 2, "make-demo-data: one file name at most, not \"b.dat\" too" + kUsage},
    {"the default name taken", {}, "quilobgm.dat", 1,
     "make-demo-data: quilobgm.dat exists and stays as it is; --force replaces it\n"},
    {"its own name taken", {"mine.dat"}, "mine.dat", 1,
     "make-demo-data: mine.dat exists and stays as it is; --force replaces it\n"},
    // A link to a drive not mounted is a name taken too.
    {"a dangling link", {}, "quilobgm.dat", 1,
     "make-demo-data: quilobgm.dat exists and stays as it is; --force replaces it\n", "/nowhere/quilobgm.dat"},
};

class DemoData : public testing::TestWithParam<DemoCase> {};

TEST_P(DemoData, RefusesAndLeavesTheFolderAsItWas)
{
    const DemoCase& c = GetParam();
    if (testingWindowsBuild())
        GTEST_SKIP() << "make-demo-data is a tool of the build machine";
    ScratchDir folder;
    // symlink does not look at its target, so the link may dangle. A check that followed the link
    // would find nothing and take the name for free.
    if (!c.linkTo.empty())
        ASSERT_EQ(symlink(c.linkTo.c_str(), folder.file(c.olderFile).c_str()), 0);
    else if (!c.olderFile.empty())
        writeTextFile(folder.file(c.olderFile), "older");
    ToolStart start;
    start.program = BGM2WAV_DEMO_DATA;
    const ToolRun run = runTool(folder.path, c.words, start);
    EXPECT_EQ(run.exitStatus, c.exitStatus);
    EXPECT_EQ(run.output, c.printed);
    // Rows with a bad word start from an empty folder and must end with one, which also rules out
    // a file under the default name. The other rows may show no second file beside the older one.
    EXPECT_EQ(listFolder(folder.path), c.olderFile.empty() ? std::vector<std::string>{}
                                                            : std::vector<std::string>{c.olderFile});
    if (!c.linkTo.empty()) {
        // readlink adds no terminating zero. The zeroed buffer, with one byte held back from the
        // call, ends the text for the std::string below.
        char target[256] = {};
        EXPECT_EQ(readlink(folder.file(c.olderFile).c_str(), target, sizeof target - 1),
                  static_cast<ssize_t>(c.linkTo.size()));
        EXPECT_EQ(std::string(target), c.linkTo);
    } else if (!c.olderFile.empty()) {
        EXPECT_EQ(readWholeFileText(folder.file(c.olderFile)), "older");
    }
}

// GoogleTest wants test names that are unique and without spaces, so no two rows may have
// descriptions that camelName turns into the same name.
INSTANTIATE_TEST_SUITE_P(Words, DemoData, testing::ValuesIn(kDemoCases),
                         [](const auto& info) { return camelName(info.param.what); });

TEST(DemoDataForced, GoesOnToWriteTheFileWholeOrNotAtAll)
{
    // A file-size limit stops it early: --force took it past the refusal,
    // and the older file stays whole.
    if (testingWindowsBuild())
        GTEST_SKIP() << "make-demo-data is a tool of the build machine";
    ScratchDir folder;
    writeTextFile(folder.file("mine.dat"), "older");
    // The limit must stay below the size of the finished demo file, or the run would succeed and
    // replace the older one.
    ToolStart start = fileSizeLimited(1000000);
    start.program = BGM2WAV_DEMO_DATA;
    const ToolRun run = runTool(folder.path, {"--force", "mine.dat"}, start);
    EXPECT_EQ(run.exitStatus, 1);
    // rfind from position 0 matches at the very start only. The temporary file's name is not
    // spelled out: the test pins the message's beginning here and its end on the next line.
    EXPECT_EQ(run.output.rfind("cannot write mine.dat.", 0), 0u) << run.output;
    EXPECT_NE(run.output.find(".tmp: File too large\n"), std::string::npos) << run.output;
    EXPECT_EQ(readWholeFileText(folder.file("mine.dat")), "older");
    // With the older text intact, this shows that the partly written temporary file was removed as
    // well.
    EXPECT_EQ(listFolder(folder.path), std::vector<std::string>{"mine.dat"});
}

}  // namespace
