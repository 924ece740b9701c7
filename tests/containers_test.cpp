// The containers write through a sink of write and seek alone: here one in
// memory, with no file, that can also fail a write.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "containers/flac.h"
#include "containers/vorbis_comments.h"
#include "containers/wav.h"
#include "containers/wav_blocks.h"
#include "render/tags.h"
#include "render/track_plan.h"

namespace {

// A file in memory; writes from failingWrite on (counted from 0) fail with
// ENOSPC, or that write alone where failingOnce is set.
struct MemoryFile {
    std::vector<unsigned char> bytes;
    std::size_t position = 0;
    int writes = 0;
    int seeks = 0;
    int failingWrite = -1;
    bool failingOnce = false;
};

int writeToMemory(void* target, const unsigned char* bytes, int32_t length)
{
    auto* file = static_cast<MemoryFile*>(target);
    const int write = file->writes++;
    if (file->failingWrite >= 0 && (file->failingOnce ? write == file->failingWrite : write >= file->failingWrite))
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

// Each write of the blocks after the audio (smpl, LIST INFO, the id3
// chunk's head, the cover, the pad byte), failing alone, fails the file:
// no later write that succeeds hides it.
TEST(Containers, AFailedWriteOfAnyTagBlockFailsTheFile)
{
    static constexpr unsigned char kCover[] = {1, 2, 3, 4, 5, 6};
    std::vector<int> writeCounts;
    for (const int32_t coverSize : {5, 6}) {  // one of them makes the chunk odd, and takes a pad byte
        const Picture cover{kCover, coverSize, "image/png", 1, 1, 24};
        const AlbumTags album{"An Album", "Ann", "1999", &cover};
        const auto writesOf = [&](int failing) {
            MadeUpFile file;
            file.tags = tagsOf(file.plan, nullptr, &album);
            file.memory.failingWrite = failing;
            file.memory.failingOnce = true;
            ContainerFile container = file.container();
            container.tagsAsked = true;
            void* state = nullptr;
            Transfer result = kWavContainer.begin(container, &state);
            const std::vector<unsigned char> audio = codedAudio(file.plan.dataLength);
            if (result.done())
                result = kWavContainer.take(state, audio.data(), static_cast<int32_t>(audio.size()));
            if (result.done())
                result = kWavContainer.finish(state);
            else
                kWavContainer.abandon(state);
            return std::pair{result, file.memory.writes};
        };
        const auto [whole, writes] = writesOf(-1);
        ASSERT_TRUE(whole.done());
        writeCounts.push_back(writes);
        for (int failing = 2; failing < writes; ++failing) {
            const Transfer result = writesOf(failing).first;
            EXPECT_EQ(result.end, TransferEnd::WriteFailed) << coverSize << " " << failing;
            EXPECT_EQ(result.cause, ENOSPC) << coverSize << " " << failing;
        }
    }
    // The header, the audio, smpl, LIST, the id3 chunk's head, the cover, and for one the pad.
    std::sort(writeCounts.begin(), writeCounts.end());
    EXPECT_EQ(writeCounts, (std::vector<int>{6, 7}));
}

// base64 as RFC 4648 spells it, read strictly: every group whole, "=" only at the end.
std::string strictBase64(const std::string& text, bool* wellFormed)
{
    static const std::string kDigits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string bytes;
    *wellFormed = text.size() % 4 == 0;
    for (std::size_t at = 0; *wellFormed && at < text.size(); at += 4) {
        const bool last = at + 4 == text.size();
        uint32_t group = 0;
        int pads = 0;
        for (std::size_t i = 0; i < 4; ++i) {
            const char c = text[at + i];
            if (c == '=' && last && i >= 2) {
                ++pads;
                group <<= 6;
                continue;
            }
            const std::size_t digit = kDigits.find(c);
            *wellFormed = *wellFormed && digit != std::string::npos && pads == 0;
            group = group << 6 | static_cast<uint32_t>(digit & 63);
        }
        for (int i = 0; i < 3 - pads; ++i)
            bytes.push_back(static_cast<char>(group >> (16 - 8 * i) & 0xFF));
    }
    return bytes;
}

TEST(Containers, ThePictureCommentIsThePictureBlocksBodyInBase64)
{
    // Bodies of 3n, 3n + 1 and 3n + 2 bytes: no "=", two, one.
    for (const int size : {4, 5, 6}) {
        std::vector<unsigned char> bytes(static_cast<std::size_t>(size));
        for (int i = 0; i < size; ++i)
            bytes[static_cast<std::size_t>(i)] = static_cast<unsigned char>(0xF0 + i);
        const Picture picture{bytes.data(), size, "image/png", 640, 480, 24};
        const std::string text = pictureComment(picture);
        bool wellFormed = false;
        const std::string body = strictBase64(text, &wellFormed);
        EXPECT_TRUE(wellFormed) << text;
        const std::string be = [](std::initializer_list<uint32_t> values) {
            std::string out;
            for (uint32_t v : values)
                out += std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16 & 0xFF),
                                   static_cast<char>(v >> 8 & 0xFF), static_cast<char>(v & 0xFF)};
            return out;
        }({3, 9});
        const std::string expected = be + "image/png" + std::string(4, '\0') + std::string("\0\0\x02\x80", 4)
                                   + std::string("\0\0\x01\xE0", 4) + std::string("\0\0\0\x18", 4) + std::string(4, '\0')
                                   + std::string("\0\0\0", 3) + static_cast<char>(size)
                                   + std::string(bytes.begin(), bytes.end());
        EXPECT_EQ(body, expected) << size;
        const std::size_t pads = static_cast<std::size_t>(std::count(text.begin(), text.end(), '='));
        EXPECT_EQ(pads, (3 - expected.size() % 3) % 3) << size;
    }
}

}  // namespace
