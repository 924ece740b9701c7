/*
 * Loads a cover file into memory and finds the picture in it. The size is checked before the bytes
 * are read, and pictureOf sees them only after a complete read; the file is closed before that,
 * whatever the read gave.
 */
#include "driver/album_cover.h"

#include <cerrno>
#include <new>

#include "system/files.h"

namespace {

// The file's bytes, all of them, where it has at most kMaxCoverBytes.
CoverRead readWhole(DataFile* file, CoverFile& cover, int* cause)
{
    int64_t size = 0;
    *cause = dataFileSize(file, &size);
    if (*cause != 0)
        return CoverRead::Unreadable;
    // Checked before the resize, so an oversized file costs no memory and the casts to int32_t
    // below cannot overflow.
    if (size > kMaxCoverBytes)
        return CoverRead::TooLarge;
    try {
        cover.bytes.resize(static_cast<std::size_t>(size));
    } catch (const std::bad_alloc&) {
        *cause = ENOMEM;
        return CoverRead::Unreadable;
    }
    int32_t got = 0;
    *cause = readDataFile(file, 0, cover.bytes.data(), static_cast<int32_t>(size), &got);
    // A short read comes without an error code, so the byte count has to be compared as well.
    if (*cause == 0 && got != size)
        *cause = EIO;  // it shrank as it was read
    return *cause == 0 ? CoverRead::Read : CoverRead::Unreadable;
}

}  // namespace

CoverRead readCover(const char* path, CoverFile& cover, int* cause)
{
    DataFile* file = nullptr;
    *cause = openCoverFile(path, &file);
    if (*cause != 0)
        return CoverRead::Unreadable;
    const CoverRead read = readWhole(file, cover, cause);
    closeDataFile(file);
    if (read != CoverRead::Read)
        return read;
    return pictureOf(cover.bytes.data(), static_cast<int32_t>(cover.bytes.size()), &cover.picture) ? CoverRead::Read
                                                                                                     : CoverRead::NoPicture;
}
