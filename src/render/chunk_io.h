// Moving one chunk between the data file and an output file, and how such
// a move ends.
#pragma once

#include <cstdint>

#include "system/files.h"

enum class TransferEnd {
    Done,
    ReadFailed,
    DataFileEnded,  // the data file holds fewer bytes than the track needs
    WriteFailed,
    EncodeFailed,  // the encoder of a compressed file gave up
    DataFileChanged,  // the data file was rewritten while the file was made of it
};

// How a transfer ended, with the system's reason for a failed read or write.
struct Transfer {
    TransferEnd end = TransferEnd::Done;
    int cause = 0;                 // errno value for ReadFailed and WriteFailed
    const char* detail = nullptr;  // the encoder's own words for EncodeFailed
    bool done() const { return end == TransferEnd::Done; }
};

// Reads exactly len bytes of the data file at pos into dest.
Transfer readChunk(DataFile* data, int32_t pos, unsigned char* dest, int32_t len);

// Writes exactly len bytes from source to the output.
Transfer writeChunk(const OutputSink& output, const unsigned char* source, int32_t len);
