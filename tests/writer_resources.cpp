// Preloaded into the program (LD_PRELOAD), this takes away what a writer of
// encoded files needs from the system, as a machine short of memory would,
// or counts the threads that the program starts:
//
//   BGM2WAV_SHORT=buffer    the 176400-byte chunk buffer is not given
//   BGM2WAV_SHORT=encoder   no FLAC or Vorbis encoder can be set up
//   BGM2WAV_SHORT=stack     the FLAC encoder's first call with audio runs out of stack
//   BGM2WAV_SHORT=stream    no stream can be made for a new file (fdopen for writing)
//   BGM2WAV_SHORT=meter     no loudness meter can be set up (libebur128's ebur128_init)
//   BGM2WAV_SHORT=comment   no comment can be added to a FLAC file's metadata
//   BGM2WAV_SHORT=new       operator new throws std::bad_alloc (the run's records)
//   BGM2WAV_SHORT_CALLS=N   the first N such calls fail; all of them without it
//   BGM2WAV_SHORT_AFTER=N   the first N such calls are made as asked; those after fail
//   BGM2WAV_SHORT_MAIN=1    on the main thread too; else on the other threads only
//   BGM2WAV_SHORT_LOG=FILE  gets a line for each call made to fail
//   BGM2WAV_THREAD_LOG=FILE gets a line for each thread started
//   BGM2WAV_PEAK_LOG=FILE   gets, as the program ends, its peak address space in KiB
//   BGM2WAV_ENCODER_LOG=FILE gets "main" or "writer" for each encoder set up, by the
//                           thread that sets it up
//
// and, as a bad stretch of a disk would, fails the reads of a file:
//
//   BGM2WAV_BAD_STRETCH=FROM-TO  a pread that reaches into bytes [FROM, TO) of any
//                           file fails with EIO, on every thread; each such read gets
//                           a line "bad" in BGM2WAV_SHORT_LOG
//   BGM2WAV_BAD_STRETCH_ENDS=1  instead finds the file's end there, as where the
//                           file was cut short after it was opened
//
// and, as someone copying another file over it would, changes the data file
// under the run:
//
//   BGM2WAV_CHANGE_DATA=FILE    FILE is rewritten in place, its first byte as it was,
//                           at the first rename of a file into place; each change
//                           gets a line "changed" in BGM2WAV_SHORT_LOG
//   BGM2WAV_CHANGE_DATA_READS=N instead at the Nth pread
//
// and, as a slow disk would, holds the reads back until the test lets them go:
//
//   BGM2WAV_HOLD_READS=FILE     on the threads other than the main one, the first
//                           pread waits until FILE exists, the second until
//                           FILE.next does (each at most a minute)
//   BGM2WAV_HOLD_MAIN=1         on the main thread instead
#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

namespace {

constexpr std::size_t kChunkBufferBytes = 176400;

template <typename Function>
Function next(const char* name)
{
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

std::atomic<long> failedCalls{0};

// A line of text at the end of the file that the variable names, if any,
// in one write, made again where interrupted (the library of interrupted
// calls may be preloaded beside this one).
void logLine(const char* variable, const char* text)
{
    const char* log = std::getenv(variable);
    if (log == nullptr)
        return;
    int fd;
    do
        fd = open(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return;  // a test finds the line missing
    char line[64];
    const int length = std::snprintf(line, sizeof line, "%s\n", text);
    for (int written = 0; written < length;) {
        const ssize_t got = write(fd, line + written, static_cast<std::size_t>(length - written));
        if (got < 0 && errno != EINTR)
            break;
        written += got > 0 ? static_cast<int>(got) : 0;
    }
    close(fd);
}

// Whether this call of what is to fail fails.
bool shortNow(const char* what)
{
    const char* asked = std::getenv("BGM2WAV_SHORT");
    if (asked == nullptr || std::strcmp(asked, what) != 0)
        return false;
    const char* onMain = std::getenv("BGM2WAV_SHORT_MAIN");
    if (gettid() == getpid() && (onMain == nullptr || std::strcmp(onMain, "1") != 0))
        return false;
    static std::atomic<long> madeCalls{0};
    const char* after = std::getenv("BGM2WAV_SHORT_AFTER");
    if (after != nullptr && madeCalls.fetch_add(1) < std::atol(after))
        return false;
    const char* calls = std::getenv("BGM2WAV_SHORT_CALLS");
    const long most = calls != nullptr ? std::atol(calls) : 0;
    if (most > 0 && failedCalls.fetch_add(1) >= most)
        return false;
    logLine("BGM2WAV_SHORT_LOG", what);
    return true;
}

}  // namespace

void* operator new(std::size_t size, const std::nothrow_t& tag) noexcept
{
    static const auto real = next<void* (*)(std::size_t, const std::nothrow_t&)>("_ZnwmRKSt9nothrow_t");
    if (size == kChunkBufferBytes && shortNow("buffer"))
        return nullptr;
    return real(size, tag);
}

void* operator new(std::size_t size)
{
    static const auto real = next<void* (*)(std::size_t)>("_Znwm");
    if (shortNow("new"))
        throw std::bad_alloc();
    return real(size);
}

namespace {

// An encoder set up, and by which thread.
void logEncoder()
{
    logLine("BGM2WAV_ENCODER_LOG", gettid() == getpid() ? "main" : "writer");
}

}  // namespace

extern "C" void* FLAC__stream_encoder_new()
{
    static const auto real = next<void* (*)()>("FLAC__stream_encoder_new");
    if (shortNow("encoder"))
        return nullptr;
    logEncoder();
    return real();
}

extern "C" int vorbis_analysis_init(void* dsp, void* info)
{
    static const auto real = next<int (*)(void*, void*)>("vorbis_analysis_init");
    if (shortNow("encoder"))
        return -1;
    logEncoder();
    return real(dsp, info);
}

namespace {

// Deeper and deeper, until the stack ends: in frames smaller than the guard
// page below it, so that the overflow meets that page.
int overflow(int depth)
{
    volatile char frame[256];
    frame[0] = static_cast<char>(depth);
    if (depth == 1 << 30)
        return frame[0];
    return overflow(depth + 1) + frame[0];
}

}  // namespace

extern "C" int FLAC__stream_encoder_process_interleaved(void* encoder, const int* samples, unsigned frames)
{
    static const auto real = next<int (*)(void*, const int*, unsigned)>("FLAC__stream_encoder_process_interleaved");
    if (shortNow("stack"))
        return overflow(0);
    return real(encoder, samples, frames);
}

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attributes, void* (*run)(void*),
                              void* argument)
{
    static const auto real =
        next<int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*)>("pthread_create");
    const int started = real(thread, attributes, run, argument);
    if (started == 0)
        logLine("BGM2WAV_THREAD_LOG", "thread");
    return started;
}

namespace {

// The "VmPeak:" line of the process's status, as it ends.
__attribute__((destructor)) void logPeakAddressSpace()
{
    if (std::getenv("BGM2WAV_PEAK_LOG") == nullptr)
        return;
    char status[8192];
    const int fd = open("/proc/self/status", O_RDONLY | O_CLOEXEC);
    const ssize_t size = fd >= 0 ? read(fd, status, sizeof status - 1) : -1;
    if (fd >= 0)
        close(fd);
    if (size <= 0)
        return;
    status[size] = '\0';
    const char* peak = std::strstr(status, "VmPeak:");
    if (peak == nullptr)
        return;
    char kibibytes[32] = {};
    std::size_t length = 0;
    for (peak += 7; *peak != '\0' && *peak != '\n' && length + 1 < sizeof kibibytes; ++peak) {
        if (*peak >= '0' && *peak <= '9')
            kibibytes[length++] = *peak;
    }
    logLine("BGM2WAV_PEAK_LOG", kibibytes);
}

}  // namespace

extern "C" FILE* fdopen(int fd, const char* mode)
{
    static const auto real = next<FILE* (*)(int, const char*)>("fdopen");
    if (mode[0] == 'w' && shortNow("stream")) {
        errno = ENOMEM;
        return nullptr;
    }
    return real(fd, mode);
}

// libFLAC's FLAC__StreamMetadata_VorbisComment_Entry, passed by value.
struct CommentEntry {
    uint32_t length;
    unsigned char* entry;
};

extern "C" int FLAC__metadata_object_vorbiscomment_append_comment(void* object, CommentEntry entry, int copy)
{
    static const auto real =
        next<int (*)(void*, CommentEntry, int)>("FLAC__metadata_object_vorbiscomment_append_comment");
    if (shortNow("comment"))
        return 0;
    return real(object, entry, copy);
}

extern "C" void* ebur128_init(unsigned channels, unsigned long rate, int mode)
{
    static const auto real = next<void* (*)(unsigned, unsigned long, int)>("ebur128_init");
    if (shortNow("meter"))
        return nullptr;
    return real(channels, rate, mode);
}

namespace {

// Whether [offset, offset + count) reaches into the bad stretch.
bool inBadStretch(off_t offset, size_t count)
{
    const char* stretch = std::getenv("BGM2WAV_BAD_STRETCH");
    if (stretch == nullptr)
        return false;
    char* end = nullptr;
    const long long from = std::strtoll(stretch, &end, 10);
    const long long to = end != nullptr && *end == '-' ? std::strtoll(end + 1, nullptr, 10) : from;
    return offset < to && offset + static_cast<long long>(count) > from;
}

}  // namespace

namespace {

// FILE's first byte written back in place: the same bytes, and a new
// change time, as a copy over it leaves.
void changeData()
{
    const char* path = std::getenv("BGM2WAV_CHANGE_DATA");
    static std::atomic<bool> changed{false};
    if (path == nullptr || changed.exchange(true))
        return;
    static const auto realPread = next<ssize_t (*)(int, void*, size_t, off_t)>("pread");
    const int fd = open(path, O_RDWR | O_CLOEXEC);
    char first = 0;
    if (fd >= 0 && realPread(fd, &first, 1, 0) == 1 && pwrite(fd, &first, 1, 0) == 1)
        logLine("BGM2WAV_SHORT_LOG", "changed");
    if (fd >= 0)
        close(fd);
}

// Whether this pread is the one at which the data file changes.
bool changeAtRead()
{
    static std::atomic<long> reads{0};
    const char* at = std::getenv("BGM2WAV_CHANGE_DATA_READS");
    return at != nullptr && reads.fetch_add(1) + 1 == std::atol(at);
}

}  // namespace

extern "C" int renameat(int fromFolder, const char* from, int toFolder, const char* to)
{
    static const auto real = next<int (*)(int, const char*, int, const char*)>("renameat");
    if (std::getenv("BGM2WAV_CHANGE_DATA_READS") == nullptr)
        changeData();
    return real(fromFolder, from, toFolder, to);
}

namespace {

// Waits until the file at path exists, or a minute has gone.
void awaitFile(const std::string& path)
{
    for (int waited = 0; access(path.c_str(), F_OK) != 0 && waited < 60 * 1000; waited += 5)
        usleep(5 * 1000);
}

// The first and the second read on the threads asked for, each held back
// until the test lets it go.
void holdRead()
{
    const char* release = std::getenv("BGM2WAV_HOLD_READS");
    if (release == nullptr)
        return;
    const char* main = std::getenv("BGM2WAV_HOLD_MAIN");
    const bool onMain = main != nullptr && std::strcmp(main, "1") == 0;
    if ((gettid() == getpid()) != onMain)
        return;
    static std::atomic<int> reads{0};
    const int read = ++reads;
    if (read == 1)
        awaitFile(release);
    else if (read == 2)
        awaitFile(std::string(release) + ".next");
}

}  // namespace

extern "C" ssize_t pread(int fd, void* bytes, size_t count, off_t offset)
{
    static const auto real = next<ssize_t (*)(int, void*, size_t, off_t)>("pread");
    holdRead();
    if (changeAtRead())
        changeData();
    if (inBadStretch(offset, count)) {
        logLine("BGM2WAV_SHORT_LOG", "bad");
        const char* ends = std::getenv("BGM2WAV_BAD_STRETCH_ENDS");
        if (ends != nullptr && std::strcmp(ends, "1") == 0)
            return 0;
        errno = EIO;
        return -1;
    }
    return real(fd, bytes, count, offset);
}

extern "C" ssize_t pread64(int fd, void* bytes, size_t count, off_t offset)
{
    return pread(fd, bytes, count, offset);
}
