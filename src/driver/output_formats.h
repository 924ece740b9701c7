// The formats an output file can take, one row each: the option word that
// chooses it, its file extension, whether this build has it, and the
// container that writes it. The settings hold the row; nothing outside
// the driver knows a container.
#pragma once

#include <cstdint>

struct Container;

struct OutputFormat {
    const char* word;       // the option word that chooses it; null for the default, WAV
    const char* extension;  // ".wav"
    bool (*available)();    // false in a build made without its library
    const char* library;    // what such a build lacks, for the refusal
    const char* package;    // Debian's package that brings it to a build
    const Container* container;
    int32_t defaultQuality; // -1: no quality; else the word alone, and WORD=Q from 0 to maxQuality
    int32_t maxQuality;
    bool encodes;           // the processor bounds its writing: several files are written at once
    bool replayGain;        // its files carry ReplayGain's tags (--replay-gain), in Vorbis comments
};

// The longest extension, with its NUL.
inline constexpr int kExtensionSize = 8;

// Row row of the table, 0 <= row < outputFormatCount().
const OutputFormat& outputFormat(int32_t row);
int32_t outputFormatCount();
