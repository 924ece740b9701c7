#include "driver/extraction.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "driver/output_file.h"
#include "driver/output_formats.h"
#include "driver/report.h"
#include "render/track_plan.h"
#include "system/cores.h"
#include "system/files.h"

namespace {

// One file of the run, in the order of the report.
struct FileJob {
    TrackEntry track;
    TrackPlan plan;
    FileName name;
    FileReport report;
    bool written = false;
    bool done = false;  // under the workshop's lock
};

// The files of the selected rows in the order of the report: each row's
// file, or with --split the files of its parts.
std::vector<FileJob> filesOf(const TrackTable& tracks, const ExtractSettings& settings)
{
    const RowRange selected = selectedRows(settings, tracks.rowCount);
    const OutputFormat& format = outputFormat(settings.outputFormat);
    std::vector<FileJob> jobs;
    const auto add = [&](const TrackEntry& track, const TrackPlan& plan) {
        FileJob& job = jobs.emplace_back();
        job.track = track;
        job.plan = plan;
        job.name = fileNameOf(plan, format);
    };
    for (int32_t row = selected.first; row < selected.end; ++row) {
        const TrackEntry track = tracks.trackAt(row);
        const TrackNumber number{row + 1, tracks.rowCount};
        if (!settings.split) {
            add(track, planTrack(track, number, settings));
            continue;
        }
        for (const TrackPart part : {TrackPart::Intro, TrackPart::Loop, TrackPart::Outro}) {
            if (hasPart(track, settings, part))
                add(track, planTrack(track, number, settings, part));
        }
    }
    return jobs;
}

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

// The one buffer of a worker, through which every byte of its files passes.
struct WorkerBuffer {
    ChunkBuffer bytes;
};

// One file at a time: each file's Create line, the file, and its failure.
FileCount writeOneByOne(const DataSource& data, std::vector<FileJob>& jobs, const ExtractSettings& settings,
                        bool firstCreateReported = false)
{
    static WorkerBuffer buffer;
    FileCount count;
    for (FileJob& job : jobs) {
        if (&job != &jobs.front() || !firstCreateReported)
            reportCreate(job.name.text);
        job.written = writeOutputFile(data, job.track, job.plan, job.name, settings, buffer.bytes, job.report);
        printFileReport(job.report);
        countFile(count, job.written);
    }
    return count;
}

// What the workers that write files at the same time share: the data file,
// read with positioned reads, the files, the order in which they start, and
// the lock under which each is marked done.
struct Workshop {
    DataSource data;
    const ExtractSettings* settings;
    std::vector<FileJob>* jobs;
    std::vector<std::size_t> startOrder;
    std::atomic<std::size_t> nextStart{0};
    std::mutex lock;
    std::condition_variable jobDone;
};

// The largest file first: the longest encodings start soonest, so that the
// last to end ends soon after the others.
std::vector<std::size_t> largestFirst(const std::vector<FileJob>& jobs)
{
    std::vector<std::size_t> order(jobs.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return jobs[a].plan.dataFrames > jobs[b].plan.dataFrames;
    });
    return order;
}

// A worker: its own chunk buffer, and the next file not yet started until
// none is left. A worker without memory for its buffer writes nothing, and
// the others take its files.
void work(Workshop* shop)
{
    const std::unique_ptr<WorkerBuffer> buffer(new (std::nothrow) WorkerBuffer);
    if (buffer == nullptr)
        return;
    for (std::size_t at; (at = shop->nextStart.fetch_add(1)) < shop->startOrder.size();) {
        FileJob& job = (*shop->jobs)[shop->startOrder[at]];
        job.written = writeOutputFile(shop->data, job.track, job.plan, job.name, *shop->settings, buffer->bytes,
                                      job.report);
        {
            const std::lock_guard<std::mutex> guard(shop->lock);
            job.done = true;
        }
        shop->jobDone.notify_all();
    }
}

// The report as one file at a time makes it: a file's Create line once
// every file before it is reported (the first file's is already out), its
// failure once it is done.
FileCount reportInOrder(Workshop& shop)
{
    FileCount count;
    for (FileJob& job : *shop.jobs) {
        if (&job != &shop.jobs->front())
            reportCreate(job.name.text);
        std::unique_lock<std::mutex> guard(shop.lock);
        shop.jobDone.wait(guard, [&] { return job.done; });
        guard.unlock();
        printFileReport(job.report);
        countFile(count, job.written);
    }
    return count;
}

// Starts up to workerCount workers; none when the system gives no thread.
std::vector<std::thread> startWorkers(Workshop& shop, int32_t workerCount)
{
    std::vector<std::thread> workers;
    try {
        workers.reserve(static_cast<std::size_t>(workerCount));
        for (int32_t i = 0; i < workerCount; ++i)
            workers.emplace_back(work, &shop);
    } catch (const std::system_error&) {
    } catch (const std::bad_alloc&) {
    }
    return workers;
}

// Several files at a time, each by a worker of its own, reported in order.
// Should no worker start, one file at a time.
FileCount writeAtOnce(const DataSource& data, std::vector<FileJob>& jobs, const ExtractSettings& settings,
                      int32_t workerCount)
{
    Workshop shop;
    shop.data = data;
    shop.settings = &settings;
    shop.jobs = &jobs;
    shop.startOrder = largestFirst(jobs);
    // The first file's line comes at once, before any file is begun, as it
    // does one file at a time.
    reportCreate(jobs.front().name.text);
    std::vector<std::thread> workers = startWorkers(shop, workerCount);
    if (workers.empty())
        return writeOneByOne(data, jobs, settings, /*firstCreateReported=*/true);
    const FileCount count = reportInOrder(shop);
    for (std::thread& worker : workers)
        worker.join();
    return count;
}

// Files written at once: one for a format whose writing the disk bounds,
// else as many as --jobs= asks, or as the process may use cores, and never
// more than there are files.
int32_t workerCountFor(const ExtractSettings& settings, std::size_t fileCount)
{
    if (!outputFormat(settings.outputFormat).encodes)
        return 1;
    const int32_t asked = settings.jobs > 0 ? settings.jobs : usableCores();
    return static_cast<int32_t>(std::min<std::size_t>(static_cast<std::size_t>(std::clamp(asked, 1, kMaxJobs)),
                                                      std::max<std::size_t>(fileCount, 1)));
}

}  // namespace

bool extractRows(const char* dataFileName, const TrackTable& tracks, const ExtractSettings& settings)
{
    std::FILE* data = nullptr;
    if (openDataFile(dataFileName, &data) != 0) {
        reportDataFileMissing(dataFileName);
        return false;
    }
    const int folderFailure = openOutputFolder(settings.outputFolder);
    if (folderFailure != 0) {
        reportFolderFailure(settings.outputFolder != nullptr ? settings.outputFolder : ".", folderFailure);
        static_cast<void>(std::fclose(data));
        return false;
    }
    std::vector<FileJob> jobs = filesOf(tracks, settings);
    const int32_t workerCount = workerCountFor(settings, jobs.size());
    const DataSource source{data, dataFileName};
    const FileCount count = workerCount > 1 ? writeAtOnce(source, jobs, settings, workerCount)
                                            : writeOneByOne(source, jobs, settings);
    static_cast<void>(std::fclose(data));  // opened for reading only: nothing to lose
    if (count.failed > 0)
        reportFilesNotWritten(count.failed, count.tried);
    return count.failed == 0;
}

bool runExtraction(const ExtractSettings& settings)
{
    return extractRows(settings.dataFile != nullptr ? settings.dataFile : kDataFileName,
                       TrackTable{catalogueRow, kTrackCount}, settings);
}
