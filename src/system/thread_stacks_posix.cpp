#include "system/thread_stacks.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <sys/mman.h>
#include <unistd.h>

#include "system/threads.h"

namespace {

// Each stack is mapped here, with a guard page below it, and unmapped once
// its thread is joined: glibc would keep the stacks it makes for later
// threads, and the address space they take, for the rest of the run.
struct MappedStack {
    void* base = nullptr;
    std::size_t size = 0;
};
MappedStack stacks[kMaxThreads];

}  // namespace

void takeThreadStack(int32_t index)
{
    if (stacks[index].base != nullptr)
        static_cast<void>(munmap(stacks[index].base, stacks[index].size));
    stacks[index] = MappedStack{};
}
bool giveThreadStack(pthread_attr_t* attributes, int32_t index)
{
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    const std::size_t usable = kThreadStackSize * kStackFactor;
    void* base = mmap(nullptr, usable + page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (base == MAP_FAILED)
        return false;
    stacks[index] = MappedStack{base, usable + page};
    if (mprotect(base, page, PROT_NONE) != 0
        || pthread_attr_setstack(attributes, static_cast<char*>(base) + page, usable) != 0) {
        takeThreadStack(index);
        return false;
    }
    return true;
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
