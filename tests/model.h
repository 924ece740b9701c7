// The independent model of what a track's file must hold, written apart
// from the program: the data file's ranges, the fade's gains and the chunks
// after the audio, and the check of a whole WAV file against them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "catalogue/catalogue.h"
#include "driver/run_settings.h"

// The 44-byte header of a WAV file whose data chunk holds dataLength bytes,
// followed by trailingBytes of further chunks: a golden block written out by
// hand, with the two sizes stored into it.
std::vector<unsigned char> expectedWavHeader(int64_t dataLength, int64_t trailingBytes = 0);

// One output segment of a WAV file's data: the data file's frames [from, to).
struct SourceRange {
    int32_t from;
    int32_t to;
};

// The data file ranges that a track's playback is made of: pass 0 and then
// the loop passes, with the loop continued (wrapping) for extraBytes more.
std::vector<SourceRange> playbackSources(const TrackEntry& row, int32_t repeatCount,
                                         int32_t extraBytes);

// How the last fadeBytes of a file's data are scaled.
struct ExpectedFade {
    int32_t pattern = 0;
    int64_t fadeBytes = 0;   // 0: nothing faded
    int32_t fadeFrames = 0;  // frames the fade curve spans
};

// What a row's file must hold, modelled independently of the program: the
// playback, with its last min(F, L) bytes faded for a positive fade (the
// curve stretched over the playback when that is shorter), or F faded bytes
// of the loop continued after it for a negative fade.
void expectedTrackData(const TrackEntry& row, int32_t repeatCount, int32_t fadeSeconds,
                       int32_t fadePattern, std::vector<SourceRange>* sources, ExpectedFade* fade);

// The album that --tags alone names.
inline const std::string kModelAlbum = "Soundtrack from quilobgm.dat";

// The album's texts and cover, as tags carry them ("" for one not given).
struct ModelAlbum {
    std::string album = kModelAlbum;
    std::string artist;
    std::string year;
    std::string cover;      // the picture's bytes
    std::string coverMime;  // "image/png" or "image/jpeg"
};

// The chunks after the data: a "smpl" chunk of one endless loop over frames
// [firstLoopFrame, lastLoopFrame], then a LIST INFO chunk of the title,
// track number and album's texts, then an "id3 " chunk of an ID3v2.4 tag
// of the same and the cover; each only when asked for.
struct ExpectedChunks {
    bool sampler = false;
    uint32_t firstLoopFrame = 0;
    uint32_t lastLoopFrame = 0;
    bool tags = false;
    std::string title;
    int32_t trackNumber = 0;
    int32_t trackTotal = kTrackCount;
    ModelAlbum album;
};
std::vector<unsigned char> expectedTrailingChunks(const ExpectedChunks& chunks);

// Checks that wav (a whole WAV file) has a correct 44-byte header for its
// data, that every data frame is the coded frame of its expected source
// offset, scaled where the fade covers it, and that the expected chunks
// follow the data and end the file. Returns "" or the first fault.
std::string checkWavFile(const std::vector<unsigned char>& wav, const std::vector<SourceRange>& sources,
                         const ExpectedFade& fade, const ExpectedChunks& chunks = {});

// The option words that shape the files, for the model below.
struct ModelSettings {
    int32_t repeatCount = 2;
    int32_t fadeSeconds = 0;
    int32_t fadePattern = 0;
    bool loopPoints = false;
    bool tags = false;
    bool split = false;
    int32_t trackTotal = kTrackCount;  // the rows of the catalogue
    ModelAlbum album;
};

// The words of settings that the model reads, for a catalogue of trackTotal rows.
ModelSettings modelOf(const ExtractSettings& settings, int32_t trackTotal = kTrackCount);

// One file that a row's extraction must leave, and what it must hold.
struct ExpectedFile {
    std::string name;
    std::vector<SourceRange> sources;
    ExpectedFade fade;
    ExpectedChunks chunks;
};

// The files of row (track trackNumber): its one file, or with split its
// intro (when it has one), its loop pass, and with a negative fade its outro.
std::vector<ExpectedFile> expectedFiles(const TrackEntry& row, int32_t trackNumber, const ModelSettings& settings);

// The files' names, sorted as listFolder sorts them.
std::vector<std::string> sortedNames(const std::vector<ExpectedFile>& files);

// The settings line that a run prints first:
// "track=FROM-TO , repeat=... , fade=... , fade pattern=...\n".
std::string settingsLine(int from, int to, int repeat, int fade, int pattern);
