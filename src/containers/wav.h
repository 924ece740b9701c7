// A track as a WAV file: the 44-byte header, the playback as its data
// chunk, and after it the "smpl" chunk of a marked loop and, with --tags,
// the LIST INFO chunk of the file's tags; front to back, every size known
// before the first byte.
#pragma once

#include "containers/container.h"

extern const Container kWavContainer;
