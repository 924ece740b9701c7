#include "render/output_file.h"

#include <cerrno>
#include <cstdio>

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
        const int written = std::snprintf(temporaryName, kTemporaryNameSize, "%s.%d-%d.tmp",
                                          fileName, processId(), attempt);
        if (written < 0 || static_cast<std::size_t>(written) >= kTemporaryNameSize) {
            errno = ENAMETOOLONG;
            return nullptr;
        }
        std::FILE* file = openNewFile(temporaryName);
        if (file != nullptr || errno != EEXIST)
            return file;
    }
    return nullptr;  // errno is still EEXIST
}

bool replaceWithTemporary(const char* temporaryName, const char* fileName)
{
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
