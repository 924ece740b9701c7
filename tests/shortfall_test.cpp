// The lines told before a run about a data file too short for some files
// are the run's own lines for them.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "catalogue/catalogue.h"
#include "driver/extraction.h"
#include "support.h"

namespace {

// The lines of a report that say the data file ends too soon.
std::string shortfallLines(const std::string& report)
{
    std::istringstream lines(report);
    std::string kept;
    for (std::string line; std::getline(lines, line);) {
        if (line.find(" ends before the end of ") != std::string::npos)
            kept += line + "\n";
    }
    return kept;
}

TEST(FilesPastEnd, AreToldInTheRunsOwnLinesBeforeTheRun)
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
        const std::string told = printedBy([&] { reportFilesPastEnd(settings, c.size); });
        const std::string run = printedBy([&] { static_cast<void>(runExtraction(settings)); });
        EXPECT_EQ(told, shortfallLines(run));
        EXPECT_EQ(told.empty(), c.size >= catalogueRow(3).end);
    }
}

}  // namespace
