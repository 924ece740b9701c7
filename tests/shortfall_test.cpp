// What is told before a run of a data file too short for some files: the
// tracks it holds whole, and as many of the run's files it cannot make as
// the run then fails for it.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "catalogue/catalogue.h"
#include "driver/data_fit.h"
#include "driver/extraction.h"
#include "support.h"

namespace {

// The lines of a report that say the data file ends too soon.
int shortfallLines(const std::string& report)
{
    std::istringstream lines(report);
    int count = 0;
    for (std::string line; std::getline(lines, line);) {
        if (line.find(" ends before the end of ") != std::string::npos)
            ++count;
    }
    return count;
}

TEST(DataFileFit, CountsTheFilesTheRunCannotMakeAndTheTracksHeldWhole)
{
    struct Case {
        const char* what;
        bool split;
        int32_t fadeSeconds;
        int64_t size;  // of the data file
    };
    const int64_t insideTrack3 = catalogueRow(2).loopStart + 4000;
    const Case cases[] = {
        {"whole files, the data file ending in track 3's loop", false, 0, insideTrack3},
        {"split parts, the same data file", true, -2, insideTrack3},
        {"split parts, ending in track 2's intro", true, -2, catalogueRow(1).start + 400},
        {"the data file long enough", false, 0, catalogueRow(3).end},
        {"the game's whole data file", false, 0, kGameDataFileSize},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        const std::string data = dir.file("quilobgm.dat");
        const std::string out = dir.file("out");
        makeSparseFile(data, c.size);
        ExtractSettings settings;
        settings.repeatCount = 1;
        settings.split = c.split;
        settings.fadeSeconds = c.fadeSeconds;
        settings.trackRows = 0b1110;  // tracks 2 to 4
        settings.dataFile = data.c_str();
        settings.outputFolder = out.c_str();
        const DataFileFit fit = dataFileFit(settings, c.size);
        const std::string run = printedBy([&] { static_cast<void>(runExtraction(settings)); });
        EXPECT_EQ(fit.runFiles, c.split ? 9 : 3);
        EXPECT_EQ(fit.runFiles - fit.runFilesHeld, shortfallLines(run));
        EXPECT_EQ(fit.runFilesHeld == fit.runFiles, c.size >= catalogueRow(3).end);
        for (int32_t row = 0; row < kTrackCount; ++row)
            EXPECT_EQ(fit.wholeRows >> row & 1, catalogueRow(row).end <= c.size ? 1u : 0u) << "row " << row;
        EXPECT_EQ(fit.wholeRows >> kTrackCount, 0u) << "no track past the catalogue's";
    }
}

}  // namespace
