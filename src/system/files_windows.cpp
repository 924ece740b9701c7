#include "system/files.h"

#ifndef _WIN32_WINNT
#define _WIN32_WINNT 0x0600  // SetFileInformationByHandle
#endif

#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <sys/stat.h>
#include <windows.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <new>

#include "system/console.h"
#include "system/system_calls.h"
#include "system/threads.h"

// Windows's files, each a stream of the run-time library over its handle,
// which the calls here use directly.
struct DataFile {
    std::FILE* stream;
};

struct SystemFile {
    std::FILE* stream;  // unbuffered: the bytes go to its handle
};

namespace {

// Paths come in as UTF-8 and go to the wide-character calls, so that a
// folder may be named in any script, whatever the console's code page.
constexpr int kWidePathSize = static_cast<int>(kTemporaryNameSize);

// The output folder, as a full path that ends in a separator, and a handle
// on it that keeps it from being moved or renamed for the run.
wchar_t outputFolderPath[kWidePathSize];
HANDLE outputFolderHandle = INVALID_HANDLE_VALUE;

// The temporary files being written, a slot each, for the console handler,
// which runs on a thread of its own; the lock makes creating, replacing or
// removing a file and recording it one step as far as the handler can see.
struct PendingFile {
    bool live;
    wchar_t name[kWidePathSize];
};

// A slot for each thread that writes files: the most threads, and the main thread.
constexpr int kPendingSlots = kMaxThreads + 1;
CRITICAL_SECTION pendingLock;
PendingFile pendingFiles[kPendingSlots];

// The slot of this thread's temporary file, under the lock.
thread_local int ownSlot = -1;

// A free slot, taken for this thread; -1 when none is (which cannot be).
int claimSlot()
{
    for (int slot = 0; slot < kPendingSlots; ++slot) {
        if (!pendingFiles[slot].live)
            return slot;
    }
    return -1;
}

void freeOwnSlot()
{
    if (ownSlot >= 0)
        pendingFiles[ownSlot].live = false;
    ownSlot = -1;
}

// path, UTF-8, as UTF-16 in wide; false when it does not convert or fit.
bool widen(const char* path, wchar_t (&wide)[kWidePathSize])
{
    return MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, wide, kWidePathSize) > 0;
}

// name, UTF-8, in the output folder, as a full wide path.
bool widenInFolder(const char* name, wchar_t (&wide)[kWidePathSize])
{
    const std::size_t folderLength = wcslen(outputFolderPath);
    const int nameRoom = kWidePathSize - static_cast<int>(folderLength);
    if (nameRoom <= 1)
        return false;
    wmemcpy(wide, outputFolderPath, folderLength);
    return MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, name, -1, wide + folderLength, nameRoom) > 0;
}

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

// The last system error, as an errno value.
int lastSystemCause()
{
    return errnoFor(GetLastError());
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
    blankStatusLineNow();
    EnterCriticalSection(&pendingLock);
    for (const PendingFile& pending : pendingFiles) {
        if (pending.live)
            DeleteFileW(pending.name);
    }
    TerminateProcess(GetCurrentProcess(), static_cast<UINT>(STATUS_CONTROL_C_EXIT));
    LeaveCriticalSection(&pendingLock);
    return FALSE;
}

HANDLE createNewFile(const wchar_t* name)
{
    // No other process may open the file while it is written: it shares
    // only its removal (by the console handler).
    const HANDLE file = CreateFileW(name, GENERIC_WRITE | DELETE, FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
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

}  // namespace

int currentProcessId()
{
    return _getpid();
}

// Creating the file and recording its name are one step as far as the
// console handler can see.
int createRecordedFile(const char* name, SystemFile** output)
{
    wchar_t wideName[kWidePathSize];
    if (!widenInFolder(name, wideName))
        return ENAMETOOLONG;
    EnterCriticalSection(&pendingLock);
    const int slot = claimSlot();
    const HANDLE file = slot >= 0 ? createNewFile(wideName) : INVALID_HANDLE_VALUE;
    int cause = 0;
    if (slot < 0) {
        cause = EMFILE;
    } else if (file == INVALID_HANDLE_VALUE) {
        cause = lastSystemCause();
    } else {
        ownSlot = slot;
        std::memcpy(pendingFiles[slot].name, wideName, sizeof wideName);
        pendingFiles[slot].live = true;
        std::FILE* stream = streamOf(file);
        *output = stream != nullptr ? new (std::nothrow) SystemFile{stream} : nullptr;
        if (*output == nullptr) {
            if (stream != nullptr)
                std::fclose(stream);
            freeOwnSlot();  // closing the handle removed the file
            cause = stream != nullptr ? ENOMEM : EMFILE;
        }
    }
    LeaveCriticalSection(&pendingLock);
    return cause;
}

// A crash leaves no temporary file here to remove: each is deleted when its
// last handle closes, which the end of the process does. No thread needs a
// stack for a handler.
void* giveThreadSignalStack()
{
    return nullptr;
}

void dropThreadSignalStack(void*) {}

void prepareForOutputFiles()
{
    InitializeCriticalSection(&pendingLock);
    SetConsoleCtrlHandler(removePendingOnConsoleEvent, TRUE);
}

int openDataFile(const char* name, DataFile** file)
{
    wchar_t wideName[kWidePathSize];
    if (!widen(name, wideName))
        return ENOENT;
    std::FILE* stream = _wfopen(wideName, L"rb");
    if (stream == nullptr) {
        // Windows will not open a folder as a file (EACCES): it is no regular file.
        const int cause = lastCause();
        const DWORD attributes = GetFileAttributesW(wideName);
        const bool folder = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        return cause == EACCES && folder ? EINVAL : cause;
    }
    struct _stat64 info;
    if (_fstat64(_fileno(stream), &info) != 0 || (info.st_mode & _S_IFMT) != _S_IFREG) {
        std::fclose(stream);
        return EINVAL;
    }
    *file = new (std::nothrow) DataFile{stream};
    if (*file == nullptr) {
        std::fclose(stream);
        return ENOMEM;
    }
    return 0;
}

int readDataFile(DataFile* data, int64_t position, unsigned char* bytes, int32_t length, int32_t* got)
{
    const HANDLE file = handleOf(data->stream);
    *got = 0;
    while (*got < length) {
        OVERLAPPED at{};
        const int64_t from = position + *got;
        at.Offset = static_cast<DWORD>(from);
        at.OffsetHigh = static_cast<DWORD>(from >> 32);
        DWORD read = 0;
        if (!ReadFile(file, bytes + *got, static_cast<DWORD>(length - *got), &read, &at))
            return GetLastError() == ERROR_HANDLE_EOF ? 0 : lastSystemCause();
        if (read == 0)
            break;  // the end of the file
        *got += static_cast<int32_t>(read);
    }
    return 0;
}

int dataFileSize(DataFile* data, int64_t* size)
{
    LARGE_INTEGER bytes;
    if (!GetFileSizeEx(handleOf(data->stream), &bytes))
        return lastSystemCause();
    *size = bytes.QuadPart;
    return 0;
}

namespace {

int64_t ticksOf(const FILETIME& time)
{
    return static_cast<int64_t>((static_cast<uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime);
}

}  // namespace

// The volume and file index, the size, the last write and, from the basic
// information, the last change of the file's record.
int stampDataFile(DataFile* data, DataFileStamp* stamp)
{
    const HANDLE handle = handleOf(data->stream);
    BY_HANDLE_FILE_INFORMATION information;
    FILE_BASIC_INFO basic;
    if (!GetFileInformationByHandle(handle, &information)
        || !GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic))
        return lastSystemCause();
    *stamp = DataFileStamp{information.dwVolumeSerialNumber,
                           (static_cast<uint64_t>(information.nFileIndexHigh) << 32) | information.nFileIndexLow,
                           static_cast<int64_t>((static_cast<uint64_t>(information.nFileSizeHigh) << 32)
                                                | information.nFileSizeLow),
                           ticksOf(information.ftLastWriteTime), basic.ChangeTime.QuadPart};
    return 0;
}

void closeDataFile(DataFile* data)
{
    std::fclose(data->stream);  // only read: nothing to lose
    delete data;
}

namespace {

int writeToFile(void* target, const unsigned char* bytes, int32_t length)
{
    // Straight to the system: the run-time library's write reports a full
    // disk as EINVAL, the system's own call as what it is.
    const HANDLE file = handleOf(static_cast<SystemFile*>(target)->stream);
    while (length > 0) {
        DWORD written = 0;
        if (!WriteFile(file, bytes, static_cast<DWORD>(length), &written, nullptr))
            return lastSystemCause();
        if (written == 0)
            return ENOSPC;
        bytes += written;
        length -= static_cast<int32_t>(written);
    }
    return 0;
}

int seekInFile(void* target, int64_t position)
{
    // The bytes go to the handle (writeToFile), so the handle's position is the one to move.
    LARGE_INTEGER distance;
    distance.QuadPart = position;
    const HANDLE file = handleOf(static_cast<SystemFile*>(target)->stream);
    return SetFilePointerEx(file, distance, nullptr, FILE_BEGIN) ? 0 : lastSystemCause();
}

}  // namespace

OutputSink systemSinkOf(SystemFile* output)
{
    return OutputSink{writeToFile, seekInFile, output};
}

// ReplaceFile gives the new file the older one's security; a new file has
// the security that the folder hands down, as any file made there.
int grantFinalPermissions(SystemFile*, const char*)
{
    return 0;
}

int closeSystemFile(SystemFile* output, bool keep)
{
    const int keepFailure = keep && !setDeleteOnClose(handleOf(output->stream), false) ? lastSystemCause() : 0;
    const int closeFailure = std::fclose(output->stream) != 0 ? lastCause() : 0;
    delete output;
    return closeFailure != 0 ? closeFailure : keepFailure;
}

int discardTemporary(const char* temporaryName)
{
    wchar_t wideName[kWidePathSize];
    if (!widenInFolder(temporaryName, wideName))
        return ENAMETOOLONG;
    EnterCriticalSection(&pendingLock);
    const int cause = DeleteFileW(wideName) || GetLastError() == ERROR_FILE_NOT_FOUND ? 0 : lastSystemCause();
    freeOwnSlot();
    LeaveCriticalSection(&pendingLock);
    return cause;
}

int replaceWithTemporary(const char* temporaryName, const char* fileName)
{
    wchar_t wideTemporary[kWidePathSize];
    wchar_t wideName[kWidePathSize];
    if (!widenInFolder(temporaryName, wideTemporary) || !widenInFolder(fileName, wideName))
        return ENAMETOOLONG;
    EnterCriticalSection(&pendingLock);
    // ReplaceFile gives the new file the older one's attributes and security.
    // With no older file (or a folder of that name) there is nothing to keep;
    // and where ReplaceFile moved the older file away but could not put the
    // new one in its place, the new one is still whole under its temporary
    // name: either way a plain move does the job, or says why it cannot.
    const DWORD attributes = GetFileAttributesW(wideName);
    const bool olderFile = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
    bool replaced = olderFile && ReplaceFileW(wideName, wideTemporary, nullptr, 0, nullptr, nullptr) != 0;
    if (!replaced && (!olderFile || GetLastError() == ERROR_UNABLE_TO_MOVE_REPLACEMENT))
        replaced = MoveFileExW(wideTemporary, wideName, MOVEFILE_REPLACE_EXISTING) != 0;
    const int cause = replaced ? 0 : lastSystemCause();
    if (cause == 0)
        freeOwnSlot();
    LeaveCriticalSection(&pendingLock);
    return cause;
}

// Makes the folders above folder that do not exist yet, as mkdir -p does.
// A drive or a share's name is no folder to make; what stops one shows when
// folder itself is made.
void makeParentFolders(const wchar_t* folder)
{
    wchar_t parent[kWidePathSize];
    const std::size_t length = std::wcslen(folder);
    for (std::size_t at = 1; at < length; ++at) {
        const bool separator = folder[at] == L'\\' || folder[at] == L'/';
        if (!separator || folder[at - 1] == L'\\' || folder[at - 1] == L'/' || folder[at - 1] == L':')
            continue;
        std::wmemcpy(parent, folder, at);
        parent[at] = L'\0';
        static_cast<void>(CreateDirectoryW(parent, nullptr));
    }
}

int openOutputFolder(const char* folder)
{
    wchar_t wideFolder[kWidePathSize];
    if (folder != nullptr && !widen(folder, wideFolder))
        return ENAMETOOLONG;
    if (folder != nullptr)
        makeParentFolders(wideFolder);
    if (folder != nullptr && !CreateDirectoryW(wideFolder, nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
        return lastSystemCause();
    const wchar_t* path = folder != nullptr ? wideFolder : L".";
    const DWORD attributes = GetFileAttributesW(path);
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return lastSystemCause();
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
        return ENOTDIR;
    // Shared for reading and writing but not for deletion: while the run
    // holds it, the folder cannot be moved or renamed under its files.
    const HANDLE handle = CreateFileW(path, FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return lastSystemCause();
    const DWORD length = GetFullPathNameW(path, kWidePathSize - 1, outputFolderPath, nullptr);
    if (length == 0 || length >= static_cast<DWORD>(kWidePathSize - 1)) {
        CloseHandle(handle);
        return length == 0 ? lastSystemCause() : ENAMETOOLONG;
    }
    if (outputFolderPath[length - 1] != L'\\' && outputFolderPath[length - 1] != L'/')
        wcscat(outputFolderPath, L"\\");
    if (outputFolderHandle != INVALID_HANDLE_VALUE)
        CloseHandle(outputFolderHandle);
    outputFolderHandle = handle;
    return 0;
}

// stat follows a link: one to nowhere goes unseen (a link on Windows takes
// rights that a user seldom has).
bool nameTaken(const char* name)
{
    struct _stat64 existing;
    return _stat64(name, &existing) == 0;
}
