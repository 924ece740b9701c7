/*
 * Does a single job, a file to write or a piece to measure, and packs the result into an Answer. A
 * job names its file only by place, so the list of files is built again from the settings and must
 * come out in the same order as the sender's. Each job opens the data file for itself and closes
 * it before answering.
 */
#include "driver/jobs.h"

#include <cerrno>
#include <memory>
#include <new>

#include "driver/measuring.h"
#include "system/files.h"

namespace {

// The file at place, opened and written through a buffer of its own.
FileOutcome writeOpenedFile(const ExtractSettings& settings, std::vector<FileJob>& jobs, FileJob& job,
                            const OpenRun& run)
{
    std::unique_ptr<DoerBuffer> buffer(new (std::nothrow) DoerBuffer);
    if (buffer == nullptr)
        return FileOutcome::ShortOfMemory;
    const DataSource source{run.data, dataFileNameOf(settings), run.stamp};
    // Without values handed in, the gains are measured here, with no pool. That fills in every
    // entry of jobs, and job refers to one of them, so hasReplayGains is true by the write below.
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
    // Only a lack of memory gives the file back. Any other failure is Done with written false, and
    // the report goes along with it.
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
    // A failed read counts as Done, its cause kept in the outcome; only an unmeasured piece is
    // given back.
    answer.end = answer.outcome.end == PieceEnd::Unmeasured ? TaskEnd::GivenBack : TaskEnd::Done;
    return answer;
}

}  // namespace

Answer performJob(const ExtractSettings& settings, const Job& job)
{
    return job.kind == TaskKind::Piece ? pieceAnswer(settings, job) : fileAnswer(settings, job);
}

FileOutcome writeListedFile(const ExtractSettings& settings, int32_t place, FileReport& report,
                            const ReplayGains* replayGains)
{
    std::vector<FileJob> jobs = filesOf(kCatalogue, settings);
    // With 5 files, places 0 to 4 pass and 5 is refused with EINVAL.
    if (place < 0 || static_cast<std::size_t>(place) >= jobs.size()) {
        reportWriteFailure(report, "", EINVAL);  // no such file in the list
        endFailureLine(report, "", 0);
        return FileOutcome::Failed;
    }
    FileJob& job = jobs[static_cast<std::size_t>(place)];
    // Set before the file is written, so that writeOpenedFile skips the measuring.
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
    const FileOutcome outcome = writeOpenedFile(settings, jobs, job, run);
    closeDataFile(run.data);
    // The file may be tried again elsewhere after a lack of memory, so nothing of this attempt's
    // report is passed on.
    report = outcome == FileOutcome::ShortOfMemory ? FileReport{} : job.report;
    return outcome;
}

PieceOutcome measureListedPiece(const ExtractSettings& settings, int32_t place, double* steps, int32_t* largestSample)
{
    DataFile* data = nullptr;
    const int failure = openDataFile(dataFileNameOf(settings), &data);
    if (failure != 0)
        return PieceOutcome{PieceEnd::ReadFailed, failure};
    std::unique_ptr<DoerBuffer> buffer(new (std::nothrow) DoerBuffer);
    // Without a buffer the default outcome stands for an unmeasured piece, and the data file is
    // still closed below.
    const PieceOutcome outcome =
        buffer == nullptr ? PieceOutcome{}
                          : measurePiece(data, kCatalogue, settings, place, buffer->bytes, steps, largestSample);
    closeDataFile(data);
    return outcome;
}
