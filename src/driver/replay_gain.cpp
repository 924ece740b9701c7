#include "driver/replay_gain.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <memory>
#include <new>

#include "driver/extraction.h"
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

// What the measuring threads share: the pieces, taken in turn.
struct Measuring {
    const DataSource* data;
    const TrackTable* tracks;
    const ExtractSettings* settings;
    PieceMeasures* measures;
    int32_t pieceCount;
    std::atomic<int32_t> nextPiece{0};
};

// A measuring thread's one buffer, through which the audio it reads passes.
struct MeterBuffer {
    ChunkBuffer bytes;
};

// Pieces, one after another, until none is left; a thread without a
// buffer leaves them to the others.
void measureTakenPieces(void* argument)
{
    auto* measuring = static_cast<Measuring*>(argument);
    std::unique_ptr<MeterBuffer> buffer(new (std::nothrow) MeterBuffer);
    if (buffer == nullptr)
        return;
    PieceMeasures& measures = *measuring->measures;
    for (int32_t piece = measuring->nextPiece++; piece < measuring->pieceCount; piece = measuring->nextPiece++) {
        const auto at = static_cast<std::size_t>(piece);
        measures.outcomes[at] = measurePiece(measuring->data->file, *measuring->tracks, *measuring->settings, piece,
                                             buffer->bytes, &measures.steps[at * kStepsPerPiece],
                                             &measures.largestSamples[at]);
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
        measures.outcomes.assign(count, 0);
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
        return -ENOMEM;
    const TrackEntry track = tracks.trackAt(piece.row);
    const Transfer result = walkRowFrames(dataFileInput(data), track, rowFiles(tracks, settings, piece.row),
                                          piece.from - piece.warmUp, piece.to, buffer, meterOutput(meter));
    *largestSample = largestSampleOf(meter);
    freeLoudnessMeter(meter);
    if (result.end == TransferEnd::EncodeFailed)  // libebur128 short of memory
        return -ENOMEM;
    return result.done() ? 1 : 0;
}

void measurePieces(const DataSource& data, const TrackTable& tracks, const ExtractSettings& settings,
                   int32_t threadCount, PieceMeasures& measures)
{
    Measuring measuring{&data, &tracks, &settings, &measures, loudnessPieceCount(tracks, settings)};
    // The threads beside this one, which measures too: a piece left over
    // by a thread short of a buffer is measured here.
    const int32_t others = std::min(threadCount, measuring.pieceCount) - 1;
    if (others > 0)
        startWriterThreads(others, measureTakenPieces, &measuring);
    measureTakenPieces(&measuring);
    joinWriterThreads();
    // Where this thread, too, had no buffer, the pieces left are not measured.
    for (int32_t piece = measuring.nextPiece; piece < measuring.pieceCount; ++piece)
        measures.outcomes[static_cast<std::size_t>(piece)] = -ENOMEM;
}

int measuringFailure(const PieceMeasures& measures)
{
    for (const int32_t outcome : measures.outcomes) {
        if (outcome < 0)
            return -outcome;
    }
    return 0;
}

std::vector<ReplayGains> replayGainsOf(const TrackTable& tracks, const ExtractSettings& settings,
                                       const PieceMeasures& measures)
{
    // A row's pieces come one after another, each but its last with a
    // whole piece's steps: the row's steps lie in one stretch of them.
    std::vector<TrackSteps> rowSteps(static_cast<std::size_t>(tracks.rowCount), TrackSteps{nullptr, 0});
    std::vector<int32_t> largestSamples(rowSteps.size(), 0);
    std::vector<bool> rowWhole(rowSteps.size(), true);
    const int32_t pieceCount = loudnessPieceCount(tracks, settings);
    for (int32_t index = 0; index < pieceCount; ++index) {
        const Piece piece = pieceAt(tracks, settings, index);
        const auto row = static_cast<std::size_t>(piece.row);
        const auto at = static_cast<std::size_t>(index);
        if (piece.firstStep == 0)
            rowSteps[row].energies = &measures.steps[at * kStepsPerPiece];
        rowSteps[row].count += piece.stepCount;
        largestSamples[row] = std::max(largestSamples[row], measures.largestSamples[at]);
        rowWhole[row] = rowWhole[row] && measures.outcomes[at] == 1;
    }
    std::vector<TrackSteps> album;
    int32_t albumLargest = 0;
    for (std::size_t row = 0; row < rowSteps.size(); ++row) {
        if (rowWhole[row]) {
            album.push_back(rowSteps[row]);
            albumLargest = std::max(albumLargest, largestSamples[row]);
        }
    }
    const ReplayGain albumGain =
        replayGainFor(integratedLoudness(album.data(), static_cast<int32_t>(album.size())), albumLargest);
    std::vector<ReplayGains> byRow;
    for (std::size_t row = 0; row < rowSteps.size(); ++row)
        byRow.push_back(ReplayGains{replayGainFor(integratedLoudness(&rowSteps[row], 1), largestSamples[row]), albumGain});
    return byRow;
}
