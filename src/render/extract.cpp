/*
 * Renders the selected catalogue rows to audio files, one after another through a single buffer.
 * Each file is written under a temporary name and takes its own name only after the write, the
 * permissions and the close have succeeded, so that order must stay. A failed file is reported and
 * makes the result false, yet the remaining parts and rows are still tried; only a data file or
 * folder that cannot be opened ends the run early.
 */
#include "render/extract.h"

#include <cerrno>
#include <cstring>
#include <initializer_list>

#include "render/chunk_io.h"
#include "render/flac_writer.h"
#include "render/track_plan.h"
#include "render/wav_writer.h"
#include "system/console.h"
#include "system/files.h"

namespace {

// For 0 strerror would describe success, so a failure without a cause gets a general phrase.
const char* describeError(int errorNumber)
{
    return errorNumber != 0 ? std::strerror(errorNumber) : "input/output error";
}

// The lines name the data file as the user gave it.
void reportTransferFailure(const Transfer& result, const char* dataFileName, const char* fileName)
{
    // These texts carry no line break: endFailureLine adds it once it has tried to remove the
    // temporary file.
    switch (result.end) {
    case TransferEnd::ReadFailed:
        std::printf("cannot read %s for %s: %s", dataFileName, fileName, describeError(result.cause));
        break;
    case TransferEnd::DataFileEnded:
        std::printf("%s ends before the end of %s", dataFileName, fileName);
        break;
    case TransferEnd::WriteFailed:
        std::printf("cannot write %s: %s", fileName, describeError(result.cause));
        break;
    case TransferEnd::EncodeFailed:
        std::printf("cannot encode %s: %s", fileName, result.detail);
        break;
    case TransferEnd::Done:
        break;
    }
}

// Ends a failure line; names the temporary file when it could not be removed.
void endFailureLine(const char* temporaryName)
{
    const int cause = discardTemporary(temporaryName);
    if (cause == 0)
        std::printf("\n");
    else
        std::printf("; %s is left behind: %s\n", temporaryName, describeError(cause));
}

// Writes the plan's file into the open temporary file.
Transfer writeFile(std::FILE* data, std::FILE* output, const TrackEntry& row, const TrackPlan& plan,
                   ChunkBuffer& chunkBuffer)
{
    return plan.format == OutputFormat::Flac ? writeFlacFile(data, output, row, plan, chunkBuffer)
                                             : writeWavFile(data, output, row, plan, chunkBuffer);
}

// Writes the plan's file in the output folder, or reports why it could not;
// on failure any earlier file of that name is left as it was. The lines
// name the file as the plan does.
bool writeOutputFile(const DataSource& data, const TrackEntry& row, const TrackPlan& plan, ChunkBuffer& chunkBuffer)
{
    const char* fileName = plan.fileName;
    std::printf("Create %s ...\n", fileName);
    flushReport();  // show progress even when the output is a pipe
    char temporaryName[kTemporaryNameSize];
    std::FILE* output = nullptr;
    const int createFailure = createTemporaryFile(fileName, temporaryName, &output);
    // With no temporary file to remove, this line ends itself instead of going through
    // endFailureLine.
    if (createFailure != 0) {
        std::printf("cannot create %s: %s\n", fileName, describeError(createFailure));
        return false;
    }
    const Transfer result = writeFile(data.file, output, row, plan, chunkBuffer);
    if (!result.done()) {
        // The close comes before endFailureLine, which removes the file by its name.
        static_cast<void>(closeOutputFile(output, false));  // the write's failure is the one to tell
        reportTransferFailure(result, data.name, fileName);
        endFailureLine(temporaryName);
        return false;
    }
    const int grantFailure = grantFinalPermissions(output, fileName);
    // The stream is closed whether or not the permissions were granted; only the request to keep
    // the file depends on it.
    const int closeFailure = closeOutputFile(output, grantFailure == 0);
    if (grantFailure != 0 || closeFailure != 0) {
        // When both steps failed, the earlier one is told.
        if (grantFailure != 0)
            std::printf("cannot replace %s: %s", fileName, describeError(grantFailure));
        else
            std::printf("cannot write %s: %s", fileName, describeError(closeFailure));
        endFailureLine(temporaryName);
        return false;
    }
    // Until this step nothing has taken fileName, which is why every return above leaves an older
    // file in place.
    const int replaceFailure = replaceWithTemporary(temporaryName, fileName);
    if (replaceFailure != 0) {
        std::printf("cannot replace %s: %s", fileName, describeError(replaceFailure));
        endFailureLine(temporaryName);
        return false;
    }
    return true;
}

}  // namespace

bool extractTrack(const DataSource& data, const TrackEntry& row, const TrackNumber& number,
                  const ExtractSettings& settings, ChunkBuffer& chunkBuffer)
{
    if (!settings.split)
        return writeOutputFile(data, row, planTrack(row, number, settings), chunkBuffer);
    bool allWritten = true;
    for (const TrackPart part : {TrackPart::Intro, TrackPart::Loop, TrackPart::Outro}) {
        // A part the row lacks is skipped and does not count as a failure. If the intro fails, the
        // loop and outro are still written, and the result is false.
        if (hasPart(row, settings, part) && !writeOutputFile(data, row, planTrack(row, number, settings, part), chunkBuffer))
            allWritten = false;
    }
    return allWritten;
}

bool extractRows(const char* dataFileName, const TrackEntry* rows, int32_t rowCount,
                 const ExtractSettings& settings)
{
    // The range is half-open: first 4 and end 6 give rows 4 and 5. An empty range writes nothing
    // and returns true.
    const RowRange selected = selectedRows(settings, rowCount);
    std::FILE* data = nullptr;
    if (openDataFile(dataFileName, &data) != 0) {
        std::printf("%s not found.", dataFileName);
        return false;
    }
    const int folderFailure = openOutputFolder(settings.outputFolder);
    if (folderFailure != 0) {
        std::printf("cannot use folder %s: %s\n", settings.outputFolder != nullptr ? settings.outputFolder : ".",
                    describeError(folderFailure));
        static_cast<void>(std::fclose(data));
        return false;
    }

    // Static keeps these 176400 bytes off the stack, but all calls share them, so two calls must
    // not run at the same time.
    static ChunkBuffer chunkBuffer;
    bool allWritten = true;
    for (int32_t row = selected.first; row < selected.end; ++row) {
        // The number counts from 1 over the whole catalogue, not the selection: row 4 is number 5
        // even when it is the first one written.
        if (!extractTrack(DataSource{data, dataFileName}, rows[row], TrackNumber{row + 1, rowCount}, settings,
                          chunkBuffer))
            allWritten = false;
    }
    static_cast<void>(std::fclose(data));  // opened for reading only: nothing to lose
    return allWritten;
}

bool runExtraction(const ExtractSettings& settings)
{
    TrackEntry catalogue[kTrackCount];
    for (int32_t row = 0; row < kTrackCount; ++row)
        catalogue[row] = catalogueRow(row);
    return extractRows(settings.dataFile != nullptr ? settings.dataFile : kDataFileName, catalogue, kTrackCount,
                       settings);
}
