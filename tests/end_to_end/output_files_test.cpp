// Output files and the older files of their names: replaced in one step,
// keeping who may read them; temporary files.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "catalogue/catalogue.h"
#include "end_to_end/runs.h"
#include "support.h"

namespace {

TEST(RealRowFiles, ReplaceAnOlderFileOfTheSameName)
{
    // Longer than the new file, so that any leftover of it would show.
    RunFolder folder;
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
    ASSERT_EQ(link(folder.file("Pebble.wav").c_str(), folder.file("held").c_str()), 0);
    const ToolRun run = runTool(folder.path, {"1", "t21"});
    ASSERT_EQ(run.exitStatus, 0) << run.output;
    expectCoded(folder.path, 20);
    EXPECT_EQ(firstDifference(readWholeFileText(folder.file("held")), "older"), "");
}

// One entry of a Linux ACL: its tag, permissions and id (none for the
// owner, group, mask and other entries).
struct AclEntry {
    uint16_t tag;
    uint16_t permissions;
    uint32_t id;
};
constexpr uint32_t kNoId = 0xFFFFFFFF;
constexpr uint16_t kUserObject = 0x01;
constexpr uint16_t kNamedUser = 0x02;
constexpr uint16_t kGroupObject = 0x04;
constexpr uint16_t kMask = 0x10;
constexpr uint16_t kOther = 0x20;

// An ACL as Linux stores it: a version, then each entry's tag, permissions
// and id, little-endian.
std::string aclOf(const std::vector<AclEntry>& entries)
{
    std::string acl;
    const auto put = [&](uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i)
            acl += static_cast<char>(value >> (8 * i));
    };
    put(2, 4);
    for (const AclEntry& entry : entries) {
        put(entry.tag, 2);
        put(entry.permissions, 2);
        put(entry.id, 4);
    }
    return acl;
}

// "user::rw-, user nobody r--, group::r--, mask::r--, other::---".
std::string nobodyMayReadAcl()
{
    return aclOf({{kUserObject, 6, kNoId}, {kNamedUser, 4, 65534}, {kGroupObject, 4, kNoId}, {kMask, 4, kNoId},
                  {kOther, 0, kNoId}});
}

// "user::rwx, user nobody rwx, group::rwx, mask::rwx, other::rwx": a new
// file's mode masks the owner's, the mask's and the others' entries, and
// leaves the group's, which the mask stands for.
std::string everyoneMayDoAllAcl()
{
    return aclOf({{kUserObject, 7, kNoId}, {kNamedUser, 7, 65534}, {kGroupObject, 7, kNoId}, {kMask, 7, kNoId},
                  {kOther, 7, kNoId}});
}

// "user::rwx, group::rwx, other::r-x", with no mask: the mode masks the group.
std::string noMaskAcl()
{
    return aclOf({{kUserObject, 7, kNoId}, {kGroupObject, 7, kNoId}, {kOther, 5, kNoId}});
}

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
    const bool asRoot = geteuid() == 0;
    if (asRoot) {
        ASSERT_EQ(chown(older.c_str(), 65534, 65534), 0);
    }
    ASSERT_EQ(chmod(older.c_str(), 0640), 0);
    const std::string acl = nobodyMayReadAcl();
    const bool withAcl = setxattr(older.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) == 0;

    const ToolRun run = runTool(folder.path, {"1", "t21"});
    ASSERT_EQ(run.exitStatus, 0) << run.output;
    expectCoded(folder.path, 20);
    struct stat written;
    ASSERT_EQ(stat(older.c_str(), &written), 0);
    EXPECT_EQ(written.st_mode & 07777, 0640u);
    if (asRoot) {
        EXPECT_EQ(written.st_uid, 65534u);
        EXPECT_EQ(written.st_gid, 65534u);
    }
    if (withAcl) {
        EXPECT_EQ(accessAcl(older), acl);
    }
}

TEST(TemporaryFiles, StaleOneOfTheSameNameIsLeftAloneAndTheTrackWritten)
{
    // A run killed outright leaves its temporary file; a later run with the
    // same pid (as PID 1 of a container, each run is) meets that name first.
    if (testingWindowsBuild())
        GTEST_SKIP() << "the Windows build's process ids are Wine's own";
    RunFolder folder;
    ToolStart start;
    start.beforeProgram = [] {
        const std::string stale = "Pebble.wav." + std::to_string(getpid()) + "-0.tmp";
        std::FILE* file = std::fopen(stale.c_str(), "wb");
        if (file == nullptr || std::fputs("stale", file) < 0 || std::fclose(file) != 0)
            _exit(126);
    };
    const ToolRun run = runTool(folder.path, {"1", "t21"}, start);
    ASSERT_EQ(run.exitStatus, 0) << run.output;
    EXPECT_EQ(run.output, settingsLine(21, 1, 0, 0) + createLine(20));
    expectCoded(folder.path, 20);
    const std::string stale = "Pebble.wav." + std::to_string(run.processId) + "-0.tmp";
    EXPECT_EQ(listFolder(folder.path), (std::vector<std::string>{"Pebble.wav", stale, "quilobgm.dat"}));
    EXPECT_EQ(readWholeFileText(folder.file(stale)), "stale");
}

// ---- Who may read a file while it is written, and what it is given once
// it is whole: nothing is done by name to a file that another user may swap.

// The one temporary file in folder, "" when there is none.
std::string temporaryIn(const std::string& folder)
{
    for (const std::string& name : listFolder(folder))
        if (isTemporaryName(name))
            return folder + "/" + name;
    return "";
}

struct stat statOf(const std::string& path)
{
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0)
        ADD_FAILURE() << "cannot stat " << path;
    return info;
}

// Stops the program while it writes track 18 with three passes (100 MB) in
// outputFolder, runs whileStopped, and lets it go on to the end.
ToolRun stopOnceWhileWriting(const std::string& folder, std::vector<std::string> words,
                             const std::function<void()>& whileStopped, const std::string& outputFolder = "")
{
    Interruption interruption;
    interruption.whileStopped = whileStopped;
    interruption.folder = outputFolder;
    words.insert(words.end(), {"3", "t18"});
    return interruptTool(folder, words, interruption);
}

// The size of that file.
int64_t threePassSize()
{
    const TrackEntry row = catalogueRow(17);
    return 44 + int64_t{row.end - row.start} + 2 * int64_t{row.end - row.loopStart};
}

TEST(TemporaryFiles, AreReadableByTheirOwnerAloneUntilWhole)
{
    if (testingWindowsBuild())
        GTEST_SKIP() << "POSIX permissions";
    RunFolder folder;
    writeTextFile(folder.file(kLargestName), "older");
    ASSERT_EQ(chmod(folder.file(kLargestName).c_str(), 0644), 0);
    mode_t whileWritten = 0;
    const ToolRun run = stopOnceWhileWriting(folder.path, {}, [&] {
        whileWritten = statOf(temporaryIn(folder.path)).st_mode & 07777;
    });
    ASSERT_TRUE(run.interrupted) << "the program never stopped while writing its file";
    EXPECT_EQ(run.exitStatus, 0) << run.output;
    EXPECT_EQ(whileWritten, 0600u);
    EXPECT_EQ(statOf(folder.file(kLargestName)).st_mode & 07777, 0644u);
    EXPECT_EQ(fileSize(folder.file(kLargestName)), threePassSize());
}

TEST(TemporaryFiles, AreNamedAfterTheFileTheProcessAndTheFirstAttempt)
{
    RunFolder folder;
    std::string temporary;
    const ToolRun run = stopOnceWhileWriting(folder.path, {}, [&] {
        const std::string path = temporaryIn(folder.path);
        temporary = path.substr(path.rfind('/') + 1);
    });
    ASSERT_TRUE(run.interrupted) << "the program never stopped while writing its file";
    EXPECT_EQ(run.exitStatus, 0) << run.output;
    const std::string prefix = kLargestName + ".";
    ASSERT_EQ(temporary.rfind(prefix, 0), 0u) << temporary;
    ASSERT_GT(temporary.size(), prefix.size() + 6) << temporary;
    EXPECT_EQ(temporary.substr(temporary.size() - 6), "-0.tmp") << temporary;
    const std::string processNumber = temporary.substr(prefix.size(), temporary.size() - 6 - prefix.size());
    if (testingWindowsBuild()) {
        EXPECT_TRUE(!processNumber.empty() && std::all_of(processNumber.begin(), processNumber.end(), ::isdigit))
            << temporary;  // Windows' own process id, which Wine keeps to itself
    } else {
        EXPECT_EQ(processNumber, std::to_string(run.processId)) << temporary;
    }
}

TEST(TemporaryFiles, ALinkPutInTheirPlaceChangesNothingBehindIt)
{
    // Another user of the folder swaps the temporary file for a link to a
    // file of the program's user: no owner, mode or ACL may reach that file.
    if (testingWindowsBuild())
        GTEST_SKIP() << "POSIX permissions and links";
    RunFolder folder;
    ScratchDir elsewhere;
    const std::string victim = elsewhere.file("victim");
    writeTextFile(victim, "victim");
    ASSERT_EQ(chmod(victim.c_str(), 0644), 0);
    writeTextFile(folder.file(kLargestName), "older");
    ASSERT_EQ(chmod(folder.file(kLargestName).c_str(), 0600), 0);
    const bool asRoot = geteuid() == 0;
    if (asRoot) {
        ASSERT_EQ(chown(folder.file(kLargestName).c_str(), 65534, 65534), 0);
    }
    const ToolRun run = stopOnceWhileWriting(folder.path, {}, [&] {
        const std::string temporary = temporaryIn(folder.path);
        if (std::rename(temporary.c_str(), folder.file("aside").c_str()) != 0
            || symlink(victim.c_str(), temporary.c_str()) != 0)
            ADD_FAILURE() << "cannot put a link in place of " << temporary;
    });
    ASSERT_TRUE(run.interrupted) << "the program never stopped while writing its file";
    const struct stat after = statOf(victim);
    EXPECT_EQ(after.st_mode & 07777, 0644u);
    EXPECT_EQ(after.st_uid, geteuid());
    EXPECT_EQ(readWholeFileText(victim), "victim");
    EXPECT_EQ(accessAcl(victim), "");
}

TEST(OutputFolder, MovedDuringTheRunTakesItsFilesAlong)
{
    if (testingWindowsBuild())
        GTEST_SKIP() << "Windows keeps the folder from being moved: mv under Wine goes round that";
    RunFolder folder;
    ASSERT_EQ(mkdir(folder.file("music").c_str(), 0755), 0);
    const ToolRun run = stopOnceWhileWriting(folder.path, {"--out=music"}, [&] {
        if (std::rename(folder.file("music").c_str(), folder.file("moved").c_str()) != 0)
            ADD_FAILURE() << "cannot move the folder";
    }, folder.file("music"));
    ASSERT_TRUE(run.interrupted) << "the program never stopped while writing its file";
    EXPECT_EQ(run.exitStatus, 0) << run.output;
    EXPECT_EQ(run.output, settingsLine(18, 3, 0, 0) + createLine(17));
    EXPECT_EQ(listFolder(folder.path), (std::vector<std::string>{"moved", "quilobgm.dat"}));
    EXPECT_EQ(listFolder(folder.file("moved")), std::vector<std::string>{kLargestName});
    EXPECT_EQ(fileSize(folder.file("moved/" + kLargestName)), threePassSize());
}

// The mode, owner and ACL that a finished file gets, from an older file of
// its name or from the folder.
struct PermissionCase {
    const char* what;
    mode_t umask;
    int olderMode;                 // -1: no older file
    std::string (*defaultAcl)();   // the ACL that the folder hands new files; none when null
    int expectedMode;              // -1: what a file that the test creates there with 0666 gets
    bool olderIsLink = false;      // the older name is a link to a file of olderMode
};

const PermissionCase kPermissionCases[] = {
    {"new file under umask 022", 022, -1, nullptr, 0644},
    {"new file under umask 002", 002, -1, nullptr, 0664},
    {"new file under umask 077", 077, -1, nullptr, 0600},
    {"older file 0600", 022, 0600, nullptr, 0600},
    {"older file with set-group-ID 2750", 022, 02750, nullptr, 02750},
    {"older file with set-user-ID and sticky 5755", 022, 05755, nullptr, 05755},
    {"older file without ACL in a folder with a default ACL", 022, 0640, nobodyMayReadAcl, 0640},
    {"new file in a folder with a default ACL", 022, -1, nobodyMayReadAcl, -1},
    {"new file in a folder whose default ACL gives all to all", 022, -1, everyoneMayDoAllAcl, -1},
    {"new file in a folder whose default ACL has no mask", 022, -1, noMaskAcl, -1},
    {"older name a link to a file 0600", 022, 0600, nullptr, 0644, true},
};

void PrintTo(const PermissionCase& c, std::ostream* out)
{
    *out << c.what;
}

class FinishedFiles : public testing::TestWithParam<PermissionCase> {};

TEST_P(FinishedFiles, GetTheOlderFilesPermissionsOrThoseOfANewFile)
{
    const PermissionCase& c = GetParam();
    if (testingWindowsBuild())
        GTEST_SKIP() << "POSIX permissions";
    RunFolder folder;
    const std::string pebble = folder.file("Pebble.wav");
    if (c.defaultAcl != nullptr) {
        const std::string acl = c.defaultAcl();
        if (setxattr(folder.path.c_str(), "system.posix_acl_default", acl.data(), acl.size(), 0) != 0)
            GTEST_SKIP() << "no ACLs on this file system";
    }
    const std::string linked = folder.file("linked");
    if (c.olderIsLink) {
        writeTextFile(linked, "older");
        ASSERT_EQ(chmod(linked.c_str(), static_cast<mode_t>(c.olderMode)), 0);
        ASSERT_EQ(symlink(linked.c_str(), pebble.c_str()), 0);
    } else if (c.olderMode >= 0) {
        writeTextFile(pebble, "older");
        // An older file made with no ACL of its own, whatever the folder hands down.
        removexattr(pebble.c_str(), "system.posix_acl_access");
        ASSERT_EQ(chmod(pebble.c_str(), static_cast<mode_t>(c.olderMode)), 0);
    }
    // What a plain new file of the folder gets, under the same umask.
    const std::string probe = folder.file("probe");
    const mode_t previousMask = umask(c.umask);
    const int probeFd = open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    umask(previousMask);
    ASSERT_GE(probeFd, 0);
    close(probeFd);
    const mode_t newFileMode = statOf(probe).st_mode & 07777;
    const std::string newFileAcl = accessAcl(probe);
    unlink(probe.c_str());

    const ToolRun run = runTool(folder.path, {"1", "t21"}, withUmask(c.umask));
    ASSERT_EQ(run.exitStatus, 0) << run.output;
    expectCoded(folder.path, 20);
    const struct stat written = statOf(pebble);
    EXPECT_EQ(written.st_mode & 07777, c.expectedMode >= 0 ? static_cast<mode_t>(c.expectedMode) : newFileMode);
    EXPECT_EQ(accessAcl(pebble), c.olderMode < 0 || c.olderIsLink ? newFileAcl : "") << "the ACL";
    if (c.olderMode < 0 && c.defaultAcl != nullptr && c.defaultAcl != noMaskAcl) {
        // (A default ACL of the owner, group and others alone gives a mode, not an ACL.)
        EXPECT_NE(newFileAcl, "") << "the folder's default ACL gave a new file none";
    }
    if (c.defaultAcl == noMaskAcl) {
        EXPECT_EQ(written.st_mode & 07777, 0664u);
    }
    if (c.olderIsLink) {
        EXPECT_EQ(statOf(linked).st_mode & 07777, static_cast<mode_t>(c.olderMode));
        EXPECT_EQ(readWholeFileText(linked), "older");
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, FinishedFiles, testing::ValuesIn(kPermissionCases),
                         [](const auto& info) { return camelName(info.param.what); });

TEST(FileSystemWithoutAcls, GivesFinishedFilesTheirModesAlone)
{
    if (testingWindowsBuild())
        GTEST_SKIP() << "a Linux library preloaded into the program";
    for (const int olderMode : {-1, 0640}) {
        SCOPED_TRACE(olderMode < 0 ? "new file" : "older file 0640");
        RunFolder folder;
        const std::string pebble = folder.file("Pebble.wav");
        if (olderMode >= 0) {
            writeTextFile(pebble, "older");
            ASSERT_EQ(chmod(pebble.c_str(), static_cast<mode_t>(olderMode)), 0);
        }
        const PreloadedRun preloaded = runPreloaded(
            folder.path, {"1", "t21"}, BGM2WAV_INTERRUPTED_CALLS, "BGM2WAV_INTERRUPTED_LOG",
            {{"BGM2WAV_FAILING_CALLS", "fgetxattr getxattr fsetxattr fremovexattr"},
             {"BGM2WAV_FAILING_ERRNO", std::to_string(ENOTSUP)}},
            [] { umask(022); });
        if (preloaded.log.empty())
            GTEST_SKIP() << kNoCallSeen;
        EXPECT_EQ(preloaded.run.exitStatus, 0) << preloaded.run.output;
        expectCoded(folder.path, 20);
        EXPECT_EQ(statOf(pebble).st_mode & 07777, olderMode < 0 ? 0644u : static_cast<mode_t>(olderMode));
    }
}

TEST(RealRowFiles, ReplacingManyOlderFilesLeavesNoDescriptorOpen)
{
    // Seventeen files, each replacing an older one, under a limit of twelve
    // open descriptors: the run needs seven at the most at any time.
    if (testingWindowsBuild())
        GTEST_SKIP() << "a POSIX limit";
    RunFolder folder;
    const std::vector<std::string> words{"1", "F1", "--split", "--tracks=20-25"};
    const ToolRun first = runTool(folder.path, words);
    ASSERT_EQ(first.exitStatus, 0) << first.output;
    const ToolRun again = runTool(folder.path, words, underLimit(RLIMIT_NOFILE, 12));
    EXPECT_EQ(again.exitStatus, 0) << again.output;
    EXPECT_EQ(again.output, first.output);
}

TEST(FailingAclCalls, FailTheFileAndKeepTheOlderOne)
{
    // The older file has no ACL, so the new one's is taken away: where that
    // fails, the file is not written.
    if (testingWindowsBuild())
        GTEST_SKIP() << "a Linux library preloaded into the program";
    RunFolder folder;
    writeTextFile(folder.file("Pebble.wav"), "older");
    const PreloadedRun preloaded =
        runPreloaded(folder.path, {"1", "t21"}, BGM2WAV_INTERRUPTED_CALLS, "BGM2WAV_INTERRUPTED_LOG",
                     {{"BGM2WAV_FAILING_CALLS", "fremovexattr"}, {"BGM2WAV_FAILING_ERRNO", std::to_string(EIO)}});
    if (preloaded.log.empty())
        GTEST_SKIP() << kNoCallSeen;
    const ToolRun& run = preloaded.run;
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(run.output, settingsLine(21, 1, 0, 0) + createLine(20)
                              + "cannot replace Pebble.wav: Input/output error\n" + filesNotWritten(1, 1));
    EXPECT_EQ(readWholeFileText(folder.file("Pebble.wav")), "older");
    EXPECT_EQ(listFolder(folder.path), (std::vector<std::string>{"Pebble.wav", "quilobgm.dat"}));
}

// ---- Calls that a signal or a slow file system interrupts are made again.

struct InterruptedCase {
    const char* what;
    std::vector<std::string> words;
    bool shortData;  // a data file that ends inside track 15: its file fails and is removed
};

void PrintTo(const InterruptedCase& c, std::ostream* out)
{
    *out << c.what;
}

class InterruptedCalls : public testing::TestWithParam<InterruptedCase> {};

// Each run goes into a folder "made" that holds an older Pebble.wav of mode
// 0640 and an ACL of its own, which the new file takes over: the folder's
// creation, the older file's open, its ACL's read and the new file's owner,
// ACL and mode all meet an interruption, as do the reads, writes and renames.
TEST_P(InterruptedCalls, AreMadeAgainAndTheFilesWritten)
{
    const InterruptedCase& c = GetParam();
    if (testingWindowsBuild())
        GTEST_SKIP() << "a Linux library preloaded into the program";
    if (!encoderBuiltFor(c.words))
        GTEST_SKIP() << "this build refuses the format";
    const auto prepare = [&](const ScratchDir& folder) {
        if (c.shortData) {
            makeSparseFile(folder.file("quilobgm.dat"), 30000000);
            writeCodedFrames(folder.file("quilobgm.dat"), catalogueRow(1).start, catalogueRow(2).end);
        } else {
            ASSERT_EQ(symlink(sharedDataFile().c_str(), folder.file("quilobgm.dat").c_str()), 0);
        }
        ASSERT_EQ(mkdir(folder.file("made").c_str(), 0755), 0);
        writeTextFile(folder.file("made/Pebble.wav"), "older\n");
        ASSERT_EQ(chmod(folder.file("made/Pebble.wav").c_str(), 0640), 0);
        if (geteuid() == 0) {
            ASSERT_EQ(chown(folder.file("made/Pebble.wav").c_str(), 65534, 65534), 0);
        }
        const std::string acl = nobodyMayReadAcl();
        static_cast<void>(setxattr(folder.file("made/Pebble.wav").c_str(), "system.posix_acl_access", acl.data(),
                                   acl.size(), 0));  // where ACLs are had
    };
    std::vector<std::string> words = c.words;
    words.push_back("--out=made");
    words.push_back("--data=quilobgm.dat");
    ScratchDir plain;
    ScratchDir interrupted;
    prepare(plain);
    prepare(interrupted);
    const ToolRun plainRun = runTool(plain.path, words);
    const PreloadedRun preloaded =
        runPreloaded(interrupted.path, words, BGM2WAV_INTERRUPTED_CALLS, "BGM2WAV_INTERRUPTED_LOG");
    if (preloaded.log.empty())
        GTEST_SKIP() << kNoCallSeen;
    const ToolRun& run = preloaded.run;
    EXPECT_EQ(plainRun.exitStatus, c.shortData ? 1 : 0) << plainRun.output;
    EXPECT_EQ(run.exitStatus, plainRun.exitStatus) << run.output;
    EXPECT_EQ(run.output, plainRun.output);
    expectSameFiles(interrupted.file("made"), plain.file("made"));
    for (const std::string& name : listFolder(plain.file("made"))) {
        const struct stat made = statOf(interrupted.file("made/" + name));
        const struct stat expected = statOf(plain.file("made/" + name));
        EXPECT_EQ(made.st_mode, expected.st_mode) << name;
        EXPECT_EQ(made.st_uid, expected.st_uid) << name;
        EXPECT_EQ(accessAcl(interrupted.file("made/" + name)), accessAcl(plain.file("made/" + name))) << name;
    }
}

const InterruptedCase kInterruptedCases[] = {
    {"WAV", {"1", "F2", "t21"}, false},
    {"FLAC", {"1", "F2", "t21", "--flac"}, false},
    {"FLAC, three writers", {"--flac", "--split", "F5", "t21", "--jobs=3"}, false},
    {"a file that fails and is removed", {"1", "t15"}, true},
    // The soundtrack's loudness read and measured through the same calls.
    {"loudness tags, three measurers", {"--flac", "--replay-gain", "1", "t21", "--jobs=3"}, false},
    {"loudness tags from a short data file", {"--flac", "--replay-gain", "1", "--tracks=2,15", "--jobs=2"}, true},
};

INSTANTIATE_TEST_SUITE_P(Cases, InterruptedCalls, testing::ValuesIn(kInterruptedCases),
                         [](const auto& info) { return camelName(info.param.what); });

}  // namespace
