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

// One row's meter, and whether its whole audio was measured.
struct RowMeasure {
    LoudnessMeter* meter = nullptr;
    bool whole = false;
};

// A measuring thread's one buffer, through which the audio it reads passes.
struct MeterBuffer {
    ChunkBuffer bytes;
};

// What the measuring threads share: the rows, taken in turn, the longest
// first (the last to end then ends soon after the others).
struct Measuring {
    const DataSource* data;
    const TrackTable* tracks;
    const ExtractSettings* settings;
    std::vector<RowMeasure>* rows;
    std::vector<int32_t> longestFirst;
    std::atomic<int32_t> nextRow{0};
};

// The frames of a row's files, as the settings render it.
int64_t framesOf(const TrackTable& tracks, const ExtractSettings& settings, int32_t row)
{
    const TrackFiles files = filePlansOf(tracks.trackAt(row), TrackNumber{row + 1, tracks.rowCount}, settings);
    int64_t frames = 0;
    for (int32_t i = 0; i < files.count; ++i)
        frames += files.plans[i].dataFrames;
    return frames;
}

std::vector<int32_t> longestFirst(const TrackTable& tracks, const ExtractSettings& settings)
{
    std::vector<int32_t> rows(static_cast<std::size_t>(tracks.rowCount));
    std::vector<int64_t> frames(rows.size());
    for (int32_t row = 0; row < tracks.rowCount; ++row) {
        rows[static_cast<std::size_t>(row)] = row;
        frames[static_cast<std::size_t>(row)] = framesOf(tracks, settings, row);
    }
    std::stable_sort(rows.begin(), rows.end(), [&](int32_t a, int32_t b) {
        return frames[static_cast<std::size_t>(a)] > frames[static_cast<std::size_t>(b)];
    });
    return rows;
}

// The audio of a row's files in the order they play: the whole track, or
// its parts.
bool measureRow(const Measuring& measuring, int32_t row, ChunkBuffer& buffer)
{
    const TrackEntry track = measuring.tracks->trackAt(row);
    const TrackFiles files = filePlansOf(track, TrackNumber{row + 1, measuring.tracks->rowCount}, *measuring.settings);
    const ChunkInput input = dataFileInput(measuring.data->file);
    const ChunkOutput output = meterOutput((*measuring.rows)[static_cast<std::size_t>(row)].meter);
    for (int32_t i = 0; i < files.count; ++i) {
        if (!walkPlayback(input, track, files.plans[i], buffer, output).done())
            return false;
    }
    return true;
}

// Rows, one after another, until none is left; a thread without a buffer
// leaves them to the others.
void measureRows(void* argument)
{
    auto* measuring = static_cast<Measuring*>(argument);
    std::unique_ptr<MeterBuffer> buffer(new (std::nothrow) MeterBuffer);
    if (buffer == nullptr)
        return;
    for (int32_t next = measuring->nextRow++; next < measuring->tracks->rowCount; next = measuring->nextRow++) {
        const int32_t row = measuring->longestFirst[static_cast<std::size_t>(next)];
        (*measuring->rows)[static_cast<std::size_t>(row)].whole = measureRow(*measuring, row, buffer->bytes);
    }
}

void freeMeters(std::vector<RowMeasure>& rows)
{
    for (RowMeasure& row : rows)
        freeLoudnessMeter(row.meter);
}

}  // namespace

int measureReplayGains(const DataSource& data, const TrackTable& tracks, const ExtractSettings& settings,
                       int32_t threadCount, std::vector<ReplayGains>& byRow)
{
    std::vector<RowMeasure> rows(static_cast<std::size_t>(tracks.rowCount));
    for (RowMeasure& row : rows) {
        row.meter = startLoudnessMeter();
        if (row.meter == nullptr) {
            freeMeters(rows);
            return ENOMEM;
        }
    }
    Measuring measuring{&data, &tracks, &settings, &rows, longestFirst(tracks, settings)};
    // The threads beside this one, which measures too: a row left over by
    // a thread short of a buffer is measured here.
    if (threadCount > 1)
        startWriterThreads(threadCount - 1, measureRows, &measuring);
    measureRows(&measuring);
    joinWriterThreads();
    if (measuring.nextRow < tracks.rowCount) {  // this thread, too, had no buffer
        freeMeters(rows);
        return ENOMEM;
    }
    std::vector<LoudnessMeter*> album;
    for (const RowMeasure& row : rows) {
        if (row.whole)
            album.push_back(row.meter);
    }
    const ReplayGain albumGain = albumReplayGainOf(album.data(), static_cast<int32_t>(album.size()));
    byRow.clear();
    for (const RowMeasure& row : rows)
        byRow.push_back(ReplayGains{replayGainOf(row.meter), albumGain});
    freeMeters(rows);
    return 0;
}
