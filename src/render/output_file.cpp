/*
 * Creates a temporary file under an unused name, then either puts it in place of the named file or
 * removes it. createTemporaryFile records the name in pendingName, which the handler installed by
 * removeTemporaryOnSignal unlinks; discardTemporary and replaceWithTemporary clear that record.
 * The process has a single record, so a second temporary file takes the place of the first in it.
 */
#include "render/output_file.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <sys/stat.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

constexpr int kNameAttempts = 100;

// The temporary file being written, for the signal handler.
char pendingName[kTemporaryNameSize];
volatile std::sig_atomic_t havePending = 0;

void setPending(const char* name)
{
    // The flag is down while the name changes, so that the handler does not unlink a half-copied
    // name. The copy takes all kTemporaryNameSize bytes, so name must point to a buffer of at
    // least that size.
    havePending = 0;
    std::memcpy(pendingName, name, kTemporaryNameSize);
    havePending = 1;
}

void clearPending()
{
    havePending = 0;
}

#ifndef _WIN32
extern "C" void removePendingAndDie(int signalNumber)
{
    if (havePending)
        unlink(pendingName);  // async-signal-safe
    // The signal being handled is blocked until the handler returns, so the raised one then
    // arrives with its default action and the process ends by that signal, as its parent can see.
    std::signal(signalNumber, SIG_DFL);
    std::raise(signalNumber);
}
#endif

int processId()
{
#ifdef _WIN32
    return _getpid();
#else
    return static_cast<int>(getpid());
#endif
}

// Opens name for writing only if no file of that name exists yet.
std::FILE* openNewFile(const char* name)
{
#ifdef _WIN32
    const int fd = _open(name, _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
    if (fd < 0)
        return nullptr;
    std::FILE* file = _fdopen(fd, "wb");
    if (file == nullptr)
        _close(fd);
#else
    const int fd = open(name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0)
        return nullptr;
    std::FILE* file = fdopen(fd, "wb");
    if (file == nullptr)
        close(fd);
#endif
    return file;
}

}  // namespace

std::FILE* createTemporaryFile(const char* fileName, char (&temporaryName)[kTemporaryNameSize])
{
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        // For out.wav in process 42 the first try is out.wav.42-0.tmp, the second
        // out.wav.42-1.tmp.
        const int written = std::snprintf(temporaryName, kTemporaryNameSize, "%s.%d-%d.tmp",
                                          fileName, processId(), attempt);
        // snprintf returns the length the whole name needs, so 128 or more means the name was cut
        // short.
        if (written < 0 || static_cast<std::size_t>(written) >= kTemporaryNameSize) {
            errno = ENAMETOOLONG;
            return nullptr;
        }
        std::FILE* file = openNewFile(temporaryName);
        if (file != nullptr)
            setPending(temporaryName);
        // Only a name already taken leads to another try; any other error goes back at once, with
        // errno as the failed open left it.
        if (file != nullptr || errno != EEXIST)
            return file;
    }
    return nullptr;  // errno is still EEXIST
}

void removeTemporaryOnSignal()
{
#ifndef _WIN32
    // Windows cannot remove a file that is still open; there the temporary
    // file stays behind after Ctrl+C.
    for (int signalNumber : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction action {};
        struct sigaction previous {};
        action.sa_handler = removePendingAndDie;
        sigemptyset(&action.sa_mask);
        // A signal the caller chose to ignore stays ignored.
        if (sigaction(signalNumber, &action, &previous) == 0 && previous.sa_handler == SIG_IGN)
            sigaction(signalNumber, &previous, nullptr);
    }
#endif
}

void discardTemporary(const char* temporaryName)
{
    std::remove(temporaryName);
    clearPending();
}

// On failure the temporary file stays on disk, and removing it is left to the caller.
bool replaceWithTemporary(const char* temporaryName, const char* fileName)
{
    clearPending();
#ifdef _WIN32
    // rename() refuses to replace an existing file on Windows.
    if (MoveFileExA(temporaryName, fileName, MOVEFILE_REPLACE_EXISTING))
        return true;
    const DWORD error = GetLastError();
    errno = error == ERROR_ACCESS_DENIED ? EACCES
          : error == ERROR_ALREADY_EXISTS ? EEXIST
          : error == ERROR_DISK_FULL ? ENOSPC
          : EIO;
    return false;
#else
    return std::rename(temporaryName, fileName) == 0;
#endif
}
