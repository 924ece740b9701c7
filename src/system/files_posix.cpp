#include "system/files.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "system/system_calls.h"

namespace {

// The signals whose default action leaves the process running (it stops,
// continues or ignores them), and SIGKILL, which cannot be caught. Every
// other signal, the real-time ones included, ends the process by default,
// with or without a core dump.
constexpr int kSignalsThatDoNotEnd[] = {
    SIGKILL, SIGSTOP, SIGTSTP, SIGTTIN, SIGTTOU, SIGCONT, SIGCHLD, SIGURG, SIGWINCH,
};

// Signals that would end the process for something a call reports anyway:
// EFBIG for a file-size limit, EPIPE for a closed standard output.
constexpr int kReportedSignals[] = {SIGXFSZ, SIGPIPE};

// Where the access ACL of a Linux file lives, and the most an attribute holds.
constexpr const char* kAccessAclAttribute = "system.posix_acl_access";
constexpr std::size_t kMaxAttributeSize = 65536;

// The temporary file being written, for the signal handler. It is set and
// cleared only while the ending signals are held back, so a signal finds
// either no name or the name of a file that exists.
char pendingName[kTemporaryNameSize];
volatile sig_atomic_t havePending = 0;

// The signals that run removePendingAndEnd, filled once by prepareForOutputFiles.
sigset_t endingSignals;

// A crash by stack overflow still finds a stack to run the handler on.
alignas(16) unsigned char handlerStack[64 * 1024];

template <std::size_t count>
bool isAmong(int signalNumber, const int (&signals)[count])
{
    for (int listed : signals) {
        if (listed == signalNumber)
            return true;
    }
    return false;
}

bool endsByDefault(int signalNumber)
{
    return !isAmong(signalNumber, kSignalsThatDoNotEnd) && !isAmong(signalNumber, kReportedSignals);
}

void holdEndingSignals(sigset_t* previous)
{
    sigprocmask(SIG_BLOCK, &endingSignals, previous);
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

// Returns false for the numbers that the C library keeps for itself, which
// cannot be handled.
bool handleUnlessIgnored(int signalNumber, void (*handler)(int))
{
    struct sigaction action {};
    struct sigaction previous {};
    action.sa_handler = handler;
    action.sa_flags = SA_ONSTACK;
    sigfillset(&action.sa_mask);  // one handler at a time
    if (sigaction(signalNumber, &action, &previous) != 0)
        return false;
    // A signal the caller chose to ignore stays ignored.
    if (previous.sa_handler == SIG_IGN)
        sigaction(signalNumber, &previous, nullptr);
    return true;
}

// Gives the temporary file what the older file of its name grants: as root
// its owner and group, then its permission bits and its access ACL (or none,
// should the folder have handed the new file one of its own). A name that is
// free, or taken by something other than a regular file, passes nothing on.
int takeOverPermissions(const char* temporaryName, const char* fileName)
{
    struct stat older;
    if (lstat(fileName, &older) != 0)
        return errno == ENOENT ? 0 : lastCause();
    if (!S_ISREG(older.st_mode))
        return 0;
    if (geteuid() == 0 && chown(temporaryName, older.st_uid, older.st_gid) != 0)
        return lastCause();
    if (chmod(temporaryName, older.st_mode & 07777) != 0)
        return lastCause();
    static char acl[kMaxAttributeSize];
    const ssize_t aclSize = getxattr(fileName, kAccessAclAttribute, acl, sizeof acl);
    if (aclSize > 0)
        return setxattr(temporaryName, kAccessAclAttribute, acl, static_cast<std::size_t>(aclSize), 0) == 0
                   ? 0 : lastCause();
    if (aclSize < 0 && errno != ENODATA && errno != ENOTSUP)
        return lastCause();
    const bool noAcl = removexattr(temporaryName, kAccessAclAttribute) == 0 || errno == ENODATA
                    || errno == ENOTSUP;
    return noAcl ? 0 : lastCause();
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
    stack_t stack{};
    stack.ss_sp = handlerStack;
    stack.ss_size = sizeof handlerStack;
    static_cast<void>(sigaltstack(&stack, nullptr));  // without it, only an overflow goes unhandled
    sigemptyset(&endingSignals);
    for (int signalNumber = 1; signalNumber <= SIGRTMAX; ++signalNumber) {
        if (endsByDefault(signalNumber) && handleUnlessIgnored(signalNumber, removePendingAndEnd))
            sigaddset(&endingSignals, signalNumber);
    }
    for (int signalNumber : kReportedSignals)
        signal(signalNumber, SIG_IGN);
}

int openDataFile(const char* name, std::FILE** file)
{
    // O_NONBLOCK: opening a FIFO must not wait for a writer. A regular file
    // that another process holds a lease on refuses such an open at once
    // (EWOULDBLOCK), having asked the holder to let go; a plain open waits
    // for that, as any reader of the file would.
    int fd = open(name, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0 && errno == EWOULDBLOCK)
        fd = open(name, O_RDONLY | O_CLOEXEC);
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

int seekOutputFile(std::FILE* output, int64_t position)
{
    return fseeko(output, static_cast<off_t>(position), SEEK_SET) == 0 ? 0 : lastCause();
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
    const int refused = takeOverPermissions(temporaryName, fileName);
    if (refused != 0)
        return refused;
    sigset_t previous;
    holdEndingSignals(&previous);
    const int cause = std::rename(temporaryName, fileName) == 0 ? 0 : lastCause();
    if (cause == 0)
        havePending = 0;
    releaseSignals(&previous);
    return cause;
}

int prepareOutputFolder(const char* folder)
{
    if (mkdir(folder, 0777) == 0)
        return 0;
    if (errno != EEXIST)
        return lastCause();
    struct stat info;
    if (stat(folder, &info) != 0)
        return lastCause();
    return S_ISDIR(info.st_mode) ? 0 : ENOTDIR;
}
