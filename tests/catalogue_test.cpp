// What the rest of the program relies on in the catalogue.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "catalogue/catalogue.h"
#include "driver/run_settings.h"
#include "render/audio_format.h"
#include "render/track_plan.h"

namespace {

// FNV-1a, 64 bits.
uint64_t digestOf(const std::string& text)
{
    // The bytes are taken as unsigned char, so one above 0x7F is not sign-extended into the upper
    // bits of the hash. The multiplication wraps modulo 2^64, as the hash requires.
    uint64_t hash = 0xcbf29ce484222325u;
    for (unsigned char byte : text) {
        hash ^= byte;
        hash *= 0x100000001b3u;
    }
    return hash;
}

TEST(Catalogue, RowsMatchTheirPinnedDigest)
{
    // Worked out from the published table, apart from this code: the rows
    // in order as "start loopStart end name\n". An offset moved or two names
    // swapped changes it.
    std::string rows;
    for (int32_t row = 0; row < kTrackCount; ++row) {
        const TrackEntry track = catalogueRow(row);
        rows += std::to_string(track.start) + ' ' + std::to_string(track.loopStart) + ' '
              + std::to_string(track.end) + ' ' + track.fileName + '\n';
    }
    // A wrong length points to a digit or letter gained or lost; when only the digest fails, the
    // change kept the length.
    EXPECT_EQ(rows.size(), 1577u);
    EXPECT_EQ(digestOf(rows), 0x095012b36c5b03bfu);
}

TEST(Catalogue, RowsAreFrameAlignedOrderedAndApart)
{
    std::vector<TrackEntry> byStart;
    for (int32_t row = 0; row < kTrackCount; ++row) {
        const TrackEntry track = catalogueRow(row);
        SCOPED_TRACE(track.fileName);
        EXPECT_LE(track.start, track.loopStart);
        EXPECT_LT(track.loopStart, track.end);
        // Comparing the two truth values checks both ways: row 19 must start at its loop, and no
        // other row may.
        EXPECT_EQ(track.start == track.loopStart, row == 19) << "only row 19 has no intro";
        for (int32_t offset : {track.start, track.loopStart, track.end})
            EXPECT_EQ(offset % kBytesPerFrame, 2) << "frames start 2 bytes past a multiple of 4";
        byStart.push_back(track);
    }
    // Once sorted, comparing neighbours is enough: each row ends after it starts, so if none
    // reaches into the next, no two overlap. Gaps between tracks are allowed.
    std::sort(byStart.begin(), byStart.end(),
              [](const TrackEntry& a, const TrackEntry& b) { return a.start < b.start; });
    EXPECT_EQ(byStart.front().start, 3718);
    for (std::size_t i = 1; i < byStart.size(); ++i)
        EXPECT_LE(byStart[i - 1].end, byStart[i].start) << byStart[i].fileName << " overlaps";
    EXPECT_EQ(byStart.back().end, 427818046);
    EXPECT_EQ(kGameDataFileSize, byStart.back().end) << "the game's data file ends with its last track";
}

TEST(Catalogue, NamesAreDistinctPlainWavNames)
{
    std::set<std::string> names;
    for (int32_t row = 0; row < kTrackCount; ++row) {
        const std::string name = catalogueRow(row).fileName;
        // Strictly less, so the slot keeps at least one byte beyond the name.
        EXPECT_LT(name.size(), static_cast<std::size_t>(kFileNameSlotSize));
        // The size test comes first: for a shorter name, size() - 4 would wrap round to a huge
        // position.
        EXPECT_TRUE(name.size() > 4 && name.compare(name.size() - 4, 4, ".wav") == 0) << name;
        EXPECT_EQ(name.find_first_of("/\\:"), std::string::npos) << name;
        names.insert(name);
    }
    // The set drops repeats, so two equal names leave it smaller than the table.
    EXPECT_EQ(names.size(), static_cast<std::size_t>(kTrackCount));
}

TEST(Catalogue, LongestDataChunkFitsSigned32Bits)
{
    // Row 17 with ten passes and 30 s appended is the longest of all.
    ExtractSettings longest;
    longest.repeatCount = 10;
    longest.fadeSeconds = -30;
    int64_t most = 0;
    for (int32_t row = 0; row < kTrackCount; ++row) {
        const TrackEntry track = catalogueRow(row);
        // The first pass runs from start to end and the other nine from loopStart to end. The
        // differences are widened before multiplying, so the sum cannot overflow.
        const int64_t length = int64_t{track.end - track.start} + int64_t{track.end - track.loopStart} * 9
                             + 30 * kBytesPerSecond;
        EXPECT_EQ(length, planTrack(track, TrackNumber{row + 1, kTrackCount}, longest).dataLength);
        most = std::max(most, length);
    }
    EXPECT_EQ(most, 344337348);
}

}  // namespace
