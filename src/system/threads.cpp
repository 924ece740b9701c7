// POSIX threads on both systems: glibc's, and MinGW's winpthreads, each
// system's stacks and arenas its own (system/thread_stacks.h).
#include "system/threads.h"

#include <pthread.h>

#include "system/system_calls.h"
#include "system/thread_stacks.h"

namespace {

// Runs one shared task on several threads: startThreads stores it and starts threads by index
// until one fails, and joinThreads waits for them and frees their stacks.
struct ThreadTask {
    void (*run)(void*);
    void* argument;
};

// Set before pthread_create, so the new threads read it without a lock.
ThreadTask threadTask;
pthread_t threads[kMaxThreads];
int32_t threadCount = 0;

extern "C" void* runThread(void*)
{
    void* signalStack = giveThreadSignalStack();
    threadTask.run(threadTask.argument);
    dropThreadSignalStack(signalStack);
    return nullptr;
}

bool startThread(int32_t index)
{
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0)
        return false;
    bool started = giveThreadStack(&attributes, index);
    if (started && pthread_create(&threads[index], &attributes, runThread, nullptr) != 0) {
        // joinThreads never reaches an index that failed to start, so its stack goes back here.
        takeThreadStack(index);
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
    // Slots below threadCount all hold threads to join: if index 2 fails to start, the count stays
    // 2.
    while (threadCount < count && startThread(threadCount))
        ++threadCount;
    return threadCount;
}

void joinThreads()
{
    for (int32_t i = 0; i < threadCount; ++i) {
        pthread_join(threads[i], nullptr);
        takeThreadStack(i);
    }
    // Lets the next startThreads begin at index 0 again.
    threadCount = 0;
}
