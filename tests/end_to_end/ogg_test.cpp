// Ogg Vorbis files: exactly the WAV file's frames, oggenc's own audio, the
// comments that game engines loop by, in their order, and the same bytes
// every run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#if BGM2WAV_TEST_VORBIS
#include <ogg/ogg.h>
#include <vorbis/codec.h>
#include <vorbis/vorbisfile.h>
#endif

#include "end_to_end/runs.h"
#include "support.h"

namespace {

#if BGM2WAV_TEST_VORBIS

// An Ogg Vorbis file as libvorbisfile reads it.
struct OggRead {
    bool opened = false;
    int64_t frames = -1;          // from the last page's granule position
    int channels = 0;
    long rate = 0;
    std::string vendor;
    std::vector<std::string> comments;
    std::string audio;            // decoded, 16-bit little-endian frames
    int serialNumber = 0;
};

OggRead readOgg(const std::string& path)
{
    OggRead read;
    OggVorbis_File file;
    if (ov_fopen(path.c_str(), &file) != 0) {
        ADD_FAILURE() << "libvorbisfile cannot open " << path;
        return read;
    }
    read.opened = true;
    read.frames = ov_pcm_total(&file, -1);
    const vorbis_info* info = ov_info(&file, -1);
    read.channels = info->channels;
    read.rate = info->rate;
    read.serialNumber = ov_serialnumber(&file, -1);
    const vorbis_comment* comments = ov_comment(&file, -1);
    read.vendor = comments->vendor;
    for (int i = 0; i < comments->comments; ++i)
        read.comments.emplace_back(comments->user_comments[i], static_cast<std::size_t>(comments->comment_lengths[i]));
    char block[65536];
    int section = 0;
    long got;
    while ((got = ov_read(&file, block, sizeof block, 0, 2, 1, &section)) > 0)
        read.audio.append(block, static_cast<std::size_t>(got));
    EXPECT_EQ(got, 0) << "decoding " << path;
    ov_clear(&file);
    return read;
}

// The second packet of the stream, the comment header, as bytes.
std::string commentPacket(const std::string& path)
{
    const std::string bytes = readWholeFileText(path);
    ogg_sync_state sync;
    ogg_sync_init(&sync);
    char* buffer = ogg_sync_buffer(&sync, static_cast<long>(bytes.size()));
    std::memcpy(buffer, bytes.data(), bytes.size());
    ogg_sync_wrote(&sync, static_cast<long>(bytes.size()));
    ogg_stream_state stream;
    bool streamMade = false;
    std::string packetBytes;
    ogg_page page;
    int packets = 0;
    while (packetBytes.empty() && ogg_sync_pageout(&sync, &page) == 1) {
        if (!streamMade) {
            ogg_stream_init(&stream, ogg_page_serialno(&page));
            streamMade = true;
        }
        ogg_stream_pagein(&stream, &page);
        ogg_packet packet;
        while (packetBytes.empty() && ogg_stream_packetout(&stream, &packet) == 1) {
            if (++packets == 2)
                packetBytes.assign(reinterpret_cast<const char*>(packet.packet), static_cast<std::size_t>(packet.bytes));
        }
    }
    if (streamMade)
        ogg_stream_clear(&stream);
    ogg_sync_clear(&sync);
    return packetBytes;
}

// The comments that the file of title should carry, in order.
std::vector<std::string> expectedComments(const std::string& title, int32_t track,
                                          const std::vector<unsigned char>& wav)
{
    std::vector<std::string> comments;
    const std::size_t dataEnd = 44 + dataChunk(wav).size();
    if (wav.size() >= dataEnd + 68) {
        // The WAV file's smpl chunk holds the loop's first and last frame.
        const uint32_t first = loadLittleEndian32(wav.data() + dataEnd + 52);
        const uint32_t last = loadLittleEndian32(wav.data() + dataEnd + 56);
        comments = {"LOOPSTART=" + std::to_string(first), "LOOPLENGTH=" + std::to_string(last - first + 1),
                    "LOOP_START=" + std::to_string(first), "LOOP_END=" + std::to_string(last + 1)};
    }
    comments.insert(comments.end(),
                    {"TITLE=" + title, "TRACKNUMBER=" + std::to_string(track), "TRACKTOTAL=34"});
    return comments;
}

// What oggenc at quality makes of the WAV file, decoded; "" without oggenc.
std::string oggencAudio(const std::string& wavPath, int quality)
{
    const std::string oggenc = BGM2WAV_OGGENC;
    if (oggenc.empty())
        return "";
    const std::string reference = wavPath + ".oggenc.ogg";
    const std::string command = "'" + oggenc + "' -Q -q " + std::to_string(quality) + " -o '" + reference + "' '"
                              + wavPath + "'";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    const std::string audio = readOgg(reference).audio;
    std::remove(reference.c_str());
    return audio;
}

struct OggCase {
    const char* what;
    std::vector<std::string> words;  // the words of the WAV run; the Ogg run adds oggWord
    std::string oggWord;
    int quality;
};

void PrintTo(const OggCase& c, std::ostream* out)
{
    *out << c.what;
}

// How near the Windows build's decoded audio comes to oggenc's, at the
// least: 52 to 101 dB on these tracks, no sample farther than 3,766.
constexpr double kLeastWindowsSnr = 35;
constexpr int kFarthestWindowsSample = 32768 / 8;

// The largest difference between two decodings, sample by sample.
int largestDifference(const std::string& a, const std::string& b)
{
    int largest = 0;
    for (std::size_t i = 0; i + 1 < std::min(a.size(), b.size()); i += 2) {
        const auto sampleOf = [](const std::string& text, std::size_t at) {
            return static_cast<int16_t>(loadLittleEndian16(reinterpret_cast<const unsigned char*>(text.data() + at)));
        };
        largest = std::max(largest, std::abs(sampleOf(a, i) - sampleOf(b, i)));
    }
    return largest;
}

// The signal-to-noise ratio in dB of a decoding against the reference's.
double decodedSnr(const std::string& audio, const std::string& reference)
{
    double signal = 0;
    double noise = 0;
    for (std::size_t i = 0; i + 1 < std::min(audio.size(), reference.size()); i += 2) {
        const auto sampleOf = [](const std::string& text, std::size_t at) {
            return static_cast<int16_t>(loadLittleEndian16(reinterpret_cast<const unsigned char*>(text.data() + at)));
        };
        const double expected = sampleOf(reference, i);
        const double apart = sampleOf(audio, i) - expected;
        signal += expected * expected;
        noise += apart * apart;
    }
    return noise == 0 ? 1000 : 10 * std::log10(signal / noise);
}

class OggFiles : public testing::TestWithParam<OggCase> {};

TEST_P(OggFiles, HoldTheWavFramesAsOggencEncodesThemWithTheLoopCommentsFirst)
{
    const OggCase& c = GetParam();
    RunFolder wav;
    RunFolder ogg;
    const ToolRun wavRun = runTool(wav.path, c.words);
    ASSERT_EQ(wavRun.exitStatus, 0) << wavRun.output;
    std::vector<std::string> oggWords = c.words;
    oggWords.push_back(c.oggWord);
    const ToolRun oggRun = runTool(ogg.path, oggWords);
    ASSERT_EQ(oggRun.exitStatus, 0) << oggRun.output;

    // The same report and files, each .wav an .ogg.
    std::string report = wavRun.output;
    for (std::size_t at; (at = report.find(".wav ...")) != std::string::npos;)
        report.replace(at, 4, ".ogg");
    EXPECT_EQ(oggRun.output, report);
    int32_t track = 0;
    for (const std::string& word : c.words)
        if (word[0] == 't')
            track = std::stoi(word.substr(1));
    std::vector<std::string> oggNames{"quilobgm.dat"};
    std::vector<int> serialNumbers;
    for (const std::string& name : listFolder(wav.path)) {
        if (name == "quilobgm.dat")
            continue;
        const std::string title = name.substr(0, name.size() - 4);
        const std::string oggPath = ogg.file(title + ".ogg");
        SCOPED_TRACE(oggPath);
        oggNames.push_back(title + ".ogg");
        const std::vector<unsigned char> wavFile = readWholeFile(wav.file(name));
        const std::string wavData = dataChunk(wavFile);
        const OggRead read = readOgg(oggPath);
        ASSERT_TRUE(read.opened);
        EXPECT_EQ(read.frames, static_cast<int64_t>(wavData.size() / 4));
        EXPECT_EQ(read.audio.size(), wavData.size());
        EXPECT_EQ(read.channels, 2);
        EXPECT_EQ(read.rate, 44100);
        EXPECT_EQ(read.vendor.rfind("Xiph.Org libVorbis I ", 0), 0u) << read.vendor << ": not libvorbis's own";
        const std::vector<std::string> comments = expectedComments(title, track, wavFile);
        EXPECT_EQ(read.comments, comments);
        // Engines that read only the first 255 bytes of the comment packet
        // find the loop there.
        const std::string packet = commentPacket(oggPath);
        if (comments.front().rfind("LOOPSTART=", 0) == 0) {
            const std::size_t loopEnd = packet.find(comments[3]);
            ASSERT_NE(loopEnd, std::string::npos);
            EXPECT_LE(loopEnd + comments[3].size(), 255u);
        }
        serialNumbers.push_back(read.serialNumber);
        const std::string reference = oggencAudio(wav.file(name), c.quality);
        if (reference.empty())
            continue;
        if (testingWindowsBuild()) {
            // Its own build of libvorbis, whose floating point (its libm's)
            // need not round as Linux's does, so that its encoder makes other
            // choices: near oggenc's audio, not the same.
            const double snr = decodedSnr(read.audio, reference);
            std::printf("%s: decoded audio %s oggenc's; %.2f dB from it, largest difference %d\n", oggPath.c_str(),
                        read.audio == reference ? "equals" : "differs from", snr,
                        largestDifference(read.audio, reference));
            EXPECT_GE(snr, kLeastWindowsSnr) << "far from oggenc's audio";
            EXPECT_LE(largestDifference(read.audio, reference), kFarthestWindowsSample);
        } else {
            EXPECT_EQ(firstDifference(read.audio, reference), "") << "not oggenc's audio";
        }
    }
    std::sort(oggNames.begin(), oggNames.end());
    EXPECT_EQ(listFolder(ogg.path), oggNames);
    std::sort(serialNumbers.begin(), serialNumbers.end());
    EXPECT_EQ(std::adjacent_find(serialNumbers.begin(), serialNumbers.end()), serialNumbers.end())
        << "two files of a track share a serial number";
}

const OggCase kOggCases[] = {
    {"plain", {"1", "t21"}, "--ogg", 3},
    {"fade in the last pass", {"1", "f5", "p3", "t21"}, "--ogg", 3},
    {"appended fade round a short loop", {"1", "F30", "p1", "t22"}, "--ogg=3", 3},
    {"split", {"--split", "F3", "p2", "t20"}, "--ogg", 3},
    {"loop points", {"2", "F2", "--loop-points", "t21"}, "--ogg", 3},
    {"split with loop points", {"--split", "F1", "--loop-points", "t24"}, "--ogg=6", 6},
    {"lowest quality", {"1", "t24"}, "--ogg=0", 0},
    {"highest quality", {"1", "f2", "t24"}, "--ogg=10", 10},
};

INSTANTIATE_TEST_SUITE_P(Words, OggFiles, testing::ValuesIn(kOggCases),
                         [](const auto& info) { return camelName(info.param.what); });

TEST(OggFiles, AreTheSameBytesEveryRun)
{
    RunFolder first;
    RunFolder second;
    const std::vector<std::string> words{"--ogg", "--split", "--loop-points", "F2", "t22"};
    ASSERT_EQ(runTool(first.path, words).exitStatus, 0);
    ASSERT_EQ(runTool(second.path, words).exitStatus, 0);
    expectSameFiles(second.path, first.path);
}

#endif  // BGM2WAV_TEST_VORBIS

}  // namespace
