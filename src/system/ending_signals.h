// The signals that end the process, and the temporary files that their
// handler removes first, on POSIX systems: what signals_posix.cpp gives the
// files of files_linux.cpp. Not for use outside src/system/.
#pragma once

#include <signal.h>

// Sets every signal that ends the process by default to remove the
// recorded temporary files and then end it as the signal would have;
// SIGXFSZ and SIGPIPE are ignored, left to the calls that meet them to
// report. Once, before the first file.
void prepareEndingSignals();

// The folder, open, that the recorded names are relative to.
void setPendingFolder(int folder);

// Creates the calling thread's temporary file name through create (which
// may call only the kernel) and records it, as one step as far as the
// handler can see: the descriptor, or -1 with errno (EINTR once the
// process is ending, EMFILE should no slot be free).
int createPendingFile(const char* name, int (*create)(const char* name));

// Around a removal or rename of the calling thread's file: the handler
// leaves it alone meanwhile. Afterwards the name is gone (removed, or
// renamed to its own name), or still the temporary file's.
void beginChangingOwnFile(sigset_t* previous);
void endChangingOwnFile(const sigset_t* previous, bool gone);
