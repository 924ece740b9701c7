/*
 * Implements a container as four functions that share one heap-allocated state: the header goes
 * out first, playback chunks pass through unchanged, and the trailing blocks come last. Finishing
 * and abandoning both free the state, so only one of them may follow a successful begin.
 */
#include "containers/wav.h"

#include <cerrno>
#include <new>

#include "containers/wav_blocks.h"

namespace {

struct WavFile {
    OutputSink output;
    const TrackPlan* plan;
    const TagList* tags;
    bool listInfo;  // the LIST INFO chunk follows the audio (--tags)
};

// Bytes of the blocks after the data chunk.
int32_t trailingBytes(const WavFile& file)
{
    // The header states this sum before the blocks exist, so these conditions must match those in
    // appendSmpl and appendListInfo. A marked loop without tags gives 68.
    return (file.plan->marksLoop ? kSmplSize : 0) + (file.listInfo ? listInfoSize(*file.tags) : 0);
}

Transfer beginWav(const ContainerFile& file, void** state)
{
    auto* wav = new (std::nothrow) WavFile{file.output, file.plan, file.tags, file.tagsAsked};
    if (wav == nullptr)
        return Transfer{TransferEnd::WriteFailed, ENOMEM, nullptr};
    unsigned char header[kWavHeaderSize];
    fillWavHeader(header, file.plan->dataLength, trailingBytes(*wav));
    const Transfer result = writeChunk(file.output, header, kWavHeaderSize);
    if (!result.done()) {
        // The caller's state pointer is not set yet, so a failed begin must free this itself.
        delete wav;
        return result;
    }
    *state = wav;
    return result;
}

Transfer takeWav(void* state, const unsigned char* chunk, int32_t length)
{
    return writeChunk(static_cast<WavFile*>(state)->output, chunk, length);
}

Transfer appendSmpl(const WavFile& file)
{
    if (!file.plan->marksLoop)
        return Transfer{};
    unsigned char block[kSmplSize];
    fillSmpl(block, file.plan->firstLoopFrame, file.plan->loopFrames);
    return writeChunk(file.output, block, kSmplSize);
}

Transfer appendListInfo(const WavFile& file)
{
    if (!file.listInfo)
        return Transfer{};
    unsigned char block[kMaxListInfoSize];
    // Only the bytes fillListInfo returns are written, not the whole 128-byte block.
    return writeChunk(file.output, block, fillListInfo(block, *file.tags));
}

Transfer finishWav(void* state)
{
    const auto* wav = static_cast<WavFile*>(state);
    Transfer result = appendSmpl(*wav);
    // A failed smpl write skips the tags, and its failure is the one returned.
    if (result.done())
        result = appendListInfo(*wav);
    delete wav;
    return result;
}

void abandonWav(void* state)
{
    delete static_cast<WavFile*>(state);
}

}  // namespace

const Container kWavContainer = {beginWav, takeWav, finishWav, abandonWav};
