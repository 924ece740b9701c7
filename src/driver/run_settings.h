// What one run is asked to do: the files' making (render/settings.h), and
// what the run reads and writes, and how: values alone, no text to read.
// A front end (the command line's parser) fills the record and checks its
// ranges and refusals before anything here reads it.
#pragma once

#include <cstdint>

#include "render/settings.h"
#include "render/tags.h"

// The row of the output formats' table that a run writes when no word
// chooses another: WAV.
inline constexpr int32_t kDefaultOutputFormat = 0;

// The most files written at once (--jobs=N).
inline constexpr int32_t kMaxJobs = 64;

struct ExtractSettings : RenderSettings {
    bool listOnly = false;     // --list: print the selected tracks' loops, write nothing
    bool listJson = false;     // --list=json: the same as one JSON document alone
    bool tags = false;         // --tags: tags in a file whose format carries them only when asked
    bool numbered = false;     // --numbered: every file name begins with its track's number
    bool replayGain = false;   // --replay-gain: ReplayGain 2.0 tags, each track's and the soundtrack's
    int32_t outputFormat = kDefaultOutputFormat;  // a row of the output formats' table
    int32_t outputQuality = -1;  // a lossy format's quality (--ogg=Q), its default unless asked; -1 for the others
    int32_t jobs = 0;            // --jobs=N: files an encoder writes at once; 0: one per usable core
    const char* dataFile = nullptr;      // --data=FILE: the data file, kDataFileName when unset
    const char* outputFolder = nullptr;  // --out=DIR: where the files go, the current folder when unset
    const char* album = nullptr;       // --album=NAME: the album's name, the soundtrack's own when unset
    const char* artist = nullptr;      // --artist=NAME: the album's artist and each track's
    const char* year = nullptr;        // --year=YYYY
    const char* coverFile = nullptr;   // --cover=FILE: a JPEG or PNG picture, the album's front cover
    const Picture* cover = nullptr;    // that picture, once the front end has read it
};

// The album that every file of a run tagged with --tags belongs to, when
// no --album= names one.
inline constexpr char kSoundtrackAlbum[] = "Soundtrack from quilobgm.dat";

// The album of settings' files, which --tags (or a word of the album's) tags them with.
inline AlbumTags albumOf(const ExtractSettings& settings)
{
    return AlbumTags{settings.album != nullptr ? settings.album : kSoundtrackAlbum, settings.artist, settings.year,
                     settings.cover};
}
