// Preloaded into the program (LD_PRELOAD), this makes the file calls behave
// as a signal handler without SA_RESTART, or a slow or network file system,
// can make them: every other call of each kind below fails with EINTR before
// it does anything, and every third write or pread that goes through moves
// only half the bytes asked. A program that makes such calls again, and goes
// on from where a short one stopped, writes the same files as without it.
// close is left alone: Linux closes the descriptor even when it says EINTR.
//
// BGM2WAV_FAILING_CALLS names calls (of the ACL calls below, separated by
// blanks) that fail every time with the errno BGM2WAV_FAILING_ERRNO gives:
// ENOTSUP for all four, as on a file system without ACLs (FAT, some network
// file systems), or EIO for one.
//
// BGM2WAV_INTERRUPTED_LOG names a file that gets one line per call made to
// fail, so that a test can tell that the calls came here at all.
#include <dlfcn.h>
#include <fcntl.h>
#include <stdarg.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

template <typename Function>
Function next(const char* name)
{
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

// True every other call of a kind, counted by counter.
bool interruptNow(int& counter)
{
    if (++counter % 2 == 0)
        return false;
    const char* log = std::getenv("BGM2WAV_INTERRUPTED_LOG");
    if (log != nullptr) {
        static const auto realOpen = next<int (*)(const char*, int, ...)>("open");
        static const auto realWrite = next<ssize_t (*)(int, const void*, size_t)>("write");
        const int fd = realOpen(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (fd >= 0) {
            static_cast<void>(realWrite(fd, "EINTR\n", 6));
            close(fd);
        }
    }
    errno = EINTR;
    return true;
}

int writes = 0;
int writesThrough = 0;
int preads = 0;
int preadsThrough = 0;
int fwrites = 0;
int freads = 0;

// The mode of an open call that creates.
mode_t modeOf(int flags, va_list arguments)
{
    return (flags & (O_CREAT | O_TMPFILE)) != 0 ? static_cast<mode_t>(va_arg(arguments, int)) : 0;
}

}  // namespace

// Every other call of a kind fails with EINTR: counter is its count.
#define INTERRUPTED(counter)           \
    static int counter = 0;            \
    if (interruptNow(counter))         \
        return -1;

// Whether the call name fails for real, with the errno to give.
bool failsForReal(const char* name, int* cause)
{
    const char* calls = std::getenv("BGM2WAV_FAILING_CALLS");
    const char* number = std::getenv("BGM2WAV_FAILING_ERRNO");
    if (calls == nullptr || number == nullptr)
        return false;
    const std::string named = std::string(" ") + calls + " ";
    *cause = std::atoi(number);
    return named.find(std::string(" ") + name + " ") != std::string::npos;
}

// A call that fails every time, as a file system can make it.
#define FAILING(name)                      \
    if (int cause = 0; failsForReal(name, &cause)) { \
        errno = cause;                     \
        return -1;                         \
    }

extern "C" int open(const char* path, int flags, ...)
{
    static const auto real = next<int (*)(const char*, int, ...)>("open");
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = modeOf(flags, arguments);
    va_end(arguments);
    INTERRUPTED(opens)
    return real(path, flags, mode);
}

extern "C" int open64(const char* path, int flags, ...)
{
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = modeOf(flags, arguments);
    va_end(arguments);
    return open(path, flags, mode);
}

extern "C" int openat(int folder, const char* path, int flags, ...)
{
    static const auto real = next<int (*)(int, const char*, int, ...)>("openat");
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = modeOf(flags, arguments);
    va_end(arguments);
    INTERRUPTED(openats)
    return real(folder, path, flags, mode);
}

extern "C" int openat64(int folder, const char* path, int flags, ...)
{
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = modeOf(flags, arguments);
    va_end(arguments);
    return openat(folder, path, flags, mode);
}

extern "C" int mkdir(const char* path, mode_t mode)
{
    static const auto real = next<int (*)(const char*, mode_t)>("mkdir");
    INTERRUPTED(mkdirs)
    return real(path, mode);
}

extern "C" int renameat(int fromFolder, const char* from, int toFolder, const char* to)
{
    static const auto real = next<int (*)(int, const char*, int, const char*)>("renameat");
    INTERRUPTED(renames)
    return real(fromFolder, from, toFolder, to);
}

extern "C" int unlinkat(int folder, const char* path, int flags)
{
    static const auto real = next<int (*)(int, const char*, int)>("unlinkat");
    INTERRUPTED(unlinks)
    return real(folder, path, flags);
}

extern "C" int fchown(int fd, uid_t owner, gid_t group)
{
    static const auto real = next<int (*)(int, uid_t, gid_t)>("fchown");
    INTERRUPTED(fchowns)
    return real(fd, owner, group);
}

extern "C" int fchmod(int fd, mode_t mode)
{
    static const auto real = next<int (*)(int, mode_t)>("fchmod");
    INTERRUPTED(fchmods)
    return real(fd, mode);
}

extern "C" int fsetxattr(int fd, const char* name, const void* value, size_t size, int flags)
{
    static const auto real = next<int (*)(int, const char*, const void*, size_t, int)>("fsetxattr");
    FAILING("fsetxattr")
    INTERRUPTED(fsetxattrs)
    return real(fd, name, value, size, flags);
}

extern "C" ssize_t fgetxattr(int fd, const char* name, void* value, size_t size)
{
    static const auto real = next<ssize_t (*)(int, const char*, void*, size_t)>("fgetxattr");
    FAILING("fgetxattr")
    INTERRUPTED(fgetxattrs)
    return real(fd, name, value, size);
}

extern "C" ssize_t getxattr(const char* path, const char* name, void* value, size_t size)
{
    static const auto real = next<ssize_t (*)(const char*, const char*, void*, size_t)>("getxattr");
    FAILING("getxattr")
    INTERRUPTED(getxattrs)
    return real(path, name, value, size);
}

extern "C" int fremovexattr(int fd, const char* name)
{
    static const auto real = next<int (*)(int, const char*)>("fremovexattr");
    FAILING("fremovexattr")
    INTERRUPTED(fremovexattrs)
    return real(fd, name);
}

extern "C" ssize_t write(int fd, const void* bytes, size_t count)
{
    static const auto real = next<ssize_t (*)(int, const void*, size_t)>("write");
    if (fd > STDERR_FILENO && interruptNow(writes))
        return -1;
    if (fd > STDERR_FILENO && count > 1 && ++writesThrough % 3 == 0)
        count /= 2;
    return real(fd, bytes, count);
}

extern "C" ssize_t pread(int fd, void* bytes, size_t count, off_t offset)
{
    static const auto real = next<ssize_t (*)(int, void*, size_t, off_t)>("pread");
    if (interruptNow(preads))
        return -1;
    if (count > 1 && ++preadsThrough % 3 == 0)
        count /= 2;
    return real(fd, bytes, count, offset);
}

extern "C" ssize_t pread64(int fd, void* bytes, size_t count, off_t offset)
{
    return pread(fd, bytes, count, offset);
}

extern "C" size_t fwrite(const void* bytes, size_t size, size_t count, std::FILE* stream)
{
    static const auto real = next<size_t (*)(const void*, size_t, size_t, std::FILE*)>("fwrite");
    if (stream != stdout && stream != stderr && interruptNow(fwrites))
        return 0;
    return real(bytes, size, count, stream);
}

extern "C" size_t fread(void* bytes, size_t size, size_t count, std::FILE* stream)
{
    static const auto real = next<size_t (*)(void*, size_t, size_t, std::FILE*)>("fread");
    if (interruptNow(freads))
        return 0;
    return real(bytes, size, count, stream);
}
