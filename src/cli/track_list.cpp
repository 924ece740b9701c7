/*
 * Turns the run's settings into rows, one for each file a run would write, and prints them as a
 * table or as JSON. Both printers get their rows from the same walk over the catalogue, which
 * copies what it needs out of each file's plan, so the two reports agree on frames, loops and
 * names. The figures come from the plans alone; no audio is rendered here.
 */
#include "cli/track_list.h"

#include <cstdio>
#include <string>

#include "catalogue/catalogue.h"
#include "driver/output_file.h"
#include "driver/output_formats.h"
#include "render/audio_format.h"
#include "render/track_plan.h"

namespace {

// frames as m:ss.sss, rounded to the millisecond.
void formatDuration(int64_t frames, char (&text)[kDurationTextSize])
{
    // Adding half the rate makes the integer division round to nearest. Rounding comes before the
    // split into fields, so 59.9996 seconds gives 60000 ms and prints 1:00.000, not 0:60.000.
    const int64_t milliseconds = (frames * 1000 + kSampleRate / 2) / kSampleRate;
    std::snprintf(text, sizeof text, "%d:%02d.%03d", static_cast<int>(milliseconds / 60000),
                  static_cast<int>(milliseconds / 1000 % 60), static_cast<int>(milliseconds % 1000));
}

// text as a JSON string: its quotes, backslashes and control bytes
// escaped, every other byte as it is (the catalogue's names are UTF-8).
std::string jsonString(const char* text)
{
    std::string quoted = "\"";
    for (const char* at = text; *at != '\0'; ++at) {
        // Unsigned, because where char is signed the bytes of a UTF-8 sequence would be negative
        // and pass the control-byte test below.
        const auto byte = static_cast<unsigned char>(*at);
        if (byte == '"' || byte == '\\') {
            quoted.append(1, '\\').append(1, *at);
        } else if (byte < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(byte));
            quoted.append(escaped);
        } else {
            quoted.append(1, *at);
        }
    }
    return quoted.append("\"");
}

// Indexed by the value of TrackPart, so the order here must follow that enumeration.
constexpr const char* kPartNames[] = {"whole", "intro", "loop", "outro"};

void printJsonRow(const TrackListRow& row, bool last)
{
    // Kept as text because it prints without quotes, as a number or the JSON literal null: 1000
    // frames with a fade of 200 give 800.
    const std::string fadeStart = row.fadeFrames > 0 ? std::to_string(row.frames - row.fadeFrames) : "null";
    std::printf("    {\"track\": %d, \"part\": \"%s\", \"title\": %s, \"file\": %s,\n", static_cast<int>(row.track),
                kPartNames[static_cast<int>(row.part)], jsonString(row.title).c_str(), jsonString(row.name.text).c_str());
    // An intro file is intro throughout, so its whole length counts; elsewhere the intro is what
    // precedes the loop. A loop from 100 of length 400 ends at 500.
    std::printf("     \"introFrames\": %lld, \"loopStart\": %lld, \"loopLength\": %lld, \"loopEnd\": %lld,\n",
                static_cast<long long>(row.part == TrackPart::Intro ? row.frames : row.loopStart),
                static_cast<long long>(row.loopStart),
                static_cast<long long>(row.loopLength), static_cast<long long>(row.loopStart + row.loopLength));
    // JSON allows no comma after an array's last element.
    std::printf("     \"frames\": %lld, \"fadeStart\": %s, \"length\": \"%s\"}%s\n", static_cast<long long>(row.frames),
                fadeStart.c_str(), row.duration, last ? "" : ",");
}

}  // namespace

std::vector<TrackListRow> trackListRows(const ExtractSettings& settings)
{
    std::vector<TrackListRow> rows;
    const RowRange selected = selectedRows(settings, kTrackCount);
    for (int32_t row = selected.first; row < selected.end; ++row) {
        // The range only bounds the walk; rows inside it may still be unselected.
        if (!rowSelected(settings, row))
            continue;
        // Rows count from 0, track numbers from 1. One track can give several files.
        const TrackFiles files = filePlansOf(catalogueRow(row), TrackNumber{row + 1, kTrackCount}, settings);
        for (int32_t i = 0; i < files.count; ++i) {
            const TrackPlan& plan = files.plans[i];
            TrackListRow& listed = rows.emplace_back();
            listed.track = row + 1;
            listed.part = plan.part;
            std::snprintf(listed.title, sizeof listed.title, "%s", plan.title);
            listed.fadeFrames = plan.fadeFrames;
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
    // The widths match those of the row format below; change both together.
    std::printf("%5s  %10s  %11s  %10s  %9s  %s\n", "track", "loop start", "loop length", "frames",
                "length", "file");
    for (const TrackListRow& row : trackListRows(settings))
        std::printf("%5d  %10d  %11d  %10d  %9s  %s\n", static_cast<int>(row.track), static_cast<int>(row.loopStart),
                    static_cast<int>(row.loopLength), static_cast<int>(row.frames), row.duration, row.name.text);
}

void printTrackListJson(const ExtractSettings& settings)
{
    // Gathered before printing, so that the last row is known.
    const std::vector<TrackListRow> rows = trackListRows(settings);
    std::printf("{\n  \"sampleRate\": %d,\n", static_cast<int>(kSampleRate));
    std::printf("  \"frames\": \"counted from 0 at the file's first frame; loopEnd is exclusive, the frame after the "
                "loop's last: the loop is [loopStart, loopEnd)\",\n");
    std::printf("  \"files\": [\n");
    for (std::size_t i = 0; i < rows.size(); ++i)
        printJsonRow(rows[i], i + 1 == rows.size());
    std::printf("  ]\n}\n");
}
