#include "driver/replay_gain.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <new>

#include "driver/extraction.h"
#include "driver/progress.h"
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

int32_t outcomeOf(const Transfer& result)
{
    switch (result.end) {
    case TransferEnd::Done:
        return kPieceMeasured;
    case TransferEnd::DataFileEnded:
        return kPieceCutOff;
    case TransferEnd::ReadFailed:
        return -(result.cause != 0 ? result.cause : EIO);
    case TransferEnd::WriteFailed:
    case TransferEnd::EncodeFailed:  // libebur128 short of memory
        break;
    }
    return kPieceUnmeasured;
}

// What the measuring threads share: the pieces, taken in turn; how many of
// each row's are still to measure, for the status line; whether a read has
// failed, after which no piece is begun; and how many threads measure.
struct Measuring {
    const DataSource* data = nullptr;
    const TrackTable* tracks = nullptr;
    const ExtractSettings* settings = nullptr;
    PieceMeasures* measures = nullptr;
    int32_t pieceCount = 0;
    std::unique_ptr<std::atomic<int32_t>[]> piecesLeft;  // null without the memory: no track counted
    std::atomic<int32_t> nextPiece{0};
    std::atomic<bool> readFailed{false};
    std::mutex lock;
    std::condition_variable changed;
    int32_t measurersLeft = 0;
};

// A measuring thread's one buffer, through which the audio it reads passes.
struct MeterBuffer {
    ChunkBuffer bytes;
};

// The piece measured through buffer into its place; counted done unless
// it is left for another to measure: whether it was.
bool measureOnePiece(Measuring& measuring, int32_t piece, MeterBuffer& buffer)
{
    PieceMeasures& measures = *measuring.measures;
    const auto at = static_cast<std::size_t>(piece);
    const int32_t outcome = measurePiece(measuring.data->file, *measuring.tracks, *measuring.settings, piece,
                                         buffer.bytes, &measures.steps[at * kStepsPerPiece],
                                         &measures.largestSamples[at]);
    measures.outcomes[at] = outcome;
    if (outcome == kPieceUnmeasured)
        return false;
    if (outcome < 0)
        measuring.readFailed = true;
    const Piece taken = pieceAt(*measuring.tracks, *measuring.settings, piece);
    countProgress((taken.to - taken.from) * kBytesPerFrame);
    if (measuring.piecesLeft != nullptr && measuring.piecesLeft[static_cast<std::size_t>(taken.row)].fetch_sub(1) == 1)
        countDone();
    return true;
}

// Pieces, one after another, until none is left or a read has failed. A
// thread without a buffer, or one whose meter could not be had, leaves
// its pieces to the others; the one it could not measure stays
// kPieceUnmeasured, for the main thread to try last.
void measureTakenPieces(Measuring& measuring)
{
    std::unique_ptr<MeterBuffer> buffer(new (std::nothrow) MeterBuffer);
    if (buffer == nullptr)
        return;
    while (!measuring.readFailed) {
        const int32_t piece = measuring.nextPiece++;
        if (piece >= measuring.pieceCount)
            return;
        if (measuring.measures->outcomes[static_cast<std::size_t>(piece)] == kPieceUnmeasured
            && !measureOnePiece(measuring, piece, *buffer))
            return;
    }
}

// A measuring thread of its own: its pieces, then one measurer fewer.
void measureOnThread(void* argument)
{
    auto* measuring = static_cast<Measuring*>(argument);
    measureTakenPieces(*measuring);
    {
        const std::lock_guard<std::mutex> guard(measuring->lock);
        --measuring->measurersLeft;
    }
    measuring->changed.notify_all();
}

// Waits for the other measuring threads, drawing the status line meanwhile.
void awaitMeasurers(Measuring& measuring)
{
    std::unique_lock<std::mutex> guard(measuring.lock);
    const auto allDone = [&] { return measuring.measurersLeft == 0; };
    while (!measuring.changed.wait_for(guard, kRedrawInterval, allDone))
        redrawProgress();
}

// The pieces that no thread measured, each tried once more here, with a
// buffer of its own, now that the other threads' memory is free.
void measureLeftPieces(Measuring& measuring)
{
    if (measuring.readFailed)
        return;
    std::unique_ptr<MeterBuffer> buffer;
    for (int32_t piece = 0; piece < measuring.pieceCount && !measuring.readFailed; ++piece) {
        if (measuring.measures->outcomes[static_cast<std::size_t>(piece)] != kPieceUnmeasured)
            continue;
        if (buffer == nullptr)
            buffer.reset(new (std::nothrow) MeterBuffer);
        if (buffer == nullptr)
            return;
        measureOnePiece(measuring, piece, *buffer);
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
        measures.outcomes.assign(count, kPieceUnmeasured);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

int32_t measurePiece(DataFile* data, const TrackTable& tracks, const ExtractSettings& settings, int32_t index,
                     ChunkBuffer& buffer, double* steps, int32_t* largestSample)
{
    const Piece piece = pieceAt(tracks, settings, index);
    std::fill(steps, steps + kStepsPerPiece, 0.0);
    *largestSample = 0;
    if (piece.row < 0)
        return -EINVAL;  // no such piece
    LoudnessMeter* meter = startLoudnessMeter(piece.warmUp, steps, piece.stepCount);
    if (meter == nullptr)
        return kPieceUnmeasured;
    const TrackEntry track = tracks.trackAt(piece.row);
    const Transfer result = walkRowFrames(dataFileInput(data), track, rowFiles(tracks, settings, piece.row),
                                          piece.from - piece.warmUp, piece.to, buffer, meterOutput(meter));
    *largestSample = largestSampleOf(meter);
    freeLoudnessMeter(meter);
    return outcomeOf(result);
}

void measurePieces(const DataSource& data, const TrackTable& tracks, const ExtractSettings& settings,
                   int32_t threadCount, PieceMeasures& measures)
{
    Measuring measuring;
    measuring.data = &data;
    measuring.tracks = &tracks;
    measuring.settings = &settings;
    measuring.measures = &measures;
    measuring.pieceCount = loudnessPieceCount(tracks, settings);
    measuring.piecesLeft.reset(new (std::nothrow) std::atomic<int32_t>[static_cast<std::size_t>(tracks.rowCount)]());
    int64_t bytes = 0;
    int32_t tracksLeft = 0;
    for (int32_t piece = 0; piece < measuring.pieceCount; ++piece) {
        const Piece listed = pieceAt(tracks, settings, piece);
        if (measures.outcomes[static_cast<std::size_t>(piece)] != kPieceUnmeasured)
            continue;
        bytes += (listed.to - listed.from) * kBytesPerFrame;
        if (measuring.piecesLeft != nullptr && measuring.piecesLeft[static_cast<std::size_t>(listed.row)]++ == 0)
            ++tracksLeft;
    }
    beginProgress(ProgressPhase::Measuring, tracksLeft, bytes);
    // The threads beside this one, which measures too.
    const int32_t others = std::min(threadCount, measuring.pieceCount) - 1;
    if (others > 0) {
        const std::lock_guard<std::mutex> guard(measuring.lock);
        measuring.measurersLeft = startWriterThreads(others, measureOnThread, &measuring);
    }
    measureTakenPieces(measuring);
    awaitMeasurers(measuring);
    joinWriterThreads();  // their memory, for the pieces left
    measureLeftPieces(measuring);
    clearProgress();
}

MeasuringOutcome measuringOutcome(const TrackTable& tracks, const ExtractSettings& settings,
                                  const PieceMeasures& measures, int64_t dataFileSize)
{
    MeasuringOutcome outcome;
    const int32_t pieceCount = loudnessPieceCount(tracks, settings);
    for (int32_t index = 0; index < pieceCount && outcome.end != MeasuringEnd::ReadFailed; ++index) {
        const int32_t measured = measures.outcomes[static_cast<std::size_t>(index)];
        if (measured < 0) {
            outcome = MeasuringOutcome{MeasuringEnd::ReadFailed, -measured};
        } else if (measured == kPieceUnmeasured) {
            outcome.end = MeasuringEnd::ShortOfMemory;
        } else if (measured == kPieceCutOff && outcome.end == MeasuringEnd::Done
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
    for (int32_t row = 0; row < tracks.rowCount; ++row) {
        if (readingEndOfRow(tracks, settings, row) <= dataFileSize) {
            album.push_back(rowSteps[static_cast<std::size_t>(row)]);
            albumLargest = std::max(albumLargest, largestSamples[static_cast<std::size_t>(row)]);
        }
    }
    const ReplayGain albumGain =
        replayGainFor(integratedLoudness(album.data(), static_cast<int32_t>(album.size())), albumLargest);
    std::vector<ReplayGains> byRow;
    for (std::size_t row = 0; row < rowSteps.size(); ++row)
        byRow.push_back(ReplayGains{replayGainFor(integratedLoudness(&rowSteps[row], 1), largestSamples[row]), albumGain});
    return byRow;
}
