#include "render/chunk_io.h"

#include "system/files.h"

namespace {

Transfer readFailure()
{
    return Transfer{TransferEnd::ReadFailed, lastCause(), nullptr};
}

}  // namespace

Transfer readChunk(std::FILE* data, int32_t pos, unsigned char* dest, int32_t len)
{
    if (std::fseek(data, pos, SEEK_SET) != 0)
        return readFailure();
    const std::size_t wanted = static_cast<std::size_t>(len);
    if (std::fread(dest, 1, wanted, data) != wanted)
        return std::feof(data) ? Transfer{TransferEnd::DataFileEnded, 0, nullptr} : readFailure();
    return Transfer{};
}

Transfer writeChunk(std::FILE* output, const unsigned char* source, int32_t len)
{
    const int cause = writeBytes(output, source, len);
    return cause == 0 ? Transfer{} : Transfer{TransferEnd::WriteFailed, cause, nullptr};
}
