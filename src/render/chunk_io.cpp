#include "render/chunk_io.h"

#include "system/files.h"

Transfer readChunk(std::FILE* data, int32_t pos, unsigned char* dest, int32_t len)
{
    int32_t got = 0;
    const int cause = readDataFile(data, pos, dest, len, &got);
    if (cause != 0)
        return Transfer{TransferEnd::ReadFailed, cause, nullptr};
    if (got < len)
        return Transfer{TransferEnd::DataFileEnded, 0, nullptr};
    return Transfer{};
}

Transfer writeChunk(std::FILE* output, const unsigned char* source, int32_t len)
{
    const int cause = writeBytes(output, source, len);
    return cause == 0 ? Transfer{} : Transfer{TransferEnd::WriteFailed, cause, nullptr};
}
