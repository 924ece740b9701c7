// The real program run in a folder of its own: started with a setting or
// two beyond its words, waited for, and what it printed kept; or stopped
// while it writes a file, to be signalled there.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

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

// Runs the program as runTool does (once), with whileRunning given its
// process as soon as it has started, and waits for it.
ToolRun runToolWhile(const std::string& folder, const std::vector<std::string>& args, const ToolStart& start,
                     const std::function<void(pid_t)>& whileRunning);

// When interruptTool signals the program, and which process.
struct Interruption {
    int signalNumber = 0;
    std::string fileName;                    // the file being written when it comes; any when ""
    std::string folder;                      // where that file is written; the run's folder when ""
    int64_t leastBytes = 0;                  // and for each to hold this many bytes at least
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


// The Windows run-time library words some causes differently ("Invalid
// argument" where glibc says "File too large"): for that build, the cause
// after "cannot write NAME: " or "cannot create NAME: " becomes "<cause>" in
// text; other builds keep it.
std::string withPlatformCausesHidden(const std::string& text);
