// The stacks of the threads that write output files, each system's own:
// given to a thread's attributes before it starts and taken back once it
// is joined; and malloc's arenas capped for the threads.
#pragma once

#include <pthread.h>

#include <cstddef>
#include <cstdint>

// A thread's stack: the encoders' deepest calls take under 48 KiB (libvorbis
// puts its blocks' work arrays there), the rest of the program less. The
// default, 8 MiB on Linux, would reserve half a GiB for 64 threads.
constexpr std::size_t kThreadStackSize = 256 * 1024;

// Sanitizers keep their own records on each thread's stack: GCC says so by
// a macro, Clang by a feature.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define BGM2WAV_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define BGM2WAV_SANITIZED 1
#endif
#endif
#if defined(BGM2WAV_SANITIZED)
constexpr std::size_t kStackFactor = 4;
#else
constexpr std::size_t kStackFactor = 1;
#endif

// Gives the thread of that index its stack: false where none can be had.
bool giveThreadStack(pthread_attr_t* attributes, int32_t index);

// Takes back the stack of the thread of that index, once it is joined.
void takeThreadStack(int32_t index);

// Sets malloc to keep the threads in one arena, where it has arenas.
void capMemoryArenas();
