// FLAC and Ogg files written several at once: the same report and the same
// files as one at a time, and whole files or none when a signal ends the run.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "catalogue/catalogue.h"
#include "end_to_end/runs.h"
#include "support.h"

namespace {

struct JobsCase {
    const char* what;
    std::vector<std::string> words;
    int64_t fileSizeLimit;  // > 0: the largest file fails
};

void PrintTo(const JobsCase& c, std::ostream* out)
{
    *out << c.what;
}

class ManyJobs : public testing::TestWithParam<JobsCase> {};

TEST_P(ManyJobs, WriteTheFilesAndTheReportOfOneJob)
{
    const JobsCase& c = GetParam();
    if (!encoderBuiltFor(c.words))
        GTEST_SKIP() << "this build refuses the format";
    RunFolder one;
    std::vector<std::string> oneWords = c.words;
    oneWords.push_back("--jobs=1");
    ToolStart start;
    start.fileSizeLimit = c.fileSizeLimit;
    const ToolRun oneRun = runTool(one.path, oneWords, start);
    for (const std::string jobs : {"", "--jobs=3", "--jobs=64"}) {
        SCOPED_TRACE(jobs.empty() ? "as many as the cores" : jobs);
        RunFolder many;
        std::vector<std::string> words = c.words;
        if (!jobs.empty())
            words.push_back(jobs);
        const ToolRun run = runTool(many.path, words, start);
        EXPECT_EQ(run.exitStatus, oneRun.exitStatus);
        EXPECT_EQ(firstDifference(run.output, oneRun.output), "");
        expectSameFiles(many.path, one.path);
    }
    if (c.fileSizeLimit > 0) {
        EXPECT_EQ(oneRun.exitStatus, 1);
        EXPECT_NE(oneRun.output.find(" files not written\n"), std::string::npos) << oneRun.output;
    } else {
        EXPECT_EQ(oneRun.exitStatus, 0) << oneRun.output;
    }
}

const JobsCase kJobsCases[] = {
    {"FLAC, every track with a fade", {"--flac", "1", "f3", "p3"}, 0},
    {"Ogg, split with loop points and an outro", {"--ogg", "--split", "--loop-points", "F2", "t22"}, 0},
    {"Ogg, split without an intro", {"--ogg=0", "--split", "F1", "t20"}, 0},
    {"FLAC, split, the files of a failing track", {"--flac", "--split", "F5", "t22"}, 600000},
    {"WAV, which ignores the word", {"1", "F1", "t21"}, 0},
};

INSTANTIATE_TEST_SUITE_P(Words, ManyJobs, testing::ValuesIn(kJobsCases),
                         [](const auto& info) { return camelName(info.param.what); });

TEST(ManyJobs, EndedBySignalLeaveNoTemporaryFileOfAny)
{
    // Every track, long: several files are open at once when the first
    // temporary file shows.
    RunFolder folder;
    const std::vector<std::string> words{"--flac", "--jobs=4", "10", "F30"};
    if (!encoderBuiltFor(words))
        GTEST_SKIP() << "this build refuses --flac";
    Interruption interruption = interruptWith(SIGTERM, [&] {
        for (const std::string& name : listFolder(folder.path))
            if (name != "quilobgm.dat")
                std::remove(folder.file(name).c_str());
    });
    interruption.temporaryFiles = 3;
    const ToolRun run = interruptTool(folder.path, words, interruption);
    ASSERT_TRUE(run.interrupted) << "the program never stopped while writing its files";
    if (!testingWindowsBuild()) {
        EXPECT_EQ(run.signalNumber, SIGTERM) << "exit status " << run.exitStatus;
    }
    const std::vector<std::string> left = listFolder(folder.path);
    for (const std::string& name : left) {
        EXPECT_TRUE(name == "quilobgm.dat" || name.size() < 4 || name.compare(name.size() - 4, 4, ".tmp") != 0)
            << name << " is left behind, " << fileSize(folder.file(name)) << " bytes";
    }
    // The report so far: the settings line, then Create lines in catalogue
    // order, the first before any file was begun.
    std::string report = "track=0-34 , repeat=10 , fade=-30 , fade pattern=0\n";
    for (int32_t row = 0; row < kTrackCount; ++row) {
        const std::string name = catalogueRow(row).fileName;
        report += "Create " + name.substr(0, name.size() - 4) + ".flac ...\n";
    }
    EXPECT_EQ(report.rfind(run.output, 0), 0u) << run.output;
    EXPECT_NE(run.output.find("\nCreate Harbor Bells.flac ...\n"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.back(), '\n');
}

}  // namespace
