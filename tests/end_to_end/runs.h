// What the end-to-end tests share: the real program run in a folder of its
// own on a full-size, sparse, position-coded quilobgm.dat, and the files it
// writes read back as players read them.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <utility>
#include <string>
#include <vector>

#include "support.h"

inline constexpr int64_t kFullDataSize = 427818046;

// The one data file of the whole test program, made on first use: the
// catalogue's full size, coded frames in the rows that the tests trace.
const std::string& sharedDataFile();

// A folder whose quilobgm.dat is the shared data file.
struct RunFolder : ScratchDir {
    RunFolder();
};

// Whether the program under test was built with the encoder that words
// ask for (--flac, --ogg or --ogg=Q); true when they ask for none.
bool encoderBuiltFor(const std::vector<std::string>& words);

// Ways to start the program, one setting each.
ToolStart fileSizeLimited(int64_t bytes);
ToolStart withIgnored(int signalNumber);
ToolStart underPrefix(const std::string& prefix);
ToolStart withOutput(int outputFd);
ToolStart reportingToPipe();
ToolStart withUmask(mode_t mask);
// The program with a library of the tests preloaded (Linux), which reads
// the given environment.
ToolStart preloading(const std::string& library, const std::vector<std::pair<std::string, std::string>>& environment);
// A run with a library of the tests preloaded, which writes what it has to
// say into the file that logVariable names: the run, and that log, which
// stays empty where a sanitizer's interceptors took the calls first.
struct PreloadedRun {
    ToolRun run;
    std::string log;
};
PreloadedRun runPreloaded(const std::string& folder, const std::vector<std::string>& words, const std::string& library,
                          const std::string& logVariable,
                          const std::vector<std::pair<std::string, std::string>>& environment = {},
                          const std::function<void()>& alsoBeforeProgram = {});
inline constexpr const char* kNoCallSeen =
    "the preloaded library never saw a call (a sanitizer's interceptors take them first)";

// The program under a limit of its address space or its stack (RLIMIT_AS,
// RLIMIT_STACK), as ulimit -v or ulimit -s sets it, in bytes.
ToolStart underLimit(int resource, int64_t bytes);

// True when the tests and the program are built with a sanitizer, or the
// program under test alone (BGM2WAV_SANITIZED=1): a sanitizer takes calls
// before a preloaded library and reserves address space beyond any limit.
bool sanitizedBuild();

// "track=... , repeat=... , fade=... , fade pattern=...\n" for one track.
std::string settingsLine(int track, int repeat, int fade, int pattern);
// "Create <row's file> ...\n".
std::string createLine(int32_t row);

// The report's last line when files failed: "N of M files not written\n".
std::string filesNotWritten(int32_t failed, int32_t tried);

// The report of "1" over all tracks: each row's Create line, followed by
// failure(row) for every row not in written, and the count of those.
std::string failureLines(const std::vector<int32_t>& written,
                         const std::function<std::string(int32_t)>& failure);

// Checks that folder holds the files of expected, but for missing (a file
// that must not be there), each byte for byte the same; the data file apart.
void expectSameFiles(const std::string& folder, const std::string& expected, const std::string& missing = "");

// Checks that folder holds row's file of one pass and no fade, every byte
// from its offset.
void expectCoded(const std::string& folder, int32_t row);

// A data file that ends at byte 30000000: rows 1 and 2 lie wholly inside,
// row 15 is cut off, every other row begins beyond the end.
struct ShortDataFolder : ScratchDir {
    ShortDataFolder();
};

// "quilobgm.dat ends before the end of <row's file>\n".
std::string endsBefore(int32_t row);

// The loop of a WAV file's instrument and its frames, as libsndfile reads them.
struct SamplerLoop {
    bool found = false;  // the file has an instrument chunk with a loop
    int loopCount = 0;
    int mode = -1;
    unsigned int start = 0;
    unsigned int end = 0;
    unsigned int count = 99;
    int64_t frames = 0;
};
SamplerLoop readLoop(const std::string& path);

// The data chunk of a WAV file, as its header states it.
std::string dataChunk(const std::vector<unsigned char>& wav);

// The title and track number as libsndfile reads them.
struct FileTags {
    std::string title;
    std::string trackNumber;
};
FileTags readTags(const std::string& path);

// A FLAC or Ogg file's Vorbis comments, in order, as "NAME=value", as
// libFLAC and libvorbisfile read them; none for a format the build lacks.
std::vector<std::string> commentsOf(const std::string& path);

// The largest file, 344 MB, is far from finished when a test stops the
// program while it writes it. An older file of its name must survive.
inline const std::vector<std::string> kLargestTrack{"10", "F30", "t18"};
inline const std::string kLargestName = "Distant Ferry.wav";
inline const std::string kOlderText = "an older Distant Ferry.wav\n";
// What the program has printed when a signal ends it while it writes the
// largest track: the lines are sent as they are made, not held back.
inline const std::string kLargestTrackReport =
    "track=18-18 , repeat=10 , fade=-30 , fade pattern=0\nCreate Distant Ferry.wav ...\n";

void putOlderFile(const RunFolder& folder);
void expectOnlyOlderFile(const RunFolder& folder);

// An interruption by signalNumber, with the folder prepared before each attempt.
Interruption interruptWith(int signalNumber, const std::function<void()>& prepareFolder = {});

// A folder in which no new file can be made: read-only for a user, immutable
// for root, whom permissions do not stop. Undone when it goes.
struct LockedFolder {
    std::string path;
    bool immutable = false;
    std::string cause;  // what creating a file there meets; "" when nothing stops it here

    explicit LockedFolder(const std::string& folder);
    ~LockedFolder();
    LockedFolder(const LockedFolder&) = delete;
    LockedFolder& operator=(const LockedFolder&) = delete;
    std::string creationFailure() const;
};
