/*
 * Writes a WAV file through an output sink in one forward pass. beginWav builds the state and
 * writes the header, takeWav passes the audio on unchanged, and finishWav appends the blocks that
 * follow it. The header already counts those blocks, so the id3 chunk is built at the start and
 * kept in the state until the end. Either finishWav or abandonWav frees the state.
 */
#include "containers/wav.h"

#include <cerrno>
#include <new>

#include "containers/wav_blocks.h"

namespace {

// The plan and the tags are borrowed and read again in finishWav, so they must outlive the state.
struct WavFile {
    OutputSink output;
    const TrackPlan* plan;
    const TagList* tags;
    bool listInfo;  // the LIST INFO and id3 chunks follow the audio (--tags)
    Id3Chunk id3;
};

// Bytes of the blocks after the data chunk.
int32_t trailingBytes(const WavFile& file)
{
    // These conditions must match those of the append functions below, or the size in the header
    // would differ from what is written.
    return (file.plan->marksLoop ? kSmplSize : 0)
         + (file.listInfo ? listInfoSize(*file.tags) + id3ChunkSize(file.id3) : 0);
}

// The file's state, its id3 chunk made where it has tags; null where
// memory runs short.
WavFile* newWavFile(const ContainerFile& file)
{
    try {
        auto* wav = new WavFile{file.output, file.plan, file.tags, file.tagsAsked, {}};
        if (file.tagsAsked)
            wav->id3 = id3ChunkOf(*file.tags);
        return wav;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

Transfer beginWav(const ContainerFile& file, void** state)
{
    WavFile* wav = newWavFile(file);
    if (wav == nullptr)
        return Transfer{TransferEnd::WriteFailed, ENOMEM, nullptr};
    unsigned char header[kWavHeaderSize];
    fillWavHeader(header, file.plan->dataLength, trailingBytes(*wav));
    const Transfer result = writeChunk(file.output, header, kWavHeaderSize);
    // On failure the state is freed here and the caller's pointer stays unset.
    if (!result.done()) {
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
    return writeChunk(file.output, block, fillListInfo(block, *file.tags));
}

Transfer appendId3(const WavFile& file)
{
    if (!file.listInfo)
        return Transfer{};
    const Id3Chunk& id3 = file.id3;
    static constexpr unsigned char kPad[1] = {0};
    // The head holds everything up to the picture's bytes, which are written from where they
    // already lie instead of being copied. The pad byte is counted by id3ChunkSize but not by the
    // size in the chunk's own head.
    Transfer result = writeChunk(file.output, id3.head.data(), static_cast<int32_t>(id3.head.size()));
    if (result.done() && id3.picture != nullptr)
        result = writeChunk(file.output, id3.picture, id3.pictureSize);
    if (result.done() && id3.padded)
        result = writeChunk(file.output, kPad, 1);
    return result;
}

Transfer finishWav(void* state)
{
    const auto* wav = static_cast<WavFile*>(state);
    Transfer result = appendSmpl(*wav);
    if (result.done())
        result = appendListInfo(*wav);
    if (result.done())
        result = appendId3(*wav);
    // Freed whether or not the writes succeeded, so the state must not be used or abandoned
    // afterwards.
    delete wav;
    return result;
}

void abandonWav(void* state)
{
    delete static_cast<WavFile*>(state);
}

}  // namespace

const Container kWavContainer = {beginWav, takeWav, finishWav, abandonWav};
