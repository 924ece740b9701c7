#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "containers/wav_blocks.h"

namespace {

TEST(WavHeader, MatchesGoldenBlockForNorthernOrchard)
{
    // 3 f10 p3 t5: 34435272 data bytes (0x020D70C8), RIFF size 34435308 (0x020D70EC).
    const unsigned char golden[kWavHeaderSize] = {
        'R', 'I', 'F', 'F', 0xEC, 0x70, 0x0D, 0x02,        // RIFF, size
        'W', 'A', 'V', 'E', 'f', 'm', 't', ' ',            // form type, fmt chunk
        0x10, 0x00, 0x00, 0x00, 0x01, 0x00, 0x02, 0x00,    // 16, PCM, 2 channels
        0x44, 0xAC, 0x00, 0x00, 0x10, 0xB1, 0x02, 0x00,    // 44100 Hz, 176400 bytes/s
        0x04, 0x00, 0x10, 0x00, 'd', 'a', 't', 'a',        // block align 4, 16 bits
        0xC8, 0x70, 0x0D, 0x02,                            // data size
    };
    unsigned char block[kWavHeaderSize];
    std::memset(block, 0xAA, sizeof block);
    fillWavHeader(block, 34435272);
    EXPECT_EQ(0, std::memcmp(block, golden, kWavHeaderSize));
}

TEST(WavHeader, StoresLargestLengthInFourLittleEndianBytes)
{
    // Row 17, ten passes, fade -30: the longest data chunk, 344337348 bytes.
    unsigned char block[kWavHeaderSize];
    fillWavHeader(block, 344337348);
    const unsigned char riffSize[4] = {0xE8, 0x2B, 0x86, 0x14};  // 344337384
    const unsigned char dataSize[4] = {0xC4, 0x2B, 0x86, 0x14};
    EXPECT_EQ(0, std::memcmp(block + 4, riffSize, 4));
    EXPECT_EQ(0, std::memcmp(block + 40, dataSize, 4));
}

TEST(WavHeader, CountsTrailingChunksInRiffSizeOnly)
{
    unsigned char plain[kWavHeaderSize];
    unsigned char withSampler[kWavHeaderSize];
    fillWavHeader(plain, 34435272);
    fillWavHeader(withSampler, 34435272, kSmplSize);
    const unsigned char riffSize[4] = {0x30, 0x71, 0x0D, 0x02};  // 34435272 + 36 + 68
    EXPECT_EQ(0, std::memcmp(withSampler + 4, riffSize, 4));
    EXPECT_EQ(0, std::memcmp(withSampler + 8, plain + 8, kWavHeaderSize - 8));
}

TEST(SmplChunk, MatchesGoldenBlockForOneEndlessForwardLoop)
{
    // Northern Orchard: the loop from frame 27195 to 2887735, both included.
    const unsigned char golden[kSmplSize] = {
        's', 'm', 'p', 'l', 0x3C, 0x00, 0x00, 0x00,        // "smpl", 60 bytes follow
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,    // manufacturer, product
        0x93, 0x58, 0x00, 0x00, 0x3C, 0x00, 0x00, 0x00,    // 22675 ns a frame, unity note 60
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,    // pitch fraction, SMPTE format
        0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00,    // SMPTE offset, one loop
        0x00, 0x00, 0x00, 0x00,                            // no sampler data
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,    // loop 0, forward
        0x3B, 0x6A, 0x00, 0x00, 0x37, 0x10, 0x2C, 0x00,    // first and last frame
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,    // fraction, endless
    };
    unsigned char block[kSmplSize];
    std::memset(block, 0xAA, sizeof block);
    fillSmpl(block, 27195, 2887735 - 27195 + 1);
    EXPECT_EQ(0, std::memcmp(block, golden, kSmplSize));
}

struct InfoCase {
    const char* title;
    int32_t trackNumber;
    std::vector<unsigned char> golden;
};

const InfoCase kInfoCases[] = {
    // Odd lengths with their NUL ("Pebble" and "21" take 7 and 3): a pad byte each.
    {"Pebble", 21, {
        'L', 'I', 'S', 'T', 0x2C, 0x00, 0x00, 0x00, 'I', 'N', 'F', 'O',      // 44 bytes follow
        'I', 'N', 'A', 'M', 0x07, 0x00, 0x00, 0x00, 'P', 'e', 'b', 'b', 'l', 'e', 0x00, 0x00,
        'I', 'P', 'R', 'T', 0x03, 0x00, 0x00, 0x00, '2', '1', 0x00, 0x00,
        'I', 'T', 'R', 'K', 0x03, 0x00, 0x00, 0x00, '2', '1', 0x00, 0x00,
    }},
    // Even lengths: no pad.
    {"Northern Orchard (loop)", 5, {
        'L', 'I', 'S', 'T', 0x38, 0x00, 0x00, 0x00, 'I', 'N', 'F', 'O',      // 56 bytes follow
        'I', 'N', 'A', 'M', 0x18, 0x00, 0x00, 0x00, 'N', 'o', 'r', 't', 'h', 'e', 'r', 'n', ' ',
        'O', 'r', 'c', 'h', 'a', 'r', 'd', ' ', '(', 'l', 'o', 'o', 'p', ')', 0x00,
        'I', 'P', 'R', 'T', 0x02, 0x00, 0x00, 0x00, '5', 0x00,
        'I', 'T', 'R', 'K', 0x02, 0x00, 0x00, 0x00, '5', 0x00,
    }},
};

// A file's tags with its title and track number; the total and the loop,
// which the LIST INFO chunk does not hold, beside them.
TagList tagsFor(const char* title, int32_t trackNumber)
{
    TrackPlan plan{};
    std::snprintf(plan.title, sizeof plan.title, "%s", title);
    plan.trackNumber = trackNumber;
    plan.trackTotal = 34;
    plan.marksLoop = true;
    plan.firstLoopFrame = 100;
    plan.loopFrames = 200;
    return tagsOf(plan);
}

TEST(ListInfoChunk, MatchesGoldenBlocksAndStatesItsOwnSize)
{
    for (const InfoCase& c : kInfoCases) {
        SCOPED_TRACE(c.title);
        unsigned char block[kMaxListInfoSize];
        std::memset(block, 0xAA, sizeof block);
        const TagList tags = tagsFor(c.title, c.trackNumber);
        const int32_t size = fillListInfo(block, tags);
        ASSERT_EQ(size, static_cast<int32_t>(c.golden.size()));
        EXPECT_EQ(listInfoSize(tags), size);
        EXPECT_EQ(0, std::memcmp(block, c.golden.data(), c.golden.size()));
    }
}

}  // namespace
