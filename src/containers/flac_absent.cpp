// The FLAC container of a build without libFLAC.
#include "containers/absent.h"
#include "containers/flac.h"

bool flacAvailable()
{
    return false;
}

const Container kFlacContainer = kAbsentContainer;
