// The --list report: the selected tracks' loop points and lengths.
#pragma once

#include "render/settings.h"

// Prints a heading and one line per selected track: its number, the loop's
// first frame and length in the file, the file's frames and duration, and
// its name. Opens no file.
void printTrackList(const ExtractSettings& settings);
