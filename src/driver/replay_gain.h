// The ReplayGain values of a run's files (--replay-gain): each track's,
// over the audio its file holds as the settings render it (with --split,
// its intro, loop pass and outro in that order, so that its parts carry
// one value), and the album's, over every track of the table, written in
// this run or not, so that files made by separate runs of the same words
// carry the same album values.
//
// The soundtrack is measured in pieces: up to kStepsPerPiece steps of one
// track's audio, each piece with the half second before it, which only
// settles the meter's filter. Every instance lists the same pieces for the
// same settings, so that the pieces can be measured anywhere (on threads,
// or in a browser's workers) and the values come out the same.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "catalogue/catalogue.h"
#include "driver/output_file.h"
#include "driver/run_settings.h"
#include "render/tags.h"

inline constexpr int32_t kStepsPerPiece = 300;  // 30 s of audio

// How a piece's measuring ended.
enum class PieceEnd : int32_t {
    Unmeasured,  // not yet; or no meter or buffer could be had, or its measurer was lost: another is to measure it
    Measured,    // its audio read whole
    CutOff,      // the data file ended inside it
    ReadFailed,  // a read of the data file failed (its opening too)
};

struct PieceOutcome {
    PieceEnd end = PieceEnd::Unmeasured;
    int32_t cause = 0;  // a failed read's errno value
};

// What the pieces' measuring gave, piece by piece: kStepsPerPiece steps'
// energies each (those past a track's last step unused), the largest
// sample magnitude, and its outcome, unmeasured until it is measured.
struct PieceMeasures {
    std::vector<double> steps;
    std::vector<int32_t> largestSamples;
    std::vector<PieceOutcome> outcomes;
};

// The pieces that the soundtrack is measured in, and room for what they
// give: false when there is no memory for it.
int32_t loudnessPieceCount(const TrackTable& tracks, const ExtractSettings& settings);
bool roomForPieces(int32_t pieceCount, PieceMeasures& measures);

// Measures the piece into steps[0 .. kStepsPerPiece) and *largestSample
// through buffer: its outcome.
PieceOutcome measurePiece(DataFile* data, const TrackTable& tracks, const ExtractSettings& settings, int32_t piece,
                          ChunkBuffer& buffer, double* steps, int32_t* largestSample);

// The status line while pieces are measured: the tracks whose pieces are
// not all measured yet, a track counted done once its last piece is.
struct PieceProgress {
    std::unique_ptr<std::atomic<int32_t>[]> piecesLeft;  // by row; null without the memory: no track counted
};
void beginPieceProgress(PieceProgress& progress, const TrackTable& tracks, const ExtractSettings& settings,
                        const PieceMeasures& measures);
void countMeasuredPiece(PieceProgress& progress, const TrackTable& tracks, const ExtractSettings& settings,
                        int32_t place);

// Measures every piece not yet measured, unless a read has failed, across
// up to threadCount threads (this one too), drawing the status line
// meanwhile. A thread that cannot have its buffer or a meter gives its
// piece back to the others; those that none measured are tried here last.
void measurePieces(const DataSource& data, const TrackTable& tracks, const ExtractSettings& settings,
                   int32_t threadCount, PieceMeasures& measures);

// Why the measuring failed, if it did: a read of the data file that failed
// (readCause, its errno value), a data file shorter now than dataFileSize,
// its size when the run began, or no memory for a piece anywhere.
enum class MeasuringEnd {
    Done,
    ReadFailed,
    DataFileShrank,
    ShortOfMemory,
};
struct MeasuringOutcome {
    MeasuringEnd end = MeasuringEnd::Done;
    int readCause = 0;
};
MeasuringOutcome measuringOutcome(const TrackTable& tracks, const ExtractSettings& settings,
                                  const PieceMeasures& measures, int64_t dataFileSize);

// The values for each row's files from the pieces' measures: byRow[row].
// A row that a data file of dataFileSize bytes ends before is left out of
// the album, and its files that can be written (a split track's intro)
// carry the album's values alone.
std::vector<ReplayGains> replayGainsOf(const TrackTable& tracks, const ExtractSettings& settings,
                                       const PieceMeasures& measures, int64_t dataFileSize);
