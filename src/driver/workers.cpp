/*
 * Holds both sides of the work that a lead shares with its workers. On the lead's side,
 * startWorkerDoers posts each worker a first job, and the wait given by crewOf takes one answer at
 * a time, settles its task and posts the next. taskOf in the crew ties a worker to its place, so
 * that an answer can be checked against the job given. Each worker added as a doer must be retired
 * once, when no task is left for it or when it is dropped. On the worker's side, performJob finds
 * the task again from the settings and the place alone, and opens the data file for itself.
 */
#include "driver/workers.h"

#include <cerrno>
#include <memory>
#include <new>

#include "driver/extraction.h"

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

// One answer, taken: a task done, given back or lost, and its worker
// handed the next task, or let go.
void takeAnswer(WorkerCrew& crew)
{
    // Without memory for it, the answer is received into lost instead, and its worker is dropped
    // below even if it says Done.
    std::unique_ptr<Answer> answer(new (std::nothrow) Answer);
    Answer lost{};
    lost.end = TaskEnd::Lost;
    Answer& heard = answer != nullptr ? *answer : lost;
    const int32_t worker = crew.pool->workers->awaitAnswer(heard);
    // A dropped worker may still be heard from, but its task was settled when it was dropped.
    if (worker < 0 || static_cast<std::size_t>(worker) >= crew.pool->alive.size()
        || crew.pool->alive[static_cast<std::size_t>(worker)] == 0)
        return;  // none the lead knows
    const int32_t place = taskOf(crew, worker);
    // An answer to another job than the worker's is as good as none.
    const bool answersTask = place != kIdle && heard.kind == crew.handling.kind && heard.place == place;
    if (answer == nullptr || !answersTask || heard.end != TaskEnd::Done) {
        // A worker busy with place 7 that answers for place 5 is dropped, and place 7 counts as
        // lost. Only an answer to its own task can give that task back.
        dropWorker(crew, worker, answersTask && heard.end == TaskEnd::GivenBack ? TaskEnd::GivenBack : TaskEnd::Lost);
        return;
    }
    // The result goes into the run before the task is settled as done, and only then is the
    // worker's place replaced by its next one.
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

// The file at place, opened and written through a buffer of its own.
FileOutcome writeOpenedFile(const ExtractSettings& settings, std::vector<FileJob>& jobs, FileJob& job,
                            DataFile* data)
{
    std::unique_ptr<DoerBuffer> buffer(new (std::nothrow) DoerBuffer);
    if (buffer == nullptr)
        return FileOutcome::ShortOfMemory;
    const DataSource source{data, dataFileNameOf(settings)};
    // Measured here only when the job brought no values. job is an element of jobs, which
    // giveReplayGains is handed, so hasReplayGains is read again after the call.
    if (settings.replayGain && !job.hasReplayGains && !giveReplayGains(source, kCatalogue, settings, jobs, nullptr))
        return FileOutcome::Failed;
    return writeOutputFile(source, job.track, job.plan, job.name, settings, buffer->bytes, job.report,
                           job.hasReplayGains ? &job.replayGains : nullptr);
}

Answer fileAnswer(const ExtractSettings& settings, const Job& job)
{
    Answer answer{};
    answer.kind = TaskKind::File;
    answer.place = job.place;
    const FileOutcome outcome = writeListedFile(settings, job.place, answer.report,
                                                job.hasReplayGains ? &job.replayGains : nullptr);
    // A file that failed is still Done, with written false and the reason in its report; only want
    // of memory sends it to another doer.
    answer.end = outcome == FileOutcome::ShortOfMemory ? TaskEnd::GivenBack : TaskEnd::Done;
    answer.written = outcome == FileOutcome::Written;
    return answer;
}

Answer pieceAnswer(const ExtractSettings& settings, const Job& job)
{
    Answer answer{};
    answer.kind = TaskKind::Piece;
    answer.place = job.place;
    answer.outcome = measureListedPiece(settings, job.place, answer.steps, &answer.largestSample);
    // A failed read is Done as well: its negated errno value travels in outcome.
    answer.end = answer.outcome == kPieceUnmeasured ? TaskEnd::GivenBack : TaskEnd::Done;
    return answer;
}

}  // namespace

int32_t startWorkerDoers(WorkerCrew& crew, int32_t count)
{
    const std::vector<int32_t> numbers = enlist(*crew.pool, count);
    int32_t taking = 0;
    // All are counted as doers before the first is handed a task. With 4 workers and 3 tasks left,
    // three are posted one, the fourth is retired again, and 3 is returned.
    addDoers(*crew.shop, static_cast<int32_t>(numbers.size()));
    for (const int32_t worker : numbers) {
        if (handNextTask(crew, worker))
            ++taking;
        else
            retireDoer(*crew.shop);
    }
    return taking;
}

Crew crewOf(WorkerCrew& crew)
{
    // Points to crew, which must therefore outlive the wait.
    return Crew{awaitWorkers, &crew};
}

Answer performJob(const ExtractSettings& settings, const Job& job)
{
    return job.kind == TaskKind::Piece ? pieceAnswer(settings, job) : fileAnswer(settings, job);
}

FileOutcome writeListedFile(const ExtractSettings& settings, int32_t place, FileReport& report,
                            const ReplayGains* replayGains)
{
    // The list is made anew from the settings, so place means the same file only if they equal the
    // lead's.
    std::vector<FileJob> jobs = filesOf(kCatalogue, settings);
    if (place < 0 || static_cast<std::size_t>(place) >= jobs.size()) {
        reportWriteFailure(report, "", EINVAL);  // no such file in the list
        endFailureLine(report, "", 0);
        return FileOutcome::Failed;
    }
    FileJob& job = jobs[static_cast<std::size_t>(place)];
    if (settings.replayGain && replayGains != nullptr) {
        job.replayGains = *replayGains;
        job.hasReplayGains = true;
    }
    const OpenRun run = openRun(dataFileNameOf(settings), settings);
    if (run.failed != OpenFailure::None) {
        reportWriteFailure(report, job.name.text, run.cause);
        endFailureLine(report, "", 0);
        return FileOutcome::Failed;
    }
    const FileOutcome outcome = writeOpenedFile(settings, jobs, job, run.data);
    closeDataFile(run.data);
    // Short of memory, the report is left empty, as the doer that takes the file over makes its
    // own.
    report = outcome == FileOutcome::ShortOfMemory ? FileReport{} : job.report;
    return outcome;
}

int32_t measureListedPiece(const ExtractSettings& settings, int32_t place, double* steps, int32_t* largestSample)
{
    DataFile* data = nullptr;
    const int failure = openDataFile(dataFileNameOf(settings), &data);
    // Negated, an errno value cannot be mistaken for the outcomes 0, 1 and 2: an errno of 2 comes
    // back as -2.
    if (failure != 0)
        return -failure;
    std::unique_ptr<DoerBuffer> buffer(new (std::nothrow) DoerBuffer);
    const int32_t outcome = buffer == nullptr
                                ? kPieceUnmeasured
                                : measurePiece(data, kCatalogue, settings, place, buffer->bytes, steps, largestSample);
    closeDataFile(data);
    return outcome;
}
