#include "system/files.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "system/ending_signals.h"
#include "system/system_calls.h"

// A Linux system's files: the data file read by descriptor; the output
// folder open for the run, every name in it reached through its
// descriptor; and each new file's permissions, its ACL included, set
// through its own descriptor.
struct DataFile {
    int descriptor;
};

struct SystemFile {
    std::FILE* stream;  // unbuffered: the bytes go to its descriptor
};

namespace {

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
int streamOfNewFile(int fd, const char* name, SystemFile** file)
{
    std::FILE* stream = fdopen(fd, "wb");
    *file = stream != nullptr ? new (std::nothrow) SystemFile{stream} : nullptr;
    if (*file == nullptr) {
        const int cause = stream != nullptr ? ENOMEM : lastCause();
        if (stream != nullptr)
            std::fclose(stream);
        else
            close(fd);
        static_cast<void>(discardTemporary(name));
        return cause;
    }
    // The bytes go straight to the descriptor (writeToFile); the stream only
    // carries it, and unbuffered holds nothing back.
    static_cast<void>(std::setvbuf(stream, nullptr, _IONBF, 0));
    return 0;
}

}  // namespace

int currentProcessId()
{
    return static_cast<int>(getpid());
}

int createRecordedFile(const char* name, SystemFile** file)
{
    const int fd = createPendingFile(name, createNewFile);
    return fd >= 0 ? streamOfNewFile(fd, name, file) : lastCause();
}

void prepareForOutputFiles()
{
    prepareEndingSignals();
    creationMask = umask(0);  // the one way to read it
    umask(creationMask);
}

int openDataFile(const char* name, DataFile** file)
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
    const bool blocking = regular && untilNotInterrupted([&] { return fcntl(fd, F_SETFL, 0); }) == 0;
    *file = blocking ? new (std::nothrow) DataFile{fd} : nullptr;
    if (*file == nullptr) {
        const int cause = !regular ? EINVAL : blocking ? ENOMEM : lastCause();
        close(fd);
        return cause;
    }
    return 0;
}

namespace {

int64_t nanosecondsOf(const timespec& time)
{
    return static_cast<int64_t>(time.tv_sec) * 1000000000 + time.tv_nsec;
}

}  // namespace

int stampDataFile(DataFile* data, DataFileStamp* stamp)
{
    struct stat info;
    if (untilNotInterrupted([&] { return fstat(data->descriptor, &info); }) != 0)
        return lastCause();
    *stamp = DataFileStamp{static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino),
                           static_cast<int64_t>(info.st_size), nanosecondsOf(info.st_mtim), nanosecondsOf(info.st_ctim)};
    return 0;
}

int readDataFile(DataFile* data, int64_t position, unsigned char* bytes, int32_t length, int32_t* got)
{
    const int fd = data->descriptor;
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

int dataFileSize(DataFile* data, int64_t* size)
{
    struct stat info;
    if (untilNotInterrupted([&] { return fstat(data->descriptor, &info); }) != 0)
        return lastCause();
    *size = info.st_size;
    return 0;
}

void closeDataFile(DataFile* data)
{
    close(data->descriptor);  // only read: nothing to lose
    delete data;
}

namespace {

int writeToFile(void* target, const unsigned char* bytes, int32_t length)
{
    const int fd = fileno(static_cast<SystemFile*>(target)->stream);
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

int seekInFile(void* target, int64_t position)
{
    const int fd = fileno(static_cast<SystemFile*>(target)->stream);
    return lseek(fd, static_cast<off_t>(position), SEEK_SET) >= 0 ? 0 : lastCause();
}

}  // namespace

OutputSink systemSinkOf(SystemFile* output)
{
    return OutputSink{writeToFile, seekInFile, output};
}

int grantFinalPermissions(SystemFile* output, const char* fileName)
{
    // The older file is opened only to name it (O_PATH, a link not followed):
    // what is read from it is of that one file, whatever takes its name meanwhile.
    // Files are finished on several threads at once: each call has its own
    // buffer for the ACL it carries over, off the thread's small stack.
    const int fd = fileno(output->stream);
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

int closeSystemFile(SystemFile* output, bool)
{
    // No retry on EINTR: Linux has closed the descriptor all the same.
    const int cause = std::fclose(output->stream) == 0 ? 0 : lastCause();
    delete output;
    return cause;
}

int discardTemporary(const char* temporaryName)
{
    sigset_t previous;
    beginChangingOwnFile(&previous);
    const int cause =
        untilNotInterrupted([&] { return unlinkat(outputFolder, temporaryName, 0); }) == 0 || errno == ENOENT
        ? 0
        : lastCause();
    endChangingOwnFile(&previous, true);
    return cause;
}

int replaceWithTemporary(const char* temporaryName, const char* fileName)
{
    sigset_t previous;
    beginChangingOwnFile(&previous);
    const int cause = causeOfCall([&] { return renameat(outputFolder, temporaryName, outputFolder, fileName); });
    endChangingOwnFile(&previous, cause == 0);
    return cause;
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
    setPendingFolder(fd);
    return 0;
}

bool nameTaken(const char* name)
{
    struct stat existing;
    return lstat(name, &existing) == 0;
}
