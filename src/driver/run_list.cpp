/*
 * Settles what a run works on. filesOf turns the selected rows into jobs, whose indexes are the
 * places that largestFirst sorts without moving the jobs themselves. openRun opens the data file,
 * then the output folder, and hands back either an open file or the reason for stopping.
 */
#include "driver/run_list.h"

#include <algorithm>

#include "driver/output_formats.h"

std::vector<FileJob> filesOf(const TrackTable& tracks, const ExtractSettings& settings)
{
    const RowRange selected = selectedRows(settings, tracks.rowCount);
    const OutputFormat& format = outputFormat(settings.outputFormat);
    std::vector<FileJob> jobs;
    for (int32_t row = selected.first; row < selected.end; ++row) {
        // The range may hold rows that are not selected, so each one is asked about.
        if (!rowSelected(settings, row))
            continue;
        const TrackEntry track = tracks.trackAt(row);
        // Rows count from 0 and track numbers from 1: row 0 of 30 is track 1 of 30.
        const TrackFiles files = filePlansOf(track, TrackNumber{row + 1, tracks.rowCount}, settings);
        for (int32_t i = 0; i < files.count; ++i) {
            FileJob& job = jobs.emplace_back();
            job.row = row;
            job.track = track;
            job.plan = files.plans[i];
            job.name = fileNameOf(job.plan, format, settings.numbered);
        }
    }
    return jobs;
}

std::vector<int32_t> largestFirst(const std::vector<FileJob>& jobs)
{
    std::vector<int32_t> order(jobs.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = static_cast<int32_t>(i);
    // Jobs of 100, 300 and 300 frames give 1, 2, 0: the stable sort keeps equal sizes in list
    // order.
    std::stable_sort(order.begin(), order.end(), [&](int32_t a, int32_t b) {
        return jobs[static_cast<std::size_t>(a)].plan.dataFrames > jobs[static_cast<std::size_t>(b)].plan.dataFrames;
    });
    return order;
}

const char* dataFileNameOf(const ExtractSettings& settings)
{
    return settings.dataFile != nullptr ? settings.dataFile : kDataFileName;
}

OpenRun openRun(const char* dataFileName, const ExtractSettings& settings)
{
    OpenRun run;
    run.cause = openDataFile(dataFileName, &run.data);
    // A file that opens but cannot be stamped counts as a data file failure too, and is closed
    // here.
    if (run.cause == 0) {
        run.cause = stampDataFile(run.data, &run.stamp);
        if (run.cause != 0)
            closeDataFile(run.data);
    }
    if (run.cause != 0) {
        run.data = nullptr;
        run.failed = OpenFailure::DataFile;
        return run;
    }
    run.cause = openOutputFolder(settings.outputFolder);
    if (run.cause != 0) {
        run.failed = OpenFailure::Folder;
        // From here data is null on every failure; after a success the caller has the open file to
        // close.
        closeDataFile(run.data);
        run.data = nullptr;
    }
    return run;
}
