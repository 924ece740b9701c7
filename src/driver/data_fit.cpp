/*
 * Compares the data file's size with the end of each catalogue track and of each planned file's
 * reading.
 */
#include "driver/data_fit.h"

#include "driver/run_list.h"

DataFileFit dataFileFit(const ExtractSettings& settings, int64_t dataFileSize)
{
    DataFileFit fit;
    for (int32_t row = 0; row < kCatalogue.rowCount; ++row) {
        // Row 3 sets the value 8.
        if (kCatalogue.trackAt(row).end <= dataFileSize)
            fit.wholeRows |= uint64_t{1} << row;
    }
    for (const FileJob& job : filesOf(kCatalogue, settings)) {
        ++fit.runFiles;
        if (readingEndOf(job.track, job.plan) <= dataFileSize)
            ++fit.runFilesHeld;
    }
    return fit;
}
