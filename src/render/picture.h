// A picture that the files carry as their album's front cover: a JPEG or
// PNG file's bytes, as it holds them, and what its header says of it.
#pragma once

#include <cstdint>

struct Picture {
    const unsigned char* bytes;
    int32_t size;
    const char* mimeType;  // "image/jpeg" or "image/png"
    uint32_t width;        // in pixels
    uint32_t height;
    uint32_t depth;        // bits per pixel
};

// The picture that size bytes hold, read from its header (a PNG file's
// IHDR chunk, a JPEG file's first frame header) into *picture, which then
// points to the bytes; false where they hold neither a PNG nor a JPEG
// picture whose header says its size.
bool pictureOf(const unsigned char* bytes, int32_t size, Picture* picture);
