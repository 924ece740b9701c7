// The FLAC container of a build without libFLAC: --flac is refused before
// any file is written, so its writer is never reached.
#include "containers/flac.h"

namespace {

Transfer refuse(const ContainerFile&, void**)
{
    return Transfer{TransferEnd::EncodeFailed, 0, "this build has no FLAC encoder"};
}

Transfer takeNothing(void*, const unsigned char*, int32_t)
{
    return Transfer{};
}

Transfer finishNothing(void*)
{
    return Transfer{};
}

void abandonNothing(void*) {}

}  // namespace

bool flacAvailable()
{
    return false;
}

const ContainerWriter kFlacWriter = {refuse, takeNothing, finishNothing, abandonNothing};
