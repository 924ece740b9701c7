// Tracks that fail, reports that cannot be written, and data files that
// cannot be read: each failure is reported, leaves nothing behind, and the
// run goes on with the next file and ends with status 1.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "catalogue/catalogue.h"
#include "end_to_end/runs.h"
#include "support.h"

namespace {

TEST(FailingTracks, RowsPastTheDataFileEndFailAndTheRowsWithinAreWritten)
{
    // The report names the data file as the user gave it.
    for (const std::string dataName : {"", "short one.dat"}) {
        SCOPED_TRACE(dataName);
        ShortDataFolder folder;
        std::vector<std::string> words{"1"};
        if (!dataName.empty()) {
            ASSERT_EQ(std::rename(folder.file("quilobgm.dat").c_str(), folder.file(dataName).c_str()), 0);
            words.push_back("--data=" + dataName);
        }
        const std::string shownName = dataName.empty() ? "quilobgm.dat" : dataName;
        const ToolRun run = runTool(folder.path, words);
        EXPECT_EQ(run.exitStatus, 1);
        EXPECT_EQ(run.output, failureLines({1, 2}, [&](int32_t row) {
                      return shownName + " ends before the end of " + catalogueRow(row).fileName + "\n";
                  }));
        EXPECT_EQ(listFolder(folder.path),
                  (std::vector<std::string>{"Copper Kettle.wav", "Needle and Thread.wav", shownName}));
        expectCoded(folder.path, 1);
        expectCoded(folder.path, 2);
    }
}

TEST(FailingTracks, ADataFileThatEndsInsideATracksLastChunkFailsIt)
{
    // Track 30 ends the data: 100 bytes short, its last chunk comes up short.
    ScratchDir folder;
    const TrackEntry row = catalogueRow(29);
    makeSparseFile(folder.file("quilobgm.dat"), row.end - 100);
    const ToolRun run = runTool(folder.path, {"1", "t30"});
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(run.output, settingsLine(30, 1, 0, 0) + createLine(29) + endsBefore(29) + filesNotWritten(1, 1));
    EXPECT_EQ(listFolder(folder.path), std::vector<std::string>{"quilobgm.dat"});
}

TEST(FailingTracks, OutputNameTakenByDirectory)
{
    ShortDataFolder folder;
    ASSERT_EQ(mkdir(folder.file("Copper Kettle.wav").c_str(), 0755), 0);
    const ToolRun run = runTool(folder.path, {"1"});
    EXPECT_EQ(run.exitStatus, 1);
    const std::string replaceFailure = "cannot replace Copper Kettle.wav: ";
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
    EXPECT_TRUE(listFolder(folder.file("Copper Kettle.wav")).empty());
    expectCoded(folder.path, 2);
}

TEST(FailingTracks, SplitFileWhoseNameAFolderTakesFailsAloneAndTheRunEndsOne)
{
    RunFolder folder;
    const std::string loop = "Northern Orchard (loop).wav";
    ASSERT_EQ(mkdir(folder.file(loop).c_str(), 0755), 0);
    const ToolRun run = runTool(folder.path, {"--split", "F3", "t5"});
    EXPECT_EQ(run.exitStatus, 1);
    const std::string failure = "cannot replace " + loop + ": ";
    const std::size_t at = run.output.find(failure);
    ASSERT_NE(at, std::string::npos) << run.output;
    const std::string cause = run.output.substr(at + failure.size(), run.output.find('\n', at) - at - failure.size());
    EXPECT_FALSE(cause.empty());
    EXPECT_EQ(run.output, settingsLine(5, 2, -3, 0) + "Create Northern Orchard (intro).wav ...\nCreate " + loop
                              + " ...\n" + failure + cause + "\nCreate Northern Orchard (outro).wav ...\n"
                              + filesNotWritten(1, 3));
    EXPECT_EQ(listFolder(folder.path), (std::vector<std::string>{"Northern Orchard (intro).wav", loop,
                                                                 "Northern Orchard (outro).wav", "quilobgm.dat"}));
    EXPECT_TRUE(listFolder(folder.file(loop)).empty());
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
    EXPECT_EQ(run.output, settingsLine(18, 1, 0, 0) + createLine(17) + "cannot write " + kLargestName
                              + ": File too large\n" + filesNotWritten(1, 1));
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
    EXPECT_EQ(std::system(("chattr -a '" + folder.path + "'").c_str()), 0);
    EXPECT_EQ(run.exitStatus, 1);
    ASSERT_EQ(files.size(), 2u);
    const std::string& temporary = files[0];
    EXPECT_EQ(temporary.rfind(kLargestName + ".", 0), 0u) << temporary;
    EXPECT_EQ(run.output, settingsLine(18, 1, 0, 0) + createLine(17) + "cannot write " + kLargestName
                              + ": File too large; " + temporary + " is left behind: Operation not permitted\n"
                              + filesNotWritten(1, 1));
}

TEST(FailingTracks, FullDiskIsReportedAsSuch)
{
    // A 4 MiB file system: Pebble.wav, 5826268 bytes, cannot fit. The
    // Windows build must name the cause as the system does, not "Invalid
    // argument".
    ScratchDir outer;
    const std::string small = outer.file("small");
    ASSERT_EQ(mkdir(small.c_str(), 0755), 0);
    if (std::system(("mount -t tmpfs -o size=4m tmpfs '" + small + "' 2>/dev/null").c_str()) != 0)
        GTEST_SKIP() << "cannot mount a small tmpfs here (it needs root)";
    ASSERT_EQ(symlink(sharedDataFile().c_str(), (small + "/quilobgm.dat").c_str()), 0);
    const ToolRun run = runTool(small, {"1", "t21"});
    const std::vector<std::string> files = listFolder(small);
    EXPECT_EQ(std::system(("umount '" + small + "'").c_str()), 0);
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(run.output, settingsLine(21, 1, 0, 0) + createLine(20) + "cannot write Pebble.wav: No space left on device\n"
                              + filesNotWritten(1, 1));
    EXPECT_EQ(files, std::vector<std::string>{"quilobgm.dat"});
}

TEST(FailingTracks, FolderWhereNoFileCanBeCreatedFailsEveryTrack)
{
    RunFolder folder;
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

// ---- A report that cannot be written: the files are still made.

TEST(LostReport, ClosedPipeStillWritesEveryTrackAndSaysSoOnStandardError)
{
    RunFolder folder;
    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    close(pipeEnds[0]);  // nobody will read: every write meets a closed pipe
    const ToolRun run = runTool(folder.path, {"1", "t21"}, withOutput(pipeEnds[1]));
    close(pipeEnds[1]);
    EXPECT_EQ(run.exitStatus, 1);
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
    EXPECT_GE(full, 0);
    const ToolRun run = runTool(folder, args, withOutput(full));
    close(full);
    return run;
}

TEST(LostReport, FullDeviceKeepsEachRunsExitStatusOrMakesItOne)
{
    // The files are still written; a run that was done exits 1, a refused
    // one still 2.
    if (testingWindowsBuild())
        GTEST_SKIP() << "/dev/full is a Linux device";
    struct FullCase {
        std::vector<std::string> words;
        int exitStatus;
        bool writesPebble;
    };
    const FullCase cases[] = {
        {{"1", "t21"}, 1, true},
        {{"--list"}, 1, false},
        {{"11"}, 2, false},
    };
    for (const FullCase& c : cases) {
        SCOPED_TRACE(c.words[0]);
        RunFolder folder;
        const ToolRun run = runIntoFullDevice(folder.path, c.words);
        EXPECT_EQ(run.exitStatus, c.exitStatus);
        EXPECT_EQ(run.errors, "bgm2wav: cannot write to standard output: No space left on device\n");
        if (c.writesPebble)
            expectCoded(folder.path, 20);
        else
            EXPECT_EQ(listFolder(folder.path), std::vector<std::string>{"quilobgm.dat"});
    }
}

TEST(LostReport, TerminalThatHungUpMakesTheExitStatusOne)
{
    // A terminal whose other end is gone: standard output is line buffered
    // there, so a failed line shows in the stream's error state alone.
    if (testingWindowsBuild())
        GTEST_SKIP() << "a pseudo-terminal of Linux";
    for (const std::vector<std::string>& words : {std::vector<std::string>{"--list"}, {"1", "t21"}}) {
        SCOPED_TRACE(words[0]);
        RunFolder folder;
        int terminal = -1;
        int program = -1;
        ASSERT_EQ(openpty(&terminal, &program, nullptr, nullptr, nullptr), 0);
        close(terminal);  // hung up
        const ToolRun run = runTool(folder.path, words, withOutput(program));
        close(program);
        EXPECT_EQ(run.exitStatus, 1);
        EXPECT_EQ(run.errors, "bgm2wav: cannot write to standard output: Input/output error\n");
        if (words.size() > 1)
            expectCoded(folder.path, 20);
    }
}

// ---- A data file that is not a regular file counts as missing.

TEST(DataFile, FifoOrFolderIsNotFoundWithoutWaiting)
{
    if (testingWindowsBuild())
        GTEST_SKIP() << "no FIFOs on Windows";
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
        sigprocmask(SIG_BLOCK, &leaseBreak, nullptr);
        const int fd = open(path.c_str(), O_RDONLY);
        const char held = fd >= 0 && fcntl(fd, F_SETLEASE, F_WRLCK) == 0 ? 'y' : 'n';
        if (write(ready[1], &held, 1) != 1 || held != 'y')
            _exit(2);
        const timespec patience{120, 0};
        const bool asked = sigtimedwait(&leaseBreak, nullptr, &patience) == SIGIO;
        fcntl(fd, F_SETLEASE, F_UNLCK);
        _exit(asked ? 0 : 1);
    }
    close(ready[1]);
    char held = 'n';
    const bool told = read(ready[0], &held, 1) == 1;
    close(ready[0]);
    if (holder > 0 && (!told || held != 'y')) {
        waitpid(holder, nullptr, 0);
        return -1;
    }
    return holder;
}

TEST(DataFile, LeasedByAProcessThatLetsGoIsReadOnceItDoes)
{
    if (testingWindowsBuild())
        GTEST_SKIP() << "a Linux lease";
    ScratchDir folder;
    const std::string data = folder.file("quilobgm.dat");
    makeSparseFile(data, kFullDataSize);
    writeCodedFrames(data, catalogueRow(20).start, catalogueRow(20).end);
    const pid_t holder = holdLeaseUntilAsked(data);
    if (holder < 0)
        GTEST_SKIP() << "no write lease on this file system";
    const ToolRun run = runTool(folder.path, {"1", "t21"});
    int holderStatus = 0;
    ASSERT_EQ(waitpid(holder, &holderStatus, 0), holder);
    EXPECT_TRUE(WIFEXITED(holderStatus) && WEXITSTATUS(holderStatus) == 0) << "the lease was never broken";
    ASSERT_EQ(run.exitStatus, 0) << run.output;
    EXPECT_EQ(run.output, settingsLine(21, 1, 0, 0) + createLine(20));
    expectCoded(folder.path, 20);
}

// ---- A window of the program's own waits for a key at the end; nothing
// else does.

TEST(ConsoleWindow, NeverWaitsForAKeyWithoutAConsoleOfItsOwn)
{
    // Standard input a pipe that stays open and never brings a key: a run
    // that waited for one would never end (runTool gives up after two minutes).
    RunFolder folder;
    int keys[2];
    ASSERT_EQ(pipe(keys), 0);
    ToolStart start;
    start.inputFd = keys[0];
    const ToolRun run = runTool(folder.path, {"1", "t21"}, start);
    close(keys[0]);
    close(keys[1]);
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.output, settingsLine(21, 1, 0, 0) + createLine(20));
    expectCoded(folder.path, 20);
}

// Memory short before or between files (operator new failing from its
// Nth call on the main thread, N swept from the first): every run ends
// with one line and status 1, or is written whole; never an abort, and no
// temporary file left.
TEST(ShortOfMemory, BeforeOrBetweenFilesTheRunEndsWithOneLine)
{
    if (testingWindowsBuild() || sanitizedBuild())
        GTEST_SKIP() << "preloads a library into a Linux build";
    const std::string oom = "cannot run: Cannot allocate memory\n";
    int ended = 0;
    for (const std::vector<std::string>& words :
         {std::vector<std::string>{"1", "t1"}, {"--list", "t1"}, {"--flac", "--replay-gain", "1", "--tracks=1-2"}}) {
        if (!encoderBuiltFor(words))
            continue;
        for (int after = 1; after < 400; ++after) {
            RunFolder folder;
            const PreloadedRun preloaded =
                runPreloaded(folder.path, words, BGM2WAV_WRITER_RESOURCES, "BGM2WAV_SHORT_LOG",
                             {{"BGM2WAV_SHORT", "new"}, {"BGM2WAV_SHORT_MAIN", "1"},
                              {"BGM2WAV_SHORT_AFTER", std::to_string(after)}});
            const ToolRun& run = preloaded.run;
            SCOPED_TRACE(nameFor(words) + ", new failing after " + std::to_string(after) + " calls");
            ASSERT_EQ(run.signalNumber, 0) << run.output << run.errors;
            if (preloaded.log.empty()) {  // no call failed: the whole run
                EXPECT_EQ(run.exitStatus, 0) << run.output;
                break;
            }
            EXPECT_EQ(run.exitStatus, 1) << run.output;
            EXPECT_EQ(run.errors, "");
            for (const std::string& name : listFolder(folder.path))
                EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
            if (run.output.size() >= oom.size() && run.output.compare(run.output.size() - oom.size(), oom.size(), oom) == 0)
                ++ended;
        }
    }
    EXPECT_GT(ended, 0) << "no run met the shortage outside a file";
}

// A folder with a data file of its own, the first three rows coded, which
// a test may change under a run.
struct OwnDataFolder : ScratchDir {
    OwnDataFolder()
    {
        makeSparseFile(file("quilobgm.dat"), kFullDataSize);
        for (int32_t row = 0; row < 3; ++row)
            writeCodedFrames(file("quilobgm.dat"), catalogueRow(row).start, catalogueRow(row).end);
    }
};

const std::string kChanged = "cannot read quilobgm.dat: it changed during the run\n";

// The data file rewritten in place once the first file is whole (as a
// copy over it leaves it: the same size, another change time): that file
// stays, read before; the files after it fail, an older one kept.
TEST(ChangedDataFile, FailsTheFilesMadeAfterTheChangeAndKeepsTheOlderFiles)
{
    if (testingWindowsBuild() || sanitizedBuild())
        GTEST_SKIP() << "preloads a library into a Linux build";
    OwnDataFolder folder;
    writeTextFile(folder.file("Copper Kettle.wav"), "an older Copper Kettle.wav\n");
    const PreloadedRun preloaded = runPreloaded(folder.path, {"1", "--tracks=1-3"}, BGM2WAV_WRITER_RESOURCES,
                                                "BGM2WAV_SHORT_LOG", {{"BGM2WAV_CHANGE_DATA", folder.file("quilobgm.dat")}});
    ASSERT_EQ(preloaded.log, "changed\n");
    const ToolRun& run = preloaded.run;
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(run.output, settingsLine(1, 3, 1, 0, 0) + createLine(0) + createLine(1) + kChanged
                              + createLine(2) + kChanged + filesNotWritten(2, 3));
    EXPECT_EQ(listFolder(folder.path),
              (std::vector<std::string>{"Copper Kettle.wav", "Harbor Bells.wav", "quilobgm.dat"}));
    EXPECT_EQ(readWholeFileText(folder.file("Copper Kettle.wav")), "an older Copper Kettle.wav\n");
    RunFolder unchanged;
    ASSERT_EQ(runTool(unchanged.path, {"1", "t1"}).exitStatus, 0);
    EXPECT_EQ(firstDifference(readWholeFileText(folder.file("Harbor Bells.wav")),
                              readWholeFileText(unchanged.file("Harbor Bells.wav"))), "");
}

// Changed as the files are read, on several threads or while the
// loudness is measured: no file, and no gain of bytes not the data file's.
TEST(ChangedDataFile, WhileReadByThreadsOrMeasuredLeavesNoFile)
{
    if (testingWindowsBuild() || sanitizedBuild())
        GTEST_SKIP() << "preloads a library into a Linux build";
    const std::vector<std::string> threads = {"1", "--tracks=1-3", "--flac", "--jobs=3"};
    const std::vector<std::string> measured = {"1", "--tracks=1-2", "--flac", "--replay-gain"};
    if (!encoderBuiltFor(threads))
        GTEST_SKIP() << "this build refuses the format";
    const std::string settings3 = settingsLine(1, 3, 1, 0, 0);
    const std::string settings2 = settingsLine(1, 2, 1, 0, 0);
    const std::string flac = ".flac ...\n";
    for (const auto& [words, expected] :
         {std::pair{threads, settings3 + "Create Harbor Bells" + flac + kChanged + "Create Copper Kettle" + flac + kChanged
                                 + "Create Needle and Thread" + flac + kChanged + filesNotWritten(3, 3)},
          std::pair{measured, settings2 + "cannot measure the loudness: " + kChanged + filesNotWritten(2, 2)}}) {
        SCOPED_TRACE(nameFor(words));
        OwnDataFolder folder;
        const PreloadedRun preloaded =
            runPreloaded(folder.path, words, BGM2WAV_WRITER_RESOURCES, "BGM2WAV_SHORT_LOG",
                         {{"BGM2WAV_CHANGE_DATA", folder.file("quilobgm.dat")}, {"BGM2WAV_CHANGE_DATA_READS", "3"}});
        EXPECT_EQ(preloaded.log, "changed\n");
        EXPECT_EQ(preloaded.run.exitStatus, 1);
        EXPECT_EQ(preloaded.run.output, expected);
        EXPECT_EQ(listFolder(folder.path), std::vector<std::string>{"quilobgm.dat"});
    }
}

}  // namespace
