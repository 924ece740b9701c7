#include "render/picture.h"

#include <cstring>

namespace {

uint32_t bigEndian16(const unsigned char* at)
{
    return uint32_t{at[0]} << 8 | at[1];
}

uint32_t bigEndian32(const unsigned char* at)
{
    return bigEndian16(at) << 16 | bigEndian16(at + 2);
}

constexpr unsigned char kPngSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// The channels of each PNG colour type (0 grey, 2 RGB, 3 a palette's
// index, 4 grey and alpha, 6 RGB and alpha); 0 for none of them.
uint32_t pngChannels(unsigned char colourType)
{
    switch (colourType) {
    case 0:
    case 3:
        return 1;
    case 2:
        return 3;
    case 4:
        return 2;
    case 6:
        return 4;
    default:
        return 0;
    }
}

// The signature, then IHDR: its length (13), "IHDR", width, height, bit
// depth and colour type.
bool pngOf(const unsigned char* bytes, int32_t size, Picture* picture)
{
    if (size < 33 || std::memcmp(bytes, kPngSignature, sizeof kPngSignature) != 0
        || bigEndian32(bytes + 8) != 13 || std::memcmp(bytes + 12, "IHDR", 4) != 0)
        return false;
    const uint32_t channels = pngChannels(bytes[25]);
    *picture = Picture{bytes, size, "image/png", bigEndian32(bytes + 16), bigEndian32(bytes + 20),
                       channels * bytes[24]};
    return channels != 0 && picture->width != 0 && picture->height != 0;
}

// A start-of-frame marker, of any coding (0xC0 to 0xCF but for DHT 0xC4,
// JPG 0xC8 and DAC 0xCC).
bool isFrameHeader(unsigned char marker)
{
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

// SOI, then segments, each a marker and its length, to the first frame
// header: its precision, height, width and components.
bool jpegOf(const unsigned char* bytes, int32_t size, Picture* picture)
{
    if (size < 4 || bytes[0] != 0xFF || bytes[1] != 0xD8)
        return false;
    for (int32_t at = 2; at + 4 <= size;) {
        if (bytes[at] != 0xFF)
            return false;
        const unsigned char marker = bytes[at + 1];
        if (marker == 0xFF) {  // fill byte
            ++at;
            continue;
        }
        const auto length = static_cast<int32_t>(bigEndian16(bytes + at + 2));
        if (length < 2 || at + 2 + length > size)
            return false;
        if (isFrameHeader(marker)) {
            if (length < 8)
                return false;
            const unsigned char* frame = bytes + at + 4;
            *picture = Picture{bytes, size, "image/jpeg", bigEndian16(frame + 3), bigEndian16(frame + 1),
                               uint32_t{frame[0]} * frame[5]};
            return picture->width != 0 && picture->height != 0;
        }
        at += 2 + length;
    }
    return false;
}

}  // namespace

bool pictureOf(const unsigned char* bytes, int32_t size, Picture* picture)
{
    return pngOf(bytes, size, picture) || jpegOf(bytes, size, picture);
}
