#include "driver/workers.h"

#include <memory>
#include <new>

#include "system/files.h"

namespace {

constexpr int32_t kIdle = -1;

// The pool's workers that still take jobs, up to count, with more started
// where there are fewer.
std::vector<int32_t> enlist(WorkerPool& pool, int32_t count)
{
    std::vector<int32_t> numbers;
    for (std::size_t worker = 0; worker < pool.alive.size() && static_cast<int32_t>(numbers.size()) < count; ++worker) {
        if (pool.alive[worker] != 0)
            numbers.push_back(static_cast<int32_t>(worker));
    }
    // With count 4 and alive holding 1, 0, 1, workers 0 and 2 are enlisted and two more asked for,
    // which become 3 and 4. A dropped worker keeps its entry, since the index in alive is the
    // worker's number.
    const auto wanted = count - static_cast<int32_t>(numbers.size());
    const int32_t started = wanted > 0 ? pool.workers->start(wanted) : 0;
    for (int32_t i = 0; i < started; ++i) {
        numbers.push_back(static_cast<int32_t>(pool.alive.size()));
        pool.alive.push_back(1);
    }
    return numbers;
}

void noteTask(WorkerCrew& crew, int32_t worker, int32_t place)
{
    const auto at = static_cast<std::size_t>(worker);
    // Grows to the highest worker number noted; the numbers skipped read as idle.
    if (crew.taskOf.size() <= at)
        crew.taskOf.resize(at + 1, kIdle);
    crew.taskOf[at] = place;
}

int32_t taskOf(const WorkerCrew& crew, int32_t worker)
{
    const auto at = static_cast<std::size_t>(worker);
    return at < crew.taskOf.size() ? crew.taskOf[at] : kIdle;
}

// The worker's next task, handed to it: false when none is left, and the
// worker is one doer fewer.
bool handNextTask(WorkerCrew& crew, int32_t worker)
{
    int32_t place = kIdle;
    if (!takeTask(*crew.shop, &place)) {
        // Retiring the doer is left to the caller. Once idle, the worker has no task that a later
        // answer could match.
        noteTask(crew, worker, kIdle);
        return false;
    }
    noteTask(crew, worker, place);
    crew.pool->workers->post(worker, crew.handling.jobOf(crew.handling.context, place));
    return true;
}

// A worker that takes no more jobs: ended, and its task, if it had one,
// ended as end says.
void dropWorker(WorkerCrew& crew, int32_t worker, TaskEnd end)
{
    // Read before noteTask clears it below.
    const int32_t place = taskOf(crew, worker);
    crew.pool->alive[static_cast<std::size_t>(worker)] = 0;
    crew.pool->workers->end(worker);
    noteTask(crew, worker, kIdle);
    if (place == kIdle)
        return;  // one already retired from this workshop
    // Only a loss is told to the run; a task given back is still to be done by another.
    if (end == TaskEnd::Lost)
        crew.handling.lose(crew.handling.context, place);
    settleTask(*crew.shop, place, end);
    retireDoer(*crew.shop);
}

// One answer, taken: a task done, given back, lost or cut short by the
// run's cancel, and its worker handed the next task, or let go. Once the
// run is cancelled the workshop hands out nothing more, and the answers
// of the workers still busy are waited for.
void takeAnswer(WorkerCrew& crew)
{
    std::unique_ptr<Answer> answer(new (std::nothrow) Answer);
    Answer lost{};
    lost.end = TaskEnd::Lost;
    Answer& heard = answer != nullptr ? *answer : lost;
    const int32_t worker = crew.pool->workers->awaitAnswer(heard);
    if (worker < 0 || static_cast<std::size_t>(worker) >= crew.pool->alive.size()
        || crew.pool->alive[static_cast<std::size_t>(worker)] == 0)
        return;  // none the lead knows
    const int32_t place = taskOf(crew, worker);
    // An answer to another job than the worker's is as good as none.
    const bool answersTask = place != kIdle && heard.kind == crew.handling.kind && heard.place == place;
    if (runCancelled())
        closeWorkshop(*crew.shop);
    if (answer == nullptr || !answersTask || heard.end != TaskEnd::Done) {
        // Given back, lost or cut short, as the answer says; any other answer, lost.
        dropWorker(crew, worker, answer != nullptr && answersTask ? heard.end : TaskEnd::Lost);
        return;
    }
    crew.handling.take(crew.handling.context, heard);
    settleTask(*crew.shop, place, TaskEnd::Done);
    if (!handNextTask(crew, worker))
        retireDoer(*crew.shop);
}

void awaitWorkers(Workshop&, std::unique_lock<std::mutex>& guard, void* context)
{
    // An answer can take as long as a whole file's encoding, so the lock is let go meanwhile; the
    // caller gets it back held.
    guard.unlock();
    takeAnswer(*static_cast<WorkerCrew*>(context));
    guard.lock();
}

}  // namespace

int32_t startWorkerDoers(WorkerCrew& crew, int32_t count)
{
    if (runCancelled())
        return 0;
    const std::vector<int32_t> numbers = enlist(*crew.pool, count);
    int32_t taking = 0;
    addDoers(*crew.shop, static_cast<int32_t>(numbers.size()));
    for (const int32_t worker : numbers) {
        if (handNextTask(crew, worker))
            ++taking;
        else
            retireDoer(*crew.shop);
    }
    return taking;
}

DoersWait workersWait(WorkerCrew& crew)
{
    return DoersWait{awaitWorkers, &crew};
}
