#include "driver/measuring.h"

#include <algorithm>
#include <cerrno>

#include "driver/output_formats.h"
#include "driver/progress.h"
#include "driver/report.h"
#include "driver/workers.h"
#include "system/cores.h"
#include "system/files.h"

namespace {

// What the pool's workers measure of the soundtrack: each piece's
// results into its place, and the read that failed, after which no piece
// is begun.
struct PieceWork {
    const TrackTable* tracks;
    const ExtractSettings* settings;
    PieceMeasures* measures;
    PieceProgress progress;
    Workshop* shop;
};

Job pieceJobOf(void*, int32_t place)
{
    return Job{TaskKind::Piece, place, false, ReplayGains{}};
}

void takePieceAnswer(void* context, const Answer& answer)
{
    auto& work = *static_cast<PieceWork*>(context);
    const auto at = static_cast<std::size_t>(answer.place);
    std::copy(answer.steps, answer.steps + kStepsPerPiece, work.measures->steps.begin() + at * kStepsPerPiece);
    work.measures->largestSamples[at] = answer.largestSample;
    work.measures->outcomes[at] = answer.outcome;
    countMeasuredPiece(work.progress, *work.tracks, *work.settings, answer.place);
    if (answer.outcome.end == PieceEnd::ReadFailed)
        closeWorkshop(*work.shop);
}

// A piece whose worker was lost stays unmeasured, for the lead.
void losePiece(void*, int32_t) {}

// The soundtrack's pieces, measured by up to count of the pool's workers:
// those left unmeasured are the lead's.
void measureWithWorkers(WorkerPool& pool, const TrackTable& tracks, const ExtractSettings& settings, int32_t count,
                        PieceMeasures& measures)
{
    Workshop shop;
    std::vector<int32_t> order(measures.outcomes.size());
    for (std::size_t place = 0; place < order.size(); ++place)
        order[place] = static_cast<int32_t>(place);
    openWorkshop(shop, order, order.size());
    PieceWork work{&tracks, &settings, &measures, PieceProgress{}, &shop};
    WorkerCrew workers{&pool, &shop, TaskHandling{TaskKind::Piece, pieceJobOf, takePieceAnswer, losePiece, &work},
                       {}};
    beginPieceProgress(work.progress, tracks, settings, measures);
    if (startWorkerDoers(workers, count) > 0)
        awaitDoers(shop, workersWait(workers));
    finishProgress();
}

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

}  // namespace

int32_t doerCountFor(const ExtractSettings& settings, std::size_t count, bool onWorkers)
{
    if (!outputFormat(settings.outputFormat).encodes && !onWorkers)
        return 1;
    const int32_t asked = settings.jobs > 0 ? settings.jobs : usableCores();
    return static_cast<int32_t>(std::min<std::size_t>(static_cast<std::size_t>(std::clamp(asked, 1, kMaxJobs)),
                                                      std::max<std::size_t>(count, 1)));
}

bool giveReplayGains(const DataSource& data, const TrackTable& tracks, const ExtractSettings& settings,
                     std::vector<FileJob>& jobs, WorkerPool* pool)
{
    const int32_t pieceCount = loudnessPieceCount(tracks, settings);
    const int32_t measurerCount = doerCountFor(settings, static_cast<std::size_t>(pieceCount), pool != nullptr);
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
    if (pool != nullptr && measurerCount > 1)
        measureWithWorkers(*pool, tracks, settings, measurerCount, measures);
    if (runCancelled())
        return false;
    measurePieces(data, tracks, settings, measurerCount, measures);
    // Gains of bytes that were not the data file's as opened would be wrong for every file.
    if (dataFileChanged(data)) {
        reportLoudnessDataFileChanged(data.name);
        return false;
    }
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
