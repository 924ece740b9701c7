// Shared helpers of the tests: scratch folders, position-coded data files,
// reading WAV files back and running the real program.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "catalogue/catalogue.h"
#include "render/settings.h"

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
// The file's bytes as text; "" when it cannot be read.
std::string readWholeFileText(const std::string& path);
bool fileExists(const std::string& path);
int64_t fileSize(const std::string& path);
std::vector<std::string> listFolder(const std::string& path);
void writeTextFile(const std::string& path, const std::string& text);

// A test name part for text, of letters and digits only: "-" reads Minus,
// "+" Plus, a blank Blank, any other byte xHH; an empty text reads Empty.
std::string nameFor(const std::string& text);
// Words as one name: "row 0, pass 1" reads Row0Pass1, "Short Loop.wav" ShortLoop.
std::string camelName(const std::string& text);
// The parts for words, joined by "_"; NoWords when there are none.
std::string nameFor(const std::vector<std::string>& words);
// The fade pattern's name: Exponential, Linear, Blend or Cosine.
std::string patternName(int32_t pattern);
// "Fade30" or "FadeMinus30"; "NoFade" for 0.
std::string fadeName(int32_t fadeSeconds);

// Runs action with standard output sent to a file of the test's own, and
// returns what it printed.
std::string printedBy(const std::function<void()>& action);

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

// The chunks after the data: a "smpl" chunk of one endless loop over frames
// [firstLoopFrame, lastLoopFrame], then a LIST INFO chunk of the title and
// track number; each only when asked for.
struct ExpectedChunks {
    bool sampler = false;
    uint32_t firstLoopFrame = 0;
    uint32_t lastLoopFrame = 0;
    bool tags = false;
    std::string title;
    int32_t trackNumber = 0;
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
};

// The words of settings that the model reads.
ModelSettings modelOf(const ExtractSettings& settings);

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

// The real program, run in a folder.
struct ToolRun {
    int exitStatus = -1;  // -1: did not exit by itself
    int signalNumber = 0; // the signal that ended it, if one did
    std::string output;   // everything it printed on standard output
    std::string errors;   // everything it printed on standard error
    bool interrupted = false;  // interruptTool: the signal came while a file was being written
    pid_t processId = 0;       // the started process: without a prefix, the program
};

// The command that runs the program: BGM2WAV_COMMAND if set, else the
// program built beside the tests.
std::string toolCommand();
// True when the program under test is the Windows build (BGM2WAV_WINDOWS=1).
bool testingWindowsBuild();

// How to start the program, beyond its words. It starts with every signal
// at its default action and none blocked, whatever the test program itself
// inherited (nohup, a script's background job), except ignoredSignal.
struct ToolStart {
    std::string program;         // a program to run in place of the one under test
    std::string prefix;          // words run before the program, such as "unshare --pid --fork"
    int64_t fileSizeLimit = 0;   // > 0: RLIMIT_FSIZE of the program
    int ignoredSignal = 0;       // > 0: a signal the program starts with ignored
    int outputFd = -1;           // >= 0: its standard output, instead of a file the run keeps
    int inputFd = -1;            // >= 0: its standard input, instead of the test program's
    bool outputToPipe = false;   // its standard output is a pipe, read into ToolRun::output
    // Runs in the started process, in the folder, just before the program
    // takes it over: without a prefix, getpid() there is the program's pid.
    std::function<void()> beforeProgram;
};

// Runs the program with args in folder and waits for it (at most two minutes).
ToolRun runTool(const std::string& folder, const std::vector<std::string>& args,
                const ToolStart& start = {});

// When interruptTool signals the program, and which process.
struct Interruption {
    int signalNumber = 0;
    std::string fileName;                    // the file being written when it comes; any when ""
    std::string folder;                      // where that file is written; the run's folder when ""
    int temporaryFiles = 1;                  // the stop waits for this many temporary files at once;
                                             // above 1, a file finished before they show ends the
                                             // run there, not interrupted
    std::function<void()> prepareFolder;     // runs before each attempt
    std::function<pid_t(pid_t)> pidOf;       // the started process to the one to signal (the
                                             // program under a prefix); itself when unset
    std::function<void()> whileStopped;      // runs while the program is stopped there, before
                                             // the signal (none when signalNumber is 0)
    bool signalWhileRunning = false;         // the signal comes once the program runs again, as
                                             // Ctrl+Z or a resize does; a stop that it makes is
                                             // let go on in turn (fg)
};

// Starts the program as runTool does and signals it in the middle of writing
// a file: once the temporary file of interruption.fileName (or any *.tmp) is
// in folder, the program is stopped, whileStopped runs, the program is
// signalled and let go on. Waits for it.
// Where the file was finished, or the program ended, before it could be
// stopped there, the run is made again, a few times at most.
ToolRun interruptTool(const std::string& folder, const std::vector<std::string>& args,
                      const Interruption& interruption, const ToolStart& start = {});

// "" when actual == expected; else their sizes and the first differing
// offset with a few bytes of each around it, never the whole of either.
std::string firstDifference(const std::string& actual, const std::string& expected);

// The Windows run-time library words some causes differently ("Invalid
// argument" where glibc says "File too large"): for that build, the cause
// after "cannot write NAME: " or "cannot create NAME: " becomes "<cause>" in
// text; other builds keep it.
std::string withPlatformCausesHidden(const std::string& text);
