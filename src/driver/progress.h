// The status line that a run keeps under its report on a terminal: files
// done of all, the share of the run's audio written and the time left. It
// is drawn by the main thread alone, at most ten times a second, and
// cleared before every report line, so that what stays on the screen is
// the report. Where standard output is not a terminal, none of this prints
// a byte.
#pragma once

#include <chrono>
#include <cstdint>

// The least time between two drawings of the line.
inline constexpr auto kRedrawInterval = std::chrono::milliseconds(100);

// The run's files and their bytes of audio, before the first is begun.
void beginProgress(int32_t files, int64_t bytes);

// bytes more of audio written, on any thread; on the main thread the line
// may be drawn again.
void countProgress(int64_t bytes);

// One more file reported, written or not.
void countFileDone();

// Draws the line again, where a tenth of a second has passed since it last was.
void redrawProgress();

// Clears the line, before a report line and at the end of the run.
void clearProgress();

// The line's text for files done of files, written of bytes, after seconds:
// "3 of 34 files, 12% written, 0:41 left", the time left worked out from the
// pace so far; "time left unknown" before the first byte. Its length.
inline constexpr int kStatusLineSize = 128;
int statusLine(int32_t filesDone, int32_t files, int64_t written, int64_t bytes, double seconds,
               char (&line)[kStatusLineSize]);
