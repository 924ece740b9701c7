#include "render/playback.h"

#include <algorithm>

#include "render/audio_format.h"

int32_t playbackLength(const TrackEntry& row, int32_t repeatCount)
{
    return (row.end - row.start) + (row.end - row.loopStart) * (repeatCount - 1);
}

int32_t fadeLength(const ExtractSettings& settings)
{
    const int32_t seconds = settings.fadeSeconds < 0 ? -settings.fadeSeconds : settings.fadeSeconds;
    return seconds * kBytesPerSecond;
}

int32_t trackDataLength(const TrackEntry& row, const ExtractSettings& settings)
{
    const int32_t length = playbackLength(row, settings.repeatCount);
    return settings.fadeSeconds < 0 ? length + fadeLength(settings) : length;
}

int32_t playbackToDataOffset(const TrackEntry& row, int32_t q)
{
    const int32_t introLength = row.loopStart - row.start;
    if (q < introLength)
        return row.start + q;
    return row.loopStart + (q - introLength) % (row.end - row.loopStart);
}

Transfer readPlayback(std::FILE* data, const TrackEntry& row, int32_t q,
                      unsigned char* dest, int32_t len)
{
    while (len > 0) {
        const int32_t offset = playbackToDataOffset(row, q);
        const int32_t piece = std::min(len, row.end - offset);
        const Transfer result = readChunk(data, offset, dest, piece);
        if (result != Transfer::Done)
            return result;
        dest += piece;
        q += piece;
        len -= piece;
    }
    return Transfer::Done;
}
