// What Linux and Windows provide for temporary_file.cpp, which makes their
// output files of these steps: each system's files define them. Not for
// use outside src/system/.
#pragma once

#include "system/files.h"

// The number that makes this run's temporary names its own.
int currentProcessId();

// A temporary file open for writing, each system's own.
struct SystemFile;

// Creates the file name, which must not exist yet, opens it for unbuffered
// binary writing into *file, and records it as the file that an ending
// signal or console event removes. Returns 0 or the errno value; EEXIST
// when the name is taken.
int createRecordedFile(const char* name, SystemFile** file);

// The file as a sink.
OutputSink systemSinkOf(SystemFile* file);

// Gives the whole temporary file, still open, what the older file of
// fileName grants (commitOutputFile says what).
int grantFinalPermissions(SystemFile* file, const char* fileName);

// Closes the file, and lets file go; when keep is set, the file stays for
// replaceWithTemporary. A late write error shows here.
int closeSystemFile(SystemFile* file, bool keep);

// Removes the closed temporary file, which is no longer wanted; fails when
// it is still there.
int discardTemporary(const char* temporaryName);

// Puts the closed temporary file in place of fileName, replacing any file of
// that name in one step.
int replaceWithTemporary(const char* temporaryName, const char* fileName);

// A spare stack for the calling thread, on which the ending signals'
// handler runs should the thread's own overflow; null where none could be
// had (a crash by overflow then ends that thread's run without cleanup).
// dropThreadSignalStack lets it go before the thread ends.
void* giveThreadSignalStack();
void dropThreadSignalStack(void* stackMemory);
