#include "system/files.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "system/system_calls.h"

namespace {

// Signals whose default action ends the process. Each one first removes the
// temporary file being written.
constexpr int kEndingSignals[] = {
    SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2,
    SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU,
};

// Signals that would end the process for something a call reports anyway:
// EFBIG for a file-size limit, EPIPE for a closed standard output.
constexpr int kReportedSignals[] = {SIGXFSZ, SIGPIPE};

// The temporary file being written, for the signal handler. It is set and
// cleared only while the ending signals are held back, so a signal finds
// either no name or the name of a file that exists.
char pendingName[kTemporaryNameSize];
volatile sig_atomic_t havePending = 0;

sigset_t endingSignalSet()
{
    sigset_t set;
    sigemptyset(&set);
    for (int signalNumber : kEndingSignals)
        sigaddset(&set, signalNumber);
    return set;
}

void holdEndingSignals(sigset_t* previous)
{
    const sigset_t ending = endingSignalSet();
    sigprocmask(SIG_BLOCK, &ending, previous);
}

void releaseSignals(const sigset_t* previous)
{
    sigprocmask(SIG_SETMASK, previous, nullptr);
}

// Removes the temporary file and ends the process as the signal would have.
// Where the default action does nothing (the process is PID 1 of a
// namespace), the process ends with 128 + the signal number instead.
extern "C" void removePendingAndEnd(int signalNumber)
{
    if (havePending)
        unlink(pendingName);
    signal(signalNumber, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signalNumber);
    sigprocmask(SIG_UNBLOCK, &only, nullptr);
    raise(signalNumber);
    _exit(128 + signalNumber);
}

void handleUnlessIgnored(int signalNumber, void (*handler)(int))
{
    struct sigaction action {};
    struct sigaction previous {};
    action.sa_handler = handler;
    sigfillset(&action.sa_mask);  // one handler at a time
    // A signal the caller chose to ignore stays ignored.
    if (sigaction(signalNumber, &action, &previous) == 0 && previous.sa_handler == SIG_IGN)
        sigaction(signalNumber, &previous, nullptr);
}

int openNewFile(const char* name, std::FILE** file)
{
    const int fd = open(name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0)
        return lastCause();
    *file = fdopen(fd, "wb");
    if (*file == nullptr) {
        const int cause = lastCause();
        close(fd);
        unlink(name);
        return cause;
    }
    // Whole chunks go straight to the file; a stream buffer would only add
    // a copy. Should the stream refuse, it stays buffered: slower, same bytes.
    static_cast<void>(std::setvbuf(*file, nullptr, _IONBF, 0));
    return 0;
}

}  // namespace

int currentProcessId()
{
    return static_cast<int>(getpid());
}

// Creating the file and recording its name are one step as far as the
// ending signals can see.
int createRecordedFile(const char* name, std::FILE** file)
{
    sigset_t previous;
    holdEndingSignals(&previous);
    const int cause = openNewFile(name, file);
    if (cause == 0) {
        std::memcpy(pendingName, name, kTemporaryNameSize);
        havePending = 1;
    }
    releaseSignals(&previous);
    return cause;
}

void prepareForOutputFiles()
{
    for (int signalNumber : kEndingSignals)
        handleUnlessIgnored(signalNumber, removePendingAndEnd);
    for (int signalNumber : kReportedSignals)
        signal(signalNumber, SIG_IGN);
}

int openDataFile(const char* name, std::FILE** file)
{
    // O_NONBLOCK: opening a FIFO must not wait for a writer.
    const int fd = open(name, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return lastCause();
    struct stat info;
    const bool regular = fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    *file = regular && fcntl(fd, F_SETFL, 0) == 0 ? fdopen(fd, "rb") : nullptr;
    if (*file == nullptr) {
        const int cause = regular ? lastCause() : EINVAL;
        close(fd);
        return cause;
    }
    return 0;
}

int writeBytes(std::FILE* output, const unsigned char* bytes, int32_t length)
{
    const std::size_t wanted = static_cast<std::size_t>(length);
    return std::fwrite(bytes, 1, wanted, output) == wanted ? 0 : lastCause();
}

int closeOutputFile(std::FILE* output, bool)
{
    return std::fclose(output) == 0 ? 0 : lastCause();
}

int discardTemporary(const char* temporaryName)
{
    sigset_t previous;
    holdEndingSignals(&previous);
    const int cause = unlink(temporaryName) == 0 || errno == ENOENT ? 0 : lastCause();
    havePending = 0;
    releaseSignals(&previous);
    return cause;
}

int replaceWithTemporary(const char* temporaryName, const char* fileName)
{
    sigset_t previous;
    holdEndingSignals(&previous);
    const int cause = std::rename(temporaryName, fileName) == 0 ? 0 : lastCause();
    if (cause == 0)
        havePending = 0;
    releaseSignals(&previous);
    return cause;
}
