// Output files and the older files of their names: replaced in one step,
// keeping who may read them; temporary files.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "catalogue/catalogue.h"
#include "end_to_end/runs.h"
#include "render/audio_format.h"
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

// The access ACL "user::rw-, user nobody r--, group::r--, mask::r--,
// other::---" as Linux stores it: a version, then tag, permissions and id
// of each entry, little-endian.
std::string nobodyMayReadAcl()
{
    constexpr uint32_t kNoId = 0xFFFFFFFF;
    const struct { uint16_t tag; uint16_t permissions; uint32_t id; } entries[] = {
        {0x01, 6, kNoId}, {0x02, 4, 65534}, {0x04, 4, kNoId}, {0x10, 4, kNoId}, {0x20, 0, kNoId},
    };
    std::string acl;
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

}  // namespace
