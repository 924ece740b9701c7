#include "system/console.h"

#include <cerrno>
#include <cstdio>

namespace {

int firstFailure = 0;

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
