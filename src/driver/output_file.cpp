#include "driver/output_file.h"

#include "containers/container.h"
#include "render/playback.h"
#include "render/tags.h"
#include "system/files.h"

namespace {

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

}  // namespace

FileName fileNameOf(const TrackPlan& plan, const OutputFormat& format)
{
    FileName name;
    std::snprintf(name.text, sizeof name.text, "%s%s", plan.title, format.extension);
    return name;
}

bool writeOutputFile(const DataSource& data, const TrackEntry& track, const TrackPlan& plan, const FileName& name,
                     const ExtractSettings& settings, ChunkBuffer& chunkBuffer, FileReport& report)
{
    const OutputFormat& format = outputFormat(settings.outputFormat);
    const char* fileName = name.text;
    char temporaryName[kTemporaryNameSize];
    std::FILE* output = nullptr;
    const int createFailure = createTemporaryFile(fileName, temporaryName, &output);
    if (createFailure != 0) {
        reportCreateFailure(report, fileName, createFailure);
        return false;
    }
    const TagList tags = tagsOf(plan);
    const ContainerFile file{output, &plan, &tags, &settings, qualityOf(format, settings.outputQuality)};
    const Transfer result = writeContainer(*format.writer, file, data, track, chunkBuffer);
    if (!result.done()) {
        static_cast<void>(closeOutputFile(output, false));  // the write's failure is the one to tell
        reportTransferFailure(report, result, data.name, fileName);
        endFailureLine(report, temporaryName, discardTemporary(temporaryName));
        return false;
    }
    const int grantFailure = grantFinalPermissions(output, fileName);
    const int closeFailure = closeOutputFile(output, grantFailure == 0);
    if (grantFailure != 0 || closeFailure != 0) {
        if (grantFailure != 0)
            reportReplaceFailure(report, fileName, grantFailure);
        else
            reportWriteFailure(report, fileName, closeFailure);
        endFailureLine(report, temporaryName, discardTemporary(temporaryName));
        return false;
    }
    const int replaceFailure = replaceWithTemporary(temporaryName, fileName);
    if (replaceFailure != 0) {
        reportReplaceFailure(report, fileName, replaceFailure);
        endFailureLine(report, temporaryName, discardTemporary(temporaryName));
        return false;
    }
    return true;
}
