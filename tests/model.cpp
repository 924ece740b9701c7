// The independent model of what a track's file must hold, and the check of
// a WAV file against it.
#include "model.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <utility>

#include "files.h"
#include "render/audio_format.h"

// Builds by hand the bytes and source ranges an extracted WAV file must have, and compares a
// finished file with them. expectedFiles turns a track row and settings into one or more expected
// files. Each holds ranges of the data file, a fade, and the values for the chunks after the
// audio. checkWavFile takes these apart again: it sums the ranges for the data length, builds the
// header and trailing chunks from that, then walks the audio frame by frame. Sizes are settled
// before bytes are compared, since the later steps index into the file by them.
std::vector<unsigned char> expectedWavHeader(int64_t dataLength, int64_t trailingBytes)
{
    std::vector<unsigned char> header = {
        'R', 'I', 'F', 'F', 0, 0, 0, 0,                    // RIFF, size below
        'W', 'A', 'V', 'E', 'f', 'm', 't', ' ',            // form type, fmt chunk
        0x10, 0x00, 0x00, 0x00, 0x01, 0x00, 0x02, 0x00,    // 16, PCM, 2 channels
        0x44, 0xAC, 0x00, 0x00, 0x10, 0xB1, 0x02, 0x00,    // 44100 Hz, 176400 bytes/s
        0x04, 0x00, 0x10, 0x00, 'd', 'a', 't', 'a',        // block align 4, 16 bits
        0, 0, 0, 0,                                        // data size below
    };
    // The RIFF size leaves out its own 8 leading bytes, so it is the 44-byte header less 8, plus
    // the data and what follows. With 1000 data bytes and 68 trailing, it is 1104 in a file of
    // 1112.
    storeLittleEndian32(header.data() + 4, static_cast<uint32_t>(dataLength + 36 + trailingBytes));
    storeLittleEndian32(header.data() + 40, static_cast<uint32_t>(dataLength));
    return header;
}

std::vector<SourceRange> playbackSources(const TrackEntry& row, int32_t repeatCount,
                                         int32_t extraBytes)
{
    std::vector<SourceRange> ranges{{row.start, row.end}};
    // Pass 0 above runs from the start of the track, intro included; later passes replay the loop
    // alone. A repeatCount of 1 therefore adds nothing here.
    for (int32_t pass = 1; pass < repeatCount; ++pass)
        ranges.push_back({row.loopStart, row.end});
    // Hands out extraBytes in pieces of at most one loop, each starting again at loopStart. With a
    // 600-byte loop, 1400 extra bytes become pieces of 600, 600 and 200. The loop must not be
    // empty, as only a positive take brings extraBytes down.
    while (extraBytes > 0) {
        const int32_t take = std::min(extraBytes, row.end - row.loopStart);
        ranges.push_back({row.loopStart, row.loopStart + take});
        extraBytes -= take;
    }
    return ranges;
}

void expectedTrackData(const TrackEntry& row, int32_t repeatCount, int32_t fadeSeconds,
                       int32_t fadePattern, std::vector<SourceRange>* sources, ExpectedFade* fade)
{
    const int32_t fadeBytes = (fadeSeconds < 0 ? -fadeSeconds : fadeSeconds) * kBytesPerSecond;
    // The first pass plus the loop for each further pass, multiplied in 64 bits so that many
    // repeats do not overflow. With start 0, loopStart 400, end 1000 and three passes, it is 1000
    // + 600 * 2 = 2200.
    const int64_t playback = int64_t{row.end - row.start} + int64_t{row.end - row.loopStart} * (repeatCount - 1);
    *sources = playbackSources(row, repeatCount, fadeSeconds < 0 ? fadeBytes : 0);
    fade->pattern = fadePattern;
    // A negative fade lies wholly in the bytes added after the playback, so it needs no cap. A
    // positive one eats into the playback and cannot be longer: a 2200-byte playback under a
    // longer fade is faded from its first byte, and fadeFrames shrinks to match.
    fade->fadeBytes = fadeSeconds < 0 ? fadeBytes : std::min<int64_t>(fadeBytes, playback);
    fade->fadeFrames = static_cast<int32_t>(fade->fadeBytes / kBytesPerFrame);
}

namespace {

// The gain of frame j of an m-frame fade, written from each pattern's
// formula rather than taken from the program.
double modelGain(int32_t pattern, int32_t j, int32_t m)
{
    // Runs from 0 at the first faded frame to just under 1 at the last, as j stops at m - 1. The
    // first frame keeps its full level and the curve's end value is not reached. m must not be 0.
    const double x = static_cast<double>(j) / static_cast<double>(m);
    switch (pattern) {
    case 0:
        // Exponential, falling evenly in decibels towards 0.001, which is -60 dB. Halfway the gain
        // is about 0.032, against 0.5 for the straight line of pattern 1.
        return std::pow(0.001, x);
    case 1:
        return 1.0 - x;
    case 2:
        // The mean of patterns 0 and 1, about 0.266 halfway.
        return (std::pow(0.001, x) + (1.0 - x)) / 2.0;
    case 3:
        // Half a cosine wave, flat at both ends and 0.5 halfway. The digits of pi and the order of
        // multiplying and dividing can sway the last bits of the gain, and so a truncated sample,
        // which is compared exactly.
        return (std::cos((static_cast<double>(j) * 3.1415926535) / static_cast<double>(m)) + 1.0) / 2.0;
    default:
        throw std::invalid_argument("no fade pattern " + std::to_string(pattern));
    }
}

// The sample times the gain, truncated toward zero.
int16_t modelScaled(int16_t sample, double gain)
{
    // For example -3 at gain 0.5 gives -1.5 and then -1, where rounding down would give -2. The
    // gains here are at most 1, so the result fits 16 bits.
    return static_cast<int16_t>(std::trunc(static_cast<double>(sample) * gain));
}

}  // namespace

namespace {

void putLittleEndian(std::vector<unsigned char>& bytes, uint32_t value, int size)
{
    // Lowest byte first, so 60 in 4 bytes is 3C 00 00 00. size may be at most 4, as value has only
    // 32 bits to shift.
    for (int i = 0; i < size; ++i)
        bytes.push_back(static_cast<unsigned char>(value >> (8 * i)));
}

void putText(std::vector<unsigned char>& bytes, const std::string& text)
{
    bytes.insert(bytes.end(), text.begin(), text.end());
}

// An INFO sub-chunk: its id, the text's length with its NUL, the text, the
// NUL, and a pad byte to an even size.
void putInfoText(std::vector<unsigned char>& bytes, const std::string& id, const std::string& text)
{
    putText(bytes, id);
    putLittleEndian(bytes, static_cast<uint32_t>(text.size() + 1), 4);
    putText(bytes, text);
    bytes.push_back(0);
    // The pad is not counted in the size written above, as RIFF asks. "Ab" has size 3 and gets a
    // pad; "Abc" has size 4 and gets none.
    if ((text.size() + 1) % 2 != 0)
        bytes.push_back(0);
}

// ID3v2's 28-bit sizes, seven bits to a byte.
void putSynchsafe(std::vector<unsigned char>& bytes, uint32_t value)
{
    // Highest seven bits first, the opposite order to the RIFF sizes. 200 is 1 * 128 + 72, written
    // 00 00 01 48. Values must stay below 2^28, as higher bits are dropped.
    bytes.push_back(static_cast<unsigned char>(value >> 21 & 0x7F));
    bytes.push_back(static_cast<unsigned char>(value >> 14 & 0x7F));
    bytes.push_back(static_cast<unsigned char>(value >> 7 & 0x7F));
    bytes.push_back(static_cast<unsigned char>(value & 0x7F));
}

// An ID3v2.4 frame: its id, its body's size, no flags, its body.
void putFrame(std::vector<unsigned char>& bytes, const std::string& id, const std::string& body)
{
    putText(bytes, id);
    putSynchsafe(bytes, static_cast<uint32_t>(body.size()));
    bytes.push_back(0);
    bytes.push_back(0);
    putText(bytes, body);
}

// A text frame, UTF-8 (3), where the text is given.
void putTextFrame(std::vector<unsigned char>& bytes, const std::string& id, const std::string& text)
{
    // The encoding byte belongs to the body, so a 3-letter text gives a frame size of 4. No NUL
    // ends the text, unlike in an INFO sub-chunk.
    if (!text.empty())
        putFrame(bytes, id, std::string(1, '\3') + text);
}

std::vector<unsigned char> expectedId3Chunk(const ExpectedChunks& chunks)
{
    const ModelAlbum& album = chunks.album;
    // The frames are gathered first because both sizes written ahead of them depend on their total
    // length.
    std::vector<unsigned char> frames;
    putTextFrame(frames, "TIT2", chunks.title);
    putTextFrame(frames, "TALB", album.album);
    putTextFrame(frames, "TPE1", album.artist);
    putTextFrame(frames, "TPE2", album.artist);
    putTextFrame(frames, "TDRC", album.year);
    putTextFrame(frames, "TRCK", std::to_string(chunks.trackNumber) + "/" + std::to_string(chunks.trackTotal));
    // The explicit length 3 keeps the NULs in the literal, at which a plain C string would stop.
    // The first ends the MIME type and the last is the empty description.
    if (!album.cover.empty())  // UTF-8, the MIME type, the front cover (3), no description
        putFrame(frames, "APIC", std::string(1, '\3') + album.coverMime + std::string("\0\3\0", 3) + album.cover);
    std::vector<unsigned char> bytes;
    putText(bytes, "id3 ");
    // The chunk's size counts the tag's own 10-byte header: "ID3", two version bytes, a flags byte
    // and four size bytes. The tag's size, written below in synchsafe form, counts the frames
    // alone.
    putLittleEndian(bytes, static_cast<uint32_t>(10 + frames.size()), 4);
    putText(bytes, std::string("ID3\4\0\0", 6));
    putSynchsafe(bytes, static_cast<uint32_t>(frames.size()));
    bytes.insert(bytes.end(), frames.begin(), frames.end());
    // The pad lies outside both sizes. The 8 bytes of chunk id and size are even, so the whole
    // length has the same parity as the chunk's body.
    if (bytes.size() % 2 != 0)
        bytes.push_back(0);
    return bytes;
}

}  // namespace

std::vector<unsigned char> expectedTrailingChunks(const ExpectedChunks& chunks)
{
    std::vector<unsigned char> bytes;
    // The chunk takes 68 bytes: the id, the size, and the 60 bytes that size counts, nine values
    // and a six-value loop. A frame lasts 1000000000 / 44100 = 22675.7 ns, cut to 22675.
    if (chunks.sampler) {
        putText(bytes, "smpl");
        // size 60; manufacturer, product; 22675 ns a frame; unity note 60;
        // pitch fraction, SMPTE format and offset; one loop, no sampler data.
        for (uint32_t value : {60u, 0u, 0u, 22675u, 60u, 0u, 0u, 0u, 1u, 0u})
            putLittleEndian(bytes, value, 4);
        // the loop: id 0, forward, its frames, fraction 0, played endlessly.
        for (uint32_t value : {0u, 0u, chunks.firstLoopFrame, chunks.lastLoopFrame, 0u, 0u})
            putLittleEndian(bytes, value, 4);
    }
    if (chunks.tags) {
        // Built apart so that its length is known before the LIST size is written. That length
        // takes in the "INFO" word and the pads of the sub-chunks, which also keep it even, so the
        // LIST chunk needs no pad of its own.
        std::vector<unsigned char> info;
        putText(info, "INFO");
        putInfoText(info, "INAM", chunks.title);
        putInfoText(info, "IPRT", std::to_string(chunks.trackNumber));
        putInfoText(info, "ITRK", std::to_string(chunks.trackNumber));
        // Album, artist and year are left out when empty, whereas the title and number above are
        // written regardless.
        for (const auto& [id, text] : {std::pair{"IPRD", chunks.album.album}, std::pair{"IART", chunks.album.artist},
                                       std::pair{"ICRD", chunks.album.year}}) {
            if (!text.empty())
                putInfoText(info, id, text);
        }
        putText(bytes, "LIST");
        putLittleEndian(bytes, static_cast<uint32_t>(info.size()), 4);
        bytes.insert(bytes.end(), info.begin(), info.end());
        const std::vector<unsigned char> id3 = expectedId3Chunk(chunks);
        bytes.insert(bytes.end(), id3.begin(), id3.end());
    }
    return bytes;
}

std::string checkWavFile(const std::vector<unsigned char>& wav, const std::vector<SourceRange>& sources,
                         const ExpectedFade& fade, const ExpectedChunks& chunks)
{
    int64_t dataLength = 0;
    for (const SourceRange& range : sources)
        dataLength += range.to - range.from;
    const std::vector<unsigned char> trailing = expectedTrailingChunks(chunks);
    const auto trailingSize = static_cast<int64_t>(trailing.size());
    const std::vector<unsigned char> header = expectedWavHeader(dataLength, trailingSize);
    const int64_t headerSize = static_cast<int64_t>(header.size());
    // Must come before the comparisons below, which read the file at offsets worked out from these
    // lengths and would run past the end of a shorter one.
    if (static_cast<int64_t>(wav.size()) != headerSize + dataLength + trailingSize)
        return "file holds " + std::to_string(wav.size()) + " bytes, expected "
             + std::to_string(headerSize + dataLength + trailingSize);
    if (std::memcmp(header.data(), wav.data(), header.size()) != 0)
        return "header differs from the one for " + std::to_string(dataLength) + " bytes";

    // With no fade this equals dataLength, which no frame's offset reaches, so modelGain is not
    // called with a fade of 0 frames.
    const int64_t fadeBegin = dataLength - fade.fadeBytes;
    int64_t at = 0;  // offset in the data chunk
    for (const SourceRange& range : sources) {
        // source moves through the data file and jumps at each new range, while at runs on through
        // the output without a break. Both count bytes, in frames of 4.
        for (int32_t source = range.from; source < range.to; source += 4, at += 4) {
            int16_t left = codedLeft(source);
            int16_t right = codedRight(source);
            if (at >= fadeBegin) {
                // Counted from the start of the fade, not of the range, so the curve carries on
                // across loop passes. With 2200 data bytes and 200 faded, offset 2100 is frame 25
                // of 50, halfway.
                const auto frameIndex = static_cast<int32_t>((at - fadeBegin) / 4);
                const double gain = modelGain(fade.pattern, frameIndex, fade.fadeFrames);
                left = modelScaled(left, gain);
                right = modelScaled(right, gain);
            }
            const unsigned char* frame = wav.data() + headerSize + at;
            // Left in the low half, right in the high half, as the file stores them. Going through
            // uint16_t stops a negative left sample from spreading its sign over the right one:
            // left -1 and right 1 give 0001FFFF.
            const uint32_t expected = static_cast<uint16_t>(left) | uint32_t{static_cast<uint16_t>(right)} << 16;
            if (loadLittleEndian32(frame) != expected)
                return "data byte " + std::to_string(at) + " should come from data file offset "
                     + std::to_string(source);
        }
    }
    // The test for empty keeps memcmp from being given the null pointer that an empty vector's
    // data() may return.
    if (!trailing.empty() && std::memcmp(trailing.data(), wav.data() + headerSize + dataLength, trailing.size()) != 0)
        return "the chunks after the data differ from the " + std::to_string(trailing.size()) + " bytes expected";
    return "";
}

namespace {

std::string baseName(const TrackEntry& row)
{
    const std::string name = row.fileName;
    // The length is tested first because size() - 4 would wrap round on a shorter name. Only a
    // lower-case ".wav" is taken off.
    return name.size() >= 4 && name.compare(name.size() - 4, 4, ".wav") == 0 ? name.substr(0, name.size() - 4) : name;
}

ExpectedFile expectedPart(const TrackEntry& row, int32_t trackNumber, const ModelSettings& settings,
                          const std::string& part)
{
    ExpectedFile file;
    // The part goes into the title as well as the file name, so the tags of split files differ
    // from each other.
    file.chunks.title = baseName(row) + " (" + part + ")";
    file.name = file.chunks.title + ".wav";
    file.chunks.tags = settings.tags;
    file.chunks.trackNumber = trackNumber;
    file.chunks.trackTotal = settings.trackTotal;
    file.chunks.album = settings.album;
    if (part == "intro") {
        file.sources = {{row.start, row.loopStart}};
    } else if (part == "loop") {
        // One pass of the loop makes up the whole file, so firstLoopFrame keeps its default of 0.
        file.sources = {{row.loopStart, row.end}};
        file.chunks.sampler = settings.loopPoints;
        // The last frame is inclusive: a 600-byte loop has 150 frames and ends at 149.
        file.chunks.lastLoopFrame = static_cast<uint32_t>((row.end - row.loopStart) / 4 - 1);
    } else {
        // The loop continued for the fade's length after a pass, faded throughout.
        const int32_t fadeBytes = -settings.fadeSeconds * kBytesPerSecond;
        for (int32_t left = fadeBytes; left > 0; left -= row.end - row.loopStart)
            file.sources.push_back({row.loopStart, row.loopStart + std::min(left, row.end - row.loopStart)});
        // fadeBytes equals the length of the sources, so the fade begins at the file's first
        // frame.
        file.fade = ExpectedFade{settings.fadePattern, fadeBytes, fadeBytes / 4};
    }
    return file;
}

}  // namespace

ModelSettings modelOf(const ExtractSettings& settings, int32_t trackTotal)
{
    ModelSettings model;
    model.trackTotal = trackTotal;
    // With no album given, the default name kModelAlbum stays, while a missing artist or year
    // becomes empty and so loses its tag. The cover is not set here and stays empty.
    if (settings.album != nullptr)
        model.album.album = settings.album;
    model.album.artist = settings.artist != nullptr ? settings.artist : "";
    model.album.year = settings.year != nullptr ? settings.year : "";
    model.repeatCount = settings.repeatCount;
    model.fadeSeconds = settings.fadeSeconds;
    model.fadePattern = settings.fadePattern;
    model.loopPoints = settings.loopPoints;
    model.tags = settings.tags;
    model.split = settings.split;
    return model;
}

std::vector<std::string> sortedNames(const std::vector<ExpectedFile>& files)
{
    std::vector<std::string> names;
    for (const ExpectedFile& file : files)
        names.push_back(file.name);
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<ExpectedFile> expectedFiles(const TrackEntry& row, int32_t trackNumber, const ModelSettings& settings)
{
    // Split files ignore repeatCount, and a positive fade has no effect on them. Their order is
    // intro, loop, outro.
    if (settings.split) {
        std::vector<ExpectedFile> files;
        // A track that loops from its very start has no intro, and so no file for one.
        if (row.start < row.loopStart)
            files.push_back(expectedPart(row, trackNumber, settings, "intro"));
        files.push_back(expectedPart(row, trackNumber, settings, "loop"));
        if (settings.fadeSeconds < 0)
            files.push_back(expectedPart(row, trackNumber, settings, "outro"));
        return files;
    }
    ExpectedFile file;
    file.name = row.fileName;
    expectedTrackData(row, settings.repeatCount, settings.fadeSeconds, settings.fadePattern, &file.sources, &file.fade);
    file.chunks.sampler = settings.loopPoints;
    // Loop frames count from the start of this file's audio, not of the data file. With start 100,
    // loopStart 500 and end 1100, the loop is frames 100 to 249, inside pass 0 whatever the repeat
    // count.
    file.chunks.firstLoopFrame = static_cast<uint32_t>((row.loopStart - row.start) / 4);
    file.chunks.lastLoopFrame = static_cast<uint32_t>((row.end - row.start) / 4 - 1);
    file.chunks.tags = settings.tags;
    file.chunks.title = baseName(row);
    file.chunks.trackNumber = trackNumber;
    file.chunks.trackTotal = settings.trackTotal;
    file.chunks.album = settings.album;
    return {file};
}

std::string settingsLine(int from, int to, int repeat, int fade, int pattern)
{
    // Room enough for five 32-bit numbers at their longest: 42 fixed characters, 55 for the
    // numbers and the NUL make 98.
    char line[128];
    std::snprintf(line, sizeof line, "track=%d-%d , repeat=%d , fade=%d , fade pattern=%d\n", from, to, repeat,
                  fade, pattern);
    return line;
}
