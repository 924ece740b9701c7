/*
 * Keeps the first error met in writing the report, and the width of a status line until one caller
 * takes it to blank.
 */
#include "system/console.h"

#include <atomic>
#include <cerrno>
#include <cstdio>

namespace {

int firstFailure = 0;
bool lineOpen = false;
std::atomic<int> statusLineWidth{0};
static_assert(std::atomic<int>::is_always_lock_free, "a signal handler reads the width");

}  // namespace

void flushReport()
{
    if (std::fflush(stdout) != 0 && firstFailure == 0)
        firstFailure = errno != 0 ? errno : EIO;
}

int reportFailure()
{
    flushReport();
    // A print between flushes can fail and leave only the stream's error flag, its errno long
    // overwritten.
    if (firstFailure == 0 && std::ferror(stdout))
        firstFailure = EIO;
    return firstFailure;
}

void leaveLineOpen()
{
    lineOpen = true;
}

bool lineLeftOpen()
{
    return lineOpen;
}

void noteStatusLineWidth(int width)
{
    statusLineWidth.store(width);
}

int statusLineBlanking(char (&text)[kStatusLineBlankingSize])
{
    int width = statusLineWidth.exchange(0);
    if (width <= 0)
        return 0;
    if (width > kMostStatusLineWidth)
        width = kMostStatusLineWidth;
    // A width of 10 gives 12 blanks and returns 14; the capped 256 gives 260, exactly the array.
    width += kControlEchoColumns;
    text[0] = '\r';
    for (int i = 1; i <= width; ++i)
        text[i] = ' ';
    text[width + 1] = '\r';
    return width + 2;
}
