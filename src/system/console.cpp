#include "system/console.h"

#include <cerrno>
#include <cstdio>

namespace {

int firstFailure = 0;
bool lineOpen = false;

}  // namespace

void flushReport()
{
    if (std::fflush(stdout) != 0 && firstFailure == 0)
        firstFailure = errno != 0 ? errno : EIO;
}

int reportFailure()
{
    flushReport();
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
