// A track as an Ogg Vorbis file, for the game engines that loop music from
// its comments: libvorbis at a quality from 0 to 10, fed the playback in
// pieces of 1024 frames counted from the file's first frame, as the oggenc
// tool feeds it, so that the audio is oggenc's own; the stream holds exactly
// the file's frames. With a marked loop the loop's comments come first,
// within the 255 bytes of the comment packet that some engines read.
#pragma once

#include "containers/container.h"

// False in a build made without libvorbis, which refuses --ogg.
bool oggAvailable();

extern const Container kOggContainer;
