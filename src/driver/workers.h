// Workers: instances of the program of their own, each with memory of its
// own (the browser's workers), as doers of a run's tasks. The lead, the
// instance that runs the words, keeps the only list of tasks (its
// workshop) and hands each worker one job at a time; a worker does it as
// the lead would, on the same words, and answers. A job and its answer
// are records of this program, the same in every instance of it: whatever
// carries them between instances carries their bytes and knows nothing of
// what they hold.
#pragma once

#include <cstdint>
#include <vector>

#include "driver/replay_gain.h"
#include "driver/report.h"
#include "driver/run_list.h"
#include "driver/run_settings.h"
#include "driver/workshop.h"
#include "render/tags.h"

enum class TaskKind : int32_t {
    File,   // a file of the run's list, written
    Piece,  // a piece of the soundtrack, measured (--replay-gain)
};

struct Job {
    TaskKind kind;
    int32_t place;                // in the run's list of files, or of pieces
    bool hasReplayGains;          // a file's values, as the lead measured them
    ReplayGains replayGains;
};

struct Answer {
    TaskKind kind;
    int32_t place;
    TaskEnd end;
    bool written;                 // a file's: whether it was
    FileReport report;            // what its report holds after its Create line
    PieceOutcome outcome;         // a piece's
    int32_t largestSample;
    double steps[kStepsPerPiece];
};

// What carries the jobs and answers.
struct Workers {
    // Starts up to count more workers, numbered on from those started
    // before: how many started.
    int32_t (*start)(int32_t count);
    // Hands a job to a worker.
    void (*post)(int32_t worker, const Job& job);
    // Waits for the next answer of any worker: that worker's number, its
    // answer into answer; one lost outside the program answers Lost.
    int32_t (*awaitAnswer)(Answer& answer);
    // Ends a worker that takes no more jobs (short of memory, or lost).
    void (*end)(int32_t worker);
};

// The workers of a run: those started, and which of them still take jobs.
struct WorkerPool {
    const Workers* workers;
    std::vector<char> alive;
};

// What the tasks of one kind are to the workers: each task's job, and
// what its answer gives, or its loss, into the run.
struct TaskHandling {
    TaskKind kind;
    Job (*jobOf)(void* context, int32_t place);
    void (*take)(void* context, const Answer& answer);
    void (*lose)(void* context, int32_t place);
    void* context;
};

// The workers doing one workshop's tasks, the lead handing them out.
struct WorkerCrew {
    WorkerPool* pool;
    Workshop* shop;
    TaskHandling handling;
    std::vector<int32_t> taskOf;  // by worker: the place of its task, or -1
};

// Up to count workers of the pool (started as needed), each handed its
// first task: how many took one.
int32_t startWorkerDoers(WorkerCrew& crew, int32_t count);

// The lead's wait for the crew: each answer taken as it comes, and the
// worker handed its next task.
DoersWait workersWait(WorkerCrew& crew);
