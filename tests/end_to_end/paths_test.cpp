// The data file where it lies, the music where the user wants it.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "end_to_end/runs.h"
#include "support.h"

namespace {

// A folder with the data file under a name and in a folder of its own, and an
// empty folder to run in: <root>/game data ü/quilo bgm.dat and <root>/work.
struct PathLayout : ScratchDir {
    // The base class is built before the members, so file() can be called in these initialisers,
    // and both paths are ready before the constructor's body uses them.
    std::string work = file("work");
    std::string data = file("game data \u00fc/quilo bgm.dat");
    // The steps run left to right and stop at the first failure; the link comes last because its
    // folder must exist first. The data file is a link to the shared one, not a copy. A
    // constructor cannot use the ASSERT macros, so a failure is recorded here and the test goes
    // on.
    PathLayout()
    {
        if (mkdir(work.c_str(), 0755) != 0 || mkdir(file("game data \u00fc").c_str(), 0755) != 0
            || symlink(sharedDataFile().c_str(), data.c_str()) != 0)
            ADD_FAILURE() << "cannot lay out " << path;
    }
};

struct PathCase {
    // Becomes the test's name through camelName, so no two cases may share it: googletest refuses
    // duplicate names.
    const char* what;
    std::vector<std::string> words;  // "{root}" stands for the layout's folder
    std::string outputFolder;        // where Pebble.wav must be, from <root>/work
};

// Relative words count from <root>/work, so "--out=.." puts the file in <root> itself. In "the
// later out" the folder is given as "second/" but expected as "second", the name a listing shows.
const PathCase kPathCases[] = {
    {"data absolute", {"--data={root}/game data \u00fc/quilo bgm.dat"}, "."},
    {"data relative", {"--data=../game data \u00fc/quilo bgm.dat"}, "."},
    {"out new and relative", {"--data=../game data \u00fc/quilo bgm.dat", "--out=M\u00fcsik \u00e4"}, "M\u00fcsik \u00e4"},
    {"out absolute", {"--out={root}/work/out dir", "--data={root}/game data \u00fc/quilo bgm.dat"}, "out dir"},
    {"out that exists", {"--data=../game data \u00fc/quilo bgm.dat", "--out=.."}, ".."},
    {"the later out", {"--out=first", "--data=../game data \u00fc/quilo bgm.dat", "--out=second/"}, "second"},
};

// The cases run as the suite Words/PathWords. The plain TESTs below belong to a separate suite,
// PathWords, so they can do without this fixture although googletest allows one fixture class per
// suite.
class PathWords : public testing::TestWithParam<PathCase> {};

TEST_P(PathWords, ReadTheDataFileThereAndWriteTheFilesThere)
{
    const PathCase& c = GetParam();
    PathLayout layout;
    // The word t21 counts tracks from one, while createLine and expectCoded below take the same
    // track as 20.
    std::vector<std::string> words{"1", "t21"};
    // Each word is copied because the replacement changes it and the table is const.
    for (std::string word : c.words) {
        // Only the first "{root}" in a word is replaced, and 6 is its length. In
        // "--data={root}/game data ü/quilo bgm.dat" it is found at 7.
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
    // What the work folder must hold afterwards: the file itself for ".", nothing for "..", else
    // just the output folder. For "the later out" this also proves that no folder "first" was
    // made.
    std::vector<std::string> inWork = c.outputFolder == "." ? std::vector<std::string>{"Pebble.wav"}
                                    : c.outputFolder == ".." ? std::vector<std::string>{}
                                                             : std::vector<std::string>{c.outputFolder};
    EXPECT_EQ(listFolder(layout.work), inWork) << "files beside the output";
}

INSTANTIATE_TEST_SUITE_P(Words, PathWords, testing::ValuesIn(kPathCases),
                         [](const auto& info) { return camelName(info.param.what); });

// "~" after the = is the home folder, as the shell would have made it of
// a word typed with a blank; without one the words are refused, and no
// folder named "~" is made either way.
TEST(PathWords, ATildeIsTheHomeFolderAndNoFolderNamedTildeIsMade)
{
    if (testingWindowsBuild())
        GTEST_SKIP() << "Wine sets the home folder of its own";
    PathLayout layout;
    const std::string home = layout.file("home \u00fc");
    ASSERT_EQ(mkdir(home.c_str(), 0755), 0);
    // A link to a link: this one leads to the layout's data file, which itself links to the shared
    // one.
    ASSERT_EQ(symlink(layout.data.c_str(), (home + "/quilobgm.dat").c_str()), 0);
    ToolStart atHome;
    atHome.beforeProgram = [home] { setenv("HOME", home.c_str(), 1); };
    const ToolRun run = runTool(layout.work, {"1", "t21", "--data=~/quilobgm.dat", "--out=~/music"}, atHome);
    ASSERT_EQ(run.exitStatus, 0) << run.output;
    expectCoded(home + "/music", 20);
    // Empty means that neither "~" nor "music" was made in the folder the program ran in.
    EXPECT_EQ(listFolder(layout.work), std::vector<std::string>{});
    // "~user", and "~\\" where a backslash is a name's own, are names like any other.
    const ToolRun named = runTool(layout.work, {"1", "t21", "--data=" + layout.data, "--out=~user"}, atHome);
    ASSERT_EQ(named.exitStatus, 0) << named.output;
    const ToolRun backslashed = runTool(layout.work, {"1", "t21", "--data=" + layout.data, "--out=~\\m"}, atHome);
    ASSERT_EQ(backslashed.exitStatus, 0) << backslashed.output;
    // The expected names are in byte order: the backslash (0x5C) comes before "u" (0x75).
    EXPECT_EQ(listFolder(layout.work), (std::vector<std::string>{"~\\m", "~user"}));
    // No HOME, or an empty one, is no home folder.
    ToolStart homeless;
    homeless.beforeProgram = [] { unsetenv("HOME"); };
    ToolStart emptyHome;
    emptyHome.beforeProgram = [] { setenv("HOME", "", 1); };
    for (const ToolStart* start : {&homeless, &emptyHome}) {
        // The loop variable is a std::string, not a const char*, so that the expected line can be
        // built with + below.
        for (const std::string word : {"--out=~/music", "--data=~", "--out=~"}) {
            SCOPED_TRACE(word);
            const ToolRun refused = runTool(layout.work, {"1", "t21", word}, *start);
            // Status 2 stands for refused words; a run that stops after its settings line, as in
            // the tests below, ends with 1.
            EXPECT_EQ(refused.exitStatus, 2);
            EXPECT_EQ(refused.output, word + " needs the home folder, and HOME is not set: give the whole path\n");
        }
        // A setting refused on its own is said first: the home is looked for last.
        const ToolRun badRepeat = runTool(layout.work, {"11", "t21", "--out=~/music"}, *start);
        EXPECT_EQ(badRepeat.exitStatus, 2);
        EXPECT_EQ(badRepeat.output, "repeat must be 1-10\n");
    }
    // The same two names as before the refusals, so none of the refused runs left anything behind.
    EXPECT_EQ(listFolder(layout.work), (std::vector<std::string>{"~\\m", "~user"}));
}

// On Windows "~\\" begins a path from the home folder (USERPROFILE, which
// Wine sets of its own), as "~/" does: no folder named "~" is made.
TEST(PathWords, OnWindowsATildeAndABackslashAreTheHomeFolder)
{
    if (!testingWindowsBuild())
        GTEST_SKIP() << "a backslash is a name's own here";
    PathLayout layout;
    // The folder lands in a home outside the scratch folder, so the process id keeps test
    // processes running at once from sharing it.
    const std::string name = "bgm2wav home " + std::to_string(getpid());
    const ToolRun run = runTool(layout.work, {"1", "t21", "--data=" + layout.data, "--out=~\\" + name});
    ASSERT_EQ(run.exitStatus, 0) << run.output;
    EXPECT_EQ(listFolder(layout.work), std::vector<std::string>{});
    // Wine's home folders are those of its prefix.
    const char* prefix = std::getenv("WINEPREFIX");
    const char* home = std::getenv("HOME");
    // Without WINEPREFIX, Wine uses .wine in the home folder. HOME is checked too, since a
    // std::string must not be made from a null pointer.
    const std::string wine = prefix != nullptr ? prefix : std::string(home != nullptr ? home : "") + "/.wine";
    const std::filesystem::path users = std::filesystem::path(wine) / "drive_c" / "users";
    int found = 0;
    // Which user Wine runs as is not assumed: each user's folder is searched, and what is found is
    // removed here because it lies outside the layout.
    for (const auto& user : std::filesystem::directory_iterator(users)) {
        const std::filesystem::path folder = user.path() / name;
        if (!std::filesystem::exists(folder))
            continue;
        ++found;
        expectCoded(folder.string(), 20);
        std::filesystem::remove_all(folder);
    }
    EXPECT_EQ(found, 1) << "the files in one home folder of " << users;
}

TEST(PathWords, FolderThatCannotBeUsedStopsTheRunBeforeAnyFile)
{
    PathLayout layout;
    writeTextFile(layout.work + "/a file", "not a folder");
    const std::string dataWord = "--data=" + layout.data;
    struct FolderCase {
        std::string folder;
        std::string cause;
        std::string windowsCause;  // Windows finds no path through a file
    };
    const FolderCase cases[] = {
        {"a file", "Not a directory", "Not a directory"},
        {"a file/below", "Not a directory", "No such file or directory"},
    };
    for (const FolderCase& c : cases) {
        SCOPED_TRACE(c.folder);
        // Both choices are strings of the case, so the reference stays valid for the whole pass.
        const std::string& cause = testingWindowsBuild() ? c.windowsCause : c.cause;
        const ToolRun run = runTool(layout.work, {"1", dataWord, "--out=" + c.folder});
        EXPECT_EQ(run.exitStatus, 1);
        // The settings line comes first, so the words were accepted and the folder failed
        // afterwards. With no track word the range is 0-34.
        EXPECT_EQ(run.output, "track=0-34 , repeat=1 , fade=0 , fade pattern=0\ncannot use folder " + c.folder + ": "
                                  + cause + "\n");
        EXPECT_EQ(listFolder(layout.work), std::vector<std::string>{"a file"});
    }
}

TEST(PathWords, NewFolderIsMadeWithItsParentsAsAnyNewFolderUnderTheUmask)
{
    if (testingWindowsBuild())
        GTEST_SKIP() << "POSIX permissions";
    struct OutCase {
        std::string word;                  // after --out=
        std::vector<std::string> folders;  // the folders it makes, the last where the files go
    };
    const OutCase outCases[] = {
        {"music", {"music"}},
        {"m/2026/ogg", {"m", "m/2026", "m/2026/ogg"}},
        {"music//2026/ogg/", {"music", "music/2026", "music/2026/ogg"}},
    };
    // The modes expected are 0755, 0775 and 0700 in turn. The trace prints the mask in decimal:
    // 18, 2 and 63.
    for (const mode_t mask : {mode_t{022}, mode_t{002}, mode_t{077}}) {
        for (const OutCase& out : outCases) {
            SCOPED_TRACE(std::to_string(mask) + " " + out.word);
            // A new layout for each pair, so that no folder is left from an earlier mask and every
            // one is made under this one.
            PathLayout layout;
            const ToolRun run =
                runTool(layout.work, {"1", "t21", "--data=" + layout.data, "--out=" + out.word}, withUmask(mask));
            ASSERT_EQ(run.exitStatus, 0) << run.output;
            for (const std::string& made : out.folders) {
                struct stat folder {};
                ASSERT_EQ(stat((layout.work + "/" + made).c_str(), &folder), 0) << made;
                // The mask 07777 takes in the setuid, setgid and sticky bits as well, so these
                // must be clear.
                EXPECT_EQ(folder.st_mode & 07777, 0777 & ~mask) << made;
            }
            expectCoded(layout.work + "/" + out.folders.back(), 20);
        }
    }
}

TEST(PathWords, NewFolderUnderNewParentsIsMadeOnWindowsToo)
{
    // Permissions are not looked at, so this runs on both platforms, unlike the test above.
    PathLayout layout;
    const ToolRun run = runTool(layout.work, {"1", "t21", "--data=" + layout.data, "--out=music/2026/ogg"});
    ASSERT_EQ(run.exitStatus, 0) << run.output;
    expectCoded(layout.work + "/music/2026/ogg", 20);
}

TEST(PathWords, FolderThatCannotBeMadeStopsTheRun)
{
    if (testingWindowsBuild())
        GTEST_SKIP() << "POSIX permissions and chattr";
    PathLayout layout;
    const std::string locked = layout.work + "/locked";
    ASSERT_EQ(mkdir(locked.c_str(), 0755), 0);
    // Declared after the layout, so it is destroyed before it; keep that order.
    const LockedFolder lock(locked);
    if (lock.cause.empty())
        GTEST_SKIP() << "neither a read-only folder nor chattr +i stops new files here";
    const ToolRun run = runTool(layout.work, {"1", "--data=" + layout.data, "--out=locked/music"});
    EXPECT_EQ(run.exitStatus, 1);
    // The cause is taken from the lock because it depends on how the folder was locked: a
    // read-only folder and chattr +i give different errors.
    EXPECT_EQ(run.output, "track=0-34 , repeat=1 , fade=0 , fade pattern=0\ncannot use folder locked/music: " + lock.cause
                              + "\n");
    EXPECT_TRUE(listFolder(locked).empty());
}

TEST(PathWords, DataFileThatIsAFifoIsNotFoundWithoutWaiting)
{
    if (testingWindowsBuild())
        GTEST_SKIP() << "no FIFOs on Windows";
    PathLayout layout;
    // Opening a FIFO for reading normally blocks until a writer comes, and none does here: a
    // program that simply opened it would hang.
    ASSERT_EQ(mkfifo((layout.work + "/pipe").c_str(), 0644), 0);
    const ToolRun run = runTool(layout.work, {"1", "--data=pipe", "--out=music"});
    EXPECT_EQ(run.exitStatus, 1);
    // This message ends at its full stop, with no line end.
    EXPECT_EQ(run.output, "track=0-34 , repeat=1 , fade=0 , fade pattern=0\npipe not found.");
    // No "music" either: the missing data file stops the run before the output folder is made.
    EXPECT_EQ(listFolder(layout.work), std::vector<std::string>{"pipe"});
}

}  // namespace
