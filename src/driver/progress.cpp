#include "driver/progress.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include "system/console.h"

namespace {

using Clock = std::chrono::steady_clock;

struct ProgressState {
    bool active = false;
    int32_t files = 0;
    int32_t filesDone = 0;
    int64_t bytes = 0;
    std::atomic<int64_t> bytesWritten{0};
    Clock::time_point started;
    Clock::time_point drawn;  // long ago when the run begins: the first drawing comes at once
    int width = 0;  // of the line on the screen now; 0 when none is
    std::thread::id mainThread;
};

ProgressState progress;

void drawLine(Clock::time_point now)
{
    char line[kStatusLineSize];
    const int length =
        statusLine(progress.filesDone, progress.files, progress.bytesWritten.load(), progress.bytes,
                   std::chrono::duration<double>(now - progress.started).count(), line);
    // Blanks over what is left of a longer line before it.
    std::printf("\r%s%*s", line, std::max(progress.width - length, 0), "");
    flushReport();
    progress.width = std::max(length, progress.width);
    progress.drawn = now;
}

}  // namespace

void beginProgress(int32_t files, int64_t bytes)
{
    progress.active = outputIsTerminal();
    progress.files = files;
    progress.filesDone = 0;
    progress.bytes = bytes;
    progress.bytesWritten.store(0);
    progress.started = Clock::now();
    progress.drawn = Clock::time_point{};
    progress.width = 0;
    progress.mainThread = std::this_thread::get_id();
}

void countProgress(int64_t bytes)
{
    progress.bytesWritten.fetch_add(bytes);
    if (progress.active && std::this_thread::get_id() == progress.mainThread)
        redrawProgress();
}

void countFileDone()
{
    ++progress.filesDone;
}

void redrawProgress()
{
    if (!progress.active)
        return;
    const Clock::time_point now = Clock::now();
    if (now - progress.drawn >= kRedrawInterval)
        drawLine(now);
}

void clearProgress()
{
    if (!progress.active || progress.width == 0)
        return;
    std::printf("\r%*s\r", progress.width, "");
    progress.width = 0;
}

int statusLine(int32_t filesDone, int32_t files, int64_t written, int64_t bytes, double seconds,
               char (&line)[kStatusLineSize])
{
    const int64_t done = std::min(written, bytes);
    const double share = bytes > 0 ? static_cast<double>(done) / static_cast<double>(bytes) : 1.0;
    char timeLeft[32] = "time left unknown";
    if (done > 0) {
        const auto left = static_cast<long long>(seconds * (1.0 - share) / share + 0.5);
        std::snprintf(timeLeft, sizeof timeLeft, "%lld:%02lld left", left / 60, left % 60);
    }
    return std::snprintf(line, sizeof line, "%d of %d files, %d%% written, %s", static_cast<int>(filesDone),
                         static_cast<int>(files), static_cast<int>(share * 100.0), timeLeft);
}
