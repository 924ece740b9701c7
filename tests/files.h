// Files for the tests: scratch folders, position-coded data files, whole
// files read and written, little-endian numbers in them, and the names of
// test cases.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Throws, with errno's words after what.
[[noreturn]] void failBecause(const std::string& what);

// A fresh folder that is removed with everything in it when the object goes.
struct ScratchDir {
    std::string path;
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    std::string file(const std::string& name) const { return path + "/" + name; }
};

// The frame that a position-coded data file holds at byte offset o (o is 2
// more than a multiple of 4, as every catalogue offset). Every offset gets
// its own frame, and a zero frame (a sparse hole) matches no track offset.
uint32_t codedFrame(int32_t offset);
int16_t codedLeft(int32_t offset);
int16_t codedRight(int32_t offset);

// Creates (or extends) a sparse file of fileSize bytes.
void makeSparseFile(const std::string& path, int64_t fileSize);
// Writes the coded frames of [from, to) into an existing file.
void writeCodedFrames(const std::string& path, int32_t from, int32_t to);

std::vector<unsigned char> readWholeFile(const std::string& path);
// The file's bytes as text; "" when it cannot be read.
std::string readWholeFileText(const std::string& path);
bool fileExists(const std::string& path);
int64_t fileSize(const std::string& path);
std::vector<std::string> listFolder(const std::string& path);
void writeTextFile(const std::string& path, const std::string& text);

// A whole PNG picture of 4 by 3 red pixels, 8-bit RGB: a cover's bytes.
std::string smallPngPicture();

// A test name part for text, of letters and digits only: "-" reads Minus,
// "+" Plus, a blank Blank, any other byte xHH; an empty text reads Empty.
std::string nameFor(const std::string& text);
// Words as one name: "row 0, pass 1" reads Row0Pass1, "Short Loop.wav" ShortLoop.
std::string camelName(const std::string& text);
// The parts for words, joined by "_"; NoWords when there are none.
std::string nameFor(const std::vector<std::string>& words);
// The fade pattern's name: Exponential, Linear, Blend or Cosine.
std::string patternName(int32_t pattern);
// "Fade30" or "FadeMinus30"; "NoFade" for 0.
std::string fadeName(int32_t fadeSeconds);

// Runs action with standard output sent to a file of the test's own, and
// returns what it printed.
std::string printedBy(const std::function<void()>& action);

// Little-endian numbers in a file's bytes.
void storeLittleEndian32(unsigned char* at, uint32_t value);
uint32_t loadLittleEndian32(const unsigned char* at);
uint16_t loadLittleEndian16(const unsigned char* at);

// True for the name of a temporary file: NAME.<pid>-<attempt>.tmp.
bool isTemporaryName(const std::string& name);

// "" when actual == expected; else their sizes and the first differing
// offset with a few bytes of each around it, never the whole of either.
std::string firstDifference(const std::string& actual, const std::string& expected);
