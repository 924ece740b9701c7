// The album's front cover (--cover=FILE), read whole from its file once,
// before any file is written.
#pragma once

#include <cstdint>
#include <vector>

#include "render/picture.h"

// The most bytes a cover may have: a FLAC file's PICTURE block, whose size
// takes 24 bits, holds it with its MIME type and its fields.
inline constexpr int32_t kMaxCoverBytes = (16 << 20) - 1024;

struct CoverFile {
    std::vector<unsigned char> bytes;
    Picture picture{};
};

// How reading a cover ended.
enum class CoverRead {
    Read,
    Unreadable,  // it could not be opened or read: cause says why
    TooLarge,    // more than kMaxCoverBytes
    NoPicture,   // neither a JPEG nor a PNG picture
};

// Reads the file at path into cover; *cause is the errno value where it is unreadable.
CoverRead readCover(const char* path, CoverFile& cover, int* cause);
