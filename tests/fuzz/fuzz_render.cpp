// Fuzzes one track's rendering: a made-up catalogue row (random bounds) in
// a position-coded data file, random repeat counts and fade settings within
// the accepted ranges, with or without loop points, tags and split files.
// Each file written must hold exactly the bytes its header announces, each
// one traced to its expected offset in the row, and the chunks after them.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "render/audio_format.h"
#include "driver/extraction.h"
#include "support.h"

namespace {

constexpr int32_t kDataSize = 2 + 4 * 1000 + 4 * 50001 + 4 * 100024 + 1000;

ScratchDir* dataFolder = nullptr;
ScratchDir* outputFolder = nullptr;
std::string dataFile;

void removeFolders()
{
    delete outputFolder;
    delete dataFolder;
}

[[noreturn]] void fault(const char* what, const std::string& detail)
{
    std::fprintf(stderr, "fuzz_render: %s: %s\n", what, detail.c_str());
    std::abort();
}

struct Reader {
    const uint8_t* data;
    size_t size;
    uint32_t next(int bytes)
    {
        uint32_t value = 0;
        for (int i = 0; i < bytes; ++i) {
            value = value << 8 | (size > 0 ? *data : 0);
            if (size > 0) {
                ++data;
                --size;
            }
        }
        return value;
    }
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    dataFolder = new ScratchDir;
    outputFolder = new ScratchDir;
    dataFile = dataFolder->file("coded.dat");
    std::atexit(removeFolders);
    makeSparseFile(dataFile, kDataSize);
    writeCodedFrames(dataFile, 2, kDataSize - 3);
    if (chdir(outputFolder->path.c_str()) != 0 || std::freopen("/dev/null", "w", stdout) == nullptr)
        fault("init", "folder");
    return 0;
}

namespace {

// The one made-up track of an input.
TrackEntry row;

TrackEntry fuzzedTrack(int32_t)
{
    return row;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Reader in{data, size};
    row.start = 2 + 4 * static_cast<int32_t>(in.next(2) % 1000);
    row.loopStart = row.start + 4 * static_cast<int32_t>(in.next(3) % 50001);
    // Loops of at least 1024 frames: shorter ones are correct but make an
    // appended fade wrap thousands of times, which only slows the fuzzing.
    row.end = row.loopStart + 4 * (1024 + static_cast<int32_t>(in.next(3) % 99000));
    row.fileName = "Fuzzed Track.wav";
    ExtractSettings settings;
    settings.repeatCount = 1 + static_cast<int32_t>(in.next(1) % 10);
    // Mostly short fades, which already outrun these short loops and run
    // fast; one input in two may take any fade from -30 to 30 s.
    const uint32_t fadeByte = in.next(1);
    settings.fadeSeconds = static_cast<int32_t>(fadeByte & 0x80 ? fadeByte % 61 : 24 + fadeByte % 13) - 30;
    settings.fadePattern = static_cast<int32_t>(in.next(1) % 4);
    const uint32_t words = in.next(1);
    settings.tags = (words & 1) != 0;
    settings.split = (words & 2) != 0;
    // --loop-points and --split are refused with a fade within the last pass.
    settings.loopPoints = (words & 4) != 0 && settings.fadeSeconds <= 0;
    if (settings.split && settings.fadeSeconds > 0)
        settings.fadeSeconds = -settings.fadeSeconds;
    settings.trackFrom = settings.trackTo = 1;

    if (!extractRows(dataFile.c_str(), TrackTable{fuzzedTrack, 1}, settings))
        fault("extract", "a file failed");
    const std::vector<ExpectedFile> files = expectedFiles(row, 1, modelOf(settings, 1));
    if (listFolder(outputFolder->path) != sortedNames(files))
        fault("files", "not the files expected");
    for (const ExpectedFile& file : files) {
        const std::string verdict = checkWavFile(readWholeFile(outputFolder->file(file.name)), file.sources,
                                                 file.fade, file.chunks);
        if (!verdict.empty())
            fault("content", file.name + ": " + verdict);
        std::remove(outputFolder->file(file.name).c_str());
    }
    return 0;
}
