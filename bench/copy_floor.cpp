// copy_floor: the least work that writes what bgm2wav writes. For the
// tracks that the same option words select, it writes the 44-byte header
// and then the track's bytes straight from the data file with
// copy_file_range (read/write of large blocks where that is missing), with
// no processing. With --gains it also evaluates the fade gain of every faded
// frame, as bgm2wav must, without applying it.
//
// Usage: copy_floor [--read-write] [--gains] [option words of bgm2wav]
// --read-write copies with pread/write of 1 MiB blocks even where
// copy_file_range exists: on some file systems that is the faster of the two.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "cli/command_line.h"
#include "containers/wav_blocks.h"
#include "render/fade_patterns.h"
#include "render/track_plan.h"

namespace {

bool useCopyFileRange = true;

bool copyWithReadWrite(int data, int output, int64_t from, int64_t length)
{
    static std::vector<char> block(1 << 20);
    while (length > 0) {
        const auto want = static_cast<size_t>(std::min<int64_t>(length, static_cast<int64_t>(block.size())));
        const ssize_t got = pread(data, block.data(), want, from);
        if (got <= 0 || write(output, block.data(), static_cast<size_t>(got)) != got)
            return false;
        from += got;
        length -= got;
    }
    return true;
}

bool copyBytes(int data, int output, int64_t from, int64_t length)
{
#ifdef __linux__
    if (useCopyFileRange) {
        off64_t position = from;
        while (length > 0) {
            const ssize_t moved = copy_file_range(data, &position, output, nullptr,
                                                  static_cast<size_t>(length), 0);
            if (moved <= 0)
                break;
            length -= moved;
        }
        from = position;  // whatever copy_file_range could not move goes by read/write
    }
#endif
    return copyWithReadWrite(data, output, from, length);
}

// The track's data as bgm2wav lays it out: the intro and loop passes, the
// loop continued for a negative fade; split where the loop wraps.
bool copyTrack(int data, const TrackEntry& row, const ExtractSettings& settings)
{
    const int output = open(row.fileName, O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (output < 0)
        return false;
    const TrackPlan plan = planTrack(row, TrackNumber{0, kTrackCount}, settings);
    unsigned char header[kWavHeaderSize];
    fillWavHeader(header, plan.dataLength);
    bool done = write(output, header, kWavHeaderSize) == kWavHeaderSize;
    for (int32_t playbackOffset = 0; done && playbackOffset < plan.dataLength;) {
        const SourcePiece piece = sourcePiece(row, playbackOffset, plan.dataLength);
        done = copyBytes(data, output, piece.from, piece.length);
        playbackOffset += piece.length;
    }
    return close(output) == 0 && done;
}

double evaluateGains(const TrackEntry& row, const ExtractSettings& settings)
{
    const TrackPlan plan = planTrack(row, TrackNumber{0, kTrackCount}, settings);
    double sum = 0.0;
    for (int32_t j = 0; j < plan.fadeFrames; ++j)
        sum += fadeGain(plan.fadePattern, j, plan.fadeFrames);
    return sum;
}

}  // namespace

int main(int argc, char** argv)
{
    bool withGains = false;
    while (argc > 1 && (std::strcmp(argv[1], "--gains") == 0 || std::strcmp(argv[1], "--read-write") == 0)) {
        if (std::strcmp(argv[1], "--gains") == 0)
            withGains = true;
        else
            useCopyFileRange = false;
        argv[1] = argv[0];
        ++argv;
        --argc;
    }
    const CommandLine line = parseCommandLine(argc, argv);
    if (!validateSettings(line))
        return 2;
    const ExtractSettings& settings = line.settings;
    const int data = open(kDataFileName, O_RDONLY);
    if (data < 0) {
        std::printf("cannot open %s: %s\n", kDataFileName, std::strerror(errno));
        return 1;
    }
    const RowRange selected = selectedRows(settings, kTrackCount);
    volatile double gainSum = 0.0;  // keeps the gains from being optimised away
    for (int32_t row = selected.first; row < selected.end; ++row) {
        const TrackEntry track = catalogueRow(row);
        if (withGains)
            gainSum = gainSum + evaluateGains(track, settings);
        if (!copyTrack(data, track, settings)) {
            std::printf("cannot write %s: %s\n", track.fileName, std::strerror(errno));
            return 1;
        }
    }
    close(data);
    return 0;
}
