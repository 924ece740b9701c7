#include "driver/replay_gain.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <memory>
#include <new>

#include "driver/progress.h"
#include "driver/workshop.h"
#include "render/loudness.h"
#include "render/playback.h"
#include "render/track_plan.h"
#include "system/threads.h"

namespace {

// Long enough for the K-weighting filter's state to forget where it began
// (its slowest pole, the high-pass's near 38 Hz, falls below a double's
// precision within about 0.2 s).
constexpr int32_t kWarmUpFrames = kSampleRate / 2;

// A piece: steps [firstStep, firstStep + stepCount) of a row's audio,
// read from frame from - warmUp to frame to (the last piece of a row runs
// to its end, so that its last frames count in the peak).
struct Piece {
    int32_t row;
    int32_t firstStep;
    int32_t stepCount;
    int64_t from;
    int64_t to;
    int32_t warmUp;
};

TrackFiles rowFiles(const TrackTable& tracks, const ExtractSettings& settings, int32_t row)
{
    return filePlansOf(tracks.trackAt(row), TrackNumber{row + 1, tracks.rowCount}, settings);
}

// The frames of a row's files, as the settings render it.
int64_t framesOf(const TrackFiles& files)
{
    int64_t frames = 0;
    for (int32_t i = 0; i < files.count; ++i)
        frames += files.plans[i].dataFrames;
    return frames;
}

int32_t stepsOf(int64_t frames)
{
    return static_cast<int32_t>(frames / kFramesPerStep);
}

// One piece for a row too short for a step, which still has a peak.
int32_t piecesOf(int32_t steps)
{
    return std::max(1, (steps + kStepsPerPiece - 1) / kStepsPerPiece);
}

Piece pieceOf(int32_t row, int32_t indexInRow, int64_t rowFrames)
{
    const int32_t steps = stepsOf(rowFrames);
    Piece piece{row, indexInRow * kStepsPerPiece, 0, 0, rowFrames, 0};
    piece.stepCount = std::min(kStepsPerPiece, steps - piece.firstStep);
    piece.from = int64_t{piece.firstStep} * kFramesPerStep;
    if (indexInRow + 1 < piecesOf(steps))
        piece.to = piece.from + int64_t{piece.stepCount} * kFramesPerStep;
    piece.warmUp = static_cast<int32_t>(std::min<int64_t>(kWarmUpFrames, piece.from));
    return piece;
}

// The index'th piece: the rows' pieces in the rows' order.
Piece pieceAt(const TrackTable& tracks, const ExtractSettings& settings, int32_t index)
{
    for (int32_t row = 0; row < tracks.rowCount; ++row) {
        const int64_t frames = framesOf(rowFiles(tracks, settings, row));
        const int32_t pieces = piecesOf(stepsOf(frames));
        if (index < pieces)
            return pieceOf(row, index, frames);
        index -= pieces;
    }
    return Piece{-1, 0, 0, 0, 0, 0};
}

// Walks the frames [from, to) of a row's audio: its files' audio in the
// order they play, each file's stretch of it.
Transfer walkRowFrames(const ChunkInput& input, const TrackEntry& track, const TrackFiles& files, int64_t from,
                       int64_t to, ChunkBuffer& buffer, const ChunkOutput& output)
{
    int64_t fileStart = 0;
    for (int32_t i = 0; i < files.count; ++i) {
        const TrackPlan& plan = files.plans[i];
        const int64_t first = std::max(from, fileStart) - fileStart;
        const int64_t end = std::min(to, fileStart + plan.dataFrames) - fileStart;
        if (first < end) {
            const TrackPlan stretch = stretchOf(plan, plan.playbackStart + static_cast<int32_t>(first) * kBytesPerFrame,
                                                plan.playbackStart + static_cast<int32_t>(end) * kBytesPerFrame);
            const Transfer result = walkPlayback(input, track, stretch, buffer, output);
            if (!result.done())
                return result;
        }
        fileStart += plan.dataFrames;
    }
    return Transfer{};
}

// One past the last byte of the data file that a row's audio reads.
int64_t readingEndOfRow(const TrackTable& tracks, const ExtractSettings& settings, int32_t row)
{
    const TrackEntry track = tracks.trackAt(row);
    const TrackFiles files = rowFiles(tracks, settings, row);
    int64_t end = 0;
    for (int32_t i = 0; i < files.count; ++i)
        end = std::max(end, readingEndOf(track, files.plans[i]));
    return end;
}

PieceOutcome outcomeOf(const Transfer& result)
{
    switch (result.end) {
    case TransferEnd::Done:
        return PieceOutcome{PieceEnd::Measured, 0};
    case TransferEnd::DataFileEnded:
        return PieceOutcome{PieceEnd::CutOff, 0};
    case TransferEnd::ReadFailed:
        return PieceOutcome{PieceEnd::ReadFailed, result.cause != 0 ? result.cause : EIO};
    case TransferEnd::WriteFailed:
    case TransferEnd::EncodeFailed:  // libebur128 short of memory
    case TransferEnd::DataFileChanged:  // a piece's walk reads, and never stamps
        break;
    }
    return PieceOutcome{};
}

// What the doers of the measuring share: the pieces' places in their
// measures, and the count of each row's pieces still to measure.
struct Measuring {
    const DataSource* data = nullptr;
    const TrackTable* tracks = nullptr;
    const ExtractSettings* settings = nullptr;
    PieceMeasures* measures = nullptr;
    PieceProgress* progress = nullptr;
    Workshop* shop = nullptr;
};

// The piece measured through buffer into its place; counted done unless
// it is given back for another to measure. A read that failed closes the
// workshop: no piece is begun after it.
TaskEnd measureOnePiece(void* context, int32_t piece, ChunkBuffer& buffer)
{
    auto& measuring = *static_cast<Measuring*>(context);
    PieceMeasures& measures = *measuring.measures;
    const auto at = static_cast<std::size_t>(piece);
    const PieceOutcome outcome = measurePiece(measuring.data->file, *measuring.tracks, *measuring.settings, piece,
                                              buffer, &measures.steps[at * kStepsPerPiece], &measures.largestSamples[at]);
    measures.outcomes[at] = outcome;
    if (outcome.end == PieceEnd::Unmeasured)
        return TaskEnd::GivenBack;
    if (outcome.end == PieceEnd::ReadFailed)
        closeWorkshop(*measuring.shop);
    countMeasuredPiece(*measuring.progress, *measuring.tracks, *measuring.settings, piece);
    return TaskEnd::Done;
}

// The places of the pieces not yet measured, in order.
std::vector<int32_t> unmeasuredPieces(const PieceMeasures& measures)
{
    std::vector<int32_t> places;
    for (std::size_t place = 0; place < measures.outcomes.size(); ++place) {
        if (measures.outcomes[place].end == PieceEnd::Unmeasured)
            places.push_back(static_cast<int32_t>(place));
    }
    return places;
}

bool anyReadFailed(const PieceMeasures& measures)
{
    return std::any_of(measures.outcomes.begin(), measures.outcomes.end(),
                       [](const PieceOutcome& outcome) { return outcome.end == PieceEnd::ReadFailed; });
}

// The pieces that no doer measured, each tried once more here, with a
// buffer of its own, now that the other threads' memory is free.
void measureLeftPieces(Measuring& measuring)
{
    std::unique_ptr<DoerBuffer> buffer;
    for (const int32_t piece : unmeasuredPieces(*measuring.measures)) {
        if (anyReadFailed(*measuring.measures))
            return;
        if (buffer == nullptr)
            buffer.reset(new (std::nothrow) DoerBuffer);
        if (buffer == nullptr)
            return;
        measureOnePiece(&measuring, piece, buffer->bytes);
    }
}

}  // namespace

int32_t loudnessPieceCount(const TrackTable& tracks, const ExtractSettings& settings)
{
    int32_t count = 0;
    for (int32_t row = 0; row < tracks.rowCount; ++row)
        count += piecesOf(stepsOf(framesOf(rowFiles(tracks, settings, row))));
    return count;
}

bool roomForPieces(int32_t pieceCount, PieceMeasures& measures)
{
    const auto count = static_cast<std::size_t>(pieceCount);
    try {
        measures.steps.assign(count * kStepsPerPiece, 0.0);
        measures.largestSamples.assign(count, 0);
        measures.outcomes.assign(count, PieceOutcome{});
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

PieceOutcome measurePiece(DataFile* data, const TrackTable& tracks, const ExtractSettings& settings, int32_t index,
                          ChunkBuffer& buffer, double* steps, int32_t* largestSample)
{
    const Piece piece = pieceAt(tracks, settings, index);
    std::fill(steps, steps + kStepsPerPiece, 0.0);
    *largestSample = 0;
    if (piece.row < 0)
        return PieceOutcome{PieceEnd::ReadFailed, EINVAL};  // no such piece
    LoudnessMeter* meter = startLoudnessMeter(piece.warmUp, steps, piece.stepCount);
    if (meter == nullptr)
        return PieceOutcome{};
    const TrackEntry track = tracks.trackAt(piece.row);
    const Transfer result = walkRowFrames(dataFileInput(data), track, rowFiles(tracks, settings, piece.row),
                                          piece.from - piece.warmUp, piece.to, buffer, meterOutput(meter));
    *largestSample = largestSampleOf(meter);
    freeLoudnessMeter(meter);
    return outcomeOf(result);
}

void beginPieceProgress(PieceProgress& progress, const TrackTable& tracks, const ExtractSettings& settings,
                        const PieceMeasures& measures)
{
    progress.piecesLeft.reset(new (std::nothrow) std::atomic<int32_t>[static_cast<std::size_t>(tracks.rowCount)]());
    int64_t bytes = 0;
    int32_t tracksLeft = 0;
    for (const int32_t place : unmeasuredPieces(measures)) {
        const Piece listed = pieceAt(tracks, settings, place);
        bytes += (listed.to - listed.from) * kBytesPerFrame;
        if (progress.piecesLeft != nullptr && progress.piecesLeft[static_cast<std::size_t>(listed.row)]++ == 0)
            ++tracksLeft;
    }
    beginProgress(ProgressPhase::Measuring, tracksLeft, bytes);
}

void countMeasuredPiece(PieceProgress& progress, const TrackTable& tracks, const ExtractSettings& settings,
                        int32_t place)
{
    // The track done before its bytes are counted, which may draw the
    // line: it never shows all of a track's audio and not the track.
    const Piece taken = pieceAt(tracks, settings, place);
    if (progress.piecesLeft != nullptr && progress.piecesLeft[static_cast<std::size_t>(taken.row)].fetch_sub(1) == 1)
        countDone();
    countProgress((taken.to - taken.from) * kBytesPerFrame);
}

void measurePieces(const DataSource& data, const TrackTable& tracks, const ExtractSettings& settings,
                   int32_t threadCount, PieceMeasures& measures)
{
    if (anyReadFailed(measures) || unmeasuredPieces(measures).empty())
        return;
    Workshop shop;
    openWorkshop(shop, unmeasuredPieces(measures), measures.outcomes.size());
    PieceProgress progress;
    beginPieceProgress(progress, tracks, settings, measures);
    Measuring measuring{&data, &tracks, &settings, &measures, &progress, &shop};
    ThreadWork work{&shop, measureOnePiece, &measuring};
    // The threads beside this one, which measures too.
    const auto others = static_cast<int32_t>(std::min<std::size_t>(static_cast<std::size_t>(std::max(threadCount, 1)),
                                                                    tasksWaiting(shop)))
                        - 1;
    startThreadDoers(work, others);
    doTasksHere(work);
    awaitDoers(shop, kThreadsWait);
    joinThreads();  // their memory, for the pieces left
    measureLeftPieces(measuring);
    finishProgress();
}

MeasuringOutcome measuringOutcome(const TrackTable& tracks, const ExtractSettings& settings,
                                  const PieceMeasures& measures, int64_t dataFileSize)
{
    MeasuringOutcome outcome;
    const int32_t pieceCount = loudnessPieceCount(tracks, settings);
    for (int32_t index = 0; index < pieceCount && outcome.end != MeasuringEnd::ReadFailed; ++index) {
        const PieceOutcome& measured = measures.outcomes[static_cast<std::size_t>(index)];
        if (measured.end == PieceEnd::ReadFailed) {
            outcome = MeasuringOutcome{MeasuringEnd::ReadFailed, measured.cause};
        } else if (measured.end == PieceEnd::Unmeasured) {
            outcome.end = MeasuringEnd::ShortOfMemory;
        } else if (measured.end == PieceEnd::CutOff && outcome.end == MeasuringEnd::Done
                   && readingEndOfRow(tracks, settings, pieceAt(tracks, settings, index).row) <= dataFileSize) {
            outcome.end = MeasuringEnd::DataFileShrank;
        }
    }
    return outcome;
}

std::vector<ReplayGains> replayGainsOf(const TrackTable& tracks, const ExtractSettings& settings,
                                       const PieceMeasures& measures, int64_t dataFileSize)
{
    // A row's pieces come one after another, each but its last with a
    // whole piece's steps: the row's steps lie in one stretch of them.
    std::vector<TrackSteps> rowSteps(static_cast<std::size_t>(tracks.rowCount), TrackSteps{nullptr, 0});
    std::vector<int32_t> largestSamples(rowSteps.size(), 0);
    const int32_t pieceCount = loudnessPieceCount(tracks, settings);
    for (int32_t index = 0; index < pieceCount; ++index) {
        const Piece piece = pieceAt(tracks, settings, index);
        const auto row = static_cast<std::size_t>(piece.row);
        const auto at = static_cast<std::size_t>(index);
        if (piece.firstStep == 0)
            rowSteps[row].energies = &measures.steps[at * kStepsPerPiece];
        rowSteps[row].count += piece.stepCount;
        largestSamples[row] = std::max(largestSamples[row], measures.largestSamples[at]);
    }
    std::vector<TrackSteps> album;
    int32_t albumLargest = 0;
    std::vector<bool> whole(rowSteps.size());
    for (int32_t row = 0; row < tracks.rowCount; ++row) {
        whole[static_cast<std::size_t>(row)] = readingEndOfRow(tracks, settings, row) <= dataFileSize;
        if (whole[static_cast<std::size_t>(row)]) {
            album.push_back(rowSteps[static_cast<std::size_t>(row)]);
            albumLargest = std::max(albumLargest, largestSamples[static_cast<std::size_t>(row)]);
        }
    }
    const ReplayGain albumGain =
        replayGainFor(integratedLoudness(album.data(), static_cast<int32_t>(album.size())), albumLargest);
    std::vector<ReplayGains> byRow;
    for (std::size_t row = 0; row < rowSteps.size(); ++row)
        byRow.push_back(
            ReplayGains{replayGainFor(integratedLoudness(&rowSteps[row], 1), largestSamples[row]), albumGain, whole[row]});
    return byRow;
}
