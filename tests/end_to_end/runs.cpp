// What the end-to-end tests share: the full-size, sparse, position-coded
// quilobgm.dat, folders that run on it, and what the files are read back with.
#include "end_to_end/runs.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <sndfile.h>

#ifndef BGM2WAV_TEST_FLAC
// The build sets this to 1 when the encoder is available. At 0, the libFLAC header and the code
// that needs it are left out, and encoderBuiltFor() answers false for --flac.
#define BGM2WAV_TEST_FLAC 0
#endif
#ifndef BGM2WAV_TEST_VORBIS
#define BGM2WAV_TEST_VORBIS 0
#endif
#if BGM2WAV_TEST_FLAC
#include <FLAC/metadata.h>
#endif
#if BGM2WAV_TEST_VORBIS
#include <vorbis/vorbisfile.h>
#endif

namespace {

// The rows whose bytes the tests trace; every other byte is a sparse hole.
constexpr int32_t kCodedRows[] = {0, 4, 19, 20, 21, 23, 24};

}  // namespace

// The folder and path are statics, so the file is built on the first call only, and the returned
// reference stays valid for later callers.
const std::string& sharedDataFile()
{
    static std::unique_ptr<ScratchDir> folder;
    static std::string path;
    if (!folder) {
        folder = std::make_unique<ScratchDir>();
        path = folder->file("quilobgm.dat");
        // The file must have its full size before coded frames are written into it at the offsets
        // of the listed rows.
        makeSparseFile(path, kFullDataSize);
        for (int32_t row : kCodedRows)
            writeCodedFrames(path, catalogueRow(row).start, catalogueRow(row).end);
    }
    return path;
}

// The first word that asks for an absent encoder decides the answer; words that name no encoder
// are passed over.
bool encoderBuiltFor(const std::vector<std::string>& words)
{
    for (const std::string& word : words) {
        if (word == "--flac" && !BGM2WAV_TEST_FLAC)
            return false;
        // rfind with position 0 tests for a prefix: "--ogg=5" matches, "--oggy" does not.
        if ((word == "--ogg" || word.rfind("--ogg=", 0) == 0) && !BGM2WAV_TEST_VORBIS)
            return false;
    }
    return true;
}

RunFolder::RunFolder()
{
    // The link gives each run the data file under its expected name without copying 427818046
    // bytes. A constructor has no result to return, so a failed link is recorded as a test
    // failure.
    if (symlink(sharedDataFile().c_str(), file("quilobgm.dat").c_str()) != 0)
        ADD_FAILURE() << "cannot link the data file";
}

ToolStart fileSizeLimited(int64_t bytes)
{
    ToolStart start;
    start.fileSizeLimit = bytes;
    return start;
}

ToolStart withIgnored(int signalNumber)
{
    ToolStart start;
    start.ignoredSignal = signalNumber;
    return start;
}

ToolStart underPrefix(const std::string& prefix)
{
    ToolStart start;
    start.prefix = prefix;
    return start;
}

ToolStart withOutput(int outputFd)
{
    ToolStart start;
    start.outputFd = outputFd;
    return start;
}

ToolStart withUmask(mode_t mask)
{
    ToolStart start;
    // The hook runs only after this function has returned, so it holds its own copy of mask.
    start.beforeProgram = [mask] { umask(mask); };
    return start;
}

ToolStart preloading(const std::string& library, const std::vector<std::pair<std::string, std::string>>& environment)
{
    ToolStart start;
    start.beforeProgram = [library, environment] {
        setenv("LD_PRELOAD", library.c_str(), 1);
        for (const auto& [name, value] : environment)
            setenv(name.c_str(), value.c_str(), 1);
        // A sanitized program's own interceptors come first; it must not
        // refuse the preloaded library for that.
        const char* asan = std::getenv("ASAN_OPTIONS");
        // The option is appended, so settings already in the environment are kept:
        // "detect_leaks=0" becomes "detect_leaks=0:verify_asan_link_order=0".
        setenv("ASAN_OPTIONS", (std::string(asan != nullptr ? asan : "") + ":verify_asan_link_order=0").c_str(), 1);
    };
    return start;
}

PreloadedRun runPreloaded(const std::string& folder, const std::vector<std::string>& words, const std::string& library,
                          const std::string& logVariable,
                          const std::vector<std::pair<std::string, std::string>>& environment,
                          const std::function<void()>& alsoBeforeProgram)
{
    // The log lies beside the run folder, not in it, so a listing of the folder does not show it:
    // "/tmp/a" logs to "/tmp/a.preloaded".
    const std::string log = folder + ".preloaded";
    std::vector<std::pair<std::string, std::string>> withLog = environment;
    // Added last, this entry wins if environment already names the same variable, because
    // preloading() sets the variables in order and overwrites.
    withLog.emplace_back(logVariable, log);
    ToolStart start = preloading(library, withLog);
    // The first hook is copied out before it is replaced. The new hook calls that copy; calling
    // start.beforeProgram instead would make it call itself.
    const std::function<void()> preload = start.beforeProgram;
    start.beforeProgram = [preload, alsoBeforeProgram] {
        preload();
        // The parameter defaults to an empty function, and calling an empty std::function throws.
        if (alsoBeforeProgram)
            alsoBeforeProgram();
    };
    PreloadedRun result;
    result.run = runTool(folder, words, start);
    result.log = readWholeFileText(log);
    std::remove(log.c_str());
    return result;
}

ToolStart underLimit(int resource, int64_t bytes)
{
    ToolStart start;
    start.beforeProgram = [resource, bytes] {
        // Soft and hard limit are both set, so an unprivileged program cannot raise the soft one
        // again.
        const rlimit limit{static_cast<rlim_t>(bytes), static_cast<rlim_t>(bytes)};
        if (setrlimit(resource, &limit) != 0)
            _exit(127);
    };
    return start;
}

bool sanitizedBuild()
{
    // The environment variable covers a program sanitized on its own, which the macros below
    // cannot show: they describe only how this test code was compiled.
    const char* programSanitized = std::getenv("BGM2WAV_SANITIZED");
    if (programSanitized != nullptr && std::string(programSanitized) == "1")
        return true;
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
    // __has_feature stands in an inner #if because a preprocessor that lacks it could not parse
    // the call, even behind a defined() test on the same line.
    return true;
#else
    return false;
#endif
#else
    return false;
#endif
}

ToolStart reportingToPipe()
{
    ToolStart start;
    start.outputToPipe = true;
    return start;
}

// A single track is reported as a range from itself to itself, so track 18 gives "track=18-18".
std::string settingsLine(int track, int repeat, int fade, int pattern)
{
    return settingsLine(track, track, repeat, fade, pattern);
}

std::string createLine(int32_t row)
{
    return std::string("Create ") + catalogueRow(row).fileName + " ...\n";
}

// Each row may stand in written once only, since the final count is taken from its size: with {1,
// 2}, rows 1 and 2 get a Create line alone and the last line counts kTrackCount - 2 failures.
std::string failureLines(const std::vector<int32_t>& written,
                         const std::function<std::string(int32_t)>& failure)
{
    std::string lines = "track=0-34 , repeat=1 , fade=0 , fade pattern=0\n";
    for (int32_t row = 0; row < kTrackCount; ++row) {
        lines += createLine(row);
        if (std::find(written.begin(), written.end(), row) == written.end())
            lines += failure(row);
    }
    return lines + filesNotWritten(kTrackCount - static_cast<int32_t>(written.size()), kTrackCount);
}

std::string filesNotWritten(int32_t failed, int32_t tried)
{
    return std::to_string(failed) + " of " + std::to_string(tried) + " files not written\n";
}

void expectSameFiles(const std::string& folder, const std::string& expected, const std::string& missing)
{
    std::vector<std::string> names;
    for (const std::string& name : listFolder(expected)) {
        if (name != missing)
            names.push_back(name);
    }
    // ASSERT leaves the function when the lists differ, so the loop below reads only files that
    // both folders hold.
    ASSERT_EQ(listFolder(folder), names);
    for (const std::string& name : names) {
        // The data file is compared by name alone; its contents are not read.
        if (name != "quilobgm.dat") {
            EXPECT_EQ(firstDifference(readWholeFileText(folder + "/" + name), readWholeFileText(expected + "/" + name)),
                      "")
                << name;
        }
    }
}

void expectCoded(const std::string& folder, int32_t row)
{
    std::vector<SourceRange> sources;
    ExpectedFade fade;
    expectedTrackData(catalogueRow(row), 1, 0, 0, &sources, &fade);
    EXPECT_EQ(checkWavFile(readWholeFile(folder + "/" + catalogueRow(row).fileName), sources, fade), "")
        << "row " << row;
}

ShortDataFolder::ShortDataFolder()
{
    makeSparseFile(file("quilobgm.dat"), 30000000);
    // One call codes everything from the start of row 1 to the end of row 2, including whatever
    // lies between them.
    writeCodedFrames(file("quilobgm.dat"), catalogueRow(1).start, catalogueRow(2).end);
}

std::string endsBefore(int32_t row)
{
    return std::string("quilobgm.dat ends before the end of ") + catalogueRow(row).fileName + "\n";
}

SamplerLoop readLoop(const std::string& path)
{
    SamplerLoop loop;
    // libsndfile requires the format field to be zero when a file is opened for reading.
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr) {
        ADD_FAILURE() << "libsndfile cannot open " << path << ": " << sf_strerror(nullptr);
        return loop;
    }
    loop.frames = info.frames;
    SF_INSTRUMENT instrument{};
    // Without an instrument chunk the defaults stay: found is false, and mode -1 and count 99
    // cannot pass for the forward, endless loop that the tests expect. A chunk with no loops also
    // leaves found false.
    if (sf_command(file, SFC_GET_INSTRUMENT, &instrument, sizeof instrument) == SF_TRUE) {
        loop.found = instrument.loop_count > 0;
        loop.loopCount = instrument.loop_count;
        loop.mode = instrument.loops[0].mode;
        loop.start = instrument.loops[0].start;
        loop.end = instrument.loops[0].end;
        loop.count = instrument.loops[0].count;
    }
    sf_close(file);
    return loop;
}

std::string dataChunk(const std::vector<unsigned char>& wav)
{
    // The header is taken to be 44 bytes with the data length at offset 40, and wav must hold that
    // many bytes after it. Chunks behind the data are left out.
    const uint32_t length = loadLittleEndian32(wav.data() + 40);
    return std::string(wav.begin() + 44, wav.begin() + 44 + length);
}

FileTags readTags(const std::string& path)
{
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr) {
        ADD_FAILURE() << "libsndfile cannot open " << path << ": " << sf_strerror(nullptr);
        return {};
    }
    const char* title = sf_get_string(file, SF_STR_TITLE);
    const char* number = sf_get_string(file, SF_STR_TRACKNUMBER);
    // The strings belong to the open file, so they are copied before sf_close(). A missing tag
    // becomes "", as a std::string cannot be made from a null pointer.
    FileTags tags{title != nullptr ? title : "", number != nullptr ? number : ""};
    sf_close(file);
    return tags;
}

void putOlderFile(const RunFolder& folder)
{
    writeTextFile(folder.file(kLargestName), kOlderText);
}

void expectOnlyOlderFile(const RunFolder& folder)
{
    // The whole listing is compared, so a leftover temporary file fails the check too. The names
    // stand in sorted order.
    EXPECT_EQ(listFolder(folder.path), (std::vector<std::string>{kLargestName, "quilobgm.dat"}));
    EXPECT_EQ(firstDifference(readWholeFileText(folder.file(kLargestName)), kOlderText), "");
}

Interruption interruptWith(int signalNumber, const std::function<void()>& prepareFolder)
{
    Interruption interruption;
    interruption.signalNumber = signalNumber;
    interruption.prepareFolder = prepareFolder;
    return interruption;
}

// Read-only mode is tried first. If a file can still be made, as root can, the mode is restored
// and the immutable flag is tried instead. When neither stops creation, cause is empty and the
// caller can tell that the folder is not locked.
LockedFolder::LockedFolder(const std::string& folder) : path(folder)
{
    chmod(path.c_str(), 0555);
    cause = creationFailure();
    if (cause.empty()) {
        chmod(path.c_str(), 0755);
        // Only a successful chattr sets immutable, which tells the destructor whether there is a
        // flag to clear. Its error text is dropped because the second probe shows the outcome.
        immutable = std::system(("chattr +i '" + path + "' 2>/dev/null").c_str()) == 0;
        cause = creationFailure();
    }
}

LockedFolder::~LockedFolder()
{
    // The flag has to go before the chmod below, since an immutable folder refuses a change of
    // mode.
    if (immutable && std::system(("chattr -i '" + path + "'").c_str()) != 0)
        ADD_FAILURE() << "cannot undo chattr +i on " << path;
    chmod(path.c_str(), 0755);
}

std::string LockedFolder::creationFailure() const
{
    const std::string probe = path + "/probe";
    // O_EXCL makes the call fail if the probe already exists, so the file unlinked below is the
    // one created here.
    const int fd = open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0)
        return std::strerror(errno);
    close(fd);
    unlink(probe.c_str());
    return "";
}

// A file's Vorbis comments, in order, as "NAME=value".
std::vector<std::string> commentsOf([[maybe_unused]] const std::string& path)
{
    std::vector<std::string> comments;
#if BGM2WAV_TEST_FLAC
    // The size test keeps size() - 5 from wrapping around on short paths, and the name ending
    // alone picks the reader.
    if (path.size() > 5 && path.compare(path.size() - 5, 5, ".flac") == 0) {
        FLAC__StreamMetadata* tags = nullptr;
        if (!FLAC__metadata_get_tags(path.c_str(), &tags)) {
            ADD_FAILURE() << "libFLAC reads no comments in " << path;
            return comments;
        }
        for (FLAC__uint32 i = 0; i < tags->data.vorbis_comment.num_comments; ++i) {
            const FLAC__StreamMetadata_VorbisComment_Entry& entry = tags->data.vorbis_comment.comments[i];
            // The entry is copied by its stated length and before the delete below, which frees
            // the whole block.
            comments.emplace_back(reinterpret_cast<const char*>(entry.entry), entry.length);
        }
        FLAC__metadata_object_delete(tags);
    }
#endif
#if BGM2WAV_TEST_VORBIS
    if (path.size() > 4 && path.compare(path.size() - 4, 4, ".ogg") == 0) {
        OggVorbis_File file;
        if (ov_fopen(path.c_str(), &file) != 0) {
            ADD_FAILURE() << "libvorbisfile cannot open " << path;
            return comments;
        }
        // -1 asks for the comments of the current logical stream. They belong to file, so they are
        // copied before ov_clear(), which also closes what ov_fopen() opened.
        const vorbis_comment* read = ov_comment(&file, -1);
        for (int i = 0; i < read->comments; ++i)
            comments.emplace_back(read->user_comments[i], static_cast<std::size_t>(read->comment_lengths[i]));
        ov_clear(&file);
    }
#endif
    return comments;
}
