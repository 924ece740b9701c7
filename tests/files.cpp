// Files for the tests: scratch folders, position-coded data files, whole
// files read and written, and the names of test cases.
#include "files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "render/audio_format.h"

// Helpers that the tests share: they make scratch folders, fill data files with frames computed
// from their own position, read and write whole files, build test names, capture printed text and
// describe how two texts differ. Where a system call fails, the helpers that throw mostly go
// through failBecause, which reads errno and so has to run before another call changes it. A data
// file is made in two steps: makeSparseFile creates it at full size, then writeCodedFrames fills
// chosen ranges, since it opens only a file that exists. A test can then compute the expected
// sample at an offset with codedLeft and codedRight instead of storing it.
void failBecause(const std::string& what)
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
    // Each byte is widened to unsigned before its shift; as a plain int, a top byte of 0x80 or
    // more shifted by 24 would run into the sign bit.
    return uint32_t{at[0]} | uint32_t{at[1]} << 8 | uint32_t{at[2]} << 16 | uint32_t{at[3]} << 24;
}

uint16_t loadLittleEndian16(const unsigned char* at)
{
    return static_cast<uint16_t>(at[0] | at[1] << 8);
}

bool isTemporaryName(const std::string& name)
{
    // Only the ending is tested, and something must stand before it: "a.tmp" passes, ".tmp" alone
    // does not. The size test comes first because size() - 4 would wrap round for a shorter name.
    return name.size() > 4 && name.compare(name.size() - 4, 4, ".tmp") == 0;
}

ScratchDir::ScratchDir()
{
    std::string pattern = std::string(BGM2WAV_TEST_WORK_DIR) + "/scratch-XXXXXX";
    // mkdtemp makes only the last folder of its path, so the parents have to exist first.
    std::filesystem::create_directories(BGM2WAV_TEST_WORK_DIR);
    // mkdtemp replaces the X's inside pattern itself, which is why pattern holds the real path
    // afterwards.
    if (mkdtemp(pattern.data()) == nullptr)
        failBecause("mkdtemp " + pattern);
    path = pattern;
}

ScratchDir::~ScratchDir()
{
    // With an error_code, remove_all reports a failed removal there instead of throwing out of a
    // destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
}

uint32_t codedFrame(int32_t offset)
{
    // Left: the low 16 bits of the frame number; right: its high bits mixed
    // with a multiple of the low ones, so that both samples vary quickly.
    const uint32_t frame = static_cast<uint32_t>(offset) / 4;
    const uint32_t left = frame & 0xFFFF;
    // Offset 4 is frame 1: left is 1, right is 40503 (0x9E37), and the result is 0x9E370001. Left
    // gives back the low bits and, with them, right gives back the high ones, so no two frame
    // numbers share a value. Zero comes only from frame number 0, offsets 0 to 3.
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
    // Without O_TRUNC an existing file keeps its bytes; ftruncate then sets the length, and an
    // added stretch reads as zeros.
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT, 0644);
    if (fd < 0)
        failBecause("open " + path);
    if (ftruncate(fd, size) != 0)
        failBecause("ftruncate " + path);
    close(fd);
}

void writeCodedFrames(const std::string& path, int32_t from, int32_t to)
{
    const int fd = open(path.c_str(), O_WRONLY);
    if (fd < 0)
        failBecause("open " + path);
    std::vector<unsigned char> block(1 << 20);
    // The position is 64 bits wide, so adding to it cannot overflow even when the range ends near
    // the top of int32_t.
    for (int64_t pos = from; pos < to;) {
        const int64_t length = std::min<int64_t>(static_cast<int64_t>(block.size()), to - pos);
        // The block's size is a multiple of 4, so a last frame cut short by the end of the range
        // still fits in the block; only length bytes of it are written.
        for (int64_t i = 0; i < length; i += 4) {
            const uint32_t frame = codedFrame(static_cast<int32_t>(pos + i));
            for (int b = 0; b < 4; ++b)
                block[i + b] = static_cast<unsigned char>(frame >> (8 * b));
        }
        if (pwrite(fd, block.data(), length, pos) != length)
            failBecause("pwrite " + path);
        pos += length;
    }
    close(fd);
}

std::vector<unsigned char> readWholeFile(const std::string& path)
{
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr)
        failBecause("fopen " + path);
    // Sized from the file's length up front, so a file that yields fewer bytes than that is an
    // error here, not a shorter result.
    std::vector<unsigned char> bytes(static_cast<std::size_t>(fileSize(path)));
    const std::size_t got = std::fread(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
    if (got != bytes.size())
        failBecause("fread " + path);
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
    // Reads until nothing more comes, without asking for the size; a missing file and an empty one
    // both give "".
    while ((got = std::fread(block, 1, sizeof block, file)) > 0)
        text.append(block, got);
    std::fclose(file);
    return text;
}

bool fileExists(const std::string& path)
{
    struct stat info;
    // True for a folder as well as for a file, since only the success of stat counts.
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
    // The directory iterator gives entries in no set order; sorting lets a test compare the list
    // with a fixed one.
    std::sort(names.begin(), names.end());
    return names;
}

void writeTextFile(const std::string& path, const std::string& text)
{
    std::FILE* file = std::fopen(path.c_str(), "wb");
    // The order matters: fwrite runs only with an open file, and fclose is checked too because
    // buffered bytes may fail to reach the disk only then.
    if (file == nullptr || std::fwrite(text.data(), 1, text.size(), file) != text.size()
        || std::fclose(file) != 0)
        failBecause("write " + path);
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
            // Room for exactly x, two hex digits and the closing NUL: a dot becomes x2E.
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
    // Without ".wav" rfind gives npos, and substr then keeps the whole text.
    for (unsigned char c : text.substr(0, text.rfind(".wav"))) {
        const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        if (letter || (c >= '0' && c <= '9')) {
            name += static_cast<char>(wordStart && letter && c >= 'a' ? c - 'a' + 'A' : c);
            // A digit also ends the start of a word, so "2nd loop" reads 2ndLoop.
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
    // Numbers outside the table still get a usable name: -1 reads PatternMinus1.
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
        failBecause("mkstemp");
    // Text already buffered belongs to the old output and must leave before the descriptor is
    // switched.
    std::fflush(stdout);
    const int saved = dup(STDOUT_FILENO);
    if (saved < 0 || dup2(file, STDOUT_FILENO) < 0)
        failBecause("dup2");
    action();
    // The action's text may still sit in the buffer; flushed after the switch back, it would miss
    // the file.
    std::fflush(stdout);
    if (dup2(saved, STDOUT_FILENO) < 0)
        failBecause("dup2");
    close(saved);
    close(file);
    const std::vector<unsigned char> bytes = readWholeFile(path);
    std::remove(path);
    return std::string(bytes.begin(), bytes.end());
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
    // Starts up to 8 bytes before the difference, without going below 0: a difference at 20 shows
    // offsets 12 to 27, one at 3 starts from 0.
    const std::size_t from = at < 8 ? 0 : at - 8;
    return std::to_string(actual.size()) + " bytes where " + std::to_string(expected.size())
         + " were expected; first difference at offset " + std::to_string(at) + ": from offset "
         + std::to_string(from) + ", " + hexBytes(actual, from, 16) + " instead of "
         + hexBytes(expected, from, 16);
}

std::string smallPngPicture()
{
    static constexpr unsigned char kPicture[] = {
        0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00,
        0x00, 0x04, 0x00, 0x00, 0x00, 0x03, 0x08, 0x02, 0x00, 0x00, 0x00, 0x3b, 0x96, 0x39, 0x91, 0x00, 0x00, 0x00,
        0x10, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9c, 0x63, 0xf8, 0xcf, 0xc0, 0x00, 0x47, 0x0c, 0x38, 0x39, 0x00, 0xf5,
        0x31, 0x0b, 0xf5, 0x35, 0x7b, 0xfb, 0x82, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60,
        0x82};
    // The length is passed because the picture contains zero bytes, at which a plain C string
    // would end.
    return std::string(reinterpret_cast<const char*>(kPicture), sizeof kPicture);
}
