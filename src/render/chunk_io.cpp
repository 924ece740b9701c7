#include "render/chunk_io.h"

#include "render/files.h"

Transfer readChunk(std::FILE* data, int32_t pos, unsigned char* dest, int32_t len)
{
    if (std::fseek(data, pos, SEEK_SET) != 0)
        return Transfer::ReadFailed;
    const std::size_t wanted = static_cast<std::size_t>(len);
    if (std::fread(dest, 1, wanted, data) != wanted)
        return std::feof(data) ? Transfer::DataFileEnded : Transfer::ReadFailed;
    return Transfer::Done;
}

Transfer writeChunk(std::FILE* output, const unsigned char* source, int32_t len)
{
    return writeBytes(output, source, len) ? Transfer::Done : Transfer::WriteFailed;
}
