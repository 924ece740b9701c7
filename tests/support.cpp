#include "support.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "render/fade.h"
#include "render/wav_header.h"

namespace {

[[noreturn]] void fail(const std::string& what)
{
    throw std::runtime_error(what + ": " + std::strerror(errno));
}

uint32_t loadLittleEndian32(const unsigned char* at)
{
    return uint32_t{at[0]} | uint32_t{at[1]} << 8 | uint32_t{at[2]} << 16 | uint32_t{at[3]} << 24;
}

std::string quoteForShell(const std::string& word)
{
    std::string quoted = "'";
    for (char c : word) {
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    return quoted + "'";
}

std::string withUnixLineEnds(const std::string& text)
{
    std::string result;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
            continue;
        result += text[i];
    }
    return result;
}

}  // namespace

ScratchDir::ScratchDir()
{
    std::string pattern = std::string(BGM2WAV_TEST_WORK_DIR) + "/scratch-XXXXXX";
    std::filesystem::create_directories(BGM2WAV_TEST_WORK_DIR);
    if (mkdtemp(pattern.data()) == nullptr)
        fail("mkdtemp " + pattern);
    path = pattern;
}

ScratchDir::~ScratchDir()
{
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
}

uint32_t codedFrame(int32_t offset)
{
    // Left: the low 16 bits of the frame number; right: its high bits mixed
    // with a multiple of the low ones, so that both samples vary quickly.
    const uint32_t frame = static_cast<uint32_t>(offset) / 4;
    const uint32_t left = frame & 0xFFFF;
    const uint32_t right = ((frame >> 16) ^ (left * 40503u)) & 0xFFFF;
    return left | right << 16;
}

int16_t codedLeft(int32_t offset)
{
    return static_cast<int16_t>(codedFrame(offset) & 0xFFFF);
}

int16_t codedRight(int32_t offset)
{
    return static_cast<int16_t>(codedFrame(offset) >> 16);
}

void makeSparseFile(const std::string& path, int64_t size)
{
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT, 0644);
    if (fd < 0)
        fail("open " + path);
    if (ftruncate(fd, size) != 0)
        fail("ftruncate " + path);
    close(fd);
}

void writeCodedFrames(const std::string& path, int32_t from, int32_t to)
{
    const int fd = open(path.c_str(), O_WRONLY);
    if (fd < 0)
        fail("open " + path);
    std::vector<unsigned char> block(1 << 20);
    for (int64_t pos = from; pos < to;) {
        const int64_t length = std::min<int64_t>(static_cast<int64_t>(block.size()), to - pos);
        for (int64_t i = 0; i < length; i += 4) {
            const uint32_t frame = codedFrame(static_cast<int32_t>(pos + i));
            for (int b = 0; b < 4; ++b)
                block[i + b] = static_cast<unsigned char>(frame >> (8 * b));
        }
        if (pwrite(fd, block.data(), length, pos) != length)
            fail("pwrite " + path);
        pos += length;
    }
    close(fd);
}

std::vector<unsigned char> readWholeFile(const std::string& path)
{
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr)
        fail("fopen " + path);
    std::vector<unsigned char> bytes(static_cast<std::size_t>(fileSize(path)));
    const std::size_t got = std::fread(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
    if (got != bytes.size())
        fail("fread " + path);
    return bytes;
}

bool fileExists(const std::string& path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0;
}

int64_t fileSize(const std::string& path)
{
    struct stat info;
    if (stat(path.c_str(), &info) != 0)
        return -1;
    return info.st_size;
}

std::vector<std::string> listFolder(const std::string& path)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(path))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

void writeTextFile(const std::string& path, const std::string& text)
{
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr || std::fwrite(text.data(), 1, text.size(), file) != text.size()
        || std::fclose(file) != 0)
        fail("write " + path);
}

std::vector<SourceRange> playbackSources(const TrackEntry& row, int32_t repeatCount,
                                         int32_t extraBytes)
{
    std::vector<SourceRange> ranges{{row.start, row.end}};
    for (int32_t pass = 1; pass < repeatCount; ++pass)
        ranges.push_back({row.loopStart, row.end});
    while (extraBytes > 0) {
        const int32_t take = std::min(extraBytes, row.end - row.loopStart);
        ranges.push_back({row.loopStart, row.loopStart + take});
        extraBytes -= take;
    }
    return ranges;
}

void expectedTrackData(const TrackEntry& row, int32_t repeatCount, int32_t fadeSeconds,
                       int32_t fadePattern, std::vector<SourceRange>* sources, ExpectedFade* fade)
{
    const int32_t fadeBytes = (fadeSeconds < 0 ? -fadeSeconds : fadeSeconds) * kBytesPerSecond;
    const int64_t playback = int64_t{row.end - row.start} + int64_t{row.end - row.loopStart} * (repeatCount - 1);
    *sources = playbackSources(row, repeatCount, fadeSeconds < 0 ? fadeBytes : 0);
    fade->pattern = fadePattern;
    fade->fadeBytes = fadeSeconds < 0 ? fadeBytes : std::min<int64_t>(fadeBytes, playback);
    fade->fadeFrames = static_cast<int32_t>(fade->fadeBytes / kBytesPerFrame);
}

std::string checkWavFile(const std::vector<unsigned char>& wav,
                         const std::vector<SourceRange>& sources, const ExpectedFade& fade)
{
    int64_t dataLength = 0;
    for (const SourceRange& range : sources)
        dataLength += range.to - range.from;
    if (static_cast<int64_t>(wav.size()) != dataLength + kWavHeaderSize)
        return "file holds " + std::to_string(wav.size()) + " bytes, expected "
             + std::to_string(dataLength + kWavHeaderSize);
    unsigned char header[kWavHeaderSize];
    writeWavHeader(header, static_cast<int32_t>(dataLength));
    if (std::memcmp(header, wav.data(), kWavHeaderSize) != 0)
        return "header differs from the one for " + std::to_string(dataLength) + " bytes";

    const int64_t fadeBegin = dataLength - fade.fadeBytes;
    int64_t at = 0;  // offset in the data chunk
    for (const SourceRange& range : sources) {
        for (int32_t source = range.from; source < range.to; source += 4, at += 4) {
            int16_t left = codedLeft(source);
            int16_t right = codedRight(source);
            if (at >= fadeBegin) {
                const auto frameIndex = static_cast<int32_t>((at - fadeBegin) / 4);
                const double gain = fadeGain(static_cast<FadePattern>(fade.pattern), frameIndex,
                                             fade.fadeFrames);
                left = scaleSample(left, gain);
                right = scaleSample(right, gain);
            }
            const unsigned char* frame = wav.data() + kWavHeaderSize + at;
            const uint32_t expected = static_cast<uint16_t>(left) | uint32_t{static_cast<uint16_t>(right)} << 16;
            if (loadLittleEndian32(frame) != expected)
                return "data byte " + std::to_string(at) + " should come from data file offset "
                     + std::to_string(source);
        }
    }
    return "";
}

std::string toolCommand()
{
    const char* command = std::getenv("BGM2WAV_COMMAND");
    return command != nullptr && *command != '\0' ? command : quoteForShell(BGM2WAV_BINARY);
}

bool testingWindowsBuild()
{
    const char* windows = std::getenv("BGM2WAV_WINDOWS");
    return windows != nullptr && std::strcmp(windows, "1") == 0;
}

std::string withPlatformCausesHidden(const std::string& text)
{
    if (!testingWindowsBuild())
        return text;
    std::string result;
    std::size_t lineStart = 0;
    while (lineStart < text.size()) {
        std::size_t lineEnd = text.find('\n', lineStart);
        if (lineEnd == std::string::npos)
            lineEnd = text.size();
        std::string line = text.substr(lineStart, lineEnd - lineStart);
        const std::size_t cause = line.find(".wav: ");
        if (line.rfind("cannot write ", 0) == 0 && cause != std::string::npos)
            line = line.substr(0, cause + 6) + "<cause>";
        result += line;
        if (lineEnd < text.size())
            result += '\n';
        lineStart = lineEnd + 1;
    }
    return result;
}

namespace {

std::string shellCommand(const std::vector<std::string>& args)
{
    std::string command = "exec ";
    command += toolCommand();
    for (const std::string& arg : args) {
        command += ' ';
        command += quoteForShell(arg);
    }
    return command;
}

// Starts the program in folder with its standard output on outputFd, which
// the caller closes; fileSizeLimit > 0 caps the size of any file it writes.
pid_t startTool(const std::string& folder, const std::vector<std::string>& args, int outputFd,
                int64_t fileSizeLimit)
{
    const std::string command = shellCommand(args);
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child < 0)
        fail("fork");
    if (child == 0) {
        if (chdir(folder.c_str()) != 0 || dup2(outputFd, STDOUT_FILENO) < 0)
            _exit(127);
        if (fileSizeLimit > 0) {
            const rlimit limit{static_cast<rlim_t>(fileSizeLimit), static_cast<rlim_t>(fileSizeLimit)};
            signal(SIGXFSZ, SIG_IGN);
            if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
                _exit(127);
        }
        execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    return child;
}

int waitForTool(pid_t child)
{
    int status = 0;
    if (waitpid(child, &status, 0) != child)
        fail("waitpid");
    return status;
}

}  // namespace

int interruptTool(const std::string& folder, const std::vector<std::string>& args,
                  const std::string& linePrefix, int signalNumber)
{
    int pipeEnds[2];
    if (pipe2(pipeEnds, O_CLOEXEC) != 0)
        fail("pipe");
    const pid_t child = startTool(folder, args, pipeEnds[1], 0);
    close(pipeEnds[1]);
    std::string printed;
    char byte;
    while (printed.find("\n" + linePrefix) == std::string::npos && read(pipeEnds[0], &byte, 1) == 1)
        printed += byte;
    kill(child, signalNumber);
    close(pipeEnds[0]);
    const int status = waitForTool(child);
    return WIFSIGNALED(status) ? WTERMSIG(status) : 0;
}

ToolRun runTool(const std::string& folder, const std::vector<std::string>& args,
                int64_t fileSizeLimit)
{
    const std::string outputPath = folder + ".printed";
    const int output = open(outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (output < 0)
        fail("open " + outputPath);
    const pid_t child = startTool(folder, args, output, fileSizeLimit);
    close(output);
    const int status = waitForTool(child);
    ToolRun run;
    run.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    const std::vector<unsigned char> printed = readWholeFile(outputPath);
    run.output.assign(printed.begin(), printed.end());
    if (testingWindowsBuild())
        run.output = withUnixLineEnds(run.output);
    std::remove(outputPath.c_str());
    return run;
}
