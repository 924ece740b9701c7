// The files of a run: the data file, opened for reading, and the output
// files, each written so that it appears whole or not at all. An output
// file's bytes go to a new temporary file beside it, readable and writable by
// its owner alone, which gets its final owner, mode and ACL through its
// descriptor and takes the file's name only once it is complete; a failure,
// an interrupt or a termination removes it and leaves any older file of that
// name as it was.
//
// The output folder is opened once for the run, and every create, rename and
// removal is made relative to it: should the folder be moved or renamed
// during the run, the files follow it.
//
// Every call that can fail returns 0 when it succeeded, else the cause as an
// errno value, so that the reason reaches the report unchanged. A call that
// a signal interrupts is made again.
// temporary_file.cpp holds what the systems share; each system's own
// calls are in a file of their own beside it.
#pragma once

#include <cstddef>
#include <cstdint>

// errno after a failed call, EIO should the call have left it at 0.
int lastCause();

// Sets the process up for writing output files, once, before the first:
// a signal or console event that ends the program removes the temporary file
// being written first; a file-size limit and a closed standard output become
// errors of the call that meets them rather than the end of the program.
void prepareForOutputFiles();

// Whether the run was cancelled where no signal ends the process (the
// page's Cancel): its reads and writes fail with ECANCELED from then on,
// and the run begins nothing more. Natively an ending signal ends the
// process instead, and this is false.
bool runCancelled();

// The open data file and an open output file, each system's own.
struct DataFile;
struct OutputFile;

// Opens the data file for binary reading, without blocking, into *file.
// Fails when it cannot be opened or is not a regular file.
int openDataFile(const char* name, DataFile** file);

// Reads up to length bytes of the data file from position into bytes, with
// positioned reads that leave no file position behind; *got is the count
// read, fewer than length only where the file ends.
int readDataFile(DataFile* data, int64_t position, unsigned char* bytes, int32_t length, int32_t* got);

// The data file's size in bytes as it is now, into *size.
int dataFileSize(DataFile* data, int64_t* size);

// What says the data file's bytes are those it had when opened: which
// file it is, its size, and when its bytes and its record last changed,
// in the system's own units. A file rewritten in place, even to the same
// size, gets another.
struct DataFileStamp {
    uint64_t device = 0;
    uint64_t file = 0;
    int64_t size = 0;
    int64_t modified = 0;
    int64_t changed = 0;
};

// The open data file's stamp as it is now, into *stamp.
int stampDataFile(DataFile* data, DataFileStamp* stamp);

inline bool sameStamp(const DataFileStamp& a, const DataFileStamp& b)
{
    return a.device == b.device && a.file == b.file && a.size == b.size && a.modified == b.modified
        && a.changed == b.changed;
}

// Closes the data file, which was only read.
void closeDataFile(DataFile* data);

// Opens the album's cover (--cover=FILE) as the data file is opened, to be
// read, sized and closed as it is: natively the file of that name; in the
// page the picture the player chose, whatever its name.
int openCoverFile(const char* name, DataFile** file);

// A file name in the output folder, and an output file's own name while it
// is written ("<name>.<pid>-<attempt>.tmp" on Linux and Windows). On
// Windows names are UTF-8, which every call here turns into the system's
// wide characters.
inline constexpr std::size_t kTemporaryNameSize = 4096;

// Opens the folder that the run's output files go into and keeps it open
// for the run: folder, made first (as 0777 less the umask) when it does not
// exist and its parent does, or the current folder when folder is null.
// Fails with ENOTDIR where something other than a folder has its name.
int openOutputFolder(const char* folder);

// Opens an output file for fileName in the output folder: a new, empty
// file beside it under a name of the system's own, readable and writable
// by its owner alone, open for binary writing, unbuffered, that takes
// fileName only once committed. Never opens an existing file.
int openOutputFile(const char* fileName, OutputFile** file);

// Where a file's bytes go, whatever holds them: write puts length bytes at
// the write position and moves it past them, failing unless all of them
// were written; seek moves the position to a byte counted from the start
// (a FLAC encoder goes back to fill in its header). Each returns 0 or the
// errno value.
struct OutputSink {
    int (*write)(void* target, const unsigned char* bytes, int32_t length);
    int (*seek)(void* target, int64_t position);
    void* target;
};

// The output file as a sink.
OutputSink outputSinkOf(OutputFile* output);

// The steps of a commit, the one that failed.
enum class CommitStep {
    Permissions,  // what the older file grants, given to the new one
    Close,        // a late write error shows here
    Replace,      // the name taken
};

// How a commit or an abandon ended: cause 0, or the step that failed and
// its cause; the file's own name while it was written (temporaryName) and,
// where that file could not be removed after a failure or an abandon, why
// (leftCause; 0 where nothing is left behind).
struct OutputEnd {
    int cause = 0;
    CommitStep step = CommitStep::Close;
    int leftCause = 0;
    char temporaryName[kTemporaryNameSize] = {};
};

// Commits the whole file: it gets what the older file of its name grants
// (as root its owner and group, its mode, set-ID and sticky bits included,
// and its access ACL, or none; where the name is free, or taken by
// something other than a regular file, what a new file of the folder gets:
// 0666 less the umask, or the folder's default ACL), is closed, and takes
// the name in one step, replacing any file of that name. On failure it is
// removed, and any older file is as it was. output is let go either way.
OutputEnd commitOutputFile(OutputFile* output);

// Abandons the file: closed and removed, any older file of its name as it
// was; output is let go.
OutputEnd abandonOutputFile(OutputFile* output);

// Whether anything has the name in the current folder: a file, a folder,
// or a link, one to nowhere too.
bool nameTaken(const char* name);
