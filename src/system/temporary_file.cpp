#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include "system/files.h"
#include "system/system_calls.h"

// The file being written, its name, and the name it is written under.
struct OutputFile {
    SystemFile* file;
    char name[kTemporaryNameSize];
    char temporaryName[kTemporaryNameSize];
};

namespace {

// A name is taken only by a file that a run with the same process id left
// behind (one killed outright, SIGKILL or a power cut): the attempt number
// steps past such leftovers. A hundred of them for one name and one pid
// means something else is wrong, and the track fails with EEXIST.
constexpr int kNameAttempts = 100;

// A new temporary file for fileName, "<fileName>.<pid>-<attempt>.tmp",
// its name into temporaryName.
int createTemporaryFile(const char* fileName, char (&temporaryName)[kTemporaryNameSize], SystemFile** file)
{
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        const int written = std::snprintf(temporaryName, kTemporaryNameSize, "%s.%d-%d.tmp", fileName,
                                          currentProcessId(), attempt);
        if (written < 0 || static_cast<std::size_t>(written) >= kTemporaryNameSize)
            return ENAMETOOLONG;
        const int cause = createRecordedFile(temporaryName, file);
        if (cause != EEXIST)
            return cause;
    }
    return EEXIST;
}

// How an output file ends: the step that failed and its cause (0 for
// none), its temporary file's name, and, where that file is removed
// (remove), why it could not be.
OutputEnd endOf(const OutputFile& output, int cause, CommitStep step, bool remove)
{
    OutputEnd end;
    end.cause = cause;
    end.step = step;
    std::memcpy(end.temporaryName, output.temporaryName, sizeof end.temporaryName);
    if (remove)
        end.leftCause = discardTemporary(output.temporaryName);
    return end;
}

}  // namespace

int openOutputFile(const char* fileName, OutputFile** file)
{
    if (std::strlen(fileName) >= kTemporaryNameSize)
        return ENAMETOOLONG;
    auto* output = new (std::nothrow) OutputFile;
    if (output == nullptr)
        return ENOMEM;
    std::snprintf(output->name, sizeof output->name, "%s", fileName);
    const int cause = createTemporaryFile(fileName, output->temporaryName, &output->file);
    if (cause != 0) {
        delete output;
        return cause;
    }
    *file = output;
    return 0;
}

OutputSink outputSinkOf(OutputFile* output)
{
    return systemSinkOf(output->file);
}

OutputEnd commitOutputFile(OutputFile* output)
{
    const int grantFailure = grantFinalPermissions(output->file, output->name);
    const int closeFailure = closeSystemFile(output->file, grantFailure == 0);
    const int replaceFailure =
        grantFailure == 0 && closeFailure == 0 ? replaceWithTemporary(output->temporaryName, output->name) : 0;
    const OutputEnd end = grantFailure != 0 ? endOf(*output, grantFailure, CommitStep::Permissions, true)
                          : closeFailure != 0 ? endOf(*output, closeFailure, CommitStep::Close, true)
                                              : endOf(*output, replaceFailure, CommitStep::Replace, replaceFailure != 0);
    delete output;
    return end;
}

OutputEnd abandonOutputFile(OutputFile* output)
{
    static_cast<void>(closeSystemFile(output->file, false));  // what failed before is the one to tell
    const OutputEnd end = endOf(*output, 0, CommitStep::Close, true);
    delete output;
    return end;
}

// A cover is a file of the system's, read as the data file is.
int openCoverFile(const char* name, DataFile** file)
{
    return openDataFile(name, file);
}

bool runCancelled()
{
    return false;
}

int lastCause()
{
    return errno != 0 ? errno : EIO;
}
