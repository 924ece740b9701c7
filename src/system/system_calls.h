// What each system provides for temporary_file.cpp: each system's
// files define these. Not for use outside src/system/.
#pragma once

#include "system/files.h"

// The number that makes this run's temporary names its own.
int currentProcessId();

// Creates the file name, which must not exist yet, opens it for unbuffered
// binary writing into *file, and records it as the file that an ending
// signal or console event removes. Returns 0 or the errno value; EEXIST
// when the name is taken.
int createRecordedFile(const char* name, OutputFile** file);

// A spare stack for the calling thread, on which the ending signals'
// handler runs should the thread's own overflow; null where none could be
// had (a crash by overflow then ends that thread's run without cleanup).
// dropThreadSignalStack lets it go before the thread ends.
void* giveThreadSignalStack();
void dropThreadSignalStack(void* stackMemory);
