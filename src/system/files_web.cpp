// The browser's files. The data file is the File the user chose, read in
// positioned slices; the output folder is a folder handle, and each output
// file goes through a writable stream of it, which the browser keeps in a
// swap file of its own until the stream is closed: closing commits the
// whole file under its name in one step, aborting leaves any older file of
// that name as it was. The calls themselves are the page's JavaScript
// (src/web/web_calls.js); each returns a count, or a negative code for
// what failed, which webCause turns into the errno value.
#include "system/files.h"

#include <emscripten.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include "system/system_calls.h"

extern "C" {
// Whether the page gave a data file, and a folder: 1 or 0.
int bgm2wav_data_chosen();
int bgm2wav_folder_chosen();
// The data file: up to length bytes from position into bytes, the count
// read, or a negative code.
int bgm2wav_read_data(double position, unsigned char* bytes, int length);
// Its size in bytes.
double bgm2wav_data_size();
// An output file: opened onto name's writable stream, its number, or a
// negative code; written, moved in, and closed (committed when keep is
// set, else aborted, a file new to the folder removed again): 0 or a
// negative code.
int bgm2wav_open_output(const char* name);
int bgm2wav_write_output(int file, const unsigned char* bytes, int length);
int bgm2wav_seek_output(int file, double position);
int bgm2wav_close_output(int file, int keep);
}

struct DataFile {
    int unused;
};

struct OutputFile {
    int number;  // the page's own for the stream
};

namespace {

// The page's codes for what failed, in the order of its table.
constexpr int kWebCauses[] = {EIO, ENOSPC, EACCES, ENOENT, EISDIR, EBUSY, ECANCELED, ENOMEM};

int webCause(int code)
{
    const int row = -code - 1;
    return row >= 0 && row < static_cast<int>(sizeof kWebCauses / sizeof kWebCauses[0]) ? kWebCauses[row] : EIO;
}

DataFile theDataFile{0};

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

}  // namespace

int lastCause()
{
    return errno != 0 ? errno : EIO;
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

int readDataFile(DataFile*, int64_t position, unsigned char* bytes, int32_t length, int32_t* got)
{
    const int result = bgm2wav_read_data(static_cast<double>(position), bytes, length);
    *got = result > 0 ? result : 0;
    return result < 0 ? webCause(result) : 0;
}

int dataFileSize(DataFile*, int64_t* size)
{
    *size = static_cast<int64_t>(bgm2wav_data_size());
    return 0;
}

void closeDataFile(DataFile*) {}

// The folder is the page's, open for the run already.
int openOutputFolder(const char*)
{
    return bgm2wav_folder_chosen() != 0 ? 0 : ENOENT;
}

// The browser's swap file stands for the temporary file: it has the name
// "<name>.crswap" beside the file.
int createTemporaryFile(const char* fileName, char (&temporaryName)[kTemporaryNameSize], OutputFile** file)
{
    const int written = std::snprintf(temporaryName, kTemporaryNameSize, "%s.crswap", fileName);
    if (written < 0 || static_cast<std::size_t>(written) >= kTemporaryNameSize)
        return ENAMETOOLONG;
    *file = new (std::nothrow) OutputFile{0};
    if (*file == nullptr)
        return ENOMEM;
    const int number = bgm2wav_open_output(fileName);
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

// A file of the folder has what the browser gives it.
int grantFinalPermissions(OutputFile*, const char*)
{
    return 0;
}

int closeOutputFile(OutputFile* output, bool keep)
{
    const int result = bgm2wav_close_output(output->number, keep ? 1 : 0);
    delete output;
    return result < 0 ? webCause(result) : 0;
}

// Aborting the stream removed the swap file already.
int discardTemporary(const char*)
{
    return 0;
}

// Closing the stream put the whole file in place already.
int replaceWithTemporary(const char*, const char*)
{
    return 0;
}

int currentProcessId()
{
    return 0;
}

void* giveThreadSignalStack()
{
    return nullptr;
}

void dropThreadSignalStack(void*) {}
