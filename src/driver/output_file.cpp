#include "driver/output_file.h"

#include <cerrno>

#include "containers/container.h"
#include "driver/progress.h"
#include "render/playback.h"
#include "render/tags.h"
#include "system/files.h"

namespace {

// A failure for want of memory: the cause, or an encoder that could not
// be set up before a byte of audio (with the same settings every time,
// only memory can be short there).
bool shortOfMemory(const Transfer& result, bool beginning)
{
    return result.cause == ENOMEM || (beginning && result.end == TransferEnd::EncodeFailed);
}

// How a file that failed ended; the temporary file was removed unless
// discardFailure says otherwise.
FileOutcome failedFor(bool memoryShort, int discardFailure)
{
    return memoryShort && discardFailure == 0 ? FileOutcome::ShortOfMemory : FileOutcome::Failed;
}

// A container's take that counts what it took, for the status line.
struct CountedOutput {
    const Container* container;
    void* state;
};

Transfer takeCounted(void* destination, const unsigned char* chunk, int32_t length)
{
    const auto* counted = static_cast<const CountedOutput*>(destination);
    const Transfer taken = counted->container->take(counted->state, chunk, length);
    if (taken.done())
        countProgress(length);
    return taken;
}

// The container's file: begun, the playback's walk handed to it, and
// finished, or abandoned at the first failure. *memoryShort tells a
// failure for want of memory.
Transfer writeContainer(const Container& container, const ContainerFile& file, const DataSource& data,
                        const TrackEntry& track, ChunkBuffer& chunkBuffer, bool* memoryShort)
{
    void* state = nullptr;
    const Transfer begun = container.begin(file, &state);
    *memoryShort = shortOfMemory(begun, true);
    if (!begun.done())
        return begun;
    CountedOutput counted{&container, state};
    const Transfer walked =
        walkPlayback(dataFileInput(data.file), track, *file.plan, chunkBuffer, ChunkOutput{takeCounted, &counted});
    if (!walked.done()) {
        container.abandon(state);
        *memoryShort = shortOfMemory(walked, false);
        return walked;
    }
    const Transfer finished = container.finish(state);
    *memoryShort = shortOfMemory(finished, false);
    return finished;
}

}  // namespace

bool dataFileChanged(const DataSource& data)
{
    DataFileStamp now;
    return stampDataFile(data.file, &now) != 0 || !sameStamp(now, data.stamp);
}

FileName fileNameOf(const TrackPlan& plan, const OutputFormat& format, bool numbered)
{
    FileName name;
    if (numbered)
        std::snprintf(name.text, sizeof name.text, "%02d %s%s", static_cast<int>(plan.trackNumber % 100), plan.title,
                      format.extension);
    else
        std::snprintf(name.text, sizeof name.text, "%s%s", plan.title, format.extension);
    return name;
}

FileOutcome writeOutputFile(const DataSource& data, const TrackEntry& track, const TrackPlan& plan, const FileName& name,
                            const ExtractSettings& settings, ChunkBuffer& chunkBuffer, FileReport& report,
                            const ReplayGains* replayGains)
{
    const OutputFormat& format = outputFormat(settings.outputFormat);
    const char* fileName = name.text;
    OutputFile* output = nullptr;
    const int createFailure = openOutputFile(fileName, &output);
    if (createFailure != 0) {
        reportCreateFailure(report, fileName, createFailure);
        return failedFor(createFailure == ENOMEM, 0);
    }
    const AlbumTags album = albumOf(settings);
    const TagList tags = tagsOf(plan, replayGains, settings.tags ? &album : nullptr);
    const ContainerFile file{outputSinkOf(output), &plan, &tags, settings.tags, settings.outputQuality};
    bool memoryShort = false;
    Transfer result = writeContainer(*format.container, file, data, track, chunkBuffer, &memoryShort);
    if (result.done() && dataFileChanged(data))
        result = Transfer{TransferEnd::DataFileChanged, 0, nullptr};
    if (!result.done()) {
        const OutputEnd abandoned = abandonOutputFile(output);
        reportTransferFailure(report, result, data.name, fileName);
        endFailureLine(report, abandoned.temporaryName, abandoned.leftCause);
        return failedFor(memoryShort, abandoned.leftCause);
    }
    const OutputEnd committed = commitOutputFile(output);
    if (committed.cause == 0)
        return FileOutcome::Written;
    if (committed.step == CommitStep::Close)
        reportWriteFailure(report, fileName, committed.cause);
    else
        reportReplaceFailure(report, fileName, committed.cause);
    endFailureLine(report, committed.temporaryName, committed.leftCause);
    return failedFor(committed.step == CommitStep::Permissions && committed.cause == ENOMEM, committed.leftCause);
}
