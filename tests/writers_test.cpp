// A run whose files are written by writers of their own (the browser's
// workers, each an instance of the program): here writers in the test
// itself, each file written through writeListedFile as a worker writes it.
// The report and the files are those of runExtraction.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "catalogue/catalogue.h"
#include "containers/flac.h"
#include "driver/extraction.h"
#include "driver/jobs.h"
#include "driver/workers.h"
#include "driver/replay_gain.h"
#include "render/loudness.h"
#include "render/track_plan.h"
#include "support.h"

namespace {

constexpr int64_t kFullDataSize = 427818046;  // the real data file's size

// What the workers of the test were given, and how they behave: each job
// is done as a worker does it, through performJob, the last posted
// answered first, so that answers come out of order.
struct TestWorkers {
    const ExtractSettings* settings = nullptr;
    int32_t startable = 0;     // how many start, in all
    int32_t lostPlace = -1;    // a file whose worker is lost with it
    int32_t shortPlace = -1;   // a file that a worker is short of memory for, once
    int32_t lostPiece = -1;    // a piece whose worker is lost with it
    int32_t strayPlace = -1;   // a file whose worker answers for another
    int32_t started = 0;
    std::vector<int32_t> order;  // the files' places as they were handed out
    bool gotReplayGains = false;
    int32_t piecesMeasured = 0;  // of the soundtrack's loudness, by the workers
    int32_t filesAwaited = 0;    // from the workers
    std::vector<int32_t> ended;
    bool firstFirst = false;  // the jobs answered in the order posted
    std::vector<std::pair<int32_t, Job>> posted;
};
TestWorkers workersOfTest;

TestWorkers testWorkers(const ExtractSettings* settings, int32_t startable, int32_t lostPlace = -1,
                        int32_t shortPlace = -1, int32_t lostPiece = -1)
{
    TestWorkers workers;
    workers.settings = settings;
    workers.startable = startable;
    workers.lostPlace = lostPlace;
    workers.shortPlace = shortPlace;
    workers.lostPiece = lostPiece;
    return workers;
}

int32_t startTestWorkers(int32_t count)
{
    const int32_t more = std::min(count, workersOfTest.startable - workersOfTest.started);
    workersOfTest.started += more;
    return more;
}

void postTestJob(int32_t worker, const Job& job)
{
    if (job.kind == TaskKind::File) {
        workersOfTest.order.push_back(job.place);
        workersOfTest.gotReplayGains = workersOfTest.gotReplayGains || job.hasReplayGains;
    }
    workersOfTest.posted.emplace_back(worker, job);
}

int32_t awaitTestAnswer(Answer& answer)
{
    const auto next = workersOfTest.firstFirst ? workersOfTest.posted.begin() : workersOfTest.posted.end() - 1;
    const auto [worker, job] = *next;
    workersOfTest.posted.erase(next);
    if (job.kind == TaskKind::File) {
        ++workersOfTest.filesAwaited;
    } else {
        ++workersOfTest.piecesMeasured;
    }
    const bool lost = (job.kind == TaskKind::File && job.place == workersOfTest.lostPlace)
                      || (job.kind == TaskKind::Piece && job.place == workersOfTest.lostPiece);
    if (lost) {
        answer = Answer{};
        answer.end = TaskEnd::Lost;
        return worker;
    }
    if (job.kind == TaskKind::File && job.place == workersOfTest.shortPlace) {
        workersOfTest.shortPlace = -1;
        answer = Answer{};
        answer.kind = TaskKind::File;
        answer.place = job.place;
        answer.end = TaskEnd::GivenBack;
        return worker;
    }
    answer = performJob(*workersOfTest.settings, job);
    if (job.kind == TaskKind::File && job.place == workersOfTest.strayPlace)
        answer.place = job.place + 1;
    return worker;
}

void endTestWorker(int32_t worker)
{
    workersOfTest.ended.push_back(worker);
}

constexpr Workers kTestWorkers{startTestWorkers, postTestJob, awaitTestAnswer, endTestWorker};

bool runWithTestWorkers(const ExtractSettings& settings)
{
    WorkerPool pool{&kTestWorkers, {}};
    return runWithWorkers(settings, pool);
}

// A full-size sparse data file with tracks 2 to 4 coded, and the settings
// of a --flac --jobs=3 run of those tracks into folder out.
struct WritersRun {
    ScratchDir dir;
    std::string data = dir.file("quilobgm.dat");
    ExtractSettings settings;
    std::string outPath;

    WritersRun()
    {
        makeSparseFile(data, kFullDataSize);
        writeCodedFrames(data, catalogueRow(1).start, catalogueRow(3).end);
        settings.repeatCount = 1;
        settings.fadeSeconds = -2;
        settings.trackRows = 0b1110;
        settings.outputFormat = 1;  // FLAC
        settings.jobs = 3;
        settings.dataFile = data.c_str();
    }
    void into(const std::string& folder)
    {
        outPath = dir.file(folder);
        settings.outputFolder = outPath.c_str();
    }
};

std::vector<std::vector<unsigned char>> filesIn(const std::string& folder)
{
    std::vector<std::vector<unsigned char>> files;
    for (const std::string& name : listFolder(folder))
        files.push_back(readWholeFile(folder + "/" + name));
    return files;
}

// Writers that start, or none, give the files and report of a threads' run.
void expectWritersGiveThreadsFiles(WritersRun& run);

TEST(WritersOfTheirOwn, GiveTheReportAndFilesOfTheThreadsWhetherOrNotTheyStart)
{
    if (!flacAvailable())
        GTEST_SKIP() << "built without libFLAC";
    for (const bool replayGain : {false, true}) {
        if (replayGain && !loudnessAvailable())
            continue;
        SCOPED_TRACE(replayGain ? "--replay-gain" : "no loudness tags");
        WritersRun run;
        run.settings.replayGain = replayGain;
        expectWritersGiveThreadsFiles(run);
    }
}

TEST(WritersOfTheirOwn, WithLoudnessTagsTheyTakeTheLeadsValues)
{
    if (!flacAvailable() || !loudnessAvailable())
        GTEST_SKIP() << "built without libFLAC or libebur128";
    WritersRun run;
    run.settings.replayGain = true;
    run.into("given");
    workersOfTest = testWorkers(&run.settings, 3);
    std::string report = printedBy([&] { runWithTestWorkers(run.settings); });
    ASSERT_TRUE(workersOfTest.gotReplayGains) << report;
    // Given other values, a writer writes those: it measures nothing of its own.
    ReplayGains other[3];
    for (ReplayGains& values : other)
        values = ReplayGains{{-1.5, 0.25}, {-2.5, 0.5}, true};
    FileReport fileReport;
    run.into("other");
    ASSERT_EQ(writeListedFile(run.settings, 0, fileReport, &other[0]), FileOutcome::Written);
    const std::string flac = readWholeFileText(run.outPath + "/Copper Kettle.flac");
    EXPECT_NE(flac.find("REPLAYGAIN_TRACK_GAIN=-1.50 dB"), std::string::npos);
    EXPECT_NE(flac.find("REPLAYGAIN_ALBUM_PEAK=0.500000"), std::string::npos);
    // Without --replay-gain, values given go in no file.
    run.settings.replayGain = false;
    run.into("untagged");
    ASSERT_EQ(writeListedFile(run.settings, 0, fileReport, &other[0]), FileOutcome::Written);
    EXPECT_EQ(readWholeFileText(run.outPath + "/Copper Kettle.flac").find("REPLAYGAIN"), std::string::npos);
}

void expectWritersGiveThreadsFiles(WritersRun& run)
{
    run.into("threads");
    bool threadsWrote = false;
    const std::string threadsReport = printedBy([&] { threadsWrote = runExtraction(run.settings); });
    ASSERT_TRUE(threadsWrote) << threadsReport;
    const std::vector<std::string> names = listFolder(run.outPath);
    const auto threadsFiles = filesIn(run.outPath);
    ASSERT_EQ(names.size(), 3u);
    // One writer that starts writes them all: the lead writes none itself.
    std::vector<int32_t> handedOut;
    bool gotReplayGains = false;
    for (const int32_t started : {3, 1, 0}) {
        SCOPED_TRACE(started);
        run.into("writers-" + std::to_string(started));
        workersOfTest = testWorkers(&run.settings, started);
        bool writersWrote = false;
        const std::string report = printedBy([&] { writersWrote = runWithTestWorkers(run.settings); });
        EXPECT_TRUE(writersWrote);
        EXPECT_EQ(report, threadsReport);
        EXPECT_EQ(listFolder(run.outPath), names);
        EXPECT_EQ(filesIn(run.outPath), threadsFiles);
        EXPECT_EQ(workersOfTest.piecesMeasured > 0, run.settings.replayGain && started > 0);
        EXPECT_EQ(workersOfTest.filesAwaited, started > 0 ? 3 : 0);
        if (started == 3) {
            handedOut = workersOfTest.order;
            gotReplayGains = workersOfTest.gotReplayGains;
        }
    }
    // Handed out largest first: the places of the run's list by their files' length.
    std::vector<int32_t> largestFirst{0, 1, 2};
    const auto frames = [&](int32_t place) {
        return planTrack(catalogueRow(place + 1), TrackNumber{place + 2, kTrackCount}, run.settings).dataFrames;
    };
    std::stable_sort(largestFirst.begin(), largestFirst.end(),
                     [&](int32_t a, int32_t b) { return frames(a) > frames(b); });
    EXPECT_EQ(handedOut, largestFirst);
    EXPECT_EQ(gotReplayGains, run.settings.replayGain);
}

// A worker lost with its file, or one that answers for another file than
// the one it was handed, as good as lost: that file is named and counted.
TEST(WritersOfTheirOwn, AFileWhoseWriterIsLostIsNamedAndCounted)
{
    if (!flacAvailable())
        GTEST_SKIP() << "built without libFLAC";
    for (const bool stray : {false, true}) {
        SCOPED_TRACE(stray ? "an answer for another file" : "lost");
        WritersRun run;
        run.into("lost");
        workersOfTest = testWorkers(&run.settings, 3, stray ? -1 : 1);
        workersOfTest.strayPlace = stray ? 1 : -1;
        bool wrote = true;
        const std::string report = printedBy([&] { wrote = runWithTestWorkers(run.settings); });
        EXPECT_FALSE(wrote);
        EXPECT_EQ(report, "Create Copper Kettle.flac ...\n"
                          "Create Needle and Thread.flac ...\n"
                          "cannot write Needle and Thread.flac: Input/output error\n"
                          "Create Open Window.flac ...\n"
                          "1 of 3 files not written\n");
        if (!stray) {
            EXPECT_EQ(listFolder(run.outPath), (std::vector<std::string>{"Copper Kettle.flac", "Open Window.flac"}));
        }
    }
}

// Files that fail in their workers (the data file ends inside the first's
// track) are named and counted as the threads name and count them.
TEST(WritersOfTheirOwn, FilesThatFailInTheirWorkersAreCountedNotWritten)
{
    if (!flacAvailable())
        GTEST_SKIP() << "built without libFLAC";
    WritersRun run;
    const TrackEntry cut = catalogueRow(2);
    std::filesystem::resize_file(run.data, (int64_t{cut.start} + cut.end) / 2 / 4 * 4);
    run.into("threads");
    bool threadsWrote = true;
    const std::string threadsReport = printedBy([&] { threadsWrote = runExtraction(run.settings); });
    run.into("workers");
    workersOfTest = testWorkers(&run.settings, 3);
    bool wrote = true;
    const std::string report = printedBy([&] { wrote = runWithTestWorkers(run.settings); });
    EXPECT_FALSE(threadsWrote);
    EXPECT_FALSE(wrote);
    EXPECT_EQ(report, threadsReport);
    EXPECT_NE(report.find("2 of 3 files not written\n"), std::string::npos) << report;
}

// A worker short of memory gives its file back and is ended: another
// takes it, and the run is whole. A worker lost with a piece of the
// soundtrack leaves it to the lead: the values are those of the threads.
TEST(WritersOfTheirOwn, AGivenBackFileGoesToAnotherAndALostPieceToTheLead)
{
    if (!flacAvailable() || !loudnessAvailable())
        GTEST_SKIP() << "built without libFLAC or libebur128";
    WritersRun run;
    run.settings.replayGain = true;
    run.into("threads");
    const std::string threadsReport = printedBy([&] { runExtraction(run.settings); });
    const auto threadsFiles = filesIn(run.outPath);
    run.into("workers");
    workersOfTest = testWorkers(&run.settings, 3, -1, 0, 1);
    workersOfTest.firstFirst = true;
    bool wrote = false;
    const std::string report = printedBy([&] { wrote = runWithTestWorkers(run.settings); });
    EXPECT_TRUE(wrote);
    EXPECT_EQ(report, threadsReport);
    EXPECT_EQ(filesIn(run.outPath), threadsFiles);
    // The one lost measuring and the one short of memory, each ended once;
    // a fourth worker started in the lost one's place.
    EXPECT_EQ(workersOfTest.ended.size(), 2u);
    EXPECT_EQ(workersOfTest.started, 3);
    EXPECT_EQ(std::count(workersOfTest.order.begin(), workersOfTest.order.end(), 0), 2);
}

std::vector<std::string> notedFailures;

void noteFailure(const char* line)
{
    notedFailures.emplace_back(line);
}

// Each failure line, as printed, is noted too: a file's, and the run's own.
TEST(WritersOfTheirOwn, FailureLinesAreNotedAsPrinted)
{
    if (!flacAvailable())
        GTEST_SKIP() << "built without libFLAC";
    WritersRun run;
    run.into("noted");
    notedFailures.clear();
    noteFailuresTo(noteFailure);
    workersOfTest = testWorkers(&run.settings, 3, 1);
    printedBy([&] { runWithTestWorkers(run.settings); });
    const std::string missing = run.dir.file("missing.dat");
    run.settings.dataFile = missing.c_str();
    printedBy([&] { runExtraction(run.settings); });
    noteFailuresTo(nullptr);
    EXPECT_EQ(notedFailures, (std::vector<std::string>{"cannot write Needle and Thread.flac: Input/output error",
                                                       missing + " not found."}));
}

// With no worker left, the lead writes what is left itself.
TEST(WritersOfTheirOwn, WithEveryWorkerGoneTheLeadWritesTheRest)
{
    if (!flacAvailable())
        GTEST_SKIP() << "built without libFLAC";
    WritersRun run;
    run.into("threads");
    const std::string threadsReport = printedBy([&] { runExtraction(run.settings); });
    const auto threadsFiles = filesIn(run.outPath);
    run.into("lead");
    workersOfTest = testWorkers(&run.settings, 1, -1, 0);
    bool wrote = false;
    const std::string report = printedBy([&] { wrote = runWithTestWorkers(run.settings); });
    EXPECT_TRUE(wrote);
    EXPECT_EQ(report, threadsReport);
    EXPECT_EQ(filesIn(run.outPath), threadsFiles);
    EXPECT_EQ(workersOfTest.ended, std::vector<int32_t>{0});
    EXPECT_EQ(workersOfTest.filesAwaited, 1);
}

}  // namespace

namespace {

// A worker's jobs leave no descriptor open: the data file is closed again
// after each.
TEST(WritersOfTheirOwn, AWorkersJobsCloseWhatTheyOpen)
{
    if (!flacAvailable() || !fileExists("/proc/self/fd"))
        GTEST_SKIP() << "built without libFLAC, or no /proc";
    WritersRun run;
    run.into("closed");
    // The output folder stays open once opened, for the files after.
    FileReport first;
    ASSERT_EQ(writeListedFile(run.settings, 0, first), FileOutcome::Written);
    const std::size_t before = listFolder("/proc/self/fd").size();
    for (int32_t place = 0; place < 3; ++place) {
        FileReport report;
        EXPECT_EQ(writeListedFile(run.settings, place, report), FileOutcome::Written);
    }
    EXPECT_EQ(listFolder("/proc/self/fd").size(), before);
}

// Two files side by side (--jobs=2): two workers measure the soundtrack,
// and the files are the threads' run's.
TEST(WritersOfTheirOwn, TwoWorkersMeasureTheSoundtrack)
{
    if (!flacAvailable() || !loudnessAvailable())
        GTEST_SKIP() << "built without libFLAC or libebur128";
    WritersRun run;
    run.settings.replayGain = true;
    run.settings.jobs = 2;
    run.into("threads");
    const std::string threadsReport = printedBy([&] { runExtraction(run.settings); });
    const auto threadsFiles = filesIn(run.outPath);
    run.into("workers");
    workersOfTest = testWorkers(&run.settings, 2);
    const std::string report = printedBy([&] { runWithTestWorkers(run.settings); });
    EXPECT_EQ(report, threadsReport);
    EXPECT_EQ(filesIn(run.outPath), threadsFiles);
    EXPECT_GT(workersOfTest.piecesMeasured, 0);
    EXPECT_EQ(workersOfTest.started, 2);
}

// A worker handed a file without the lead's loudness values measures the
// soundtrack itself: its file carries the tags of the lead's run.
TEST(WritersOfTheirOwn, AFileWithoutTheLeadsValuesIsMeasuredHere)
{
    if (!flacAvailable() || !loudnessAvailable())
        GTEST_SKIP() << "built without libFLAC or libebur128";
    WritersRun run;
    run.settings.replayGain = true;
    run.into("threads");
    printedBy([&] { runExtraction(run.settings); });
    const auto threadsFiles = filesIn(run.outPath);
    run.into("alone");
    for (int32_t place = 0; place < 3; ++place) {
        FileReport report;
        EXPECT_EQ(writeListedFile(run.settings, place, report), FileOutcome::Written);
    }
    EXPECT_EQ(filesIn(run.outPath), threadsFiles);
}

TEST(WritersOfTheirOwn, AWriterThatCannotBeginItsFileSaysWhy)
{
    WritersRun run;
    run.into("unbegun");
    const std::string missing = run.dir.file("missing.dat");
    const std::string notAFolder = run.data + "/out";
    struct Case {
        const char* what;
        const char* dataFile;
        const char* folder;
        int32_t place;
        const char* line;
    };
    const Case cases[] = {
        {"no data file", missing.c_str(), run.outPath.c_str(), 0,
         "cannot write Copper Kettle.flac: No such file or directory\n"},
        {"no folder", run.data.c_str(), notAFolder.c_str(), 1,
         "cannot write Needle and Thread.flac: Not a directory\n"},
        {"no such place", run.data.c_str(), run.outPath.c_str(), 3, "cannot write : Invalid argument\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ExtractSettings settings = run.settings;
        settings.dataFile = c.dataFile;
        settings.outputFolder = c.folder;
        FileReport report;
        EXPECT_EQ(writeListedFile(settings, c.place, report), FileOutcome::Failed);
        EXPECT_EQ(std::string(report.text, static_cast<std::size_t>(report.length)), c.line);
    }
    EXPECT_FALSE(fileExists(run.outPath));  // nothing was begun there
}

}  // namespace
