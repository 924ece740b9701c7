/*
 * Works out the file plans of each selected track and turns them into report rows, without
 * rendering any audio. trackListRows gathers the rows, taking lengths and names from the plans,
 * and printTrackList sets them in columns. A track whose plan holds several files gives several
 * rows under one track number.
 */
#include "cli/track_list.h"

#include <cstdio>

#include "catalogue/catalogue.h"
#include "driver/output_file.h"
#include "driver/output_formats.h"
#include "render/audio_format.h"
#include "render/track_plan.h"

namespace {

// frames as m:ss.sss, rounded to the millisecond.
void formatDuration(int64_t frames, char (&text)[kDurationTextSize])
{
    // Adding half the rate before the division rounds to the nearest millisecond: at 44100 Hz,
    // 44099 frames give 1000, shown as 0:01.000, where plain division would give 999.
    const int64_t milliseconds = (frames * 1000 + kSampleRate / 2) / kSampleRate;
    std::snprintf(text, sizeof text, "%d:%02d.%03d", static_cast<int>(milliseconds / 60000),
                  static_cast<int>(milliseconds / 1000 % 60), static_cast<int>(milliseconds % 1000));
}

}  // namespace

std::vector<TrackListRow> trackListRows(const ExtractSettings& settings)
{
    std::vector<TrackListRow> rows;
    const RowRange selected = selectedRows(settings, kTrackCount);
    for (int32_t row = selected.first; row < selected.end; ++row) {
        // The range only bounds the selection, so a row inside it can still be unselected. Rows
        // count from 0, track numbers from 1.
        if (!rowSelected(settings, row))
            continue;
        const TrackFiles files = filePlansOf(catalogueRow(row), TrackNumber{row + 1, kTrackCount}, settings);
        for (int32_t i = 0; i < files.count; ++i) {
            const TrackPlan& plan = files.plans[i];
            TrackListRow& listed = rows.emplace_back();
            listed.track = row + 1;
            listed.loopStart = plan.firstLoopFrame;
            listed.loopLength = plan.loopFrames;
            listed.frames = plan.dataFrames;
            listed.audioBytes = plan.dataLength;
            formatDuration(plan.dataFrames, listed.duration);
            listed.name = fileNameOf(plan, outputFormat(settings.outputFormat), settings.numbered);
        }
    }
    return rows;
}

void printTrackList(const ExtractSettings& settings)
{
    std::printf("%5s  %10s  %11s  %10s  %9s  %s\n", "track", "loop start", "loop length", "frames",
                "length", "file");
    for (const TrackListRow& row : trackListRows(settings))
        std::printf("%5d  %10d  %11d  %10d  %9s  %s\n", static_cast<int>(row.track), static_cast<int>(row.loopStart),
                    static_cast<int>(row.loopLength), static_cast<int>(row.frames), row.duration, row.name.text);
}
