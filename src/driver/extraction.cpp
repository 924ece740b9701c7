#include "driver/extraction.h"

#include <algorithm>
#include <cerrno>
#include <memory>
#include <new>

#include "driver/measuring.h"
#include "driver/output_formats.h"
#include "driver/progress.h"
#include "driver/report.h"
#include "driver/workers.h"
#include "driver/workshop.h"
#include "system/files.h"
#include "system/threads.h"

namespace {

// The files a run has tried to write, and those of them that failed.
struct FileCount {
    int32_t tried = 0;
    int32_t failed = 0;
};

void countFile(FileCount& count, bool written)
{
    ++count.tried;
    if (!written)
        ++count.failed;
}

// What the doers of a run's files share: the data file, read with
// positioned reads, the settings and the files.
struct FileWork {
    DataSource data;
    const ExtractSettings* settings;
    std::vector<FileJob>* jobs;
};

FileJob& jobAt(FileWork& work, int32_t place)
{
    return (*work.jobs)[static_cast<std::size_t>(place)];
}

FileOutcome writeJob(FileWork& work, FileJob& job, ChunkBuffer& buffer)
{
    return writeOutputFile(work.data, job.track, job.plan, job.name, *work.settings, buffer, job.report,
                           job.hasReplayGains ? &job.replayGains : nullptr);
}

// A file written by a thread; short of memory, its report is cleared and
// it is given back.
TaskEnd performFile(void* context, int32_t place, ChunkBuffer& buffer)
{
    auto& work = *static_cast<FileWork*>(context);
    FileJob& job = jobAt(work, place);
    const FileOutcome outcome = writeJob(work, job, buffer);
    if (outcome == FileOutcome::ShortOfMemory) {
        job.report = FileReport{};
        return TaskEnd::GivenBack;
    }
    job.written = outcome == FileOutcome::Written;
    return TaskEnd::Done;
}

// A file to a worker: its place, and its ReplayGain values.
Job fileJobOf(void* context, int32_t place)
{
    const FileJob& job = jobAt(*static_cast<FileWork*>(context), place);
    return Job{TaskKind::File, place, job.hasReplayGains, job.replayGains};
}

void takeFileAnswer(void* context, const Answer& answer)
{
    FileJob& job = jobAt(*static_cast<FileWork*>(context), answer.place);
    job.written = answer.written;
    job.report = answer.report;
    job.report.length = std::clamp(job.report.length, 0, static_cast<int>(sizeof job.report.text));
}

// A file whose worker was lost with it is not written.
void loseFile(void* context, int32_t place)
{
    FileJob& job = jobAt(*static_cast<FileWork*>(context), place);
    job.written = false;
    job.report = FileReport{};
    reportWriteFailure(job.report, job.name.text, EIO);
    endFailureLine(job.report, "", 0);
}

// The main thread writes a file itself once no doer is left to: one file
// at a time, with a buffer of its own, and whatever fails then is the
// file's failure.
void writeOnMainThread(FileWork& work, FileJob& job, std::unique_ptr<DoerBuffer>& buffer)
{
    if (buffer == nullptr)
        buffer.reset(new (std::nothrow) DoerBuffer);
    if (buffer == nullptr) {
        reportWriteFailure(job.report, job.name.text, ENOMEM);
        endFailureLine(job.report, "", 0);
        return;
    }
    job.written = writeJob(work, job, buffer->bytes) == FileOutcome::Written;
}

// The report as one file at a time makes it: a file's Create line once
// every file before it is reported (the first file's is already out), its
// failure once it is done. A file that no doer is left to take is written
// here and then. A cancelled run goes no further, once the doers still
// busy have answered.
FileCount reportInOrder(Workshop& shop, const DoersWait& wait, FileWork& work)
{
    FileCount count;
    std::unique_ptr<DoerBuffer> mainBuffer;
    for (std::size_t at = 0; at < work.jobs->size() && !runCancelled(); ++at) {
        FileJob& job = (*work.jobs)[at];
        if (at != 0)
            reportCreate(job.name.text);
        if (!awaitTask(shop, wait, static_cast<int32_t>(at)) && !runCancelled()) {
            joinThreads();  // their stacks' memory, for the files still to write
            writeOnMainThread(work, job, mainBuffer);
        }
        printFileReport(job.report);
        countFile(count, job.written);
    }
    if (runCancelled())
        awaitDoers(shop, wait);
    return count;
}

// The files, each by the first doer free, reported in order: the pool's
// workers where there is a pool, several files are written at once and
// they start; else as many threads, or, where no thread can be had (or
// one file at a time is asked), the main thread alone.
FileCount writeFiles(const DataSource& data, std::vector<FileJob>& jobs, const ExtractSettings& settings,
                     int32_t doerCount, WorkerPool* pool)
{
    Workshop shop;
    openWorkshop(shop, largestFirst(jobs), jobs.size());
    FileWork work{data, &settings, &jobs};
    int64_t bytes = 0;
    for (const FileJob& job : jobs)
        bytes += job.plan.dataLength;
    // The first file's line comes at once, before any file is begun.
    reportCreate(jobs.front().name.text);
    beginProgress(ProgressPhase::Writing, static_cast<int32_t>(jobs.size()), bytes);
    WorkerCrew workers{pool, &shop, TaskHandling{TaskKind::File, fileJobOf, takeFileAnswer, loseFile, &work}, {}};
    ThreadWork threads{&shop, performFile, &work};
    DoersWait wait = kThreadsWait;
    if (pool != nullptr && doerCount > 1 && startWorkerDoers(workers, doerCount) > 0)
        wait = workersWait(workers);
    else if (doerCount > 1)
        startThreadDoers(threads, doerCount);
    const FileCount count = reportInOrder(shop, wait, work);
    joinThreads();
    finishProgress();
    return count;
}

// Says why the run could not begin.
void reportOpenFailure(const OpenRun& run, const char* dataFileName, const ExtractSettings& settings)
{
    if (run.failed == OpenFailure::DataFile)
        reportDataFileMissing(dataFileName);
    else
        reportFolderFailure(settings.outputFolder != nullptr ? settings.outputFolder : ".", run.cause);
}

// The run of the selected rows, its files written by threads, or by the
// pool's workers where pool is not null.
bool extract(const char* dataFileName, const TrackTable& tracks, const ExtractSettings& settings, WorkerPool* pool)
{
    const OpenRun run = openRun(dataFileName, settings);
    if (run.failed != OpenFailure::None) {
        reportOpenFailure(run, dataFileName, settings);
        return false;
    }
    std::vector<FileJob> jobs = filesOf(tracks, settings);
    const DataSource source{run.data, dataFileName, run.stamp};
    if (!jobs.empty() && settings.replayGain && !giveReplayGains(source, tracks, settings, jobs, pool)) {
        closeDataFile(run.data);
        const auto files = static_cast<int32_t>(jobs.size());
        reportFilesNotWritten(files, files);
        return false;
    }
    FileCount count;
    if (!jobs.empty())
        count = writeFiles(source, jobs, settings, doerCountFor(settings, jobs.size(), pool != nullptr), pool);
    closeDataFile(run.data);
    if (count.failed > 0)
        reportFilesNotWritten(count.failed, count.tried);
    return count.failed == 0;
}

}  // namespace

bool extractRows(const char* dataFileName, const TrackTable& tracks, const ExtractSettings& settings)
{
    return extract(dataFileName, tracks, settings, nullptr);
}

bool runExtraction(const ExtractSettings& settings)
{
    return extractRows(dataFileNameOf(settings), kCatalogue, settings);
}

bool runWithWorkers(const ExtractSettings& settings, WorkerPool& pool)
{
    return extract(dataFileNameOf(settings), kCatalogue, settings, &pool);
}
