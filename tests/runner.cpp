// The real program run in a folder of its own, and stopped or signalled at a
// known moment of its run.
#include "runner.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "files.h"

namespace {

std::string quoteForShell(const std::string& word)
{
    std::string quoted = "'";
    for (char c : word) {
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    return quoted + "'";
}

std::string withUnixLineEnds(const std::string& text)
{
    std::string result;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
            continue;
        result += text[i];
    }
    return result;
}

}  // namespace

std::string toolCommand()
{
    const char* command = std::getenv("BGM2WAV_COMMAND");
    return command != nullptr && *command != '\0' ? command : quoteForShell(BGM2WAV_BINARY);
}

bool testingWindowsBuild()
{
    const char* windows = std::getenv("BGM2WAV_WINDOWS");
    return windows != nullptr && std::strcmp(windows, "1") == 0;
}

std::string withPlatformCausesHidden(const std::string& text)
{
    if (!testingWindowsBuild())
        return text;
    std::string result;
    std::size_t lineStart = 0;
    while (lineStart < text.size()) {
        std::size_t lineEnd = text.find('\n', lineStart);
        if (lineEnd == std::string::npos)
            lineEnd = text.size();
        std::string line = text.substr(lineStart, lineEnd - lineStart);
        const bool failure = line.rfind("cannot write ", 0) == 0 || line.rfind("cannot create ", 0) == 0;
        for (const std::string nameEnd : {".wav: ", ".flac: ", ".ogg: "}) {
            const std::size_t cause = line.find(nameEnd);
            if (failure && cause != std::string::npos)
                line = line.substr(0, cause + nameEnd.size()) + "<cause>";
        }
        result += line;
        if (lineEnd < text.size())
            result += '\n';
        lineStart = lineEnd + 1;
    }
    return result;
}

namespace {

constexpr int kWaitSeconds = 120;

std::string shellCommand(const ToolStart& start, const std::vector<std::string>& args)
{
    std::string command = "exec ";
    if (!start.prefix.empty())
        command += start.prefix + ' ';
    command += start.program.empty() ? toolCommand() : quoteForShell(start.program);
    for (const std::string& arg : args) {
        command += ' ';
        command += quoteForShell(arg);
    }
    return command;
}

// Every signal at its default action and none blocked: a test program started
// under nohup or as a script's background job must not hand its ignored
// SIGINT, SIGQUIT or SIGHUP down to the program.
void giveDefaultSignals()
{
    for (int signalNumber = 1; signalNumber < NSIG; ++signalNumber) {
        if (signalNumber != SIGKILL && signalNumber != SIGSTOP)
            signal(signalNumber, SIG_DFL);  // SIG_ERR for the numbers the C library keeps
    }
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
}

// Starts the program in folder with its standard output and error on the
// given descriptors, which the caller closes.
pid_t startTool(const std::string& folder, const std::vector<std::string>& args,
                const ToolStart& start, int outputFd, int errorFd)
{
    const std::string command = shellCommand(start, args);
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child < 0)
        failBecause("fork");
    if (child == 0) {
        if (chdir(folder.c_str()) != 0 || dup2(outputFd, STDOUT_FILENO) < 0
            || dup2(errorFd, STDERR_FILENO) < 0 || (start.inputFd >= 0 && dup2(start.inputFd, STDIN_FILENO) < 0))
            _exit(127);
        giveDefaultSignals();
        if (start.fileSizeLimit > 0) {
            // Windows knows no SIGXFSZ: under Wine the limit stands in for a
            // full disk, and the signal it would raise is not the program's.
            if (testingWindowsBuild())
                signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{static_cast<rlim_t>(start.fileSizeLimit), static_cast<rlim_t>(start.fileSizeLimit)};
            if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
                _exit(127);
        }
        const rlimit noCore{0, 0};  // a signal that dumps core leaves no core file in the folder
        setrlimit(RLIMIT_CORE, &noCore);
        if (start.ignoredSignal > 0)
            signal(start.ignoredSignal, SIG_IGN);
        if (start.beforeProgram)
            start.beforeProgram();
        execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    return child;
}

// The started process's end, once it has been waited for.
struct ChildEnd {
    bool reaped = false;
    int status = 0;
};

// Reaps the child if it has ended; true when it has.
bool childEnded(pid_t child, ChildEnd* end)
{
    if (end->reaped)
        return true;
    const pid_t ended = waitpid(child, &end->status, WNOHANG);
    if (ended < 0)
        failBecause("waitpid");
    end->reaped = ended == child;
    return end->reaped;
}

// Waits for the program; one that is still running after kWaitSeconds is
// killed, and the run says so by neither status nor signal.
void waitForTool(pid_t child, ChildEnd* end, ToolRun* run)
{
    for (int polls = 0; polls < kWaitSeconds * 200 && !childEnded(child, end); ++polls)
        usleep(5000);
    if (!end->reaped) {
        kill(child, SIGKILL);
        waitpid(child, &end->status, 0);
        run->exitStatus = -1;
        run->signalNumber = 0;
        return;
    }
    run->exitStatus = WIFEXITED(end->status) ? WEXITSTATUS(end->status) : -1;
    run->signalNumber = WIFSIGNALED(end->status) ? WTERMSIG(end->status) : 0;
}

int createCaptureFile(const std::string& path)
{
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        failBecause("open " + path);
    return fd;
}

// What the program printed, with the Windows build's CRLF line ends as LF.
std::string printedText(const std::string& text)
{
    return testingWindowsBuild() ? withUnixLineEnds(text) : text;
}

std::string takeCaptureFile(const std::string& path)
{
    const std::vector<unsigned char> bytes = readWholeFile(path);
    std::remove(path.c_str());
    return printedText(std::string(bytes.begin(), bytes.end()));
}

// Everything in the pipe, whose writer has ended, and closes it.
std::string takePipe(int readEnd)
{
    if (fcntl(readEnd, F_SETFL, O_NONBLOCK) != 0)
        failBecause("fcntl");
    std::string text;
    char block[4096];
    ssize_t got;
    while ((got = read(readEnd, block, sizeof block)) > 0)
        text.append(block, static_cast<std::size_t>(got));
    close(readEnd);
    return printedText(text);
}

// Acts on the running program; the child is that started process, which it
// may reap (through childEnded) when it finds the program gone.
using WhileRunning = std::function<void(pid_t child, ChildEnd* end)>;

// Starts the program, lets whileRunning act on it, waits, and collects what it printed.
ToolRun runAndCollect(const std::string& folder, const std::vector<std::string>& args,
                      const ToolStart& start, const WhileRunning& whileRunning)
{
    const std::string outputPath = folder + ".printed";
    const std::string errorPath = folder + ".errors";
    int pipeEnds[2] = {-1, -1};
    if (start.outputToPipe && pipe2(pipeEnds, O_CLOEXEC) != 0)
        failBecause("pipe2");
    const int output = start.outputFd >= 0 ? start.outputFd
                     : start.outputToPipe  ? pipeEnds[1]
                                           : createCaptureFile(outputPath);
    const int errors = createCaptureFile(errorPath);
    const pid_t child = startTool(folder, args, start, output, errors);
    if (start.outputFd < 0)
        close(output);
    close(errors);
    ChildEnd end;
    if (whileRunning)
        whileRunning(child, &end);
    ToolRun run;
    run.processId = child;
    waitForTool(child, &end, &run);
    if (start.outputToPipe)
        run.output = takePipe(pipeEnds[0]);
    else if (start.outputFd < 0)
        run.output = takeCaptureFile(outputPath);
    run.errors = takeCaptureFile(errorPath);
    return run;
}

// True when folder holds count temporary files or more: of fileName, or any
// when "". The Windows build marks a new file for removal by the system in a
// second call after creating it, so there a file counts once it holds bytes:
// an end from outside between the two calls would leave it behind.
bool holdsTemporaryFile(const std::string& folder, const std::string& fileName, int count, int64_t leastBytes)
{
    const int64_t leastSize = std::max<int64_t>(leastBytes, testingWindowsBuild() ? 1 : 0);
    int found = 0;
    for (const std::string& name : listFolder(folder)) {
        if (isTemporaryName(name) && (fileName.empty() || name.rfind(fileName + ".", 0) == 0)
            && fileSize(folder + "/" + name) >= leastSize)
            ++found;
    }
    return found >= count;
}

// The state letter of a process (R running, S sleeping, T stopped, ...), or
// 0 when it is gone.
char processState(pid_t process)
{
    const std::string stat = readWholeFileText("/proc/" + std::to_string(process) + "/stat");
    const std::size_t nameEnd = stat.rfind(')');
    return nameEnd != std::string::npos && stat.size() > nameEnd + 2 ? stat[nameEnd + 2] : 0;
}

// Waits until the program writes count temporary files (of fileName, or
// any), then stops it there; when the file was finished before the stop took hold, lets the
// program go on and waits again. Returns false when the started process
// ended first.
// A file finished in folder, which was not there before: with files
// written several at once, the first ones are all begun before any ends.
bool finishedOneSince(const std::string& folder, const std::vector<std::string>& before)
{
    for (const std::string& name : listFolder(folder)) {
        if (!isTemporaryName(name) && std::find(before.begin(), before.end(), name) == before.end())
            return true;
    }
    return false;
}

bool stopWhileWriting(const std::string& folder, const std::string& fileName, int count, int64_t leastBytes,
                      pid_t child, ChildEnd* end, pid_t target, bool* neverCame)
{
    const std::vector<std::string> before = listFolder(folder);
    for (int polls = 0; polls < kWaitSeconds * 1000; ++polls) {
        // Several temporary files at once come first or never: a program
        // that finishes a file before they show writes one at a time.
        const bool held = holdsTemporaryFile(folder, fileName, count, leastBytes);
        if (count > 1 && !held && finishedOneSince(folder, before)) {
            *neverCame = true;
            return false;
        }
        if (held) {
            kill(target, SIGSTOP);
            // Once stopped (state T), nothing more changes in the folder.
            for (int tries = 0; tries < 100000 && processState(target) != 'T'; ++tries)
                usleep(100);
            if (holdsTemporaryFile(folder, fileName, count, leastBytes))
                return true;
            kill(target, SIGCONT);  // the file was finished meanwhile: look for the next one
        }
        if (childEnded(child, end))
            return false;
        usleep(1000);
    }
    return false;
}

// Lets the stopped target go on, then signals it. A continuation flushes
// any stop signal still pending, so one that stops it is let go on (SIGCONT)
// only once the stop has taken hold, or two seconds have passed (a process
// group with no parent in the session does not stop for SIGTSTP).
void signalRunning(pid_t target, int signalNumber)
{
    kill(target, SIGCONT);
    for (int tries = 0; tries < 100000 && processState(target) == 'T'; ++tries)
        usleep(20);
    kill(target, signalNumber);
    if (signalNumber != SIGTSTP && signalNumber != SIGTTIN && signalNumber != SIGTTOU)
        return;
    for (int tries = 0; tries < 20000 && processState(target) != 'T' && processState(target) != 0; ++tries)
        usleep(100);
}

}  // namespace

ToolRun runToolWhile(const std::string& folder, const std::vector<std::string>& args, const ToolStart& start,
                     const std::function<void(pid_t)>& whileRunning)
{
    return runAndCollect(folder, args, start, [&](pid_t child, ChildEnd*) { whileRunning(child); });
}

namespace {

// A run that printed nothing (where its report was kept), wrote nothing
// and failed: under Wine, a program that never started. The program
// itself prints a line before it can fail.
bool neverStarted(const ToolRun& run, const ToolStart& start, const std::string& folder,
                  const std::vector<std::string>& before)
{
    return start.outputFd < 0 && run.output.empty() && run.exitStatus != 0 && listFolder(folder) == before;
}

}  // namespace

ToolRun runTool(const std::string& folder, const std::vector<std::string>& args, const ToolStart& start)
{
    constexpr int kStarts = 3;
    const std::vector<std::string> before = listFolder(folder);
    ToolRun run;
    for (int attempt = 0; attempt < kStarts; ++attempt) {
        run = runAndCollect(folder, args, start, {});
        if (!testingWindowsBuild() || !neverStarted(run, start, folder, before))
            return run;
        std::fprintf(stderr,
                     "runTool: under Wine the program printed and wrote nothing (exit status %d, signal %d); "
                     "what it and Wine said on standard error: \"%s\"; started again\n",
                     run.exitStatus, run.signalNumber, run.errors.c_str());
    }
    return run;
}

namespace {

// True when a temporary file is complete: a WAV file as long as its RIFF
// size says, or a FLAC file whose MD5 signature the encoder's finish filled in.
bool isWholeFile(const std::string& path)
{
    const std::vector<unsigned char> bytes = readWholeFile(path);
    if (bytes.size() >= 8 && std::memcmp(bytes.data(), "RIFF", 4) == 0)
        return uint64_t{loadLittleEndian32(bytes.data() + 4)} + 8 == bytes.size();
    constexpr std::size_t kSignatureAt = 4 + 4 + 18;  // "fLaC", the block's head, STREAMINFO up to its MD5
    if (bytes.size() >= kSignatureAt + 16 && std::memcmp(bytes.data(), "fLaC", 4) == 0)
        return std::any_of(bytes.begin() + kSignatureAt, bytes.begin() + kSignatureAt + 16,
                           [](unsigned char byte) { return byte != 0; });
    return false;
}

// Wine's server closes the handles of a process that a signal ended, and so
// removes a file marked for removal on close, in its own time: waits up to
// five seconds for the temporary files in folder to go.
void waitForWineCleanUp(const std::string& folder)
{
    for (int polls = 0; polls < 500; ++polls) {
        const std::vector<std::string> names = listFolder(folder);
        if (std::none_of(names.begin(), names.end(), isTemporaryName))
            return;
        usleep(10000);
    }
}

// Under Wine a signal that must end the run can miss the file it was meant
// for, through no fault of the program: Ctrl+C's handler runs on a thread
// that Wine starts, which may come only after the file is finished (the run
// ends 0); and an end from outside may fall where Windows cannot remove a
// file either: between creating it and marking it for removal on close (an
// empty temporary file stays), or between its last byte and its rename (a
// whole one stays). Such an attempt is a miss; its leftovers go. A part of a
// file left behind is the program's fault, and stays for the test to see.
bool missedUnderWine(const std::string& folder, const ToolRun& run)
{
    waitForWineCleanUp(folder);
    bool missed = false;
    for (const std::string& name : listFolder(folder)) {
        const std::string path = folder + "/" + name;
        if (isTemporaryName(name) && (fileSize(path) == 0 || isWholeFile(path))) {
            missed = true;
            std::remove(path.c_str());
        }
    }
    return missed || run.exitStatus == 0;
}

}  // namespace

ToolRun interruptTool(const std::string& folder, const std::vector<std::string>& args,
                      const Interruption& interruption, const ToolStart& start)
{
    constexpr int kAttempts = 8;
    const std::string& outputFolder = interruption.folder.empty() ? folder : interruption.folder;
    ToolRun run;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        if (interruption.prepareFolder)
            interruption.prepareFolder();
        bool landed = false;
        bool neverCame = false;
        run = runAndCollect(folder, args, start, [&](pid_t child, ChildEnd* end) {
            const pid_t target = interruption.pidOf ? interruption.pidOf(child) : child;
            landed = target > 0 && stopWhileWriting(outputFolder, interruption.fileName, interruption.temporaryFiles,
                                                    interruption.leastBytes, child, end, target, &neverCame);
            if (neverCame)
                kill(target, SIGKILL);  // nothing to wait for
            if (landed && interruption.whileStopped)
                interruption.whileStopped();
            if (landed && interruption.signalWhileRunning)
                signalRunning(target, interruption.signalNumber);
            else if (landed && interruption.signalNumber != 0)
                kill(target, interruption.signalNumber);
            if (target > 0)
                kill(target, SIGCONT);
        });
        // Every signal a test sends to the Windows build must end its run.
        if (landed && testingWindowsBuild() && interruption.signalNumber != 0 && missedUnderWine(outputFolder, run))
            continue;
        if (landed) {
            run.interrupted = true;
            return run;
        }
        if (neverCame)
            return run;
    }
    return run;
}
