// make-demo-data: writes a stand-in quilobgm.dat, so that bgm2wav can be
// seen and heard at work without the game's own file.
//
// Every catalogue track gets an intro tone and a loop tone of its own, with
// a short click where the loop section begins; the bytes between tracks are
// silence. Usage: make-demo-data [output file], quilobgm.dat by default.
// The file is written under a temporary name and takes its own only once it
// is complete, the way bgm2wav writes its files, so an interrupted run (a
// signal that ends it included) leaves no short data file behind.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "catalogue/catalogue.h"
#include "render/audio_format.h"
#include "system/files.h"

namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr int32_t kClickFrames = kSampleRate / 100;  // 10 ms
constexpr std::size_t kBlockSize = 1 << 20;

struct Writer {
    OutputFile* file;
    std::vector<unsigned char> block;
    int failure;  // the cause of the first failed write, 0 while none has failed
};

void flushBlock(Writer& writer)
{
    if (writer.failure == 0 && !writer.block.empty())
    {
        const OutputSink sink = outputSinkOf(writer.file);
        writer.failure = sink.write(sink.target, writer.block.data(), static_cast<int32_t>(writer.block.size()));
    }
    writer.block.clear();
}

void putByte(Writer& writer, unsigned char byte)
{
    writer.block.push_back(byte);
    if (writer.block.size() == kBlockSize)
        flushBlock(writer);
}

void putSample(Writer& writer, double value)
{
    const auto sample = static_cast<int16_t>(std::lround(std::clamp(value, -1.0, 1.0) * 32767.0));
    const auto bits = static_cast<uint16_t>(sample);
    putByte(writer, static_cast<unsigned char>(bits));
    putByte(writer, static_cast<unsigned char>(bits >> 8));
}

void putSilence(Writer& writer, int64_t bytes)
{
    for (int64_t i = 0; i < bytes; ++i)
        putByte(writer, 0);
}

// frames of a tone at frequency, the right channel a little behind the left;
// with a click over the first frames when click is set.
void putTone(Writer& writer, int32_t frames, double frequency, bool click)
{
    const double step = kTwoPi * frequency / kSampleRate;
    for (int32_t i = 0; i < frames; ++i) {
        double left = 0.25 * std::sin(step * i);
        double right = 0.25 * std::sin(step * i - 0.5);
        if (click && i < kClickFrames) {
            const double burst = (i / 20) % 2 == 0 ? 0.6 : -0.6;
            left = burst;
            right = burst;
        }
        putSample(writer, left);
        putSample(writer, right);
    }
}

void putTrack(Writer& writer, int32_t row, const TrackEntry& track)
{
    // Each track a semitone above the one before: a different pitch per track,
    // and the loop a fifth above its intro.
    const double introFrequency = 220.0 * std::pow(2.0, row / 12.0);
    const double loopFrequency = introFrequency * 1.5;
    putTone(writer, (track.loopStart - track.start) / kBytesPerFrame, introFrequency, false);
    putTone(writer, (track.end - track.loopStart) / kBytesPerFrame, loopFrequency, true);
}

}  // namespace

// make-demo-data [--force] [FILE]: the file's name, quilobgm.dat by
// default, and whether an existing file of that name may be replaced.
struct DemoWords {
    const char* fileName = kDataFileName;
    bool force = false;
};

// The words, or a line that refuses them (exit status 2).
bool readWords(int argc, char** argv, DemoWords& words)
{
    bool named = false;
    for (int i = 1; i < argc; ++i) {
        const char* word = argv[i];
        if (std::strcmp(word, "--force") == 0) {
            words.force = true;
        } else if (word[0] == '-' || word[0] == '\0') {
            std::printf("make-demo-data: unknown word \"%s\"; usage: make-demo-data [--force] [FILE]\n", word);
            return false;
        } else if (named) {
            std::printf("make-demo-data: one file name at most, not \"%s\" too; usage: make-demo-data [--force] "
                        "[FILE]\n",
                        word);
            return false;
        } else {
            words.fileName = word;
            named = true;
        }
    }
    return true;
}

int main(int argc, char** argv)
{
    DemoWords words;
    if (!readWords(argc, argv, words))
        return 2;
    const char* fileName = words.fileName;
    // Any name taken, a link to nowhere as well, is left alone.
    if (!words.force && nameTaken(fileName)) {
        std::printf("make-demo-data: %s exists and stays as it is; --force replaces it\n", fileName);
        return 1;
    }
    std::vector<int32_t> rows(kTrackCount);
    for (int32_t row = 0; row < kTrackCount; ++row)
        rows[row] = row;
    std::sort(rows.begin(), rows.end(), [](int32_t a, int32_t b) {
        return catalogueRow(a).start < catalogueRow(b).start;
    });

    prepareForOutputFiles();
    const int folderFailure = openOutputFolder(nullptr);
    if (folderFailure != 0) {
        std::printf("cannot use the current folder: %s\n", std::strerror(folderFailure));
        return 1;
    }
    Writer writer{nullptr, {}, 0};
    const int createFailure = openOutputFile(fileName, &writer.file);
    if (createFailure != 0) {
        std::printf("cannot create %s: %s\n", fileName, std::strerror(createFailure));
        return 1;
    }
    writer.block.reserve(kBlockSize);
    int64_t position = 0;
    for (int32_t row : rows) {
        const TrackEntry track = catalogueRow(row);
        putSilence(writer, track.start - position);
        putTrack(writer, row, track);
        position = track.end;
    }
    flushBlock(writer);
    const OutputEnd end = writer.failure != 0 ? abandonOutputFile(writer.file) : commitOutputFile(writer.file);
    if (writer.failure != 0 || (end.cause != 0 && end.step != CommitStep::Replace)) {
        std::printf("cannot write %s: %s\n", end.temporaryName,
                    std::strerror(writer.failure != 0 ? writer.failure : end.cause));
        return 1;
    }
    if (end.cause != 0) {
        std::printf("cannot rename %s to %s: %s\n", end.temporaryName, fileName, std::strerror(end.cause));
        return 1;
    }
    std::printf("Wrote %s: %lld bytes, %d tracks\n", fileName, static_cast<long long>(position),
                static_cast<int>(kTrackCount));
    return 0;
}
