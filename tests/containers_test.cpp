// The containers write through a sink of write and seek alone: here one in
// memory, with no file, that can also fail a write.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "containers/flac.h"
#include "containers/wav.h"
#include "containers/wav_blocks.h"
#include "render/tags.h"
#include "render/track_plan.h"

namespace {

// A file in memory; writes from failingWrite on (counted from 0) fail with ENOSPC.
struct MemoryFile {
    std::vector<unsigned char> bytes;
    std::size_t position = 0;
    int writes = 0;
    int seeks = 0;
    int failingWrite = -1;
};

int writeToMemory(void* target, const unsigned char* bytes, int32_t length)
{
    auto* file = static_cast<MemoryFile*>(target);
    const int write = file->writes++;
    if (file->failingWrite >= 0 && write >= file->failingWrite)
        return ENOSPC;
    if (file->bytes.size() < file->position + static_cast<std::size_t>(length))
        file->bytes.resize(file->position + static_cast<std::size_t>(length));
    std::memcpy(file->bytes.data() + file->position, bytes, static_cast<std::size_t>(length));
    file->position += static_cast<std::size_t>(length);
    return 0;
}

int seekInMemory(void* target, int64_t position)
{
    auto* file = static_cast<MemoryFile*>(target);
    ++file->seeks;
    file->position = static_cast<std::size_t>(position);
    return 0;
}

// A made-up track of a 1000-frame intro and a 10000-frame loop, once, its loop marked.
struct MadeUpFile {
    TrackEntry track{0, 4000, 44000, "Made Up.wav"};
    RenderSettings settings;
    TrackPlan plan;
    TagList tags;
    MemoryFile memory;

    MadeUpFile()
    {
        settings.repeatCount = 1;
        settings.loopPoints = true;
        plan = planTrack(track, TrackNumber{1, 1}, settings);
        tags = tagsOf(plan);
    }
    ContainerFile container()
    {
        return ContainerFile{OutputSink{writeToMemory, seekInMemory, &memory}, &plan, &tags, false, -1};
    }
};

// Audio whose every byte tells its place.
std::vector<unsigned char> codedAudio(int32_t length)
{
    std::vector<unsigned char> audio(static_cast<std::size_t>(length));
    for (std::size_t i = 0; i < audio.size(); ++i)
        audio[i] = static_cast<unsigned char>(i * 7 + i / 251);
    return audio;
}

// Begins, takes the audio in chunks of chunkBytes, and finishes: the last transfer.
Transfer writeWhole(const Container& writer, MadeUpFile& file, const std::vector<unsigned char>& audio,
                    int32_t chunkBytes)
{
    void* state = nullptr;
    Transfer result = writer.begin(file.container(), &state);
    if (!result.done())
        return result;
    for (std::size_t at = 0; at < audio.size(); at += static_cast<std::size_t>(chunkBytes)) {
        const auto length =
            static_cast<int32_t>(std::min<std::size_t>(static_cast<std::size_t>(chunkBytes), audio.size() - at));
        result = writer.take(state, audio.data() + at, length);
        if (!result.done()) {
            writer.abandon(state);
            return result;
        }
    }
    return writer.finish(state);
}

TEST(Containers, WavIntoASinkHoldsItsHeaderTheAudioAndTheLoop)
{
    MadeUpFile file;
    const std::vector<unsigned char> audio = codedAudio(file.plan.dataLength);
    ASSERT_TRUE(writeWhole(kWavContainer, file, audio, 4000).done());
    ASSERT_EQ(file.memory.bytes.size(), static_cast<std::size_t>(kWavHeaderSize + file.plan.dataLength + kSmplSize));
    unsigned char header[kWavHeaderSize];
    fillWavHeader(header, file.plan.dataLength, kSmplSize);
    EXPECT_TRUE(std::equal(header, header + kWavHeaderSize, file.memory.bytes.begin()));
    EXPECT_TRUE(std::equal(audio.begin(), audio.end(), file.memory.bytes.begin() + kWavHeaderSize));
    unsigned char smpl[kSmplSize];
    fillSmpl(smpl, file.plan.firstLoopFrame, file.plan.loopFrames);
    EXPECT_TRUE(std::equal(smpl, smpl + kSmplSize, file.memory.bytes.end() - kSmplSize));
    EXPECT_EQ(file.memory.seeks, 0);
}

TEST(Containers, AFailedWriteOfTheSinkEndsTheFileWithItsCause)
{
    for (const int failing : {0, 1, 3}) {  // the header, the first chunk, a later one
        MadeUpFile file;
        file.memory.failingWrite = failing;
        const Transfer result = writeWhole(kWavContainer, file, codedAudio(file.plan.dataLength), 4000);
        EXPECT_EQ(result.end, TransferEnd::WriteFailed) << failing;
        EXPECT_EQ(result.cause, ENOSPC) << failing;
        const int kept = failing == 0 ? 0 : kWavHeaderSize + (failing - 1) * 4000;
        EXPECT_EQ(file.memory.bytes.size(), static_cast<std::size_t>(kept)) << failing;
    }
}

TEST(Containers, FlacGoesBackThroughTheSinkToFillInItsHeader)
{
    if (!flacAvailable())
        GTEST_SKIP() << "built without libFLAC";
    MadeUpFile file;
    ASSERT_TRUE(writeWhole(kFlacContainer, file, codedAudio(file.plan.dataLength), 4000).done());
    const std::vector<unsigned char>& bytes = file.memory.bytes;
    ASSERT_GT(bytes.size(), 42u);
    EXPECT_EQ(std::memcmp(bytes.data(), "fLaC", 4), 0);
    EXPECT_GT(file.memory.seeks, 0);
    // STREAMINFO: 36 bits of total samples from byte 21, then the MD5
    // signature, which only the encoder's return to the header fills in.
    uint64_t packed = 0;
    for (int i = 18; i < 26; ++i)
        packed = packed << 8 | bytes[static_cast<std::size_t>(i)];
    EXPECT_EQ(packed & ((uint64_t{1} << 36) - 1), static_cast<uint64_t>(file.plan.dataFrames));
    EXPECT_FALSE(std::all_of(bytes.begin() + 26, bytes.begin() + 42, [](unsigned char b) { return b == 0; }));
}

}  // namespace
