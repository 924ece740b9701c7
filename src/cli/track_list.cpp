#include "cli/track_list.h"

#include <cstdio>
#include <initializer_list>

#include "catalogue/catalogue.h"
#include "driver/output_file.h"
#include "driver/output_formats.h"
#include "render/audio_format.h"
#include "render/track_plan.h"

namespace {

// m:ss.sss with room for any int minutes: 11 bytes of minutes, ":ss.sss" and
// the NUL make 19, so the text is never cut short.
constexpr int kDurationTextSize = 24;

// frames as m:ss.sss, rounded to the millisecond.
void formatDuration(int64_t frames, char (&text)[kDurationTextSize])
{
    const int64_t milliseconds = (frames * 1000 + kSampleRate / 2) / kSampleRate;
    std::snprintf(text, sizeof text, "%d:%02d.%03d", static_cast<int>(milliseconds / 60000),
                  static_cast<int>(milliseconds / 1000 % 60), static_cast<int>(milliseconds % 1000));
}

// One file's row: its track, its loop, its frames and length, and its name
// as the run would write it.
void printFileRow(int32_t row, const TrackPlan& plan, const ExtractSettings& settings)
{
    char duration[kDurationTextSize];
    formatDuration(plan.dataFrames, duration);
    const FileName name = fileNameOf(plan, outputFormat(settings.outputFormat), settings.numbered);
    std::printf("%5d  %10d  %11d  %10d  %9s  %s\n", static_cast<int>(row + 1), static_cast<int>(plan.firstLoopFrame),
                static_cast<int>(plan.loopFrames), static_cast<int>(plan.dataFrames), duration, name.text);
}

}  // namespace

void printTrackList(const ExtractSettings& settings)
{
    std::printf("%5s  %10s  %11s  %10s  %9s  %s\n", "track", "loop start", "loop length", "frames",
                "length", "file");
    const RowRange selected = selectedRows(settings, kTrackCount);
    for (int32_t row = selected.first; row < selected.end; ++row) {
        if (!rowSelected(settings, row))
            continue;
        const TrackFiles files = filePlansOf(catalogueRow(row), TrackNumber{row + 1, kTrackCount}, settings);
        for (int32_t i = 0; i < files.count; ++i)
            printFileRow(row, files.plans[i], settings);
    }
}
