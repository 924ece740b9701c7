// The FLAC writer of a build without libFLAC: --flac is refused before any
// file is written, so writeFlacFile is never reached.
#include "render/flac_writer.h"

bool flacAvailable()
{
    return false;
}

Transfer writeFlacFile(std::FILE*, std::FILE*, const TrackEntry&, const TrackPlan&, ChunkBuffer&)
{
    return Transfer{TransferEnd::EncodeFailed, 0, "this build has no FLAC encoder"};
}
