// The status line's text, and file names that keep every byte of their title.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "driver/output_file.h"
#include "driver/output_formats.h"
#include "driver/progress.h"
#include "system/console.h"

namespace {

struct StatusCase {
    ProgressFigures figures;
    const char* line;
};

constexpr ProgressPhase kWriting = ProgressPhase::Writing;
constexpr ProgressPhase kMeasuring = ProgressPhase::Measuring;

const StatusCase kStatusCases[] = {
    {{kWriting, 0, 34, 0, 1000, 0.0}, "0 of 34 files, 0% written, time left unknown"},
    {{kWriting, 3, 34, 250, 1000, 10.0}, "3 of 34 files, 25% written, 0:30 left"},
    {{kWriting, 1, 2, 500, 1000, 90.0}, "1 of 2 files, 50% written, 1:30 left"},
    {{kWriting, 1, 3, 10, 1000, 60.0}, "1 of 3 files, 1% written, 99:00 left"},
    {{kWriting, 33, 34, 999, 1000, 99.9}, "33 of 34 files, 99% written, 0:00 left"},
    {{kWriting, 6, 6, 2000, 1000, 5.0}, "6 of 6 files, 100% written, 0:00 left"},  // a file tried again counts twice
    {{kWriting, 0, 0, 0, 0, 0.0}, "0 of 0 files, 100% written, time left unknown"},
    {{kWriting, 1, 2, 500, 0, 1.0}, "1 of 2 files, 100% written, time left unknown"},  // files of no audio
    // The time left rounded to the second: 1.6 s and 0.4 s.
    {{kWriting, 0, 1, 500, 1000, 1.6}, "0 of 1 files, 50% written, 0:02 left"},
    {{kWriting, 0, 1, 800, 1000, 1.6}, "0 of 1 files, 80% written, 0:00 left"},
    {{kMeasuring, 0, 34, 0, 1000, 0.0}, "measuring the loudness: 0 of 34 tracks, 0%, time left unknown"},
    {{kMeasuring, 12, 34, 400, 1000, 2.0}, "measuring the loudness: 12 of 34 tracks, 40%, 0:03 left"},
};

TEST(StatusLineText, SaysWhatIsDoneTheShareAndTimeLeft)
{
    for (const StatusCase& c : kStatusCases) {
        char line[kStatusLineSize];
        const int length = statusLine(c.figures, 80, line);
        EXPECT_STREQ(line, c.line);
        EXPECT_EQ(length, static_cast<int>(std::strlen(c.line)));
    }
}

// Never as wide as the terminal, with room for the two columns of a
// control key's echo ("^C") before the last, so that it never wraps; none
// on one narrower than 20 columns; the whole line where it fits.
TEST(StatusLineText, FitsTheTerminalsWidth)
{
    const ProgressFigures figures{kMeasuring, 12, 34, 400, 1000, 2.0};
    const std::string whole = "measuring the loudness: 12 of 34 tracks, 40%, 0:03 left";
    for (int columns = 0; columns <= 200; ++columns) {
        SCOPED_TRACE(columns);
        char line[kStatusLineSize];
        std::memset(line, 'x', sizeof line);  // whatever the buffer held before
        const int length = statusLine(figures, columns, line);
        EXPECT_EQ(length, static_cast<int>(std::strlen(line)));
        if (columns < 20) {
            EXPECT_EQ(length, 0);
        } else {
            EXPECT_EQ(std::string(line), whole.substr(0, static_cast<std::size_t>(columns - 3)));
        }
    }
}

// What an ending signal writes over the line standing: it and the echo of
// the key that ended the run ("^C" after it), then back to its start;
// nothing once none stands.
TEST(StatusLineText, ItsBlankingCoversTheEchoOfAControlKey)
{
    char blanking[kStatusLineBlankingSize];
    noteStatusLineWidth(17);  // the narrowest line, of a 20-column terminal
    const int length = statusLineBlanking(blanking);
    EXPECT_EQ(std::string(blanking, static_cast<std::size_t>(std::max(length, 0))), "\r" + std::string(19, ' ') + "\r");
    EXPECT_LT(length - 2, 20) << "the blanking itself would wrap";
    EXPECT_EQ(statusLineBlanking(blanking), 0);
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

namespace {

std::vector<ProgressFigures> shownFigures;

void recordFigures(const ProgressFigures& figures)
{
    shownFigures.push_back(figures);
}

// Shown elsewhere than on a terminal (the page), the figures come at once
// as the phase's first audio is counted, and once more as the phase ends.
TEST(StatusLineFigures, GoWhereTheyAreShownAndOnceMoreAtTheEnd)
{
    shownFigures.clear();
    showProgressTo(recordFigures);
    beginProgress(ProgressPhase::Writing, 2, 1000);
    countProgress(250);
    countDone();
    finishProgress();
    showProgressTo(nullptr);
    ASSERT_EQ(shownFigures.size(), 2u);
    EXPECT_EQ(shownFigures[0].bytesDone, 250);
    EXPECT_EQ(shownFigures[0].done, 0);
    EXPECT_EQ(shownFigures[1].done, 1);
    EXPECT_EQ(shownFigures[1].count, 2);
    EXPECT_EQ(shownFigures[1].bytes, 1000);
    EXPECT_DOUBLE_EQ(shareDone(shownFigures[1]), 0.25);
    // Back on no terminal, nothing is shown.
    beginProgress(ProgressPhase::Writing, 1, 10);
    countProgress(5);
    finishProgress();
    EXPECT_EQ(shownFigures.size(), 2u);
}

TEST(StatusLineFigures, ShareAndTimeLeft)
{
    EXPECT_DOUBLE_EQ(shareDone({kWriting, 3, 34, 250, 1000, 10.0}), 0.25);
    EXPECT_DOUBLE_EQ(secondsLeft({kWriting, 3, 34, 250, 1000, 10.0}), 30.0);
    EXPECT_DOUBLE_EQ(shareDone({kWriting, 6, 6, 2000, 1000, 5.0}), 1.0);
    EXPECT_DOUBLE_EQ(shareDone({kWriting, 0, 0, 0, 0, 0.0}), 1.0);
    EXPECT_LT(secondsLeft({kWriting, 0, 34, 0, 1000, 3.0}), 0.0);
    EXPECT_LT(secondsLeft({kWriting, 1, 2, 500, 0, 1.0}), 0.0);
}

// The line in the page's words: the share, the time left (unknown, or
// rounded to the second, none below 0:00), and megabytes to the tenth, of
// the audio where a file's size is known, else of the files so far.
TEST(StatusLineText, InThePagesWords)
{
    struct PageCase {
        ProgressFigures figures;
        bool sized;
        int64_t filesBytes;
        double share;
        double left;
        const char* text;
    };
    const PageCase cases[] = {
        {{kMeasuring, 0, 34, 0, 0, 0.0}, false, 0, 0.0, -1.0, "measuring the loudness, 0%, time left unknown"},
        {{kMeasuring, 12, 34, 400, 1000, 2.0}, false, 7, 0.4999, 12.5, "measuring the loudness, 49%, about 0:13 left"},
        {{kMeasuring, 34, 34, 1000, 1000, 2.0}, true, 0, 1.0, 0.0, "measuring the loudness, 100%, about 0:00 left"},
        {{kWriting, 0, 34, 0, 0, 0.0}, true, 0, 0.0, -1.0, "0.0 MB of 0.0 MB, 0 of 34 files, 0:00 left"},
        {{kWriting, 3, 34, 12349999, 45650000, 9.0}, true, 999, 0.27, 61.49,
         "12.3 MB of 45.7 MB, 3 of 34 files, 1:01 left"},
        {{kWriting, 1, 2, 50000, 1000, 1.0}, false, 1250000, 0.5, 59.5, "1.3 MB, 1 of 2 files, about 1:00 left"},
        {{kWriting, 2, 2, 1000, 1000, 1.0}, false, 1249999, 1.0, 0.0, "1.2 MB, 2 of 2 files, about 0:00 left"},
    };
    for (const PageCase& c : cases)
        EXPECT_EQ(pageStatusText(c.figures, c.sized, c.filesBytes, c.share, c.left), c.text);
}

}  // namespace
