// The blocks of a 16-bit stereo PCM WAV file as bytes in memory: the 44-byte
// header, and the blocks that can follow the audio: the "smpl" chunk,
// marking a loop, the "LIST" chunk of type INFO, holding tags, and the
// "id3 " chunk, the same tags and the cover as an ID3v2.4 tag, which music
// libraries read in a WAV file. wav.cpp writes them to a file.
#pragma once

#include <cstdint>
#include <vector>

#include "render/tags.h"

inline constexpr int kWavHeaderSize = 44;
inline constexpr int kSmplSize = 68;  // "smpl", its size, 36 bytes and one 24-byte loop

// Fills block for a data chunk of dataLength bytes, followed by
// trailingBytes of further blocks (counted in the RIFF size).
void fillWavHeader(unsigned char (&block)[kWavHeaderSize], int32_t dataLength, int32_t trailingBytes = 0);

// Fills block with a "smpl" chunk of one endless forward loop of loopFrames
// frames from firstFrame; the smpl chunk names the loop's last frame, inclusive.
void fillSmpl(unsigned char (&block)[kSmplSize], int32_t firstFrame, int32_t loopFrames);

// The most a LIST INFO chunk of tags holds: its 8-byte head and "INFO", then
// INAM (a title) and IPRT and ITRK (a track number, as any int32_t), and
// where given IPRD, IART and ICRD (the album's name, artist and year),
// each with its 8-byte head, its NUL and its pad byte.
inline constexpr int kMaxListInfoSize = 960;

// Bytes of the LIST INFO chunk of tags, with every pad byte.
int32_t listInfoSize(const TagList& tags);

// Fills block with that LIST chunk; returns its size, as listInfoSize does.
int32_t fillListInfo(unsigned char (&block)[kMaxListInfoSize], const TagList& tags);

// The "id3 " chunk of tags: its bytes before the cover's (the chunk's head,
// the ID3v2.4 tag's header, its text frames, the APIC frame's head), the
// cover's bytes, held by the tags, and a pad byte where the chunk's size is odd.
struct Id3Chunk {
    std::vector<unsigned char> head;
    const unsigned char* picture;  // null for no cover
    int32_t pictureSize;
    bool padded;
};

// The chunk of tags' title, track number and total ("5/34"), album, artist
// (TPE1 and TPE2) and year, and of their cover. May throw std::bad_alloc.
Id3Chunk id3ChunkOf(const TagList& tags);

// Its bytes, with every pad byte.
int32_t id3ChunkSize(const Id3Chunk& chunk);
