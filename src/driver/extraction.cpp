#include "driver/extraction.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "driver/output_file.h"
#include "driver/output_formats.h"
#include "driver/progress.h"
#include "driver/replay_gain.h"
#include "driver/report.h"
#include "render/track_plan.h"
#include "system/cores.h"
#include "system/files.h"
#include "system/threads.h"

namespace {

// One file of the run, in the order of the report.
struct FileJob {
    int32_t row;
    TrackEntry track;
    TrackPlan plan;
    FileName name;
    FileReport report;
    bool written = false;
    bool done = false;  // by a writer thread; under the workshop's lock
    ReplayGains replayGains{};
    bool hasReplayGains = false;  // --replay-gain: the file's tags carry them
};

// The files of the selected rows in the order of the report: each row's
// file, or with --split the files of its parts.
std::vector<FileJob> filesOf(const TrackTable& tracks, const ExtractSettings& settings)
{
    const RowRange selected = selectedRows(settings, tracks.rowCount);
    const OutputFormat& format = outputFormat(settings.outputFormat);
    std::vector<FileJob> jobs;
    const auto add = [&](int32_t row, const TrackEntry& track, const TrackPlan& plan) {
        FileJob& job = jobs.emplace_back();
        job.row = row;
        job.track = track;
        job.plan = plan;
        job.name = fileNameOf(plan, format, settings.numbered);
    };
    for (int32_t row = selected.first; row < selected.end; ++row) {
        if (!rowSelected(settings, row))
            continue;
        const TrackEntry track = tracks.trackAt(row);
        const TrackFiles files = filePlansOf(track, TrackNumber{row + 1, tracks.rowCount}, settings);
        for (int32_t i = 0; i < files.count; ++i)
            add(row, track, files.plans[i]);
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

// The one buffer of a writer, through which every byte of its files passes.
struct WorkerBuffer {
    ChunkBuffer bytes;
};

// What the writers of a run share: the data file, read with positioned
// reads, the files, those not yet begun (largest first: the longest
// encodings start soonest, so that the last to end ends soon after the
// others), and how many writer threads still take files, all under one lock.
struct Workshop {
    DataSource data;
    const ExtractSettings* settings;
    std::vector<FileJob>* jobs;
    std::mutex lock;
    std::condition_variable changed;
    std::deque<std::size_t> waiting;
    int32_t writersLeft = 0;
};

std::deque<std::size_t> largestFirst(const std::vector<FileJob>& jobs)
{
    std::vector<std::size_t> order(jobs.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return jobs[a].plan.dataFrames > jobs[b].plan.dataFrames;
    });
    return std::deque<std::size_t>(order.begin(), order.end());
}

FileOutcome writeJob(const Workshop& shop, FileJob& job, WorkerBuffer& buffer)
{
    return writeOutputFile(shop.data, job.track, job.plan, job.name, *shop.settings, buffer.bytes, job.report,
                           job.hasReplayGains ? &job.replayGains : nullptr);
}

// The next file not yet begun, taken off the list into *at; false when
// none is left.
bool takeWaiting(Workshop& shop, std::size_t* at)
{
    const std::lock_guard<std::mutex> guard(shop.lock);
    if (shop.waiting.empty())
        return false;
    *at = shop.waiting.front();
    shop.waiting.pop_front();
    return true;
}

// A writer's file, done; or, short of memory, given back to the front of
// the list for the writers left, and then false: its writer stops.
bool settleJob(Workshop& shop, std::size_t at, FileOutcome outcome)
{
    FileJob& job = (*shop.jobs)[at];
    {
        const std::lock_guard<std::mutex> guard(shop.lock);
        if (outcome == FileOutcome::ShortOfMemory) {
            job.report = FileReport{};
            shop.waiting.push_front(at);
            return false;
        }
        job.written = outcome == FileOutcome::Written;
        job.done = true;
    }
    shop.changed.notify_all();
    return true;
}

// A writer that stops: one writer fewer to wait for.
void retire(Workshop& shop)
{
    {
        const std::lock_guard<std::mutex> guard(shop.lock);
        --shop.writersLeft;
    }
    shop.changed.notify_all();
}

// A writer thread: its own chunk buffer, and the next file not yet begun,
// until none is left. A writer that cannot have its buffer, or memory for
// a file (its encoder, most of all), stops, and gives that file back: the
// writers left write fewer files at a time; the last resort is the main
// thread.
void work(void* argument)
{
    auto* shop = static_cast<Workshop*>(argument);
    std::unique_ptr<WorkerBuffer> buffer(new (std::nothrow) WorkerBuffer);
    std::size_t at = 0;
    while (buffer != nullptr && takeWaiting(*shop, &at)) {
        if (!settleJob(*shop, at, writeJob(*shop, (*shop->jobs)[at], *buffer)))
            break;
    }
    buffer.reset();  // for the writers left
    retire(*shop);
}

// Waits until a writer has written the file at, drawing the status line
// meanwhile: true then. False once no writer is left to write it: the
// file, taken off the list, is the main thread's.
bool waitForWriter(Workshop& shop, std::size_t at)
{
    const FileJob& job = (*shop.jobs)[at];
    const auto ready = [&] { return job.done || shop.writersLeft == 0; };
    std::unique_lock<std::mutex> guard(shop.lock);
    // The line while the main thread waits; one file at a time on the main
    // thread, it is drawn as the file's audio is counted.
    if (!ready())
        redrawProgress();
    while (!shop.changed.wait_for(guard, kRedrawInterval, ready))
        redrawProgress();
    if (job.done)
        return true;
    const auto waiting = std::find(shop.waiting.begin(), shop.waiting.end(), at);
    if (waiting != shop.waiting.end())
        shop.waiting.erase(waiting);
    return false;
}

// The main thread writes a file itself once no writer thread is left to:
// one file at a time, with a buffer of its own, and whatever fails then is
// the file's failure.
void writeOnMainThread(Workshop& shop, FileJob& job, std::unique_ptr<WorkerBuffer>& buffer)
{
    if (buffer == nullptr)
        buffer.reset(new (std::nothrow) WorkerBuffer);
    if (buffer == nullptr) {
        reportWriteFailure(job.report, job.name.text, ENOMEM);
        endFailureLine(job.report, "", 0);
        return;
    }
    job.written = writeJob(shop, job, *buffer) == FileOutcome::Written;
}

// The report as one file at a time makes it: a file's Create line once
// every file before it is reported (the first file's is already out), its
// failure once it is done. A file that no writer thread is left to take is
// written here and then.
FileCount reportInOrder(Workshop& shop)
{
    FileCount count;
    std::unique_ptr<WorkerBuffer> mainBuffer;
    for (std::size_t at = 0; at < shop.jobs->size(); ++at) {
        FileJob& job = (*shop.jobs)[at];
        if (at != 0)
            reportCreate(job.name.text);
        if (!waitForWriter(shop, at)) {
            joinWriterThreads();  // their stacks' memory, for the files still to write
            writeOnMainThread(shop, job, mainBuffer);
        }
        printFileReport(job.report);
        countFile(count, job.written);
    }
    return count;
}

// The files, each by the first writer free, reported in order: with
// several writer threads at once, or, where no thread can be had (or one
// file at a time is asked), on the main thread alone.
FileCount writeFiles(const DataSource& data, std::vector<FileJob>& jobs, const ExtractSettings& settings,
                     int32_t writerCount)
{
    Workshop shop;
    shop.data = data;
    shop.settings = &settings;
    shop.jobs = &jobs;
    shop.waiting = largestFirst(jobs);
    int64_t bytes = 0;
    for (const FileJob& job : jobs)
        bytes += job.plan.dataLength;
    // The first file's line comes at once, before any file is begun.
    reportCreate(jobs.front().name.text);
    beginProgress(ProgressPhase::Writing, static_cast<int32_t>(jobs.size()), bytes);
    if (writerCount > 1) {
        const std::lock_guard<std::mutex> guard(shop.lock);
        shop.writersLeft = startWriterThreads(writerCount, work, &shop);
    }
    const FileCount count = reportInOrder(shop);
    joinWriterThreads();
    clearProgress();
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

// The files of the run, each by the first writer free, reported in order,
// the writers being instances of their own.
FileCount writeWithWriters(std::vector<FileJob>& jobs, const FileWriters& writers, int32_t writerCount,
                           bool* started)
{
    const std::deque<std::size_t> largest = largestFirst(jobs);
    const std::vector<int32_t> order(largest.begin(), largest.end());
    std::vector<ReplayGains> replayGains;
    for (const FileJob& job : jobs) {
        if (job.hasReplayGains)
            replayGains.push_back(job.replayGains);
    }
    *started = writers.start(writerCount, order.data(), static_cast<int32_t>(order.size()),
                             replayGains.empty() ? nullptr : replayGains.data())
               > 0;
    if (*started)
        reportCreate(jobs.front().name.text);
    FileCount count;
    for (std::size_t at = 0; *started && at < jobs.size(); ++at) {
        FileJob& job = jobs[at];
        if (at != 0)
            reportCreate(job.name.text);
        job.written = writers.awaitFile(static_cast<int32_t>(at), job.report);
        if (!job.written && job.report.length == 0) {  // a writer lost with its file
            reportWriteFailure(job.report, job.name.text, EIO);
            endFailureLine(job.report, "", 0);
        }
        printFileReport(job.report);
        countFile(count, job.written);
    }
    return count;
}

// The data file and the output folder, open for a run, or the report of
// the one that could not be; the data file is then closed again.
bool openRunFiles(const char* dataFileName, const ExtractSettings& settings, DataFile** data)
{
    if (openDataFile(dataFileName, data) != 0) {
        reportDataFileMissing(dataFileName);
        return false;
    }
    const int folderFailure = openOutputFolder(settings.outputFolder);
    if (folderFailure != 0) {
        reportFolderFailure(settings.outputFolder != nullptr ? settings.outputFolder : ".", folderFailure);
        closeDataFile(*data);
        return false;
    }
    return true;
}

const char* dataFileNameOf(const ExtractSettings& settings)
{
    return settings.dataFile != nullptr ? settings.dataFile : kDataFileName;
}

constexpr TrackTable kCatalogue{catalogueRow, kTrackCount};

// Says why the measuring failed.
void reportMeasuringEnd(const MeasuringOutcome& outcome, const char* dataFileName)
{
    switch (outcome.end) {
    case MeasuringEnd::ReadFailed:
        reportLoudnessReadFailure(dataFileName, outcome.readCause);
        break;
    case MeasuringEnd::DataFileShrank:
        reportLoudnessDataFileShrank(dataFileName);
        break;
    case MeasuringEnd::ShortOfMemory:
        reportLoudnessFailure(ENOMEM);
        break;
    case MeasuringEnd::Done:
        break;
    }
}

// Every file's ReplayGain values, the soundtrack measured first by the
// writers of their own where there are any and they start, else on as
// many threads as an encoding of all its pieces would take; the pieces
// that those could not measure are measured here. False, said, when the
// measuring could not be done.
bool giveReplayGains(const DataSource& data, const TrackTable& tracks, const ExtractSettings& settings,
                     std::vector<FileJob>& jobs, const FileWriters* writers)
{
    const int32_t pieceCount = loudnessPieceCount(tracks, settings);
    const int32_t measurerCount = workerCountFor(settings, static_cast<std::size_t>(pieceCount));
    // The size that says which tracks the data file holds, taken once: a
    // track cut off later is a data file changed under the run.
    int64_t dataFileSizeNow = 0;
    const int sizeFailure = dataFileSize(data.file, &dataFileSizeNow);
    if (sizeFailure != 0) {
        reportLoudnessReadFailure(data.name, sizeFailure);
        return false;
    }
    PieceMeasures measures;
    if (!roomForPieces(pieceCount, measures)) {
        reportLoudnessFailure(ENOMEM);
        return false;
    }
    if (writers != nullptr && measurerCount > 1)
        static_cast<void>(writers->measure(measurerCount, pieceCount, measures.steps.data(),
                                           measures.largestSamples.data(), measures.outcomes.data()));
    measurePieces(data, tracks, settings, measurerCount, measures);
    const MeasuringOutcome outcome = measuringOutcome(tracks, settings, measures, dataFileSizeNow);
    if (outcome.end != MeasuringEnd::Done) {
        reportMeasuringEnd(outcome, data.name);
        return false;
    }
    const std::vector<ReplayGains> byRow = replayGainsOf(tracks, settings, measures, dataFileSizeNow);
    for (FileJob& job : jobs) {
        job.replayGains = byRow[static_cast<std::size_t>(job.row)];
        job.hasReplayGains = true;
    }
    return true;
}

// The run of the selected rows, its files written by writer threads, or by
// writers of their own where writers is not null.
bool extract(const char* dataFileName, const TrackTable& tracks, const ExtractSettings& settings,
             const FileWriters* writers)
{
    DataFile* data = nullptr;
    if (!openRunFiles(dataFileName, settings, &data))
        return false;
    std::vector<FileJob> jobs = filesOf(tracks, settings);
    const int32_t workerCount = workerCountFor(settings, jobs.size());
    const DataSource source{data, dataFileName};
    if (!jobs.empty() && settings.replayGain && !giveReplayGains(source, tracks, settings, jobs, writers)) {
        closeDataFile(data);
        const auto files = static_cast<int32_t>(jobs.size());
        reportFilesNotWritten(files, files);
        return false;
    }
    bool writersStarted = false;
    FileCount count;
    if (!jobs.empty() && writers != nullptr && workerCount > 1)
        count = writeWithWriters(jobs, *writers, workerCount, &writersStarted);
    if (!jobs.empty() && !writersStarted)
        count = writeFiles(source, jobs, settings, workerCount);
    closeDataFile(data);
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

bool runWithWriters(const ExtractSettings& settings, const FileWriters& writers)
{
    return extract(dataFileNameOf(settings), kCatalogue, settings, &writers);
}

bool writeListedFile(const ExtractSettings& settings, int32_t place, FileReport& report,
                     const ReplayGains* replayGains)
{
    std::vector<FileJob> jobs = filesOf(kCatalogue, settings);
    if (place < 0 || static_cast<std::size_t>(place) >= jobs.size()) {
        reportWriteFailure(report, "", EINVAL);  // no such file in the list
        endFailureLine(report, "", 0);
        return false;
    }
    FileJob& job = jobs[static_cast<std::size_t>(place)];
    const char* dataFileName = dataFileNameOf(settings);
    DataFile* data = nullptr;
    int failure = openDataFile(dataFileName, &data);
    const bool dataOpen = failure == 0;
    if (failure == 0)
        failure = openOutputFolder(settings.outputFolder);
    std::unique_ptr<WorkerBuffer> buffer(failure == 0 ? new (std::nothrow) WorkerBuffer : nullptr);
    if (failure == 0 && buffer == nullptr)
        failure = ENOMEM;
    bool written = false;
    if (failure != 0) {
        reportWriteFailure(report, job.name.text, failure);
        endFailureLine(report, "", 0);
    } else {
        const DataSource source{data, dataFileName};
        if (settings.replayGain && replayGains != nullptr) {
            job.replayGains = *replayGains;
            job.hasReplayGains = true;
        }
        if (!settings.replayGain || job.hasReplayGains || giveReplayGains(source, kCatalogue, settings, jobs, nullptr))
            written = writeOutputFile(source, job.track, job.plan, job.name, settings, buffer->bytes, report,
                                      job.hasReplayGains ? &job.replayGains : nullptr)
                      == FileOutcome::Written;
    }
    if (dataOpen)
        closeDataFile(data);
    return written;
}

int32_t measureListedPiece(const ExtractSettings& settings, int32_t place, double* steps, int32_t* largestSample)
{
    DataFile* data = nullptr;
    const int failure = openDataFile(dataFileNameOf(settings), &data);
    if (failure != 0)
        return -failure;
    std::unique_ptr<WorkerBuffer> buffer(new (std::nothrow) WorkerBuffer);
    const int32_t outcome = buffer == nullptr
                                ? kPieceUnmeasured
                                : measurePiece(data, kCatalogue, settings, place, buffer->bytes, steps, largestSample);
    closeDataFile(data);
    return outcome;
}

DataFileFit dataFileFit(const ExtractSettings& settings, int64_t dataFileSize)
{
    DataFileFit fit;
    for (int32_t row = 0; row < kCatalogue.rowCount; ++row) {
        if (kCatalogue.trackAt(row).end <= dataFileSize)
            fit.wholeRows |= uint64_t{1} << row;
    }
    for (const FileJob& job : filesOf(kCatalogue, settings)) {
        ++fit.runFiles;
        if (readingEndOf(job.track, job.plan) <= dataFileSize)
            ++fit.runFilesHeld;
    }
    return fit;
}
