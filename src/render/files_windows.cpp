#include "render/files.h"

#ifndef _WIN32_WINNT
#define _WIN32_WINNT 0x0600  // SetFileInformationByHandle
#endif

#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <sys/stat.h>
#include <windows.h>

#include <cerrno>
#include <cstring>

namespace {

constexpr int kNameAttempts = 100;

// The temporary file being written, for the console handler, which runs on a
// thread of its own; the lock makes creating or replacing the file and
// recording its name one step as far as the handler can see.
CRITICAL_SECTION pendingLock;
char pendingName[kTemporaryNameSize];
bool havePending = false;

int errnoFor(DWORD error)
{
    switch (error) {
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
        return EEXIST;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
        return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
        return EACCES;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return ENOSPC;
    case ERROR_FILE_TOO_LARGE:
        return EFBIG;
    case ERROR_WRITE_PROTECT:
        return EROFS;
    case ERROR_FILENAME_EXCED_RANGE:
        return ENAMETOOLONG;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
        return ENOMEM;
    default:
        return EIO;
    }
}

// Failed with the last system error, as errno.
bool failedWithLastError()
{
    errno = errnoFor(GetLastError());
    return false;
}

HANDLE handleOf(std::FILE* file)
{
    return reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
}

// With the delete disposition set, the system removes the file when its last
// handle closes: also when the process is ended from outside.
bool setDeleteOnClose(HANDLE file, bool remove)
{
    FILE_DISPOSITION_INFO disposition{};
    disposition.DeleteFile = remove ? TRUE : FALSE;
    return SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof disposition) != 0;
}

// Ctrl+C, Ctrl+Break, a closed console, a log-off or a shut-down: the
// temporary file goes and the process ends at once, with the status that
// Windows gives a program ended by Ctrl+C. Ending it here, rather than
// through the run-time library's exit, leaves no stream lock of the
// interrupted thread to wait for.
BOOL WINAPI removePendingOnConsoleEvent(DWORD)
{
    EnterCriticalSection(&pendingLock);
    if (havePending)
        DeleteFileA(pendingName);
    TerminateProcess(GetCurrentProcess(), static_cast<UINT>(STATUS_CONTROL_C_EXIT));
    LeaveCriticalSection(&pendingLock);
    return FALSE;
}

HANDLE createNewFile(const char* name)
{
    const HANDLE file = CreateFileA(name, GENERIC_WRITE | DELETE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                    nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return file;
    // Without the disposition the console handler still removes the file.
    static_cast<void>(setDeleteOnClose(file, true));
    return file;
}

std::FILE* streamOf(HANDLE file)
{
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(file), _O_WRONLY | _O_BINARY);
    if (fd < 0) {
        CloseHandle(file);
        return nullptr;
    }
    std::FILE* stream = _fdopen(fd, "wb");
    if (stream == nullptr)
        _close(fd);
    else
        static_cast<void>(std::setvbuf(stream, nullptr, _IONBF, 0));
    return stream;
}

// Creates temporaryName and records it for the console handler.
std::FILE* createRecorded(const char* temporaryName)
{
    EnterCriticalSection(&pendingLock);
    const HANDLE file = createNewFile(temporaryName);
    std::FILE* stream = nullptr;
    if (file == INVALID_HANDLE_VALUE) {
        failedWithLastError();
    } else {
        std::memcpy(pendingName, temporaryName, kTemporaryNameSize);
        havePending = true;
        stream = streamOf(file);
        if (stream == nullptr) {
            havePending = false;  // closing the handle removed the file
            errno = EMFILE;
        }
    }
    LeaveCriticalSection(&pendingLock);
    return stream;
}

}  // namespace

void prepareForOutputFiles()
{
    InitializeCriticalSection(&pendingLock);
    SetConsoleCtrlHandler(removePendingOnConsoleEvent, TRUE);
}

std::FILE* openDataFile(const char* name)
{
    std::FILE* file = std::fopen(name, "rb");
    if (file == nullptr)
        return nullptr;
    struct _stat64 info;
    if (_fstat64(_fileno(file), &info) != 0 || (info.st_mode & _S_IFMT) != _S_IFREG) {
        std::fclose(file);
        errno = EINVAL;
        return nullptr;
    }
    return file;
}

std::FILE* createTemporaryFile(const char* fileName, char (&temporaryName)[kTemporaryNameSize])
{
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        const int written = std::snprintf(temporaryName, kTemporaryNameSize, "%s.%d-%d.tmp",
                                          fileName, _getpid(), attempt);
        if (written < 0 || static_cast<std::size_t>(written) >= kTemporaryNameSize) {
            errno = ENAMETOOLONG;
            return nullptr;
        }
        std::FILE* file = createRecorded(temporaryName);
        if (file != nullptr || errno != EEXIST)
            return file;
    }
    return nullptr;  // errno is still EEXIST
}

bool writeBytes(std::FILE* output, const unsigned char* bytes, int32_t length)
{
    // Straight to the system: the run-time library's write reports a full
    // disk as EINVAL, the system's own call as what it is.
    const HANDLE file = handleOf(output);
    while (length > 0) {
        DWORD written = 0;
        if (!WriteFile(file, bytes, static_cast<DWORD>(length), &written, nullptr))
            return failedWithLastError();
        if (written == 0) {
            errno = ENOSPC;
            return false;
        }
        bytes += written;
        length -= static_cast<int32_t>(written);
    }
    return true;
}

bool closeOutputFile(std::FILE* output, bool keep)
{
    bool kept = true;
    int cause = 0;
    if (keep && !setDeleteOnClose(handleOf(output), false)) {
        kept = failedWithLastError();
        cause = errno;
    }
    if (std::fclose(output) != 0)
        return false;
    errno = cause;
    return kept;
}

bool discardTemporary(const char* temporaryName)
{
    EnterCriticalSection(&pendingLock);
    const bool removed = DeleteFileA(temporaryName) || GetLastError() == ERROR_FILE_NOT_FOUND
                      || failedWithLastError();
    havePending = false;
    LeaveCriticalSection(&pendingLock);
    return removed;
}

bool replaceWithTemporary(const char* temporaryName, const char* fileName)
{
    EnterCriticalSection(&pendingLock);
    // rename() refuses to replace an existing file on Windows.
    const bool replaced = MoveFileExA(temporaryName, fileName, MOVEFILE_REPLACE_EXISTING)
                       || failedWithLastError();
    if (replaced)
        havePending = false;
    LeaveCriticalSection(&pendingLock);
    return replaced;
}
