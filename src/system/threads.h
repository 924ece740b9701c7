// The threads that write output files beside the main thread: each with a
// stack of a fixed, modest size and, where a crash can run a handler, a
// spare stack for it, so that a stack overflow on any of them still removes
// the temporary files; and malloc's arenas capped, so that the address
// space that the threads take grows with what they use.
#pragma once

#include <cstdint>

// The most threads beside the main one at once (--jobs=N). The ending
// signals' handler keeps a slot for each of them and one for the main
// thread.
inline constexpr int32_t kMaxThreads = 64;

// Starts up to count (at most kMaxThreads) threads, each running
// task(argument), once malloc is set to keep them in one arena. Returns
// how many started: fewer, or none, when the system gives no more.
int32_t startThreads(int32_t count, void (*task)(void*), void* argument);

// Waits for every thread that startThreads started, and lets their
// stacks go.
void joinThreads();
