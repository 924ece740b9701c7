// The browser's files. The data file is the File the user chose, read in
// positioned slices; the output folder is a folder handle, and each output
// file goes through a writable stream of it, under a temporary name that
// is renamed onto the file's once the stream is closed whole (where the
// folder cannot rename, the stream is the file's own, kept in the
// browser's swap file until closing commits it in one step); aborting
// leaves any older file of that name as it was. The calls themselves are
// the page's JavaScript (src/web/web_calls.js); each returns a count, or
// the negated errno value of what failed, the browser's failures turned
// into errno values by the table below, which the page takes from here.
#include "system/files.h"

#include <emscripten.h>
#include <emscripten/bind.h>

#include <cerrno>
#include <cstring>
#include <new>

extern "C" {
// Whether the page gave a data file, and a folder: 1 or 0.
int bgm2wav_data_chosen();
// Whether the page cancelled the run: 1 or 0.
int bgm2wav_run_cancelled();
int bgm2wav_folder_chosen();
// The data file: up to length bytes from position into bytes, the count
// read, or a negative code.
int bgm2wav_read_data(double position, unsigned char* bytes, int length);
// Its size in bytes.
double bgm2wav_data_size();
// The album's cover that the page gave, the same three ways.
int bgm2wav_cover_chosen();
int bgm2wav_read_cover(double position, unsigned char* bytes, int length);
double bgm2wav_cover_size();
// An output file: opened onto a writable stream, its number, or a negative
// code, the name of the entry it writes into entry (a temporary name, or
// name itself where the folder cannot rename); written, moved in, and
// closed (committed under name when keep is set, else aborted, the entry
// removed again unless it held an older file): 0 or a negative code.
int bgm2wav_open_output(const char* name, char* entry, int capacity);
int bgm2wav_write_output(int file, const unsigned char* bytes, int length);
int bgm2wav_seek_output(int file, double position);
int bgm2wav_close_output(int file, int keep);
}

// The page's data file, or the cover it gave: the calls that read it.
struct DataFile {
    int (*read)(double position, unsigned char* bytes, int length);
    double (*size)();
};

struct OutputFile {
    int number;                      // the page's own for the stream
    char entry[kTemporaryNameSize];  // the name of the entry it writes
};

namespace {

// What the browser's failures (their DOMException names) are as errno
// values; any other is EIO.
struct BrowserFailure {
    const char* name;
    int cause;
};

constexpr BrowserFailure kBrowserFailures[] = {
    {"QuotaExceededError", ENOSPC},
    {"NotAllowedError", EACCES},
    {"SecurityError", EACCES},
    {"NotFoundError", ENOENT},
    {"TypeMismatchError", EISDIR},           // a folder has the name
    {"NoModificationAllowedError", EBUSY},   // another stream holds the file
    {"InvalidStateError", EBUSY},
    {"AbortError", ECANCELED},
};

// A call's negative result as the errno value it carries.
int webCause(int code)
{
    return code < 0 ? -code : EIO;
}

DataFile theDataFile{bgm2wav_read_data, bgm2wav_data_size};
DataFile theCoverFile{bgm2wav_read_cover, bgm2wav_cover_size};

int writeToStream(void* target, const unsigned char* bytes, int32_t length)
{
    const int result = bgm2wav_write_output(static_cast<OutputFile*>(target)->number, bytes, length);
    return result < 0 ? webCause(result) : 0;
}

int seekInStream(void* target, int64_t position)
{
    const int result = bgm2wav_seek_output(static_cast<OutputFile*>(target)->number, static_cast<double>(position));
    return result < 0 ? webCause(result) : 0;
}

// The table as the page's JavaScript reads it: an object of the names'
// codes, with "other" for any other failure and "cancelled" for a run the
// page cancelled.
emscripten::val failureCodes()
{
    emscripten::val codes = emscripten::val::object();
    for (const BrowserFailure& failure : kBrowserFailures)
        codes.set(failure.name, -failure.cause);
    codes.set("other", -EIO);
    codes.set("cancelled", -ECANCELED);
    return codes;
}

}  // namespace

EMSCRIPTEN_BINDINGS(bgm2wav_files)
{
    emscripten::function("failureCodes", &failureCodes);
}

int lastCause()
{
    return errno != 0 ? errno : EIO;
}

bool runCancelled()
{
    return bgm2wav_run_cancelled() != 0;
}

// Nothing ends the page's run but the page: no signal to handle.
void prepareForOutputFiles() {}

// The page gives the run one data file, whatever its name.
int openDataFile(const char*, DataFile** file)
{
    if (bgm2wav_data_chosen() == 0)
        return ENOENT;
    *file = &theDataFile;
    return 0;
}

// The page gives the run the picture the player chose, whatever its name.
int openCoverFile(const char*, DataFile** file)
{
    if (bgm2wav_cover_chosen() == 0)
        return ENOENT;
    *file = &theCoverFile;
    return 0;
}

int readDataFile(DataFile* data, int64_t position, unsigned char* bytes, int32_t length, int32_t* got)
{
    const int result = data->read(static_cast<double>(position), bytes, length);
    *got = result > 0 ? result : 0;
    return result < 0 ? webCause(result) : 0;
}

int dataFileSize(DataFile* data, int64_t* size)
{
    *size = static_cast<int64_t>(data->size());
    return 0;
}

// A File the page chose is a snapshot: the browser refuses to read one
// whose file changed since (NotReadableError), so its size alone stamps it.
int stampDataFile(DataFile* data, DataFileStamp* stamp)
{
    *stamp = DataFileStamp{};
    stamp->size = static_cast<int64_t>(data->size());
    return 0;
}

void closeDataFile(DataFile*) {}

// The folder is the page's, open for the run already.
int openOutputFolder(const char*)
{
    return bgm2wav_folder_chosen() != 0 ? 0 : ENOENT;
}

// The page names the file's entry: a temporary name beside the file,
// renamed onto it once whole, or, in a folder that cannot rename, the file
// itself, whose stream the browser keeps in a swap file until it is closed.
int openOutputFile(const char* fileName, OutputFile** file)
{
    *file = new (std::nothrow) OutputFile{0, {}};
    if (*file == nullptr)
        return ENOMEM;
    const int number = bgm2wav_open_output(fileName, (*file)->entry, static_cast<int>(kTemporaryNameSize));
    if (number < 0) {
        delete *file;
        return webCause(number);
    }
    (*file)->number = number;
    return 0;
}

OutputSink outputSinkOf(OutputFile* output)
{
    return OutputSink{writeToStream, seekInStream, output};
}

namespace {

// The stream closed, kept or aborted: the browser gives a file of the
// folder what it gives, and closing puts the whole file in place, renamed
// where the folder renames; aborting removes the entry again.
OutputEnd closedStream(OutputFile* output, bool keep)
{
    const int result = bgm2wav_close_output(output->number, keep ? 1 : 0);
    OutputEnd end;
    end.cause = keep && result < 0 ? webCause(result) : 0;
    end.step = CommitStep::Close;
    std::memcpy(end.temporaryName, output->entry, sizeof end.temporaryName);
    delete output;
    return end;
}

}  // namespace

OutputEnd commitOutputFile(OutputFile* output)
{
    return closedStream(output, true);
}

OutputEnd abandonOutputFile(OutputFile* output)
{
    return closedStream(output, false);
}

// The page names no files of its own.
bool nameTaken(const char*)
{
    return false;
}
