#include "support.h"
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "render/audio_format.h"

namespace {

[[noreturn]] void fail(const std::string& what)
{
    throw std::runtime_error(what + ": " + std::strerror(errno));
}

void storeLittleEndian32(unsigned char* at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<unsigned char>(value >> (8 * i));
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

std::string readWholeFileText(const std::string& path)
{
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr)
        return "";
    std::string text;
    char block[4096];
    std::size_t got;
    while ((got = std::fread(block, 1, sizeof block, file)) > 0)
        text.append(block, got);
    std::fclose(file);
    return text;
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

std::string nameFor(const std::string& text)
{
    if (text.empty())
        return "Empty";
    std::string name;
    for (unsigned char c : text) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
            name += static_cast<char>(c);
        } else if (c == '-') {
            name += "Minus";
        } else if (c == '+') {
            name += "Plus";
        } else if (c == ' ') {
            name += "Blank";
        } else {
            char code[4];
            std::snprintf(code, sizeof code, "x%02X", c);
            name += code;
        }
    }
    return name;
}

std::string camelName(const std::string& text)
{
    std::string name;
    bool wordStart = true;
    for (unsigned char c : text.substr(0, text.rfind(".wav"))) {
        const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        if (letter || (c >= '0' && c <= '9')) {
            name += static_cast<char>(wordStart && letter && c >= 'a' ? c - 'a' + 'A' : c);
            wordStart = false;
        } else {
            wordStart = true;
        }
    }
    return name;
}

std::string nameFor(const std::vector<std::string>& words)
{
    if (words.empty())
        return "NoWords";
    std::string name;
    for (const std::string& word : words)
        name += (name.empty() ? "" : "_") + nameFor(word);
    return name;
}

std::string patternName(int32_t pattern)
{
    static const char* const kNames[] = {"Exponential", "Linear", "Blend", "Cosine"};
    return pattern >= 0 && pattern < 4 ? kNames[pattern] : "Pattern" + nameFor(std::to_string(pattern));
}

std::string fadeName(int32_t fadeSeconds)
{
    return fadeSeconds == 0 ? "NoFade" : "Fade" + nameFor(std::to_string(fadeSeconds));
}

std::string printedBy(const std::function<void()>& action)
{
    char path[] = BGM2WAV_TEST_WORK_DIR "/printed-XXXXXX";
    std::filesystem::create_directories(BGM2WAV_TEST_WORK_DIR);
    const int file = mkstemp(path);
    if (file < 0)
        fail("mkstemp");
    std::fflush(stdout);
    const int saved = dup(STDOUT_FILENO);
    if (saved < 0 || dup2(file, STDOUT_FILENO) < 0)
        fail("dup2");
    action();
    std::fflush(stdout);
    if (dup2(saved, STDOUT_FILENO) < 0)
        fail("dup2");
    close(saved);
    close(file);
    const std::vector<unsigned char> bytes = readWholeFile(path);
    std::remove(path);
    return std::string(bytes.begin(), bytes.end());
}

std::vector<unsigned char> expectedWavHeader(int64_t dataLength, int64_t trailingBytes)
{
    std::vector<unsigned char> header = {
        'R', 'I', 'F', 'F', 0, 0, 0, 0,                    // RIFF, size below
        'W', 'A', 'V', 'E', 'f', 'm', 't', ' ',            // form type, fmt chunk
        0x10, 0x00, 0x00, 0x00, 0x01, 0x00, 0x02, 0x00,    // 16, PCM, 2 channels
        0x44, 0xAC, 0x00, 0x00, 0x10, 0xB1, 0x02, 0x00,    // 44100 Hz, 176400 bytes/s
        0x04, 0x00, 0x10, 0x00, 'd', 'a', 't', 'a',        // block align 4, 16 bits
        0, 0, 0, 0,                                        // data size below
    };
    storeLittleEndian32(header.data() + 4, static_cast<uint32_t>(dataLength + 36 + trailingBytes));
    storeLittleEndian32(header.data() + 40, static_cast<uint32_t>(dataLength));
    return header;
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

namespace {

// The gain of frame j of an m-frame fade, written from each pattern's
// formula rather than taken from the program.
double modelGain(int32_t pattern, int32_t j, int32_t m)
{
    const double x = static_cast<double>(j) / static_cast<double>(m);
    switch (pattern) {
    case 0:
        return std::pow(0.001, x);
    case 1:
        return 1.0 - x;
    case 2:
        return (std::pow(0.001, x) + (1.0 - x)) / 2.0;
    case 3:
        return (std::cos((static_cast<double>(j) * 3.1415926535) / static_cast<double>(m)) + 1.0) / 2.0;
    default:
        throw std::invalid_argument("no fade pattern " + std::to_string(pattern));
    }
}

// The sample times the gain, truncated toward zero.
int16_t modelScaled(int16_t sample, double gain)
{
    return static_cast<int16_t>(std::trunc(static_cast<double>(sample) * gain));
}

}  // namespace

namespace {

void putLittleEndian(std::vector<unsigned char>& bytes, uint32_t value, int size)
{
    for (int i = 0; i < size; ++i)
        bytes.push_back(static_cast<unsigned char>(value >> (8 * i)));
}

void putText(std::vector<unsigned char>& bytes, const std::string& text)
{
    bytes.insert(bytes.end(), text.begin(), text.end());
}

// An INFO sub-chunk: its id, the text's length with its NUL, the text, the
// NUL, and a pad byte to an even size.
void putInfoText(std::vector<unsigned char>& bytes, const std::string& id, const std::string& text)
{
    putText(bytes, id);
    putLittleEndian(bytes, static_cast<uint32_t>(text.size() + 1), 4);
    putText(bytes, text);
    bytes.push_back(0);
    if ((text.size() + 1) % 2 != 0)
        bytes.push_back(0);
}

}  // namespace

std::vector<unsigned char> expectedTrailingChunks(const ExpectedChunks& chunks)
{
    std::vector<unsigned char> bytes;
    if (chunks.sampler) {
        putText(bytes, "smpl");
        // size 60; manufacturer, product; 22675 ns a frame; unity note 60;
        // pitch fraction, SMPTE format and offset; one loop, no sampler data.
        for (uint32_t value : {60u, 0u, 0u, 22675u, 60u, 0u, 0u, 0u, 1u, 0u})
            putLittleEndian(bytes, value, 4);
        // the loop: id 0, forward, its frames, fraction 0, played endlessly.
        for (uint32_t value : {0u, 0u, chunks.firstLoopFrame, chunks.lastLoopFrame, 0u, 0u})
            putLittleEndian(bytes, value, 4);
    }
    if (chunks.tags) {
        std::vector<unsigned char> info;
        putText(info, "INFO");
        putInfoText(info, "INAM", chunks.title);
        putInfoText(info, "IPRT", std::to_string(chunks.trackNumber));
        putInfoText(info, "ITRK", std::to_string(chunks.trackNumber));
        putText(bytes, "LIST");
        putLittleEndian(bytes, static_cast<uint32_t>(info.size()), 4);
        bytes.insert(bytes.end(), info.begin(), info.end());
    }
    return bytes;
}

std::string checkWavFile(const std::vector<unsigned char>& wav, const std::vector<SourceRange>& sources,
                         const ExpectedFade& fade, const ExpectedChunks& chunks)
{
    int64_t dataLength = 0;
    for (const SourceRange& range : sources)
        dataLength += range.to - range.from;
    const std::vector<unsigned char> trailing = expectedTrailingChunks(chunks);
    const auto trailingSize = static_cast<int64_t>(trailing.size());
    const std::vector<unsigned char> header = expectedWavHeader(dataLength, trailingSize);
    const int64_t headerSize = static_cast<int64_t>(header.size());
    if (static_cast<int64_t>(wav.size()) != headerSize + dataLength + trailingSize)
        return "file holds " + std::to_string(wav.size()) + " bytes, expected "
             + std::to_string(headerSize + dataLength + trailingSize);
    if (std::memcmp(header.data(), wav.data(), header.size()) != 0)
        return "header differs from the one for " + std::to_string(dataLength) + " bytes";

    const int64_t fadeBegin = dataLength - fade.fadeBytes;
    int64_t at = 0;  // offset in the data chunk
    for (const SourceRange& range : sources) {
        for (int32_t source = range.from; source < range.to; source += 4, at += 4) {
            int16_t left = codedLeft(source);
            int16_t right = codedRight(source);
            if (at >= fadeBegin) {
                const auto frameIndex = static_cast<int32_t>((at - fadeBegin) / 4);
                const double gain = modelGain(fade.pattern, frameIndex, fade.fadeFrames);
                left = modelScaled(left, gain);
                right = modelScaled(right, gain);
            }
            const unsigned char* frame = wav.data() + headerSize + at;
            const uint32_t expected = static_cast<uint16_t>(left) | uint32_t{static_cast<uint16_t>(right)} << 16;
            if (loadLittleEndian32(frame) != expected)
                return "data byte " + std::to_string(at) + " should come from data file offset "
                     + std::to_string(source);
        }
    }
    if (!trailing.empty() && std::memcmp(trailing.data(), wav.data() + headerSize + dataLength, trailing.size()) != 0)
        return "the chunks after the data differ from the " + std::to_string(trailing.size()) + " bytes expected";
    return "";
}

namespace {

std::string baseName(const TrackEntry& row)
{
    const std::string name = row.fileName;
    return name.size() >= 4 && name.compare(name.size() - 4, 4, ".wav") == 0 ? name.substr(0, name.size() - 4) : name;
}

ExpectedFile expectedPart(const TrackEntry& row, int32_t trackNumber, const ModelSettings& settings,
                          const std::string& part)
{
    ExpectedFile file;
    file.chunks.title = baseName(row) + " (" + part + ")";
    file.name = file.chunks.title + ".wav";
    file.chunks.tags = settings.tags;
    file.chunks.trackNumber = trackNumber;
    if (part == "intro") {
        file.sources = {{row.start, row.loopStart}};
    } else if (part == "loop") {
        file.sources = {{row.loopStart, row.end}};
        file.chunks.sampler = settings.loopPoints;
        file.chunks.lastLoopFrame = static_cast<uint32_t>((row.end - row.loopStart) / 4 - 1);
    } else {
        // The loop continued for the fade's length after a pass, faded throughout.
        const int32_t fadeBytes = -settings.fadeSeconds * kBytesPerSecond;
        for (int32_t left = fadeBytes; left > 0; left -= row.end - row.loopStart)
            file.sources.push_back({row.loopStart, row.loopStart + std::min(left, row.end - row.loopStart)});
        file.fade = ExpectedFade{settings.fadePattern, fadeBytes, fadeBytes / 4};
    }
    return file;
}

}  // namespace

ModelSettings modelOf(const ExtractSettings& settings)
{
    ModelSettings model;
    model.repeatCount = settings.repeatCount;
    model.fadeSeconds = settings.fadeSeconds;
    model.fadePattern = settings.fadePattern;
    model.loopPoints = settings.loopPoints;
    model.tags = settings.tags;
    model.split = settings.split;
    return model;
}

std::vector<std::string> sortedNames(const std::vector<ExpectedFile>& files)
{
    std::vector<std::string> names;
    for (const ExpectedFile& file : files)
        names.push_back(file.name);
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<ExpectedFile> expectedFiles(const TrackEntry& row, int32_t trackNumber, const ModelSettings& settings)
{
    if (settings.split) {
        std::vector<ExpectedFile> files;
        if (row.start < row.loopStart)
            files.push_back(expectedPart(row, trackNumber, settings, "intro"));
        files.push_back(expectedPart(row, trackNumber, settings, "loop"));
        if (settings.fadeSeconds < 0)
            files.push_back(expectedPart(row, trackNumber, settings, "outro"));
        return files;
    }
    ExpectedFile file;
    file.name = row.fileName;
    expectedTrackData(row, settings.repeatCount, settings.fadeSeconds, settings.fadePattern, &file.sources, &file.fade);
    file.chunks.sampler = settings.loopPoints;
    file.chunks.firstLoopFrame = static_cast<uint32_t>((row.loopStart - row.start) / 4);
    file.chunks.lastLoopFrame = static_cast<uint32_t>((row.end - row.start) / 4 - 1);
    file.chunks.tags = settings.tags;
    file.chunks.title = baseName(row);
    file.chunks.trackNumber = trackNumber;
    return {file};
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
        const bool failure = line.rfind("cannot write ", 0) == 0 || line.rfind("cannot create ", 0) == 0;
        for (const std::string nameEnd : {".wav: ", ".flac: ", ".ogg: "}) {
            const std::size_t cause = line.find(nameEnd);
            if (failure && cause != std::string::npos)
                line = line.substr(0, cause + nameEnd.size()) + "<cause>";
        }
        result += line;
        if (lineEnd < text.size())
            result += '\n';
        lineStart = lineEnd + 1;
    }
    return result;
}

namespace {

constexpr int kWaitSeconds = 120;

std::string shellCommand(const ToolStart& start, const std::vector<std::string>& args)
{
    std::string command = "exec ";
    if (!start.prefix.empty())
        command += start.prefix + ' ';
    command += start.program.empty() ? toolCommand() : quoteForShell(start.program);
    for (const std::string& arg : args) {
        command += ' ';
        command += quoteForShell(arg);
    }
    return command;
}

// Every signal at its default action and none blocked: a test program started
// under nohup or as a script's background job must not hand its ignored
// SIGINT, SIGQUIT or SIGHUP down to the program.
void giveDefaultSignals()
{
    for (int signalNumber = 1; signalNumber < NSIG; ++signalNumber) {
        if (signalNumber != SIGKILL && signalNumber != SIGSTOP)
            signal(signalNumber, SIG_DFL);  // SIG_ERR for the numbers the C library keeps
    }
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
}

// Starts the program in folder with its standard output and error on the
// given descriptors, which the caller closes.
pid_t startTool(const std::string& folder, const std::vector<std::string>& args,
                const ToolStart& start, int outputFd, int errorFd)
{
    const std::string command = shellCommand(start, args);
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child < 0)
        fail("fork");
    if (child == 0) {
        if (chdir(folder.c_str()) != 0 || dup2(outputFd, STDOUT_FILENO) < 0
            || dup2(errorFd, STDERR_FILENO) < 0 || (start.inputFd >= 0 && dup2(start.inputFd, STDIN_FILENO) < 0))
            _exit(127);
        giveDefaultSignals();
        if (start.fileSizeLimit > 0) {
            // Windows knows no SIGXFSZ: under Wine the limit stands in for a
            // full disk, and the signal it would raise is not the program's.
            if (testingWindowsBuild())
                signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{static_cast<rlim_t>(start.fileSizeLimit), static_cast<rlim_t>(start.fileSizeLimit)};
            if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
                _exit(127);
        }
        const rlimit noCore{0, 0};  // a signal that dumps core leaves no core file in the folder
        setrlimit(RLIMIT_CORE, &noCore);
        if (start.ignoredSignal > 0)
            signal(start.ignoredSignal, SIG_IGN);
        if (start.beforeProgram)
            start.beforeProgram();
        execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    return child;
}

// The started process's end, once it has been waited for.
struct ChildEnd {
    bool reaped = false;
    int status = 0;
};

// Reaps the child if it has ended; true when it has.
bool childEnded(pid_t child, ChildEnd* end)
{
    if (end->reaped)
        return true;
    const pid_t ended = waitpid(child, &end->status, WNOHANG);
    if (ended < 0)
        fail("waitpid");
    end->reaped = ended == child;
    return end->reaped;
}

// Waits for the program; one that is still running after kWaitSeconds is
// killed, and the run says so by neither status nor signal.
void waitForTool(pid_t child, ChildEnd* end, ToolRun* run)
{
    for (int polls = 0; polls < kWaitSeconds * 200 && !childEnded(child, end); ++polls)
        usleep(5000);
    if (!end->reaped) {
        kill(child, SIGKILL);
        waitpid(child, &end->status, 0);
        run->exitStatus = -1;
        run->signalNumber = 0;
        return;
    }
    run->exitStatus = WIFEXITED(end->status) ? WEXITSTATUS(end->status) : -1;
    run->signalNumber = WIFSIGNALED(end->status) ? WTERMSIG(end->status) : 0;
}

int createCaptureFile(const std::string& path)
{
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        fail("open " + path);
    return fd;
}

// What the program printed, with the Windows build's CRLF line ends as LF.
std::string printedText(const std::string& text)
{
    return testingWindowsBuild() ? withUnixLineEnds(text) : text;
}

std::string takeCaptureFile(const std::string& path)
{
    const std::vector<unsigned char> bytes = readWholeFile(path);
    std::remove(path.c_str());
    return printedText(std::string(bytes.begin(), bytes.end()));
}

// Everything in the pipe, whose writer has ended, and closes it.
std::string takePipe(int readEnd)
{
    if (fcntl(readEnd, F_SETFL, O_NONBLOCK) != 0)
        fail("fcntl");
    std::string text;
    char block[4096];
    ssize_t got;
    while ((got = read(readEnd, block, sizeof block)) > 0)
        text.append(block, static_cast<std::size_t>(got));
    close(readEnd);
    return printedText(text);
}

// Acts on the running program; the child is that started process, which it
// may reap (through childEnded) when it finds the program gone.
using WhileRunning = std::function<void(pid_t child, ChildEnd* end)>;

// Starts the program, lets whileRunning act on it, waits, and collects what it printed.
ToolRun runAndCollect(const std::string& folder, const std::vector<std::string>& args,
                      const ToolStart& start, const WhileRunning& whileRunning)
{
    const std::string outputPath = folder + ".printed";
    const std::string errorPath = folder + ".errors";
    int pipeEnds[2] = {-1, -1};
    if (start.outputToPipe && pipe2(pipeEnds, O_CLOEXEC) != 0)
        fail("pipe2");
    const int output = start.outputFd >= 0 ? start.outputFd
                     : start.outputToPipe  ? pipeEnds[1]
                                           : createCaptureFile(outputPath);
    const int errors = createCaptureFile(errorPath);
    const pid_t child = startTool(folder, args, start, output, errors);
    if (start.outputFd < 0)
        close(output);
    close(errors);
    ChildEnd end;
    if (whileRunning)
        whileRunning(child, &end);
    ToolRun run;
    run.processId = child;
    waitForTool(child, &end, &run);
    if (start.outputToPipe)
        run.output = takePipe(pipeEnds[0]);
    else if (start.outputFd < 0)
        run.output = takeCaptureFile(outputPath);
    run.errors = takeCaptureFile(errorPath);
    return run;
}

// True when folder holds count temporary files or more: of fileName, or any
// when "". The Windows build marks a new file for removal by the system in a
// second call after creating it, so there a file counts once it holds bytes:
// an end from outside between the two calls would leave it behind.
bool holdsTemporaryFile(const std::string& folder, const std::string& fileName, int count)
{
    const int64_t leastSize = testingWindowsBuild() ? 1 : 0;
    int found = 0;
    for (const std::string& name : listFolder(folder)) {
        const bool temporary = name.size() > 4 && name.compare(name.size() - 4, 4, ".tmp") == 0;
        if (temporary && (fileName.empty() || name.rfind(fileName + ".", 0) == 0)
            && fileSize(folder + "/" + name) >= leastSize)
            ++found;
    }
    return found >= count;
}

// The state letter of a process (R running, S sleeping, T stopped, ...), or
// 0 when it is gone.
char processState(pid_t process)
{
    const std::string stat = readWholeFileText("/proc/" + std::to_string(process) + "/stat");
    const std::size_t nameEnd = stat.rfind(')');
    return nameEnd != std::string::npos && stat.size() > nameEnd + 2 ? stat[nameEnd + 2] : 0;
}

// Waits until the program writes count temporary files (of fileName, or
// any), then stops it there; when the file was finished before the stop took hold, lets the
// program go on and waits again. Returns false when the started process
// ended first.
// A file finished in folder, which was not there before: with files
// written several at once, the first ones are all begun before any ends.
bool finishedOneSince(const std::string& folder, const std::vector<std::string>& before)
{
    for (const std::string& name : listFolder(folder)) {
        const bool temporary = name.size() > 4 && name.compare(name.size() - 4, 4, ".tmp") == 0;
        if (!temporary && std::find(before.begin(), before.end(), name) == before.end())
            return true;
    }
    return false;
}

bool stopWhileWriting(const std::string& folder, const std::string& fileName, int count, pid_t child,
                      ChildEnd* end, pid_t target, bool* neverCame)
{
    const std::vector<std::string> before = listFolder(folder);
    for (int polls = 0; polls < kWaitSeconds * 1000; ++polls) {
        // Several temporary files at once come first or never: a program
        // that finishes a file before they show writes one at a time.
        if (count > 1 && !holdsTemporaryFile(folder, fileName, count) && finishedOneSince(folder, before)) {
            *neverCame = true;
            return false;
        }
        if (holdsTemporaryFile(folder, fileName, count)) {
            kill(target, SIGSTOP);
            // Once stopped (state T), nothing more changes in the folder.
            for (int tries = 0; tries < 100000 && processState(target) != 'T'; ++tries)
                usleep(100);
            if (holdsTemporaryFile(folder, fileName, count))
                return true;
            kill(target, SIGCONT);  // the file was finished meanwhile: look for the next one
        }
        if (childEnded(child, end))
            return false;
        usleep(1000);
    }
    return false;
}

// Lets the stopped target go on, then signals it. A continuation flushes
// any stop signal still pending, so one that stops it is let go on (SIGCONT)
// only once the stop has taken hold, or two seconds have passed (a process
// group with no parent in the session does not stop for SIGTSTP).
void signalRunning(pid_t target, int signalNumber)
{
    kill(target, SIGCONT);
    for (int tries = 0; tries < 100000 && processState(target) == 'T'; ++tries)
        usleep(20);
    kill(target, signalNumber);
    if (signalNumber != SIGTSTP && signalNumber != SIGTTIN && signalNumber != SIGTTOU)
        return;
    for (int tries = 0; tries < 20000 && processState(target) != 'T' && processState(target) != 0; ++tries)
        usleep(100);
}

}  // namespace

ToolRun runTool(const std::string& folder, const std::vector<std::string>& args, const ToolStart& start)
{
    return runAndCollect(folder, args, start, {});
}

namespace {

bool isTemporaryName(const std::string& name)
{
    return name.size() > 4 && name.compare(name.size() - 4, 4, ".tmp") == 0;
}

uint32_t littleEndian32At(const std::vector<unsigned char>& bytes, std::size_t at)
{
    return uint32_t{bytes[at]} | uint32_t{bytes[at + 1]} << 8 | uint32_t{bytes[at + 2]} << 16
         | uint32_t{bytes[at + 3]} << 24;
}

// True when a temporary file is complete: a WAV file as long as its RIFF
// size says, or a FLAC file whose MD5 signature the encoder's finish filled in.
bool isWholeFile(const std::string& path)
{
    const std::vector<unsigned char> bytes = readWholeFile(path);
    if (bytes.size() >= 8 && std::memcmp(bytes.data(), "RIFF", 4) == 0)
        return uint64_t{littleEndian32At(bytes, 4)} + 8 == bytes.size();
    constexpr std::size_t kSignatureAt = 4 + 4 + 18;  // "fLaC", the block's head, STREAMINFO up to its MD5
    if (bytes.size() >= kSignatureAt + 16 && std::memcmp(bytes.data(), "fLaC", 4) == 0)
        return std::any_of(bytes.begin() + kSignatureAt, bytes.begin() + kSignatureAt + 16,
                           [](unsigned char byte) { return byte != 0; });
    return false;
}

// Wine's server closes the handles of a process that a signal ended, and so
// removes a file marked for removal on close, in its own time: waits up to
// five seconds for the temporary files in folder to go.
void waitForWineCleanUp(const std::string& folder)
{
    for (int polls = 0; polls < 500; ++polls) {
        const std::vector<std::string> names = listFolder(folder);
        if (std::none_of(names.begin(), names.end(), isTemporaryName))
            return;
        usleep(10000);
    }
}

// Under Wine a signal that must end the run can miss the file it was meant
// for, through no fault of the program: Ctrl+C's handler runs on a thread
// that Wine starts, which may come only after the file is finished (the run
// ends 0); and an end from outside may fall where Windows cannot remove a
// file either: between creating it and marking it for removal on close (an
// empty temporary file stays), or between its last byte and its rename (a
// whole one stays). Such an attempt is a miss; its leftovers go. A part of a
// file left behind is the program's fault, and stays for the test to see.
bool missedUnderWine(const std::string& folder, const ToolRun& run)
{
    waitForWineCleanUp(folder);
    bool missed = false;
    for (const std::string& name : listFolder(folder)) {
        const std::string path = folder + "/" + name;
        if (isTemporaryName(name) && (fileSize(path) == 0 || isWholeFile(path))) {
            missed = true;
            std::remove(path.c_str());
        }
    }
    return missed || run.exitStatus == 0;
}

}  // namespace

ToolRun interruptTool(const std::string& folder, const std::vector<std::string>& args,
                      const Interruption& interruption, const ToolStart& start)
{
    constexpr int kAttempts = 8;
    const std::string& outputFolder = interruption.folder.empty() ? folder : interruption.folder;
    ToolRun run;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        if (interruption.prepareFolder)
            interruption.prepareFolder();
        bool landed = false;
        bool neverCame = false;
        run = runAndCollect(folder, args, start, [&](pid_t child, ChildEnd* end) {
            const pid_t target = interruption.pidOf ? interruption.pidOf(child) : child;
            landed = target > 0 && stopWhileWriting(outputFolder, interruption.fileName, interruption.temporaryFiles,
                                                    child, end, target, &neverCame);
            if (neverCame)
                kill(target, SIGKILL);  // nothing to wait for
            if (landed && interruption.whileStopped)
                interruption.whileStopped();
            if (landed && interruption.signalWhileRunning)
                signalRunning(target, interruption.signalNumber);
            else if (landed && interruption.signalNumber != 0)
                kill(target, interruption.signalNumber);
            if (target > 0)
                kill(target, SIGCONT);
        });
        // Every signal a test sends to the Windows build must end its run.
        if (landed && testingWindowsBuild() && interruption.signalNumber != 0 && missedUnderWine(outputFolder, run))
            continue;
        if (landed) {
            run.interrupted = true;
            return run;
        }
        if (neverCame)
            return run;
    }
    return run;
}

namespace {

std::string hexBytes(const std::string& text, std::size_t from, std::size_t count)
{
    std::string hex;
    for (std::size_t i = from; i < text.size() && i < from + count; ++i) {
        char byte[4];
        std::snprintf(byte, sizeof byte, "%02x ", static_cast<unsigned char>(text[i]));
        hex += byte;
    }
    return hex.empty() ? "(nothing)" : hex.substr(0, hex.size() - 1);
}

}  // namespace

std::string firstDifference(const std::string& actual, const std::string& expected)
{
    if (actual == expected)
        return "";
    std::size_t at = 0;
    while (at < actual.size() && at < expected.size() && actual[at] == expected[at])
        ++at;
    const std::size_t from = at < 8 ? 0 : at - 8;
    return std::to_string(actual.size()) + " bytes where " + std::to_string(expected.size())
         + " were expected; first difference at offset " + std::to_string(at) + ": from offset "
         + std::to_string(from) + ", " + hexBytes(actual, from, 16) + " instead of "
         + hexBytes(expected, from, 16);
}
