// The status line that a run keeps under its report on a terminal: while
// the loudness is measured (--replay-gain), the tracks measured of all;
// then the files done of all and the share of the run's audio written;
// each with the time left. It is drawn by the main thread alone, at most
// ten times a second, never wider than the terminal is at that moment,
// and cleared before every report line and when a signal ends the
// program, so that what stays on the screen is the report. Where standard
// output is not a terminal, none of this prints a byte.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

// The least time between two drawings of the line.
inline constexpr auto kRedrawInterval = std::chrono::milliseconds(100);

// What the line counts: a row of the table of its words each.
enum class ProgressPhase {
    Measuring,  // tracks whose loudness is measured
    Writing,    // files reported, written or not
};

// The phase's tracks or files and their bytes of audio, before the first
// is begun: the line starts from nothing.
void beginProgress(ProgressPhase phase, int32_t count, int64_t bytes);

// bytes more of audio measured or written, on any thread; on the main
// thread the line may be drawn again.
void countProgress(int64_t bytes);

// One more track measured or file reported, on any thread.
void countDone();

// Draws the line again, where a tenth of a second has passed since it last was.
void redrawProgress();

// Clears the line, before a report line and at the end of a phase; the
// next redrawing draws it at once, under that report line.
void clearProgress();

// The end of a phase: its last figures to where they are shown instead of
// a terminal (below), and the line cleared.
void finishProgress();

// Where a run stands: done of count tracks or files, bytesDone of bytes of
// audio, after seconds.
struct ProgressFigures {
    ProgressPhase phase;
    int32_t done;
    int32_t count;
    int64_t bytesDone;
    int64_t bytes;
    double seconds;
};

// The line's text for the figures on a terminal of columns columns:
// "measuring the loudness: 12 of 34 tracks, 40%, 0:03 left" or
// "3 of 34 files, 12% written, 0:41 left", the time left worked out from
// the pace so far and rounded to the second; "time left unknown" before
// the first byte. Cut to columns - 3 characters: room for the echo of a
// control key typed after it (Ctrl+C's "^C"), and the cursor never reaches
// the last column, so that the terminal never wraps it; none at all under
// kLeastColumns. Its length.
inline constexpr int kStatusLineSize = 128;
inline constexpr int kLeastColumns = 20;
int statusLine(const ProgressFigures& figures, int columns, char (&line)[kStatusLineSize]);

// The share of the phase's audio done, from 0 to 1 (1 for a phase of
// none), and the time left in seconds, worked out as the line does,
// before rounding: negative while it is unknown (before the first byte).
double shareDone(const ProgressFigures& figures);
double secondsLeft(const ProgressFigures& figures);

// Shows the figures through show instead of a line on a terminal (the
// page's own bar and words), at the same moments the line would be drawn,
// and once more at the end of each phase; null: the terminal again.
void showProgressTo(void (*show)(const ProgressFigures& figures));

// seconds as m:ss, rounded to the second, none below 0:00.
std::string clockText(double seconds);

// The line in the page's words: "measuring the loudness, 40%, about 0:12
// left" while measuring ("time left unknown" while it is); then, where a
// file's size is known before it is written (sized), "12.3 MB of 45.6 MB,
// 3 of 34 files, 0:41 left" of the audio, else "12.3 MB, 3 of 34 files,
// about 0:41 left" of the files' bytes so far (filesBytes). share and
// left: the share done and the seconds left (negative while unknown), as
// the figures give them, or as before anything is done.
std::string pageStatusText(const ProgressFigures& figures, bool sized, int64_t filesBytes, double share,
                           double left);
