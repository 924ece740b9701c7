// Moving one chunk between the data file and an output file.
#pragma once

#include <cstdint>
#include <cstdio>

// How a transfer ended; on ReadFailed and WriteFailed errno tells why.
enum class Transfer {
    Done,
    ReadFailed,
    DataFileEnded,  // the data file holds fewer bytes than the track needs
    WriteFailed,
};

// Seeks the data file to pos and reads exactly len bytes into dest.
Transfer readChunk(std::FILE* data, int32_t pos, unsigned char* dest, int32_t len);

// Writes exactly len bytes from source to the output file.
Transfer writeChunk(std::FILE* output, const unsigned char* source, int32_t len);
