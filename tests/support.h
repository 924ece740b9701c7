// Shared helpers of the tests: scratch folders, position-coded data files,
// reading WAV files back and running the real program.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "catalogue/catalogue.h"

// A fresh folder that is removed with everything in it when the object goes.
struct ScratchDir {
    std::string path;
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    std::string file(const std::string& name) const { return path + "/" + name; }
};

// The frame that a position-coded data file holds at byte offset o (o is 2
// more than a multiple of 4, as every catalogue offset). Every offset gets
// its own frame, and a zero frame (a sparse hole) matches no track offset.
uint32_t codedFrame(int32_t offset);
int16_t codedLeft(int32_t offset);
int16_t codedRight(int32_t offset);

// Creates (or extends) a sparse file of fileSize bytes.
void makeSparseFile(const std::string& path, int64_t fileSize);
// Writes the coded frames of [from, to) into an existing file.
void writeCodedFrames(const std::string& path, int32_t from, int32_t to);

std::vector<unsigned char> readWholeFile(const std::string& path);
bool fileExists(const std::string& path);
int64_t fileSize(const std::string& path);
std::vector<std::string> listFolder(const std::string& path);
void writeTextFile(const std::string& path, const std::string& text);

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
    int32_t fadeFrames = 0;  // M of the gain formulas
};

// What a row's file must hold, modelled independently of the program: the
// playback, with its last min(F, L) bytes faded for a positive fade (the
// curve stretched over the playback when that is shorter), or F faded bytes
// of the loop continued after it for a negative fade.
void expectedTrackData(const TrackEntry& row, int32_t repeatCount, int32_t fadeSeconds,
                       int32_t fadePattern, std::vector<SourceRange>* sources, ExpectedFade* fade);

// Checks that wav (a whole WAV file) has a correct 44-byte header for its
// data and that every data frame is the coded frame of its expected source
// offset, scaled where the fade covers it. Returns "" or the first fault.
std::string checkWavFile(const std::vector<unsigned char>& wav,
                         const std::vector<SourceRange>& sources, const ExpectedFade& fade);

// The real program, run in a folder.
struct ToolRun {
    int exitStatus = -1;  // -1: did not exit normally
    std::string output;   // everything it printed on standard output
};

// The command that runs the program: BGM2WAV_COMMAND if set, else the
// program built beside the tests.
std::string toolCommand();
// True when the program under test is the Windows build (BGM2WAV_WINDOWS=1).
bool testingWindowsBuild();

// Starts the program with args in folder and returns once it has printed
// a line that begins with linePrefix; then sends it signalNumber and waits.
// Returns the signal that ended it, or 0 when it exited by itself.
int interruptTool(const std::string& folder, const std::vector<std::string>& args,
                  const std::string& linePrefix, int signalNumber);

// The Windows run-time library words some causes differently ("Invalid
// argument" where glibc says "File too large"): for that build, the cause
// after "cannot write NAME: " becomes "<cause>" in text; other builds keep it.
std::string withPlatformCausesHidden(const std::string& text);

// Runs the program with args in folder; fileSizeLimit > 0 caps the size of
// any file it writes (RLIMIT_FSIZE, with SIGXFSZ ignored).
ToolRun runTool(const std::string& folder, const std::vector<std::string>& args,
                int64_t fileSizeLimit = 0);
