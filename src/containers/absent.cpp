/*
 * Only the begin step reports failure, and it leaves *state unset; the others ignore their state.
 */
#include "containers/absent.h"

Transfer refuseAbsentFormat(const ContainerFile&, void**)
{
    return Transfer{TransferEnd::EncodeFailed, 0, "this build has no encoder for the format"};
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
