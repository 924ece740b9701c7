// The Ogg Vorbis container of a build without libvorbis.
#include "containers/absent.h"
#include "containers/ogg.h"

bool oggAvailable()
{
    return false;
}

const Container kOggContainer = kAbsentContainer;
