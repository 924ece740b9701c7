#include "containers/wav_blocks.h"

#include <cstring>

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

// The INFO texts of a LIST chunk, in order, and the tag each holds.
struct InfoText {
    const char* id;
    TagKey key;
};

constexpr InfoText kInfoTexts[] = {
    {"INAM", TagKey::Title},
    {"IPRT", TagKey::TrackNumber},  // players read one or the other
    {"ITRK", TagKey::TrackNumber},
};

// The LIST chunk's head and "INFO", and the most each text takes.
constexpr int32_t kListHeadSize = 12;
constexpr int32_t kMaxTitleTextSize = 8 + kTitleSize + 1;  // the head, the title, its NUL and a pad
constexpr int32_t kMaxNumberTextSize = 8 + 12;              // "-2147483648", its NUL: even already
static_assert(kListHeadSize + kMaxTitleTextSize + 2 * kMaxNumberTextSize <= kMaxListInfoSize,
              "the longest title and track numbers fit the LIST INFO block");

// The text of key in tags; "" where the list has none.
const char* infoValue(const TagList& tags, TagKey key)
{
    const char* value = tagValue(tags, key);
    return value != nullptr ? value : "";
}

}  // namespace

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
    for (const InfoText& text : kInfoTexts)
        size += static_cast<int32_t>(8 + paddedToEven(infoTextLength(infoValue(tags, text.key))));
    return size;
}

int32_t fillListInfo(unsigned char (&block)[kMaxListInfoSize], const TagList& tags)
{
    storeTag(block + 0, "LIST", 4);
    storeTag(block + 8, "INFO", 4);
    uint32_t size = kListHeadSize;
    for (const InfoText& text : kInfoTexts)
        size += storeInfoText(block + size, text.id, infoValue(tags, text.key));
    storeLittleEndian32(block + 4, size - 8);
    return static_cast<int32_t>(size);
}
