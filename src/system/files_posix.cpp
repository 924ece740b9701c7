#include "system/files.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "system/system_calls.h"
#include "system/threads.h"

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

// Where the ACLs of a Linux file or folder live, the most an attribute
// holds, and the tags of the entries that a new file's mode masks.
constexpr const char* kAccessAclAttribute = "system.posix_acl_access";
constexpr const char* kDefaultAclAttribute = "system.posix_acl_default";
constexpr std::size_t kMaxAttributeSize = 65536;
using AclBuffer = char[kMaxAttributeSize];
struct AclStore {  // never on a stack: a writer thread's is small
    AclBuffer bytes;
};
constexpr std::size_t kAclHeaderSize = 4;  // the version
constexpr std::size_t kAclEntrySize = 8;   // tag and permissions, 16 bits each, and a 32-bit id
constexpr uint16_t kAclUserObject = 0x01;
constexpr uint16_t kAclGroupObject = 0x04;
constexpr uint16_t kAclMask = 0x10;
constexpr uint16_t kAclOther = 0x20;

// The mode a new file asks for; the umask, or the folder's default ACL,
// takes from it.
constexpr mode_t kNewFileMode = 0666;

// The output folder, open for the run, and the umask the run started with.
int outputFolder = AT_FDCWD;
mode_t creationMask = 022;

// The temporary files being written, one slot each, for the signal handler,
// which may run on any thread: a slot is free, changing (its owner thread,
// with the ending signals held back, is creating, renaming or removing its
// file) or live (its file exists under its name in the output folder).
enum SlotState : int { kSlotFree = 0, kSlotChanging = 1, kSlotLive = 2 };

struct PendingFile {
    std::atomic<int> state{kSlotFree};
    char name[kTemporaryNameSize];
};

static_assert(std::atomic<int>::is_always_lock_free, "a signal handler reads the slots");

// A slot for each thread that writes files: the most writers, and the main thread.
constexpr int kPendingSlots = kMaxWriterThreads + 1;
PendingFile pendingFiles[kPendingSlots];

// The slot of this thread's temporary file.
thread_local int ownSlot = -1;

// Set by the first ending signal: no temporary file is created after it.
std::atomic<int> endingNow{0};

// The signals that run removePendingAndEnd, filled once by prepareForOutputFiles.
sigset_t endingSignals;

// A crash by stack overflow still finds a stack to run the handler on:
// the main thread's is here, each writer thread's its own.
constexpr std::size_t kHandlerStackSize = 64 * 1024;
alignas(16) unsigned char handlerStack[kHandlerStackSize];

// Makes a call again for as long as a signal interrupts it; its result.
template <typename Call>
auto untilNotInterrupted(Call call)
{
    for (;;) {
        const auto result = call();
        if (result >= 0 || errno != EINTR)
            return result;
    }
}

// The same for a call that returns 0 when it succeeds: 0, else the cause.
template <typename Call>
int causeOfCall(Call call)
{
    return untilNotInterrupted(call) == 0 ? 0 : lastCause();
}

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

// Holds the ending signals back in this thread, so that no handler runs on
// it while it changes its slot.
void holdEndingSignals(sigset_t* previous)
{
    pthread_sigmask(SIG_BLOCK, &endingSignals, previous);
}

void releaseSignals(const sigset_t* previous)
{
    pthread_sigmask(SIG_SETMASK, previous, nullptr);
}

// Removes every temporary file and ends the process as the signal would
// have. A slot that another thread is changing is waited for: that thread
// holds the signals back, so it is not this one, and it is in the middle of
// one call. Where the default action does nothing (the process is PID 1 of
// a namespace), the process ends with 128 + the signal number instead.
extern "C" void removePendingAndEnd(int signalNumber)
{
    endingNow.store(1);
    for (PendingFile& pending : pendingFiles) {
        int state;
        while ((state = pending.state.load()) == kSlotChanging) {
        }
        if (state == kSlotLive)
            unlinkat(outputFolder, pending.name, 0);
    }
    signal(signalNumber, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signalNumber);
    pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    raise(signalNumber);
    _exit(128 + signalNumber);
}

// Takes a free slot for this thread, marked changing: 0, else EINTR when
// the run is ending, or EMFILE should no slot be free (there is one for
// every thread that writes).
int claimSlot()
{
    for (int slot = 0; slot < kPendingSlots; ++slot) {
        int expected = kSlotFree;
        if (pendingFiles[slot].state.compare_exchange_strong(expected, kSlotChanging)) {
            if (endingNow.load() != 0) {
                pendingFiles[slot].state.store(kSlotFree);
                return EINTR;
            }
            ownSlot = slot;
            return 0;
        }
    }
    return EMFILE;
}

// This thread's file is gone (removed, or renamed to its own name): its slot is free.
void freeOwnSlot()
{
    if (ownSlot >= 0)
        pendingFiles[ownSlot].state.store(kSlotFree);
    ownSlot = -1;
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

// Reads the extended attribute name of the file that fd refers to into
// value; its size, or -1 with errno. An fd opened only to name a file
// (O_PATH) is read through its /proc link, which leads to that very file.
ssize_t readAttribute(int fd, const char* name, AclBuffer& value)
{
    const ssize_t size = untilNotInterrupted([&] { return fgetxattr(fd, name, value, sizeof value); });
    if (size >= 0 || errno != EBADF)
        return size;
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    return untilNotInterrupted([&] { return getxattr(link, name, value, sizeof value); });
}

// True when an attribute read found no ACL there.
bool noAclThere(ssize_t size)
{
    return size == 0 || (size < 0 && (errno == ENODATA || errno == ENOTSUP));
}

uint16_t aclTag(const char* entry)
{
    return static_cast<uint16_t>(static_cast<unsigned char>(entry[0]) | static_cast<unsigned char>(entry[1]) << 8);
}

// The folder's default ACL in acl, as a file created in it with mode
// kNewFileMode gets it for its access ACL: the owner's, the mask's (or,
// without a mask, the group's) and the others' permissions limited by that
// mode. Its size; 0 when the folder has none.
ssize_t inheritedAcl(AclBuffer& acl)
{
    const ssize_t size = readAttribute(outputFolder, kDefaultAclAttribute, acl);
    if (noAclThere(size))
        return 0;
    if (size < 0)
        return -1;
    const std::size_t end = static_cast<std::size_t>(size);
    bool hasMask = false;
    for (std::size_t at = kAclHeaderSize; at + kAclEntrySize <= end; at += kAclEntrySize)
        hasMask = hasMask || aclTag(acl + at) == kAclMask;
    for (std::size_t at = kAclHeaderSize; at + kAclEntrySize <= end; at += kAclEntrySize) {
        const uint16_t tag = aclTag(acl + at);
        int shift = -1;
        if (tag == kAclUserObject)
            shift = 6;
        else if (tag == kAclMask || (tag == kAclGroupObject && !hasMask))
            shift = 3;
        else if (tag == kAclOther)
            shift = 0;
        if (shift >= 0)  // the permissions' low byte holds read, write and execute
            acl[at + 2] = static_cast<char>(acl[at + 2] & ((kNewFileMode >> shift) & 7));
    }
    return size;
}

int setAccessAcl(int fd, const AclBuffer& acl, ssize_t aclSize)
{
    return causeOfCall([&] { return fsetxattr(fd, kAccessAclAttribute, acl, static_cast<std::size_t>(aclSize), 0); });
}

// What a new file of the output folder gets: the folder's default ACL, which
// sets the mode with it, or 0666 less the umask.
int grantNewFilePermissions(int fd, AclBuffer& acl)
{
    const ssize_t aclSize = inheritedAcl(acl);
    if (aclSize < 0)
        return lastCause();
    if (aclSize > 0)
        return setAccessAcl(fd, acl, aclSize);
    return causeOfCall([&] { return fchmod(fd, kNewFileMode & ~creationMask); });
}

// The older file's access ACL on fd, or none, should the folder have handed
// the new file one of its own.
int copyAccessAcl(int olderFd, int fd, AclBuffer& acl)
{
    const ssize_t aclSize = readAttribute(olderFd, kAccessAclAttribute, acl);
    if (aclSize > 0)
        return setAccessAcl(fd, acl, aclSize);
    if (!noAclThere(aclSize))
        return lastCause();
    const bool noAcl = untilNotInterrupted([&] { return fremovexattr(fd, kAccessAclAttribute); }) == 0
        || errno == ENODATA || errno == ENOTSUP;
    return noAcl ? 0 : lastCause();
}

// What the older file grants, on fd: as root its owner and group first (a
// change of owner clears the set-ID bits), then its ACL, then its mode.
int grantOlderFilePermissions(int olderFd, const struct stat& older, int fd, AclBuffer& acl)
{
    if (geteuid() == 0 && untilNotInterrupted([&] { return fchown(fd, older.st_uid, older.st_gid); }) != 0)
        return lastCause();
    const int aclFailure = copyAccessAcl(olderFd, fd, acl);
    if (aclFailure != 0)
        return aclFailure;
    return causeOfCall([&] { return fchmod(fd, older.st_mode & 07777); });
}

// What a file gets that takes the name of olderFd: the older file's
// permissions, or a new file's where something else than a regular file
// has the name.
int grantOverOlderName(int olderFd, int fd, AclBuffer& acl)
{
    struct stat older;
    if (untilNotInterrupted([&] { return fstat(olderFd, &older); }) != 0)
        return lastCause();
    return S_ISREG(older.st_mode) ? grantOlderFilePermissions(olderFd, older, fd, acl)
                                  : grantNewFilePermissions(fd, acl);
}

// Creates name, which must not exist yet, for writing, readable and
// writable by its owner alone: its descriptor, or -1 with errno.
int createNewFile(const char* name)
{
    return untilNotInterrupted(
        [&] { return openat(outputFolder, name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600); });
}

// The new file name, open on fd, as a stream into *file; where none can be
// had, the file goes.
int streamOfNewFile(int fd, const char* name, std::FILE** file)
{
    *file = fdopen(fd, "wb");
    if (*file == nullptr) {
        const int cause = lastCause();
        close(fd);
        static_cast<void>(discardTemporary(name));
        return cause;
    }
    // The bytes go straight to the descriptor (writeBytes); the stream only
    // carries it, and unbuffered holds nothing back.
    static_cast<void>(std::setvbuf(*file, nullptr, _IONBF, 0));
    return 0;
}

}  // namespace

int currentProcessId()
{
    return static_cast<int>(getpid());
}

// Creating the file and recording its name are one step as far as the
// ending signals can see. While a slot changes, only the kernel is called:
// the ending signals' handler, on another thread, waits for the change to
// end, and a call that took a lock (malloc's, in fdopen) could wait in turn
// for the very thread that the handler runs on.
int createRecordedFile(const char* name, std::FILE** file)
{
    sigset_t previous;
    holdEndingSignals(&previous);
    const int claimFailure = claimSlot();
    if (claimFailure != 0) {
        releaseSignals(&previous);
        return claimFailure;  // EINTR: an ending signal came, the process is ending
    }
    PendingFile& pending = pendingFiles[ownSlot];
    std::memcpy(pending.name, name, kTemporaryNameSize);
    const int fd = createNewFile(name);
    const int cause = fd >= 0 ? 0 : lastCause();
    if (fd >= 0)
        pending.state.store(kSlotLive);
    else
        freeOwnSlot();
    releaseSignals(&previous);
    return fd >= 0 ? streamOfNewFile(fd, name, file) : cause;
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
    creationMask = umask(0);  // the one way to read it
    umask(creationMask);
}

int openDataFile(const char* name, std::FILE** file)
{
    // O_NONBLOCK: opening a FIFO must not wait for a writer. A regular file
    // that another process holds a lease on refuses such an open at once
    // (EWOULDBLOCK), having asked the holder to let go; a plain open waits
    // for that, as any reader of the file would.
    int fd = untilNotInterrupted([&] { return open(name, O_RDONLY | O_NONBLOCK | O_CLOEXEC); });
    if (fd < 0 && errno == EWOULDBLOCK)
        fd = untilNotInterrupted([&] { return open(name, O_RDONLY | O_CLOEXEC); });
    if (fd < 0)
        return lastCause();
    struct stat info;
    const bool regular = untilNotInterrupted([&] { return fstat(fd, &info); }) == 0 && S_ISREG(info.st_mode);
    *file = regular && untilNotInterrupted([&] { return fcntl(fd, F_SETFL, 0); }) == 0 ? fdopen(fd, "rb") : nullptr;
    if (*file == nullptr) {
        const int cause = regular ? lastCause() : EINVAL;
        close(fd);
        return cause;
    }
    return 0;
}

int readDataFile(std::FILE* data, int64_t position, unsigned char* bytes, int32_t length, int32_t* got)
{
    const int fd = fileno(data);
    *got = 0;
    while (*got < length) {
        const ssize_t read = pread(fd, bytes + *got, static_cast<std::size_t>(length - *got),
                                   static_cast<off_t>(position + *got));
        if (read < 0 && errno == EINTR)
            continue;
        if (read < 0)
            return lastCause();
        if (read == 0)
            break;  // the end of the file
        *got += static_cast<int32_t>(read);
    }
    return 0;
}

int writeBytes(std::FILE* output, const unsigned char* bytes, int32_t length)
{
    const int fd = fileno(output);
    while (length > 0) {
        const ssize_t written = write(fd, bytes, static_cast<std::size_t>(length));
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0)
            return lastCause();
        if (written == 0)
            return ENOSPC;
        bytes += written;
        length -= static_cast<int32_t>(written);
    }
    return 0;
}

int seekOutputFile(std::FILE* output, int64_t position)
{
    return lseek(fileno(output), static_cast<off_t>(position), SEEK_SET) >= 0 ? 0 : lastCause();
}

int grantFinalPermissions(std::FILE* output, const char* fileName)
{
    // The older file is opened only to name it (O_PATH, a link not followed):
    // what is read from it is of that one file, whatever takes its name meanwhile.
    // Files are finished on several threads at once: each call has its own
    // buffer for the ACL it carries over, off the thread's small stack.
    const int fd = fileno(output);
    const std::unique_ptr<AclStore> store(new (std::nothrow) AclStore);
    if (store == nullptr)
        return ENOMEM;
    AclBuffer& acl = store->bytes;
    const int olderFd =
        untilNotInterrupted([&] { return openat(outputFolder, fileName, O_PATH | O_NOFOLLOW | O_CLOEXEC); });
    if (olderFd < 0)
        return errno == ENOENT ? grantNewFilePermissions(fd, acl) : lastCause();
    const int cause = grantOverOlderName(olderFd, fd, acl);
    close(olderFd);  // only named the file; Linux closes it even when interrupted
    return cause;
}

int closeOutputFile(std::FILE* output, bool)
{
    // No retry on EINTR: Linux has closed the descriptor all the same.
    return std::fclose(output) == 0 ? 0 : lastCause();
}

int discardTemporary(const char* temporaryName)
{
    sigset_t previous;
    holdEndingSignals(&previous);
    if (ownSlot >= 0)
        pendingFiles[ownSlot].state.store(kSlotChanging);
    const int cause =
        untilNotInterrupted([&] { return unlinkat(outputFolder, temporaryName, 0); }) == 0 || errno == ENOENT
        ? 0
        : lastCause();
    freeOwnSlot();
    releaseSignals(&previous);
    return cause;
}

int replaceWithTemporary(const char* temporaryName, const char* fileName)
{
    sigset_t previous;
    holdEndingSignals(&previous);
    if (ownSlot >= 0)
        pendingFiles[ownSlot].state.store(kSlotChanging);
    const int cause = causeOfCall([&] { return renameat(outputFolder, temporaryName, outputFolder, fileName); });
    if (cause == 0)
        freeOwnSlot();
    else if (ownSlot >= 0)
        pendingFiles[ownSlot].state.store(kSlotLive);
    releaseSignals(&previous);
    return cause;
}

void* giveThreadSignalStack()
{
    stack_t stack{};
    stack.ss_sp = ::operator new(kHandlerStackSize, std::nothrow);
    stack.ss_size = kHandlerStackSize;
    if (stack.ss_sp != nullptr && sigaltstack(&stack, nullptr) != 0) {
        ::operator delete(stack.ss_sp);
        return nullptr;
    }
    return stack.ss_sp;
}

void dropThreadSignalStack(void* stackMemory)
{
    if (stackMemory == nullptr)
        return;
    stack_t none{};
    none.ss_flags = SS_DISABLE;
    static_cast<void>(sigaltstack(&none, nullptr));
    ::operator delete(stackMemory);
}

// Makes the folders above folder that do not exist yet, as mkdir -p does,
// each as 0777 less the umask. What stops one shows when folder itself is
// made.
void makeParentFolders(const char* folder)
{
    char parent[kTemporaryNameSize];
    const std::size_t length = std::strlen(folder);
    if (length >= sizeof parent)
        return;
    for (std::size_t at = 1; at < length; ++at) {
        if (folder[at] != '/' || folder[at - 1] == '/')
            continue;
        std::memcpy(parent, folder, at);
        parent[at] = '\0';
        static_cast<void>(untilNotInterrupted([&] { return mkdir(parent, 0777); }));
    }
}

int openOutputFolder(const char* folder)
{
    if (folder != nullptr)
        makeParentFolders(folder);
    if (folder != nullptr && untilNotInterrupted([&] { return mkdir(folder, 0777); }) != 0 && errno != EEXIST)
        return lastCause();
    // A folder that may be written but not listed still takes files: opened
    // only to name it, it serves all the same.
    const char* path = folder != nullptr ? folder : ".";
    int fd = untilNotInterrupted([&] { return open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
    if (fd < 0 && errno == EACCES)
        fd = untilNotInterrupted([&] { return open(path, O_PATH | O_DIRECTORY | O_CLOEXEC); });
    if (fd < 0)
        return lastCause();
    if (outputFolder != AT_FDCWD)
        close(outputFolder);
    outputFolder = fd;
    return 0;
}
