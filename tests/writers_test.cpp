// A run whose files are written by writers of their own (the browser's
// workers, each an instance of the program): here writers in the test
// itself, each file written through writeListedFile as a worker writes it.
// The report and the files are those of runExtraction.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "catalogue/catalogue.h"
#include "containers/flac.h"
#include "driver/extraction.h"
#include "driver/replay_gain.h"
#include "render/loudness.h"
#include "render/track_plan.h"
#include "support.h"

namespace {

constexpr int64_t kFullDataSize = 427818046;  // the real data file's size

// What the writers of the test were given, and how they behave.
struct TestWriters {
    const ExtractSettings* settings = nullptr;
    std::vector<int32_t> order;
    int32_t started = 0;      // how many start reports
    int32_t lostPlace = -1;   // a file whose writer is lost, its report empty
    const ReplayGains* replayGains = nullptr;  // by place, as the lead measured them
    int32_t piecesMeasured = 0;  // of the soundtrack's loudness, by the writers
    int32_t filesAwaited = 0;    // from the writers
};
TestWriters writersOfTest;

int32_t startTestWriters(int32_t count, const int32_t* order, int32_t fileCount, const ReplayGains* replayGains)
{
    writersOfTest.order.assign(order, order + fileCount);
    writersOfTest.replayGains = replayGains;
    return std::min(count, writersOfTest.started);
}

bool awaitTestFile(int32_t place, FileReport& report)
{
    ++writersOfTest.filesAwaited;
    if (place == writersOfTest.lostPlace)
        return false;
    return writeListedFile(*writersOfTest.settings, place, report,
                           writersOfTest.replayGains != nullptr ? &writersOfTest.replayGains[place] : nullptr);
}

// The pieces measured one by one as the writers measure them, the last
// first: what the lead makes of them does not hang on their order.
bool measureTestPieces(int32_t count, int32_t pieceCount, double* steps, int32_t* largestSamples, int32_t* outcomes)
{
    if (std::min(count, writersOfTest.started) == 0)
        return false;
    for (int32_t place = pieceCount - 1; place >= 0; --place) {
        outcomes[place] = measureListedPiece(*writersOfTest.settings, place, steps + place * kStepsPerPiece,
                                             largestSamples + place);
        ++writersOfTest.piecesMeasured;
    }
    return true;
}

constexpr FileWriters kTestWriters{startTestWriters, awaitTestFile, measureTestPieces};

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
    writersOfTest = TestWriters{&run.settings, {}, 3, -1};
    std::string report = printedBy([&] { runWithWriters(run.settings, kTestWriters); });
    ASSERT_NE(writersOfTest.replayGains, nullptr) << report;
    // Given other values, a writer writes those: it measures nothing of its own.
    ReplayGains other[3];
    for (ReplayGains& values : other)
        values = ReplayGains{{-1.5, 0.25}, {-2.5, 0.5}};
    FileReport fileReport;
    run.into("other");
    ASSERT_TRUE(writeListedFile(run.settings, 0, fileReport, &other[0]));
    const std::string flac = readWholeFileText(run.outPath + "/Copper Kettle.flac");
    EXPECT_NE(flac.find("REPLAYGAIN_TRACK_GAIN=-1.50 dB"), std::string::npos);
    EXPECT_NE(flac.find("REPLAYGAIN_ALBUM_PEAK=0.500000"), std::string::npos);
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
    for (const int32_t started : {3, 1, 0}) {
        SCOPED_TRACE(started);
        run.into("writers-" + std::to_string(started));
        writersOfTest = TestWriters{&run.settings, {}, started, -1, nullptr};
        bool writersWrote = false;
        const std::string report = printedBy([&] { writersWrote = runWithWriters(run.settings, kTestWriters); });
        EXPECT_TRUE(writersWrote);
        EXPECT_EQ(report, threadsReport);
        EXPECT_EQ(listFolder(run.outPath), names);
        EXPECT_EQ(filesIn(run.outPath), threadsFiles);
        EXPECT_EQ(writersOfTest.piecesMeasured > 0, run.settings.replayGain && started > 0);
        EXPECT_EQ(writersOfTest.filesAwaited, started > 0 ? 3 : 0);
    }
    // Handed out largest first: the places of the run's list by their files' length.
    std::vector<int32_t> largestFirst{0, 1, 2};
    const auto frames = [&](int32_t place) {
        return planTrack(catalogueRow(place + 1), TrackNumber{place + 2, kTrackCount}, run.settings).dataFrames;
    };
    std::stable_sort(largestFirst.begin(), largestFirst.end(),
                     [&](int32_t a, int32_t b) { return frames(a) > frames(b); });
    EXPECT_EQ(writersOfTest.order, largestFirst);
    EXPECT_EQ(writersOfTest.replayGains != nullptr, run.settings.replayGain);
}

TEST(WritersOfTheirOwn, AFileWhoseWriterIsLostIsNamedAndCounted)
{
    if (!flacAvailable())
        GTEST_SKIP() << "built without libFLAC";
    WritersRun run;
    run.into("lost");
    writersOfTest = TestWriters{&run.settings, {}, 3, 1};
    bool wrote = true;
    const std::string report = printedBy([&] { wrote = runWithWriters(run.settings, kTestWriters); });
    EXPECT_FALSE(wrote);
    EXPECT_EQ(report, "Create Copper Kettle.flac ...\n"
                      "Create Needle and Thread.flac ...\n"
                      "cannot write Needle and Thread.flac: Input/output error\n"
                      "Create Open Window.flac ...\n"
                      "1 of 3 files not written\n");
    EXPECT_EQ(listFolder(run.outPath), (std::vector<std::string>{"Copper Kettle.flac", "Open Window.flac"}));
}

}  // namespace

namespace {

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
        EXPECT_FALSE(writeListedFile(settings, c.place, report));
        EXPECT_EQ(std::string(report.text, static_cast<std::size_t>(report.length)), c.line);
    }
    EXPECT_FALSE(fileExists(run.outPath));  // nothing was begun there
}

}  // namespace
