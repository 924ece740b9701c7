// The one scheduler of a run's tasks: its files to write, or the
// soundtrack's pieces to measure (--replay-gain). The tasks not yet begun
// wait in the order they go out, and the first doer free takes the next.
// A doer is a thread of this program beside the main one, or a worker: an
// instance of the program of its own, with memory of its own (the
// browser's). Either way a doer short of memory gives its task back, to
// the front, and stops, so that those left do fewer at a time; the last
// resort is the main thread. A worker lost outside the program (its
// memory gone, say) ends its task as lost, and what that means is the
// task's: a file not written, a piece for the main thread to measure.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

#include "render/audio_format.h"

// A doer's one buffer, through which every byte of its tasks passes.
struct DoerBuffer {
    ChunkBuffer bytes;
};

enum class TaskEnd : int32_t {
    Done,
    GivenBack,  // short of memory: for another doer, and this one stops
    Lost,       // its worker was lost with it
    Cancelled,  // the run was cancelled: not done, and its doer stops
};

struct Workshop {
    std::mutex lock;
    std::condition_variable changed;
    // The places of the tasks in order, those from next on not yet begun: a
    // task given back goes before them again, in the slot its taking
    // freed, so that no doer allocates while memory is short.
    std::vector<int32_t> waiting;
    std::size_t next = 0;
    std::vector<char> ended;      // by place: done, or lost
    int32_t doersLeft = 0;        // threads or workers that still take tasks
    bool closed = false;          // no task is begun any more
};

// Opens the workshop for the tasks at the places in order, handed out in
// that order, each place below placeCount.
void openWorkshop(Workshop& shop, const std::vector<int32_t>& order, std::size_t placeCount);

// How many tasks are not yet begun.
std::size_t tasksWaiting(const Workshop& shop);

// The next task not yet begun, taken off the list into *place; false when
// none is left or the workshop is closed.
bool takeTask(Workshop& shop, int32_t* place);

// A doer's task, ended: done or lost, or given back to the front of the list.
void settleTask(Workshop& shop, int32_t place, TaskEnd end);

// Doers that begin to take tasks, and one that stops.
void addDoers(Workshop& shop, int32_t count);
void retireDoer(Workshop& shop);

// No further task is begun (a read of the data file failed).
void closeWorkshop(Workshop& shop);

// How the main thread waits for the doers: until the next change of the
// workshop, a task ended or a doer gone, its lock let go meanwhile.
struct DoersWait {
    void (*awaitChange)(Workshop& shop, std::unique_lock<std::mutex>& guard, void* context);
    void* context;
};

// The threads' wait: they tell each change, and the main thread draws the
// status line while it waits.
extern const DoersWait kThreadsWait;

// Waits until the task at place has ended: true then. False once no doer
// is left to do it: the task, taken off the list, is the caller's.
bool awaitTask(Workshop& shop, const DoersWait& wait, int32_t place);

// Waits until no doer is left.
void awaitDoers(Workshop& shop, const DoersWait& wait);

// How a task is done here, on any thread, through the doer's buffer.
using Perform = TaskEnd (*)(void* context, int32_t place, ChunkBuffer& buffer);

struct ThreadWork {
    Workshop* shop;
    Perform perform;
    void* context;
};

// Starts up to count threads that take the tasks, each with a buffer of
// its own, until none is left: how many started.
int32_t startThreadDoers(ThreadWork& work, int32_t count);

// The same work on the calling thread, as one doer more, until no task is left.
void doTasksHere(ThreadWork& work);
