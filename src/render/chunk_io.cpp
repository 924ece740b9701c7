/*
 * Turns the file layer's error numbers into Transfer values, where 0 means success.
 */
#include "render/chunk_io.h"

#include "system/files.h"

Transfer readChunk(DataFile* data, int32_t pos, unsigned char* dest, int32_t len)
{
    int32_t got = 0;
    const int cause = readDataFile(data, pos, dest, len, &got);
    if (cause != 0)
        return Transfer{TransferEnd::ReadFailed, cause, nullptr};
    // A short read carries no error number, so it gets an end of its own: 1000 bytes got of 4000
    // is DataFileEnded with cause 0.
    if (got < len)
        return Transfer{TransferEnd::DataFileEnded, 0, nullptr};
    return Transfer{};
}

Transfer writeChunk(const OutputSink& output, const unsigned char* source, int32_t len)
{
    const int cause = output.write(output.target, source, len);
    return cause == 0 ? Transfer{} : Transfer{TransferEnd::WriteFailed, cause, nullptr};
}
