#include "driver/progress.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>

#include "system/console.h"

namespace {

using Clock = std::chrono::steady_clock;

// Each phase's words, given done, count, the share in percent and the
// time left.
constexpr const char* kPhaseWords[] = {
    "measuring the loudness: %d of %d tracks, %d%%, %s",  // Measuring
    "%d of %d files, %d%% written, %s",                   // Writing
};

struct ProgressState {
    bool active = false;
    ProgressPhase phase = ProgressPhase::Writing;
    int32_t count = 0;
    std::atomic<int32_t> done{0};
    int64_t bytes = 0;
    std::atomic<int64_t> bytesDone{0};
    Clock::time_point started;
    Clock::time_point drawn;  // long ago when a phase begins: the first drawing comes at once
    int width = 0;  // of the line on the screen now; 0 when none is
    std::thread::id mainThread;
};

ProgressState progress;
void (*shownTo)(const ProgressFigures&) = nullptr;

ProgressFigures figuresAt(Clock::time_point now)
{
    return ProgressFigures{progress.phase,
                           progress.done.load(),
                           progress.count,
                           progress.bytesDone.load(),
                           progress.bytes,
                           std::chrono::duration<double>(now - progress.started).count()};
}


void noteWidth(int width)
{
    progress.width = width;
    noteStatusLineWidth(width);
}

// What can be seen of the line on the screen on a terminal of columns
// columns, which the next drawing or clearing blanks: no more than one
// column less than the terminal, should it have become narrower.
int widthToBlank(int columns)
{
    return std::min(progress.width, std::max(columns - 1, 0));
}

void drawLine(Clock::time_point now)
{
    const ProgressFigures figures = figuresAt(now);
    if (shownTo != nullptr) {
        progress.drawn = now;
        shownTo(figures);
        return;
    }
    char line[kStatusLineSize];
    const int columns = terminalColumns();
    const int length = statusLine(figures, columns, line);
    progress.drawn = now;
    if (length == 0 && progress.width == 0)
        return;  // too narrow a terminal, and nothing to blank
    // Blanks over what is left of a longer line before it. The width is
    // noted before the line goes out: an ending signal that lands the
    // moment after finds it to blank.
    const int before = widthToBlank(columns);
    noteWidth(std::max(length, before));
    std::printf("\r%s%*s", line, std::max(before - length, 0), "");
    flushReport();
}

// The time left as "m:ss left", rounded to the second, or unknown before
// the first byte done of any.
void timeLeftText(const ProgressFigures& figures, char (&text)[32])
{
    const double seconds = secondsLeft(figures);
    if (seconds < 0) {
        std::snprintf(text, sizeof text, "time left unknown");
        return;
    }
    const auto left = static_cast<long long>(seconds + 0.5);
    std::snprintf(text, sizeof text, "%lld:%02lld left", left / 60, left % 60);
}

}  // namespace

void beginProgress(ProgressPhase phase, int32_t count, int64_t bytes)
{
    clearProgress();
    progress.active = shownTo != nullptr || outputIsTerminal();
    progress.phase = phase;
    progress.count = count;
    progress.done.store(0);
    progress.bytes = bytes;
    progress.bytesDone.store(0);
    progress.started = Clock::now();
    progress.drawn = Clock::time_point{};
    progress.mainThread = std::this_thread::get_id();
}

void countProgress(int64_t bytes)
{
    progress.bytesDone.fetch_add(bytes);
    if (progress.active && std::this_thread::get_id() == progress.mainThread)
        redrawProgress();
}

void countDone()
{
    ++progress.done;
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
    std::printf("\r%*s\r", widthToBlank(terminalColumns()), "");
    noteWidth(0);
    progress.drawn = Clock::time_point{};  // back under the line that took its place at once
}

void finishProgress()
{
    if (progress.active && shownTo != nullptr)
        shownTo(figuresAt(Clock::now()));
    clearProgress();
}

double shareDone(const ProgressFigures& figures)
{
    const int64_t done = std::min(figures.bytesDone, figures.bytes);
    return figures.bytes > 0 ? static_cast<double>(done) / static_cast<double>(figures.bytes) : 1.0;
}

double secondsLeft(const ProgressFigures& figures)
{
    if (std::min(figures.bytesDone, figures.bytes) <= 0)
        return -1.0;
    const double share = shareDone(figures);
    return figures.seconds * (1.0 - share) / share;
}

void showProgressTo(void (*show)(const ProgressFigures& figures))
{
    shownTo = show;
}

int statusLine(const ProgressFigures& figures, int columns, char (&line)[kStatusLineSize])
{
    line[0] = '\0';
    if (columns < kLeastColumns)
        return 0;
    const double share = shareDone(figures);
    char timeLeft[32];
    timeLeftText(figures, timeLeft);
    const int length = std::snprintf(line, sizeof line, kPhaseWords[static_cast<int>(figures.phase)],
                                     static_cast<int>(figures.done), static_cast<int>(figures.count),
                                     static_cast<int>(share * 100.0), timeLeft);
    const int room = std::min(columns - 1 - kControlEchoColumns, kStatusLineSize - 1);
    if (length > room) {
        line[room] = '\0';
        return room;
    }
    return length;
}

namespace {

// bytes as "12.3 MB", rounded to the tenth, halves up.
std::string megabytesText(int64_t bytes)
{
    const int64_t tenths = (std::max<int64_t>(bytes, 0) + 50000) / 100000;
    return std::to_string(tenths / 10).append(".").append(std::to_string(tenths % 10)).append(" MB");
}

}  // namespace

std::string clockText(double seconds)
{
    const auto whole = static_cast<int64_t>(std::floor(std::max(seconds, 0.0) + 0.5));
    char text[24];
    std::snprintf(text, sizeof text, "%d:%02d", static_cast<int>(whole / 60), static_cast<int>(whole % 60));
    return text;
}

std::string pageStatusText(const ProgressFigures& figures, bool sized, int64_t filesBytes, double share,
                           double left)
{
    std::string text;
    if (figures.phase == ProgressPhase::Measuring) {
        text.append("measuring the loudness, ").append(std::to_string(static_cast<int>(std::floor(100 * share))));
        return text.append("%, ").append(left >= 0 ? "about " + clockText(left) + " left" : "time left unknown");
    }
    text.append(megabytesText(sized ? figures.bytesDone : filesBytes));
    if (sized)
        text.append(" of ").append(megabytesText(figures.bytes));
    text.append(", ").append(std::to_string(figures.done)).append(" of ").append(std::to_string(figures.count));
    return text.append(" files, ").append(sized ? "" : "about ").append(clockText(left)).append(" left");
}
