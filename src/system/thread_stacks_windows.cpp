#include "system/thread_stacks.h"

// winpthreads makes each stack itself, of the size asked, and frees it
// when the thread ends.
bool giveThreadStack(pthread_attr_t* attributes, int32_t)
{
    return pthread_attr_setstacksize(attributes, kThreadStackSize * kStackFactor) == 0;
}

void takeThreadStack(int32_t) {}

// MinGW's malloc has no arenas to cap.
void capMemoryArenas() {}
