#include "driver/progress.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include "system/console.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kRedrawInterval = std::chrono::milliseconds(100);

struct ProgressState {
    bool active = false;
    int32_t files = 0;
    int32_t filesDone = 0;
    int64_t bytes = 0;
    std::atomic<int64_t> bytesWritten{0};
    Clock::time_point started;
    Clock::time_point drawn;
    bool everDrawn = false;  // in this run: the first drawing comes at once
    int width = 0;  // of the line on the screen now; 0 when none is
    std::thread::id mainThread;
};

ProgressState progress;

// "m:ss left", from the time taken so far and the share written.
void formatTimeLeft(double share, double seconds, char (&text)[32])
{
    if (share <= 0.0 || seconds < 1.0) {
        std::snprintf(text, sizeof text, "time left unknown");
        return;
    }
    const auto left = static_cast<long long>(seconds * (1.0 - share) / share + 0.5);
    std::snprintf(text, sizeof text, "%lld:%02lld left", left / 60, left % 60);
}

void drawLine(Clock::time_point now)
{
    const int64_t written = std::min(progress.bytesWritten.load(), progress.bytes);
    const double share = progress.bytes > 0 ? static_cast<double>(written) / static_cast<double>(progress.bytes) : 1.0;
    char timeLeft[32];
    formatTimeLeft(share, std::chrono::duration<double>(now - progress.started).count(), timeLeft);
    char line[128];
    const int length = std::snprintf(line, sizeof line, "%d of %d files, %d%% written, %s",
                                     static_cast<int>(progress.filesDone), static_cast<int>(progress.files),
                                     static_cast<int>(share * 100.0), timeLeft);
    // Blanks over what is left of a longer line before it.
    std::printf("\r%s%*s", line, std::max(progress.width - length, 0), "");
    flushReport();
    progress.width = std::max(length, progress.width);
    progress.drawn = now;
    progress.everDrawn = true;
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
    progress.everDrawn = false;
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
    if (!progress.everDrawn || now - progress.drawn >= kRedrawInterval)
        drawLine(now);
}

void clearProgress()
{
    if (!progress.active || progress.width == 0)
        return;
    std::printf("\r%*s\r", progress.width, "");
    progress.width = 0;
}
