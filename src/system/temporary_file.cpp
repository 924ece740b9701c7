#include <cerrno>
#include <cstdio>

#include "system/files.h"
#include "system/system_calls.h"

namespace {

// A name is taken only by a file that a run with the same process id left
// behind (one killed outright, SIGKILL or a power cut): the attempt number
// steps past such leftovers. A hundred of them for one name and one pid
// means something else is wrong, and the track fails with EEXIST.
constexpr int kNameAttempts = 100;

}  // namespace

int createTemporaryFile(const char* fileName, char (&temporaryName)[kTemporaryNameSize], OutputFile** file)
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

int lastCause()
{
    return errno != 0 ? errno : EIO;
}
