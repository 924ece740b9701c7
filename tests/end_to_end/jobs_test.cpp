// FLAC and Ogg files written several at once: the same report and the same
// files as one at a time, and whole files or none when a signal ends the run.
#include <gtest/gtest.h>

#include <sched.h>
#include <signal.h>
#include <unistd.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "catalogue/catalogue.h"
#include "end_to_end/runs.h"
#include "support.h"

namespace {

// Runs the tool on the same words with different job counts, each run in its own RunFolder, and
// holds its exit status, report and files against those of a run with --jobs=1. The tests then
// make life harder for the writers: a stop or a signal in the middle, a preloaded library that
// makes chosen calls fail or logs what threads do, or limits on cores, address space and stack.
// The helpers start the program, wait for it and hand back its output, and the tests then look
// into the folder. That folder also holds the input, quilobgm.dat, so listings skip it or count it
// in.
struct JobsCase {
    const char* what;
    std::vector<std::string> words;
    // In bytes. It also chooses the expectation: above 0 the run must exit with 1 and count the
    // files not written, at 0 it must exit with 0.
    int64_t fileSizeLimit;  // > 0: the largest file fails
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in a failure
// instead of the struct's raw bytes.
void PrintTo(const JobsCase& c, std::ostream* out)
{
    *out << c.what;
}

// The parameterised tests are registered under the prefix Words, as Words/ManyJobs, so the plain
// TEST(ManyJobs, ...) cases further down form a suite of their own and need no fixture.
class ManyJobs : public testing::TestWithParam<JobsCase> {};

TEST_P(ManyJobs, WriteTheFilesAndTheReportOfOneJob)
{
    const JobsCase& c = GetParam();
    if (!encoderBuiltFor(c.words))
        GTEST_SKIP() << "this build refuses the format";
    RunFolder one;
    std::vector<std::string> oneWords = c.words;
    oneWords.push_back("--jobs=1");
    // The reference run gets the same size limit as the runs compared with it, so a failing case
    // must fail alike, line for line, whatever the job count.
    ToolStart start;
    start.fileSizeLimit = c.fileSizeLimit;
    const ToolRun oneRun = runTool(one.path, oneWords, start);
    // The empty string adds no word at all, which leaves the number of writers to the program. 64
    // is far more than the three files of a split track, so some writers find nothing to do.
    for (const std::string jobs : {"", "--jobs=3", "--jobs=64"}) {
        SCOPED_TRACE(jobs.empty() ? "as many as the cores" : jobs);
        RunFolder many;
        std::vector<std::string> words = c.words;
        if (!jobs.empty())
            words.push_back(jobs);
        const ToolRun run = runTool(many.path, words, start);
        EXPECT_EQ(run.exitStatus, oneRun.exitStatus);
        // The helper gives "" for equal texts, so a failure shows where the two reports part.
        EXPECT_EQ(firstDifference(run.output, oneRun.output), "");
        expectSameFiles(many.path, one.path);
    }
    // Two runs that fail in the same way would satisfy the comparisons above, so the reference
    // run's own outcome is pinned here.
    if (c.fileSizeLimit > 0) {
        EXPECT_EQ(oneRun.exitStatus, 1);
        EXPECT_NE(oneRun.output.find(" files not written\n"), std::string::npos) << oneRun.output;
    } else {
        EXPECT_EQ(oneRun.exitStatus, 0) << oneRun.output;
    }
}

// The case with a size limit splits its track, so that a file too large for the limit can fail
// beside smaller ones. The last case names no encoder and shows that the job count changes nothing
// for WAV.
const JobsCase kJobsCases[] = {
    {"FLAC, every track with a fade", {"--flac", "1", "f3", "p3"}, 0},
    {"Ogg, split with loop points and an outro", {"--ogg", "--split", "--loop-points", "F2", "t22"}, 0},
    {"Ogg, split without an intro", {"--ogg=0", "--split", "F1", "t20"}, 0},
    {"FLAC, split, the files of a failing track", {"--flac", "--split", "F5", "t22"}, 600000},
    {"WAV, which ignores the word", {"1", "F1", "t21"}, 0},
};

// GoogleTest allows only letters, digits and underscores in these names and wants them unique, so
// two descriptions must not differ in punctuation alone.
INSTANTIATE_TEST_SUITE_P(Words, ManyJobs, testing::ValuesIn(kJobsCases),
                         [](const auto& info) { return camelName(info.param.what); });

TEST(ManyJobs, EndedBySignalLeaveNoTemporaryFileOfAny)
{
    // Every track, long: several files are open at once when the first
    // temporary file shows.
    RunFolder folder;
    // Ten repeats and a fade of 30 keep each file in the making for long, which gives four writers
    // time to have files open together.
    const std::vector<std::string> words{"--flac", "--jobs=4", "10", "F30"};
    if (!encoderBuiltFor(words))
        GTEST_SKIP() << "this build refuses --flac";
    // Takes the folder back to the input alone, so that output of an earlier attempt cannot pass
    // for output of this one.
    Interruption interruption = interruptWith(SIGTERM, [&] {
        for (const std::string& name : listFolder(folder.path))
            if (name != "quilobgm.dat")
                std::remove(folder.file(name).c_str());
    });
    // With three temporary files present, the signal finds several writers at work, and the
    // cleanup has to reach the files of all of them.
    interruption.temporaryFiles = 3;
    const ToolRun run = interruptTool(folder.path, words, interruption);
    ASSERT_TRUE(run.interrupted) << "the program never stopped while writing its files";
    if (!testingWindowsBuild()) {
        EXPECT_EQ(run.signalNumber, SIGTERM) << "exit status " << run.exitStatus;
    }
    const std::vector<std::string> left = listFolder(folder.path);
    // Finished files may stay, since the signal can come after some are complete. Only a temporary
    // name is an error.
    for (const std::string& name : left) {
        EXPECT_FALSE(isTemporaryName(name))
            << name << " is left behind, " << fileSize(folder.file(name)) << " bytes";
    }
    // The report so far: the settings line, then Create lines in catalogue
    // order, the first before any file was begun.
    std::string report = "track=0-34 , repeat=10 , fade=-30 , fade pattern=0\n";
    for (int32_t row = 0; row < kTrackCount; ++row) {
        const std::string name = catalogueRow(row).fileName;
        // Swaps the four-character extension of the catalogue's name for .flac.
        report += "Create " + name.substr(0, name.size() - 4) + ".flac ...\n";
    }
    // Searching backwards from position 0 can match only at the start, so this asks whether the
    // output is a prefix of the full report. The run may have stopped after any number of Create
    // lines.
    EXPECT_EQ(report.rfind(run.output, 0), 0u) << run.output;
    // A prefix may be as short as the settings line or nothing, so at least the first Create line
    // is asked for as well.
    EXPECT_NE(run.output.find("\nCreate Harbor Bells.flac ...\n"), std::string::npos) << run.output;
    // The prefix test would also accept a line cut off in the middle; the signal must leave whole
    // lines.
    EXPECT_EQ(run.output.back(), '\n');
}

TEST(ManyJobs, BeginTheLargestFilesFirst)
{
    // Whenever the program is stopped, the files begun so far (being
    // written or finished) are the largest ones.
    RunFolder folder;
    const std::vector<std::string> words{"--flac", "--jobs=2", "1"};
    if (!encoderBuiltFor(words))
        GTEST_SKIP() << "this build refuses --flac";
    std::vector<std::pair<int32_t, std::string>> bySize;
    for (int32_t row = 0; row < kTrackCount; ++row) {
        const TrackEntry track = catalogueRow(row);
        const std::string name = track.fileName;
        // The size is the track's length in the catalogue, not the bytes of its FLAC file, which
        // depend on how well the audio packs.
        bySize.emplace_back(track.end - track.start, name.substr(0, name.size() - 4) + ".flac");
    }
    // A stable sort keeps tracks of equal length in catalogue order.
    std::stable_sort(bySize.begin(), bySize.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<std::string> begun;
    Interruption interruption;
    interruption.temporaryFiles = 2;
    interruption.prepareFolder = [&] {
        for (const std::string& name : listFolder(folder.path))
            if (name != "quilobgm.dat")
                std::remove(folder.file(name).c_str());
    };
    // Runs while the program stands still, so the listing is one consistent moment. It clears the
    // list first, so that only the latest stop counts if there are several.
    interruption.whileStopped = [&] {
        begun.clear();
        for (std::string name : listFolder(folder.path)) {
            if (name == "quilobgm.dat")
                continue;
            // A file still being written has more text after ".flac.", and the cut keeps the name
            // up to the extension. With "Harbor Bells.flac.x" the search gives 12, and the first
            // 17 characters are "Harbor Bells.flac". A finished file has no second dot and is
            // taken as it is.
            const std::size_t temporary = name.find(".flac.");
            begun.push_back(temporary != std::string::npos ? name.substr(0, temporary + 5) : name);
        }
    };
    const ToolRun run = interruptTool(folder.path, words, interruption);
    ASSERT_TRUE(run.interrupted) << "two files were never written at once";
    // No signal is set for this interruption, so the program goes on after the stop and must
    // finish normally.
    EXPECT_EQ(run.exitStatus, 0) << run.output;
    ASSERT_GE(begun.size(), 2u);
    std::vector<std::string> largest;
    // However many files were begun, the same number is taken from the front of the sorted list:
    // for two files, bySize[0] and bySize[1].
    for (std::size_t i = 0; i < begun.size(); ++i)
        largest.push_back(bySize[i].second);
    // The order within the group is not tested, only its members, so both lists are brought into
    // name order before the comparison.
    std::sort(largest.begin(), largest.end());
    std::sort(begun.begin(), begun.end());
    EXPECT_EQ(begun, largest);
}

TEST(ManyJobs, AreAsManyAsTheCoresTheProcessMayUse)
{
    // Under an affinity of 1 or 2 cores, on a machine with more, the default
    // starts no more writer threads than that (none for one: the main thread
    // writes the files).
    const std::vector<std::string> words{"--flac", "--split", "1"};
    if (testingWindowsBuild() || sanitizedBuild() || !encoderBuiltFor(words))
        GTEST_SKIP() << "a Linux library preloaded into the program (a sanitizer's threads come first), and --flac";
    cpu_set_t allowed;
    ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    for (const int cores : {1, 2}) {
        // A count is tried only where the machine has more cores than that; otherwise a program
        // that ignored its affinity would give the same number. The test itself must also be
        // allowed that many cores, or there would be too few to pick from.
        if (online <= cores || CPU_COUNT(&allowed) < cores)
            continue;
        SCOPED_TRACE(std::to_string(cores) + " of " + std::to_string(online) + " cores");
        cpu_set_t few;
        CPU_ZERO(&few);
        // Picks the lowest cores this process may use, whose numbers can have gaps: from 4, 6 and
        // 7, a count of 2 takes 4 and 6.
        for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < cores; ++cpu) {
            if (CPU_ISSET(cpu, &allowed)) {
                CPU_SET(cpu, &few);
                ++taken;
            }
        }
        RunFolder folder;
        // The function runs in the child before the program starts, and the program inherits the
        // affinity, so the test process keeps its own. _exit ends a failed child without running
        // the test program's exit handlers.
        const PreloadedRun preloaded =
            runPreloaded(folder.path, words, BGM2WAV_WRITER_RESOURCES, "BGM2WAV_THREAD_LOG", {}, [&] {
                if (sched_setaffinity(0, sizeof few, &few) != 0)
                    _exit(127);
            });
        EXPECT_EQ(preloaded.run.exitStatus, 0) << preloaded.run.output;
        // The log has one line for each writer thread started: none for one core, two for two.
        EXPECT_EQ(std::count(preloaded.log.begin(), preloaded.log.end(), '\n'), cores == 1 ? 0 : cores);
    }
}

TEST(ManyJobs, TakeAddressSpaceAsTheyUseIt)
{
    // 64 writers: glibc's own stacks and arenas would reserve 4.6 GiB.
    const std::vector<std::string> words{"--flac", "--split", "F5", "--jobs=64"};
    if (testingWindowsBuild() || sanitizedBuild() || !encoderBuiltFor(words))
        GTEST_SKIP() << "a Linux library preloaded into the program, and --flac; a sanitizer reserves its own";
    RunFolder folder;
    const PreloadedRun preloaded = runPreloaded(folder.path, words, BGM2WAV_WRITER_RESOURCES, "BGM2WAV_PEAK_LOG");
    EXPECT_EQ(preloaded.run.exitStatus, 0) << preloaded.run.output;
    // This must stop the test here, because std::stol throws on an empty string.
    ASSERT_FALSE(preloaded.log.empty()) << "the preloaded library gave no peak";
    // The log is in KiB, so the bound is 196,608 KiB or 192 MiB: 3 MiB for each of the 64 writers,
    // even if the rest of the program took nothing.
    EXPECT_LT(std::stol(preloaded.log), 192 * 1024) << "KiB of address space at the peak";
}

// ---- Short of memory: a file that a writer cannot begin is written by
// another, and the run ends as one job's does.

struct ShortCase {
    const char* what;
    std::vector<std::string> words;
    // Goes to the preloaded library as it stands, and for cases without memory anywhere it also
    // selects the error line expected.
    const char* shortOf;  // "buffer", "encoder", "stream" or "comment"
    int calls;            // how many of those fail, from the first; 0: every one
    // When true, no thread is left that could write the file, and the test expects every file to
    // fail. When false, the result must equal the one-job run.
    bool mainThreadToo;
    // Looked at only when mainThreadToo is false.
    bool mainWrites;      // the main thread sets up an encoder: no writer is left to
};

void PrintTo(const ShortCase& c, std::ostream* out)
{
    *out << c.what;
}

class ShortOfMemory : public testing::TestWithParam<ShortCase> {};

// The three files of a short track: the intro, the loop and the outro.
const std::vector<std::string> kSplitWords{"--split", "F5", "t22"};

std::vector<std::string> withWords(std::vector<std::string> words, const std::vector<std::string>& more)
{
    // The first list is taken by value, so the shared kSplitWords and a case's own words stay as
    // they are.
    words.insert(words.end(), more.begin(), more.end());
    return words;
}

TEST_P(ShortOfMemory, GivesTheFileToAnotherWriterAndEndsAsOneJob)
{
    const ShortCase& c = GetParam();
    if (testingWindowsBuild())
        GTEST_SKIP() << "a Linux library preloaded into the program";
    if (!encoderBuiltFor(c.words))
        GTEST_SKIP() << "this build refuses the format";
    RunFolder one;
    const ToolRun oneRun = runTool(one.path, withWords(c.words, {"--jobs=1"}));
    ASSERT_EQ(oneRun.exitStatus, 0) << oneRun.output;
    RunFolder shortFolder;
    // The log lies beside the folder, not in it, so that the comparisons of the folder's files do
    // not meet it. It therefore has to be removed by hand.
    const std::string encoders = shortFolder.path + ".encoders";
    const PreloadedRun preloaded = runPreloaded(shortFolder.path, c.words, BGM2WAV_WRITER_RESOURCES, "BGM2WAV_SHORT_LOG",
                                                {{"BGM2WAV_SHORT", c.shortOf},
                                                 {"BGM2WAV_SHORT_CALLS", std::to_string(c.calls)},
                                                 {"BGM2WAV_SHORT_MAIN", c.mainThreadToo ? "1" : "0"},
                                                 {"BGM2WAV_ENCODER_LOG", encoders}});
    const std::string encodersSetUp = readWholeFileText(encoders);
    std::remove(encoders.c_str());
    // An empty log means that the library never saw the call it was to fail. The run was then an
    // ordinary one and would prove nothing.
    if (preloaded.log.empty())
        GTEST_SKIP() << kNoCallSeen;
    const ToolRun& run = preloaded.run;
    if (!c.mainThreadToo) {
        EXPECT_EQ(run.exitStatus, 0) << run.output;
        EXPECT_EQ(firstDifference(run.output, oneRun.output), "");
        expectSameFiles(shortFolder.path, one.path);
        // A file given back goes to the writers left; the main thread writes only when none is.
        EXPECT_EQ(encodersSetUp.find("main") != std::string::npos, c.mainWrites) << encodersSetUp;
        return;
    }
    // With no memory anywhere, every file fails with its line, and the run ends.
    const std::string shortOf = c.shortOf;
    // Each text has one %s for the file's name. An encoder that cannot be set up is reported by
    // format, which is read from the first word, so a case must put --flac or --ogg there.
    const std::string cause = shortOf == "buffer"   ? "cannot write %s: Cannot allocate memory"
                              : shortOf == "stream" ? "cannot create %s: Cannot allocate memory"
                              : c.words[0] == "--flac" ? "cannot encode %s: cannot set up the FLAC encoder"
                                                       : "cannot encode %s: cannot set up the Vorbis encoder";
    std::string expected;
    int32_t files = 0;
    // Takes the names from the one-job report, so the expected lines come in its order. "Create "
    // is 7 characters long: for "Create A.flac ..." at 10, end is 23 and the name is the 6
    // characters from 17. Going on from end keeps the same line from being found again.
    for (std::size_t start = 0; (start = oneRun.output.find("Create ", start)) != std::string::npos; ++files) {
        const std::size_t end = oneRun.output.find(" ...\n", start);
        const std::string name = oneRun.output.substr(start + 7, end - start - 7);
        expected += "Create " + name + " ...\n";
        char line[512];
        std::snprintf(line, sizeof line, cause.c_str(), name.c_str());
        expected += std::string(line) + "\n";
        start = end;
    }
    EXPECT_EQ(run.exitStatus, 1);
    // The settings line is kept from the one-job run; then comes each Create line with its error
    // directly below it, and last the closing count with all files missing.
    EXPECT_EQ(run.output, oneRun.output.substr(0, oneRun.output.find('\n') + 1) + expected
                              + filesNotWritten(files, files));
    // Neither a finished nor a temporary file may remain, only the input.
    EXPECT_EQ(listFolder(shortFolder.path), std::vector<std::string>{"quilobgm.dat"});
}

// The table is filled at start-up from kSplitWords, and objects of one source file are initialised
// in the order they are defined, so kSplitWords has to stay above it.
const ShortCase kShortCases[] = {
    {"FLAC, the first encoder of three writers", withWords({"--flac", "--jobs=3"}, kSplitWords), "encoder", 1, false,
     false},
    {"FLAC, every writer's encoder", withWords({"--flac", "--jobs=3"}, kSplitWords), "encoder", 0, false, true},
    {"FLAC, two encoders of 64 writers", withWords({"--flac", "--split", "F5", "t5", "--jobs=64"}, {}), "encoder", 2,
     false, false},
    {"Ogg, the first buffer", withWords({"--ogg", "--jobs=2"}, kSplitWords), "buffer", 1, false, false},
    {"Ogg, every writer's encoder", withWords({"--ogg=0", "--jobs=4"}, kSplitWords), "encoder", 0, false, true},
    {"Ogg, every writer's buffer", withWords({"--ogg", "--jobs=3"}, kSplitWords), "buffer", 0, false, true},
    {"FLAC, no encoder anywhere", withWords({"--flac", "--jobs=3"}, kSplitWords), "encoder", 0, true, false},
    {"Ogg, no encoder anywhere", withWords({"--ogg", "--jobs=2"}, kSplitWords), "encoder", 0, true, false},
    {"FLAC, no buffer anywhere", withWords({"--flac", "--jobs=2"}, kSplitWords), "buffer", 0, true, false},
    {"FLAC, the first two streams of three writers", withWords({"--flac", "--jobs=3"}, kSplitWords), "stream", 2,
     false, false},
    {"Ogg, no stream anywhere", withWords({"--ogg", "--jobs=2"}, kSplitWords), "stream", 0, true, false},
    // A file whose comments cannot all be added is given back, and written with every one.
    {"FLAC, the first comment of three writers", withWords({"--flac", "--jobs=3"}, kSplitWords), "comment",
     1, false, false},
};

TEST(ManyJobs, GiveNoFileBackThatFailedForAnotherCause)
{
    // Files that fail for want of room (a file-size limit at their first
    // bytes) or because the older file's permissions cannot be given fail
    // on their writer's thread, with their lines: nothing is tried again on
    // the main thread.
    if (testingWindowsBuild() || sanitizedBuild())
        GTEST_SKIP() << "Linux libraries preloaded into the program";
    const std::vector<std::string> words = withWords({"--flac", "--jobs=3"}, kSplitWords);
    if (!encoderBuiltFor(words))
        GTEST_SKIP() << "this build refuses --flac";
    for (const bool sizeLimit : {true, false}) {
        SCOPED_TRACE(sizeLimit ? "a file-size limit" : "an ACL that cannot be taken away");
        RunFolder folder;
        // Older files under the names of the three parts make each writer replace a file, which is
        // when permissions have to be carried over.
        for (const std::string part : {"intro", "loop", "outro"})
            writeTextFile(folder.file("Hollow Reed (" + part + ").flac"), "older");
        // The dynamic loader takes several libraries separated by colons. The first logs which
        // thread sets up an encoder; the second fails the calls named in the environment, and gets
        // no name in the size-limit round.
        const std::string libraries = std::string(BGM2WAV_WRITER_RESOURCES) + ":" + BGM2WAV_INTERRUPTED_CALLS;
        std::vector<std::pair<std::string, std::string>> environment;
        // Error 5 is EIO on Linux, not ENOMEM, so the failure cannot be taken for a shortage of
        // memory, the one cause for which a file is given back.
        if (!sizeLimit)
            environment = {{"BGM2WAV_FAILING_CALLS", "fremovexattr"}, {"BGM2WAV_FAILING_ERRNO", "5"}};
        const PreloadedRun preloaded =
            runPreloaded(folder.path, words, libraries, "BGM2WAV_ENCODER_LOG", environment, [sizeLimit] {
                if (sizeLimit) {
                    const rlimit limit{4096, 4096};  // the report fits, a FLAC file's head does not
                    // Past the limit the kernel sends SIGXFSZ, which ends a process by default. An
                    // ignored signal stays ignored in the program started next, so its write fails
                    // with an error that it can report.
                    signal(SIGXFSZ, SIG_IGN);
                    if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
                        _exit(127);
                }
            });
        EXPECT_EQ(preloaded.run.exitStatus, 1) << preloaded.run.output;
        EXPECT_NE(preloaded.run.output.find(filesNotWritten(3, 3)), std::string::npos) << preloaded.run.output;
        // A second try on the main thread would log "main". The check for "writer" after it shows
        // that the log was written at all, since an empty one would pass here too.
        EXPECT_EQ(preloaded.log.find("main"), std::string::npos) << preloaded.log;
        EXPECT_NE(preloaded.log.find("writer"), std::string::npos) << preloaded.log;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ShortOfMemory, testing::ValuesIn(kShortCases),
                         [](const auto& info) { return camelName(info.param.what); });

TEST(ManyJobs, AWriterWhoseStackOverflowsLeavesNoTemporaryFile)
{
    const std::vector<std::string> words = withWords({"--flac", "--jobs=3"}, kSplitWords);
    if (testingWindowsBuild() || sanitizedBuild())
        GTEST_SKIP() << "a Linux library preloaded into the program; a sanitizer reports the overflow itself";
    if (!encoderBuiltFor(words))
        GTEST_SKIP() << "this build refuses --flac";
    RunFolder folder;
    const ToolRun run =
        runTool(folder.path, words, preloading(BGM2WAV_WRITER_RESOURCES, {{"BGM2WAV_SHORT", "stack"}}));
    // The program must still die of the overflow and not turn it into an ordinary exit, yet the
    // folder must hold only the input. A signal handler on the exhausted stack would have no room
    // to run.
    EXPECT_EQ(run.signalNumber, SIGSEGV) << run.exitStatus << run.output;
    EXPECT_EQ(listFolder(folder.path), std::vector<std::string>{"quilobgm.dat"});
}

// ---- Under a limit of the address space or the stack, every job count
// writes what one job writes; below that, every failure has its line.

constexpr int64_t kKiB = 1024;

// Whether the run wrote every file of the one-job run, with its report.
bool wroteAll(const ToolRun& run, const ToolRun& oneRun)
{
    // A plain answer instead of an expectation, because a run that fails is a normal result in the
    // search for the least memory. The files' contents are not compared here.
    return run.exitStatus == 0 && run.output == oneRun.output;
}

// The run ended by itself, with a line for every file it did not write and
// the closing count; the files it did write are whole; no temporary file.
void expectEveryFailureTold(const ToolRun& run, const std::string& folder, const std::string& oneFolder)
{
    EXPECT_EQ(run.signalNumber, 0) << run.output;
    // A failed assertion leaves only this function; the caller goes on with its next limit.
    ASSERT_EQ(run.exitStatus, 1) << run.output;
    int32_t missing = 0;
    int32_t files = 0;
    // The one-job folder is the list of what should exist. Each name is either missing here, with
    // an error line straight after its Create line, or present with the same bytes.
    for (const std::string& name : listFolder(oneFolder)) {
        if (name == "quilobgm.dat")
            continue;
        ++files;
        if (!fileExists(folder + "/" + name)) {
            ++missing;
            EXPECT_NE(run.output.find("Create " + name + " ...\ncannot "), std::string::npos) << name << run.output;
            continue;
        }
        EXPECT_EQ(readWholeFileText(folder + "/" + name), readWholeFileText(oneFolder + "/" + name)) << name;
    }
    // The 1 is the input file. With three files and one missing, three entries are expected, and a
    // temporary file left behind would make four.
    EXPECT_EQ(listFolder(folder).size(), static_cast<std::size_t>(files - missing + 1));
    const std::string count = filesNotWritten(missing, files);
    // Compares the end of the output. The minimum keeps the start from wrapping round below zero
    // when the output is shorter than the closing line.
    EXPECT_EQ(run.output.substr(run.output.size() - std::min(run.output.size(), count.size())), count)
        << run.output;
}

TEST(ManyJobs, UnderAMemoryLimitWriteWhatOneJobWritesOrTellEachFailure)
{
    if (testingWindowsBuild() || sanitizedBuild())
        GTEST_SKIP() << "a sanitizer reserves its own address space; Wine its own";
    for (const std::string format : {"--flac", "--ogg"}) {
        SCOPED_TRACE(format);
        const std::vector<std::string> words = withWords({format}, kSplitWords);
        if (!encoderBuiltFor(words))
            continue;
        RunFolder one;
        const ToolRun oneRun = runTool(one.path, withWords(words, {"--jobs=1"}));
        ASSERT_EQ(oneRun.exitStatus, 0) << oneRun.output;
        // The folder comes from the caller, who can still look into it after the run.
        const auto runUnder = [&](int64_t limit, const std::string& jobs, RunFolder& folder) {
            return runTool(folder.path, withWords(words, {jobs}), underLimit(RLIMIT_AS, limit));
        };
        // The least address space, to 64 KiB, in which one job writes every file.
        int64_t low = 1024 * kKiB;
        int64_t high = 256 * 1024 * kKiB;
        // Halving keeps high as a limit taken to be enough and low as one taken to be too little,
        // and relies on more memory never doing worse. The gap starts at 255 MiB, or 261,120 KiB,
        // and falls to 63.75 KiB after 12 runs.
        while (high - low > 64 * kKiB) {
            const int64_t middle = (low + high) / 2;
            RunFolder folder;
            (wroteAll(runUnder(middle, "--jobs=1", folder), oneRun) ? high : low) = middle;
        }
        // At the least memory that serves one job, and a little above, more writers must still
        // deliver everything: being short may cost them threads, but no files.
        for (const int64_t limit : {high, high + 512 * kKiB}) {
            for (const std::string jobs : {"--jobs=2", "--jobs=3", "--jobs=64"}) {
                SCOPED_TRACE(std::to_string(limit / kKiB) + " KiB, " + jobs);
                RunFolder folder;
                const ToolRun run = runUnder(limit, jobs, folder);
                EXPECT_EQ(run.exitStatus, 0) << run.output;
                EXPECT_EQ(firstDifference(run.output, oneRun.output), "");
                expectSameFiles(folder.path, one.path);
            }
        }
        // Here one job may fail, so no fixed result is expected. Low never drops below 1024 KiB,
        // so the smallest limit stays above zero.
        for (const int64_t limit : {low, low - 128 * kKiB, low - 512 * kKiB}) {
            for (const std::string jobs : {"--jobs=1", "--jobs=3", "--jobs=64"}) {
                SCOPED_TRACE(std::to_string(limit / kKiB) + " KiB, " + jobs);
                RunFolder folder;
                const ToolRun run = runUnder(limit, jobs, folder);
                // Exit status 127 with no output means that the program never began, so there is
                // no report to judge.
                const bool started = !(run.exitStatus == 127 && run.output.empty());  // too little to load it
                // A run that did start has two acceptable ends: everything written as one job
                // does, or each failure told.
                if (started && !wroteAll(run, oneRun))
                    expectEveryFailureTold(run, folder.path, one.path);
            }
        }
    }
}

TEST(ManyJobs, OnASmallStackWriteWhatOneJobWrites)
{
    if (testingWindowsBuild())
        GTEST_SKIP() << "Windows gives threads the stacks they ask for";
    for (const std::string format : {"--flac", "--ogg"}) {
        const std::vector<std::string> words = withWords({format}, kSplitWords);
        if (!encoderBuiltFor(words))
            continue;
        RunFolder one;
        const ToolRun oneRun = runTool(one.path, withWords(words, {"--jobs=1"}));
        for (const std::string jobs : {"--jobs=1", "--jobs=4"}) {
            SCOPED_TRACE(format + " " + jobs);
            RunFolder folder;
            // On Linux this limit caps the main thread's stack and is also glibc's default size
            // for the stacks of new threads. One job tries the first at 72 KiB, four jobs the
            // second, and both must match the run without a limit.
            const ToolRun run = runTool(folder.path, withWords(words, {jobs}), underLimit(RLIMIT_STACK, 72 * kKiB));
            EXPECT_EQ(run.exitStatus, 0) << run.output;
            EXPECT_EQ(firstDifference(run.output, oneRun.output), "");
            expectSameFiles(folder.path, one.path);
        }
    }
}

}  // namespace
