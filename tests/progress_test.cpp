// The status line's text, and file names that keep every byte of their title.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "driver/output_file.h"
#include "driver/output_formats.h"
#include "driver/progress.h"

namespace {

struct StatusCase {
    int32_t filesDone;
    int32_t files;
    int64_t written;
    int64_t bytes;
    double seconds;
    const char* line;
};

const StatusCase kStatusCases[] = {
    {0, 34, 0, 1000, 0.0, "0 of 34 files, 0% written, time left unknown"},
    {3, 34, 250, 1000, 10.0, "3 of 34 files, 25% written, 0:30 left"},
    {1, 2, 500, 1000, 90.0, "1 of 2 files, 50% written, 1:30 left"},
    {1, 3, 10, 1000, 60.0, "1 of 3 files, 1% written, 99:00 left"},
    {33, 34, 999, 1000, 99.9, "33 of 34 files, 99% written, 0:00 left"},
    {6, 6, 2000, 1000, 5.0, "6 of 6 files, 100% written, 0:00 left"},  // a file tried again counts twice
    {0, 0, 0, 0, 0.0, "0 of 0 files, 100% written, time left unknown"},
};

TEST(StatusLineText, SaysFilesShareAndTimeLeft)
{
    for (const StatusCase& c : kStatusCases) {
        char line[kStatusLineSize];
        const int length = statusLine(c.filesDone, c.files, c.written, c.bytes, c.seconds, line);
        EXPECT_STREQ(line, c.line);
        EXPECT_EQ(length, static_cast<int>(std::strlen(c.line)));
    }
}

TEST(FileNames, KeepTheLongestTitleWholeWithItsNumberAndEveryExtension)
{
    TrackPlan plan{};
    std::memset(plan.title, 'x', kMaxTitleLength);
    plan.title[kMaxTitleLength] = '\0';
    plan.trackNumber = 34;
    for (int32_t row = 0; row < outputFormatCount(); ++row) {
        const OutputFormat& format = outputFormat(row);
        SCOPED_TRACE(format.extension);
        EXPECT_EQ(std::string(fileNameOf(plan, format, true).text),
                  "34 " + std::string(kMaxTitleLength, 'x') + format.extension);
        EXPECT_EQ(std::string(fileNameOf(plan, format, false).text),
                  std::string(kMaxTitleLength, 'x') + format.extension);
    }
}

}  // namespace
