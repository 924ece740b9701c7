#include "driver/extraction.h"

#include <cstdio>
#include <initializer_list>

#include "containers/container.h"
#include "driver/output_formats.h"
#include "driver/report.h"
#include "render/playback.h"
#include "render/tags.h"
#include "render/track_plan.h"
#include "system/files.h"

namespace {

// The open data file, and its name as the user gave it, for the report.
struct DataSource {
    std::FILE* file;
    const char* name;
};

// A file's name: its title and its format's extension.
struct FileName {
    char text[kTitleSize + kExtensionSize];
};

FileName fileNameOf(const TrackPlan& plan, const OutputFormat& format)
{
    FileName name;
    std::snprintf(name.text, sizeof name.text, "%s%s", plan.title, format.extension);
    return name;
}

// The container's file: begun, the playback's walk handed to it, and
// finished, or abandoned at the first failure.
Transfer writeContainer(const ContainerWriter& writer, const ContainerFile& file, const DataSource& data,
                        const TrackEntry& track, ChunkBuffer& chunkBuffer)
{
    void* state = nullptr;
    const Transfer begun = writer.begin(file, &state);
    if (!begun.done())
        return begun;
    const Transfer walked = walkPlayback(dataFileInput(data.file), track, *file.plan, chunkBuffer,
                                         ChunkOutput{writer.take, state});
    if (!walked.done()) {
        writer.abandon(state);
        return walked;
    }
    return writer.finish(state);
}

// Writes the plan's file in the output folder, or reports why it could not;
// on failure any earlier file of that name is left as it was.
bool writeOutputFile(const DataSource& data, const TrackEntry& track, const TrackPlan& plan,
                     const ExtractSettings& settings, ChunkBuffer& chunkBuffer)
{
    const OutputFormat& format = outputFormat(settings.outputFormat);
    const FileName name = fileNameOf(plan, format);
    const char* fileName = name.text;
    reportCreate(fileName);
    char temporaryName[kTemporaryNameSize];
    std::FILE* output = nullptr;
    const int createFailure = createTemporaryFile(fileName, temporaryName, &output);
    if (createFailure != 0) {
        reportCreateFailure(fileName, createFailure);
        return false;
    }
    const TagList tags = tagsOf(plan);
    const ContainerFile file{output, &plan, &tags, &settings, qualityOf(format, settings.outputQuality)};
    const Transfer result = writeContainer(*format.writer, file, data, track, chunkBuffer);
    if (!result.done()) {
        static_cast<void>(closeOutputFile(output, false));  // the write's failure is the one to tell
        reportTransferFailure(result, data.name, fileName);
        endFailureLine(temporaryName, discardTemporary(temporaryName));
        return false;
    }
    const int grantFailure = grantFinalPermissions(output, fileName);
    const int closeFailure = closeOutputFile(output, grantFailure == 0);
    if (grantFailure != 0 || closeFailure != 0) {
        if (grantFailure != 0)
            reportReplaceFailure(fileName, grantFailure);
        else
            reportWriteFailure(fileName, closeFailure);
        endFailureLine(temporaryName, discardTemporary(temporaryName));
        return false;
    }
    const int replaceFailure = replaceWithTemporary(temporaryName, fileName);
    if (replaceFailure != 0) {
        reportReplaceFailure(fileName, replaceFailure);
        endFailureLine(temporaryName, discardTemporary(temporaryName));
        return false;
    }
    return true;
}

// The files a run has tried to write, and those of them that failed.
struct FileCount {
    int32_t tried = 0;
    int32_t failed = 0;
};

void countFile(FileCount& count, bool written)
{
    ++count.tried;
    if (!written)
        ++count.failed;
}

// Writes one track's file, or with --split the files of its parts, each
// reported and counted; a file that fails leaves the next to be written all
// the same.
void extractTrack(const DataSource& data, const TrackEntry& track, const TrackNumber& number,
                  const ExtractSettings& settings, ChunkBuffer& chunkBuffer, FileCount& count)
{
    if (!settings.split) {
        countFile(count, writeOutputFile(data, track, planTrack(track, number, settings), settings, chunkBuffer));
        return;
    }
    for (const TrackPart part : {TrackPart::Intro, TrackPart::Loop, TrackPart::Outro}) {
        if (hasPart(track, settings, part))
            countFile(count, writeOutputFile(data, track, planTrack(track, number, settings, part), settings,
                                             chunkBuffer));
    }
}

}  // namespace

bool extractRows(const char* dataFileName, const TrackTable& tracks, const ExtractSettings& settings)
{
    const RowRange selected = selectedRows(settings, tracks.rowCount);
    std::FILE* data = nullptr;
    if (openDataFile(dataFileName, &data) != 0) {
        reportDataFileMissing(dataFileName);
        return false;
    }
    const int folderFailure = openOutputFolder(settings.outputFolder);
    if (folderFailure != 0) {
        reportFolderFailure(settings.outputFolder != nullptr ? settings.outputFolder : ".", folderFailure);
        static_cast<void>(std::fclose(data));
        return false;
    }

    static ChunkBuffer chunkBuffer;
    FileCount count;
    for (int32_t row = selected.first; row < selected.end; ++row) {
        extractTrack(DataSource{data, dataFileName}, tracks.trackAt(row), TrackNumber{row + 1, tracks.rowCount},
                     settings, chunkBuffer, count);
    }
    static_cast<void>(std::fclose(data));  // opened for reading only: nothing to lose
    if (count.failed > 0)
        reportFilesNotWritten(count.failed, count.tried);
    return count.failed == 0;
}

bool runExtraction(const ExtractSettings& settings)
{
    return extractRows(settings.dataFile != nullptr ? settings.dataFile : kDataFileName,
                       TrackTable{catalogueRow, kTrackCount}, settings);
}
