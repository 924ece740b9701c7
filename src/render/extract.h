// Writing the WAV files of the selected tracks.
#pragma once

#include <cstdint>
#include <cstdio>

#include "catalogue/catalogue.h"
#include "render/audio_format.h"
#include "render/settings.h"

// Extracts the tracks that settings selects from the built-in catalogue and
// kDataFileName. Returns true when the data file opened and every selected
// track was written.
bool runExtraction(const ExtractSettings& settings);

// The same for any catalogue of rowCount rows and any data file.
bool extractRows(const char* dataFileName, const TrackEntry* rows, int32_t rowCount,
                 const ExtractSettings& settings);

// Writes one row's WAV file in the current folder, or reports why it could
// not; on failure any earlier file of that name is left as it was.
bool extractTrack(std::FILE* data, const TrackEntry& row, const ExtractSettings& settings,
                  ChunkBuffer& chunkBuffer);
