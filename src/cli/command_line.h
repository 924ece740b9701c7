// Reading the option words and checking the settings they give.
#pragma once

#include <cstdint>

#include "render/settings.h"

// The leading decimal number of text after optional white space and one
// sign; 0 without digits. Values beyond 32 bits saturate.
int32_t textToInteger(const char* text);

// Applies the words argv[1] .. argv[argc - 1] to the defaults. Never fails.
ExtractSettings parseCommandLine(int argc, const char* const* argv);

// Makes the four range checks in order, then refuses a --tracks= list that
// names no track rightly, a path word with no path, a format's quality out of its range, two formats, a --jobs= without
// a number of jobs, --loop-points or --split with a positive fade, and an
// output format that the build lacks; at the first that fails, prints its
// message and returns false.
bool validateSettings(const ExtractSettings& settings);

// Prints "track=... , repeat=... , fade=... , fade pattern=...".
void printSettingsLine(const ExtractSettings& settings);
