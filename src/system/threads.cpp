// POSIX threads on both systems: glibc's, and MinGW's winpthreads.
#include "system/threads.h"

#include <pthread.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif
#if !defined(_WIN32)
#include <sys/mman.h>
#include <unistd.h>
#endif

#include "system/system_calls.h"

namespace {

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

struct ThreadTask {
    void (*run)(void*);
    void* argument;
};

ThreadTask threadTask;
pthread_t threads[kMaxThreads];
int32_t threadCount = 0;

#if defined(_WIN32)
// winpthreads makes each stack itself, of the size asked, and frees it
// when the thread ends.
bool giveStack(pthread_attr_t* attributes, int32_t)
{
    return pthread_attr_setstacksize(attributes, kThreadStackSize * kStackFactor) == 0;
}

void takeStack(int32_t) {}
#else
// Each stack is mapped here, with a guard page below it, and unmapped once
// its thread is joined: glibc would keep the stacks it makes for later
// threads, and the address space they take, for the rest of the run.
struct MappedStack {
    void* base = nullptr;
    std::size_t size = 0;
};
MappedStack stacks[kMaxThreads];

void takeStack(int32_t index)
{
    if (stacks[index].base != nullptr)
        static_cast<void>(munmap(stacks[index].base, stacks[index].size));
    stacks[index] = MappedStack{};
}
bool giveStack(pthread_attr_t* attributes, int32_t index)
{
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    const std::size_t usable = kThreadStackSize * kStackFactor;
    void* base = mmap(nullptr, usable + page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (base == MAP_FAILED)
        return false;
    stacks[index] = MappedStack{base, usable + page};
    if (mprotect(base, page, PROT_NONE) != 0
        || pthread_attr_setstack(attributes, static_cast<char*>(base) + page, usable) != 0) {
        takeStack(index);
        return false;
    }
    return true;
}

#endif

extern "C" void* runThread(void*)
{
    void* signalStack = giveThreadSignalStack();
    threadTask.run(threadTask.argument);
    dropThreadSignalStack(signalStack);
    return nullptr;
}

// glibc gives each thread that allocates an arena of its own, each
// reserving 64 MiB of address space: 4.5 GiB for 64 threads. The threads
// allocate their encoders once per file and little after that, so they
// share the main arena, which grows only with what is used; measured on
// 15 cores, the run takes no longer for it.
void capMemoryArenas()
{
#if defined(M_ARENA_MAX)
    static_cast<void>(mallopt(M_ARENA_MAX, 1));
#endif
}

bool startThread(int32_t index)
{
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0)
        return false;
    bool started = giveStack(&attributes, index);
    if (started && pthread_create(&threads[index], &attributes, runThread, nullptr) != 0) {
        takeStack(index);
        started = false;
    }
    pthread_attr_destroy(&attributes);
    return started;
}

}  // namespace

int32_t startThreads(int32_t count, void (*task)(void*), void* argument)
{
    if (count > kMaxThreads)
        count = kMaxThreads;
    capMemoryArenas();
    threadTask = ThreadTask{task, argument};
    while (threadCount < count && startThread(threadCount))
        ++threadCount;
    return threadCount;
}

void joinThreads()
{
    for (int32_t i = 0; i < threadCount; ++i) {
        pthread_join(threads[i], nullptr);
        takeStack(i);
    }
    threadCount = 0;
}
