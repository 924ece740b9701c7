#include "containers/wav_blocks.h"

#include <cstring>
#include <string>

#include "render/audio_format.h"

namespace {

void storeTag(unsigned char* at, const char* tag, std::size_t length)
{
    std::memcpy(at, tag, length);
}

void storeLittleEndian16(unsigned char* at, uint32_t value)
{
    at[0] = static_cast<unsigned char>(value);
    at[1] = static_cast<unsigned char>(value >> 8);
}

void storeLittleEndian32(unsigned char* at, uint32_t value)
{
    at[0] = static_cast<unsigned char>(value);
    at[1] = static_cast<unsigned char>(value >> 8);
    at[2] = static_cast<unsigned char>(value >> 16);
    at[3] = static_cast<unsigned char>(value >> 24);
}

// An INFO text's length with its NUL, which the text's head states; RIFF
// then pads the text to an even size.
uint32_t infoTextLength(const char* text)
{
    return static_cast<uint32_t>(std::strlen(text)) + 1;
}

uint32_t paddedToEven(uint32_t length)
{
    return length + (length & 1);
}

// Stores one INFO text at at: id, length, the text, its NUL and the pad.
// Returns its bytes.
uint32_t storeInfoText(unsigned char* at, const char* id, const char* text)
{
    const uint32_t length = infoTextLength(text);
    storeTag(at, id, 4);
    storeLittleEndian32(at + 4, length);
    std::memcpy(at + 8, text, length);  // the text and its NUL
    if (length & 1)
        at[8 + length] = 0;
    return 8 + paddedToEven(length);
}

// The INFO texts of a LIST chunk, in order, and the tag each holds: the
// title and the track's number always, the album's texts where given.
struct InfoText {
    const char* id;
    TagKey key;
    bool always;
};

constexpr InfoText kInfoTexts[] = {
    {"INAM", TagKey::Title, true},
    {"IPRT", TagKey::TrackNumber, true},  // players read one or the other
    {"ITRK", TagKey::TrackNumber, true},
    {"IPRD", TagKey::Album, false},
    {"IART", TagKey::Artist, false},
    {"ICRD", TagKey::Date, false},
};

// The LIST chunk's head and "INFO", and the most each text takes.
constexpr int32_t kListHeadSize = 12;
constexpr int32_t kMaxTitleTextSize = 8 + kTitleSize + 1;  // the head, the title, its NUL and a pad
constexpr int32_t kMaxNumberTextSize = 8 + 12;              // "-2147483648", its NUL: even already
constexpr int32_t kMaxAlbumTextSize = 8 + kMaxAlbumTextLength + 2;
static_assert(kListHeadSize + kMaxTitleTextSize + 2 * kMaxNumberTextSize + 3 * kMaxAlbumTextSize
                  <= kMaxListInfoSize,
              "the longest title, track numbers and album texts fit the LIST INFO block");

bool hasText(const TagList& tags, const InfoText& text)
{
    return text.always || tagValue(tags, text.key) != nullptr;
}

// The text of key in tags; "" where the list has none.
const char* infoValue(const TagList& tags, TagKey key)
{
    const char* value = tagValue(tags, key);
    return value != nullptr ? value : "";
}

// ID3v2's sizes: 28 bits, seven to a byte, the high bit of each clear.
void putSynchsafe(std::vector<unsigned char>& bytes, uint32_t value)
{
    for (int shift = 21; shift >= 0; shift -= 7)
        bytes.push_back(static_cast<unsigned char>(value >> shift & 0x7F));
}

void putBytes(std::vector<unsigned char>& bytes, const char* text, std::size_t length)
{
    bytes.insert(bytes.end(), text, text + length);
}

// A frame's head: its id, the size of its body and no flags.
void putFrameHead(std::vector<unsigned char>& bytes, const char* id, uint32_t bodySize)
{
    putBytes(bytes, id, 4);
    putSynchsafe(bytes, bodySize);
    bytes.push_back(0);
    bytes.push_back(0);
}

constexpr unsigned char kUtf8 = 3;  // ID3v2.4's text encoding

// A text frame of the UTF-8 text, where there is one.
void putTextFrame(std::vector<unsigned char>& bytes, const char* id, const char* text)
{
    if (text == nullptr)
        return;
    const std::size_t length = std::strlen(text);
    putFrameHead(bytes, id, static_cast<uint32_t>(length + 1));
    bytes.push_back(kUtf8);
    putBytes(bytes, text, length);
}

// The frames of texts, in order, and the tag each holds.
struct Id3Text {
    const char* id;
    TagKey key;
};

constexpr Id3Text kId3Texts[] = {
    {"TIT2", TagKey::Title},
    {"TALB", TagKey::Album},
    {"TPE1", TagKey::Artist},
    {"TPE2", TagKey::Artist},
    {"TDRC", TagKey::Date},
};

// "5/34", where the tags hold a number and a total.
std::string trackOfTotal(const TagList& tags)
{
    const char* number = tagValue(tags, TagKey::TrackNumber);
    const char* total = tagValue(tags, TagKey::TrackTotal);
    if (number == nullptr)
        return {};
    return total != nullptr ? std::string(number).append("/").append(total) : std::string(number);
}

// The APIC frame's head and its body up to the picture's bytes: the
// encoding, the MIME type and its NUL, the front cover's type, an empty
// description's NUL.
void putPictureHead(std::vector<unsigned char>& bytes, const Picture& picture)
{
    const std::size_t mimeLength = std::strlen(picture.mimeType);
    const std::size_t before = 1 + mimeLength + 1 + 1 + 1;
    putFrameHead(bytes, "APIC", static_cast<uint32_t>(before + static_cast<std::size_t>(picture.size)));
    bytes.push_back(kUtf8);
    putBytes(bytes, picture.mimeType, mimeLength + 1);
    bytes.push_back(3);  // the front cover
    bytes.push_back(0);
}

constexpr std::size_t kId3ChunkHeadSize = 8;
constexpr std::size_t kId3HeaderSize = 10;

}  // namespace

Id3Chunk id3ChunkOf(const TagList& tags)
{
    Id3Chunk chunk{{}, nullptr, 0, false};
    std::vector<unsigned char>& bytes = chunk.head;
    bytes.resize(kId3ChunkHeadSize + kId3HeaderSize);
    for (const Id3Text& text : kId3Texts)
        putTextFrame(bytes, text.id, tagValue(tags, text.key));
    const std::string track = trackOfTotal(tags);
    putTextFrame(bytes, "TRCK", track.empty() ? nullptr : track.c_str());
    if (tags.cover != nullptr) {
        putPictureHead(bytes, *tags.cover);
        chunk.picture = tags.cover->bytes;
        chunk.pictureSize = tags.cover->size;
    }
    const auto tagSize = static_cast<uint32_t>(bytes.size() - kId3ChunkHeadSize + static_cast<std::size_t>(chunk.pictureSize));
    storeTag(bytes.data(), "id3 ", 4);
    storeLittleEndian32(bytes.data() + 4, tagSize);
    std::vector<unsigned char> header;
    putBytes(header, "ID3\x04\x00\x00", 6);  // version 2.4.0, no flags
    putSynchsafe(header, tagSize - static_cast<uint32_t>(kId3HeaderSize));
    std::memcpy(bytes.data() + kId3ChunkHeadSize, header.data(), kId3HeaderSize);
    chunk.padded = (tagSize & 1) != 0;
    return chunk;
}

int32_t id3ChunkSize(const Id3Chunk& chunk)
{
    return static_cast<int32_t>(chunk.head.size()) + chunk.pictureSize + (chunk.padded ? 1 : 0);
}

void fillWavHeader(unsigned char (&block)[kWavHeaderSize], int32_t dataLength, int32_t trailingBytes)
{
    const uint32_t length = static_cast<uint32_t>(dataLength);
    storeTag(block + 0, "RIFF", 4);
    // "WAVE", the fmt chunk (24) and the data chunk's head (8), then the data
    // and whatever blocks follow it.
    storeLittleEndian32(block + 4, length + 36 + static_cast<uint32_t>(trailingBytes));
    storeTag(block + 8, "WAVEfmt ", 8);
    storeLittleEndian32(block + 16, 16);          // fmt chunk body size
    storeLittleEndian16(block + 20, 1);           // PCM
    storeLittleEndian16(block + 22, 2);           // channels
    storeLittleEndian32(block + 24, kSampleRate);
    storeLittleEndian32(block + 28, kBytesPerSecond);
    storeLittleEndian16(block + 32, kBytesPerFrame);  // block align
    storeLittleEndian16(block + 34, 16);          // bits per sample
    storeTag(block + 36, "data", 4);
    storeLittleEndian32(block + 40, length);
}

void fillSmpl(unsigned char (&block)[kSmplSize], int32_t firstFrame, int32_t loopFrames)
{
    const int32_t lastFrame = firstFrame + loopFrames - 1;  // the smpl chunk's end is inclusive
    storeTag(block + 0, "smpl", 4);
    storeLittleEndian32(block + 4, kSmplSize - 8);
    storeLittleEndian32(block + 8, 0);                       // manufacturer
    storeLittleEndian32(block + 12, 0);                      // product
    storeLittleEndian32(block + 16, 1000000000 / kSampleRate);  // sample period, ns: 22675
    storeLittleEndian32(block + 20, 60);                     // MIDI unity note, middle C
    storeLittleEndian32(block + 24, 0);                      // pitch fraction
    storeLittleEndian32(block + 28, 0);                      // SMPTE format
    storeLittleEndian32(block + 32, 0);                      // SMPTE offset
    storeLittleEndian32(block + 36, 1);                      // loops
    storeLittleEndian32(block + 40, 0);                      // bytes of sampler data
    storeLittleEndian32(block + 44, 0);                      // loop identifier
    storeLittleEndian32(block + 48, 0);                      // forward
    storeLittleEndian32(block + 52, static_cast<uint32_t>(firstFrame));
    storeLittleEndian32(block + 56, static_cast<uint32_t>(lastFrame));
    storeLittleEndian32(block + 60, 0);                      // fraction
    storeLittleEndian32(block + 64, 0);                      // play count: endless
}

int32_t listInfoSize(const TagList& tags)
{
    int32_t size = kListHeadSize;
    for (const InfoText& text : kInfoTexts) {
        if (hasText(tags, text))
            size += static_cast<int32_t>(8 + paddedToEven(infoTextLength(infoValue(tags, text.key))));
    }
    return size;
}

int32_t fillListInfo(unsigned char (&block)[kMaxListInfoSize], const TagList& tags)
{
    storeTag(block + 0, "LIST", 4);
    storeTag(block + 8, "INFO", 4);
    uint32_t size = kListHeadSize;
    for (const InfoText& text : kInfoTexts) {
        if (hasText(tags, text))
            size += storeInfoText(block + size, text.id, infoValue(tags, text.key));
    }
    storeLittleEndian32(block + 4, size - 8);
    return static_cast<int32_t>(size);
}
