// Preloaded into the program (LD_PRELOAD), this makes the file calls behave
// as a signal handler without SA_RESTART, or a slow file system, can make
// them: every other write, pread, fwrite and fread fails with EINTR before
// it moves a byte, and every third write that goes through moves only half
// the bytes asked. A program that makes such calls again, and goes on from
// where a short one stopped, writes the same files as without it.
//
// BGM2WAV_INTERRUPTED_LOG names a file that gets one line per call made to
// fail, so that a test can tell that the calls came here at all.
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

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
int fwrites = 0;
int freads = 0;

}  // namespace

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
