// Standard output carries the run's report: the settings line, a line per
// file and the failures. The files are the job, so a report that cannot be
// written (a closed pipe, a full disk) does not stop the run; its first
// failure is kept for the end.
#pragma once

// Sends what has been printed so far, keeping the cause of the first failure.
void flushReport();

// The report's last line was left without its newline (the data file's
// not-found message): a line printed after it starts a line of its own.
void leaveLineOpen();
bool lineLeftOpen();

// After a last flush: 0 when every line of the report was written, else the
// errno of the first failure.
int reportFailure();

// True when standard output is a terminal (a console on Windows), where a
// status line may stand under the report.
bool outputIsTerminal();

// The terminal's width in columns, read now (the window may have been
// resized since the last call); 0 when it is not known.
int terminalColumns();

// The width of the status line standing on the screen now, 0 for none,
// noted each time it is drawn or cleared, so that the ending of the
// process (a signal, a console event) can blank it first:
// blankStatusLineNow makes only the system's own write, as a signal
// handler may.
void noteStatusLineWidth(int width);
void blankStatusLineNow();

// The columns a terminal echoes a control key typed in (Ctrl+C as "^C")
// after the line: the line leaves room for them, and its blanking covers them.
inline constexpr int kControlEchoColumns = 2;

// What blanks the noted line and an echo after it: "\r", blanks over both,
// "\r" again; its length, 0 for no line. Plain stores alone, as a signal
// handler may make.
inline constexpr int kMostStatusLineWidth = 256;
inline constexpr int kStatusLineBlankingSize = kMostStatusLineWidth + kControlEchoColumns + 2;
int statusLineBlanking(char (&text)[kStatusLineBlankingSize]);

// Started from Explorer, a console program gets a window of its own, which
// closes the moment it ends. Where the program's console belongs to it alone
// and standard input and output are that console, this asks for a key
// ("Press a key to close this window.") and waits for it; started from a
// console, a script, a pipe, or with no console at all, it returns at once.
// On POSIX systems a terminal outlives the program: it returns at once.
void holdOwnConsoleWindow();
