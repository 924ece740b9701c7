// The built-in track catalogue and the data file it describes.
#pragma once

#include <cstdint>

inline constexpr const char* kDataFileName = "quilobgm.dat";
// The game's data file is this many bytes: its last track ends there.
inline constexpr int64_t kGameDataFileSize = 427818046;

inline constexpr int32_t kTrackCount = 34;
inline constexpr int kFileNameSlotSize = 50;  // 49 bytes of name and its NUL

// One track of the data file. The offsets are byte positions in the data
// file: intro [start, loopStart), loop section [loopStart, end).
struct TrackEntry {
    int32_t start;
    int32_t loopStart;
    int32_t end;
    const char* fileName;  // NUL-terminated name of the WAV file to write
};

// The catalogue: two parallel tables read by the same row number.
struct TrackCatalogue {
    int32_t offsets[kTrackCount][3];                   // start, loopStart, end
    char fileNames[kTrackCount][kFileNameSlotSize];    // NUL-padded names
};

// Row r of the catalogue, 0 <= r < kTrackCount; track n on the command line
// is row n - 1.
TrackEntry catalogueRow(int32_t row);

// The tracks a run extracts from: the built-in catalogue, or any other of
// rowCount rows.
struct TrackTable {
    TrackEntry (*trackAt)(int32_t row);
    int32_t rowCount;
};

inline constexpr TrackTable kCatalogue{catalogueRow, kTrackCount};
