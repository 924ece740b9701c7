// In the browser a program's memory is its own worker's: no thread starts
// beside the main one, which writes every file itself. The page writes
// files side by side through instances of the program of their own
// (src/web/worker.js).
#include "system/threads.h"

int32_t startThreads(int32_t, void (*)(void*), void*)
{
    return 0;
}

void joinThreads() {}
