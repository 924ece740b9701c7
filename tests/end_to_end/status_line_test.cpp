// The status line under the report on a terminal, and nothing of it
// anywhere else.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "end_to_end/runs.h"
#include "support.h"

namespace {

// What a screen shows after text: a carriage return goes back to the
// line's start, later bytes overwrite earlier ones, a newline ends the line;
// blanks at a line's end show as nothing.
std::string withoutTrailingBlanks(std::string line)
{
    while (!line.empty() && line.back() == ' ')
        line.pop_back();
    return line;
}

std::string screenAfter(const std::string& text)
{
    std::string screen;
    std::string line;
    std::size_t column = 0;
    for (const char c : text) {
        if (c == '\r') {
            column = 0;
        } else if (c == '\n') {
            screen += withoutTrailingBlanks(line) + "\n";
            line.clear();
            column = 0;
        } else {
            if (column < line.size())
                line[column] = c;
            else
                line += c;
            ++column;
        }
    }
    return screen + withoutTrailingBlanks(line);
}

// Checks every status line in printed: files done, as many as the files
// reported before it (one fewer than the Create lines), of files; a share
// written that never falls; a time left, or none yet. One file at a time,
// the first line comes with the first chunk written: above 0 %.
void expectStatusLines(const std::string& printed, int files, bool oneAtATime)
{
    const std::regex status(R"(^(\d+) of (\d+) files, (\d+)% written, (time left unknown|\d+:\d\d left) *$)");
    int lines = 0;
    int share = 0;
    std::size_t creates = 0;
    std::size_t at = 0;
    for (std::size_t end; at < printed.size(); at = end + 1) {
        end = std::min(printed.find_first_of("\r\n", at), printed.size());
        const std::string piece = printed.substr(at, end - at);
        std::smatch match;
        if (piece.rfind("Create ", 0) == 0) {
            ++creates;
        } else if (std::regex_match(piece, match, status)) {
            ++lines;
            EXPECT_EQ(std::stoul(match[1]), creates - 1) << piece;
            EXPECT_EQ(std::stoi(match[2]), files) << piece;
            EXPECT_GE(std::stoi(match[3]), share) << piece;
            if (lines == 1 && oneAtATime) {
                EXPECT_GT(std::stoi(match[3]), 0) << piece;
            }
            share = std::stoi(match[3]);
            EXPECT_LE(share, 100) << piece;
        } else {
            EXPECT_TRUE(piece.find_first_not_of(' ') == std::string::npos || piece.rfind("track=", 0) == 0)
                << "a line of neither the report nor the status: " << piece;
        }
    }
    if (oneAtATime) {
        EXPECT_GT(lines, 0) << printed;
    }
}

struct TerminalRun {
    ToolRun run;
    std::string printed;  // every byte that reached the terminal
};

// The program run with its standard output on a pseudo-terminal that
// passes bytes through unchanged.
TerminalRun runOnTerminal(const std::string& folder, const std::vector<std::string>& words)
{
    int terminal = -1;
    int program = -1;
    TerminalRun result;
    if (openpty(&terminal, &program, nullptr, nullptr, nullptr) != 0) {
        ADD_FAILURE() << "no pseudo-terminal";
        return result;
    }
    termios raw{};
    tcgetattr(program, &raw);
    cfmakeraw(&raw);
    tcsetattr(program, TCSANOW, &raw);
    std::thread reader([&] {
        char bytes[4096];
        for (ssize_t got; (got = read(terminal, bytes, sizeof bytes)) > 0;)
            result.printed.append(bytes, static_cast<std::size_t>(got));
    });
    result.run = runTool(folder, words, withOutput(program));
    close(program);  // the reader meets the end once the program's copy is gone too
    reader.join();
    close(terminal);
    return result;
}

TEST(StatusLine, StandsUnderTheReportOnATerminalAndLeavesTheReportAlone)
{
    if (testingWindowsBuild())
        GTEST_SKIP() << "a pseudo-terminal of Linux";
    for (const std::vector<std::string>& words : {std::vector<std::string>{"1", "t21"},
                                                 {"--flac", "--split", "F2", "t22", "--jobs=2"}}) {
        if (!encoderBuiltFor(words))
            continue;
        SCOPED_TRACE(words[0]);
        RunFolder piped;
        const ToolRun pipeRun = runTool(piped.path, words, reportingToPipe());
        ASSERT_EQ(pipeRun.exitStatus, 0) << pipeRun.output;
        EXPECT_EQ(pipeRun.output.find('\r'), std::string::npos) << "a status line through a pipe";
        RunFolder folder;
        const TerminalRun onTerminal = runOnTerminal(folder.path, words);
        EXPECT_EQ(onTerminal.run.exitStatus, 0) << onTerminal.printed;
        const auto files = std::count(pipeRun.output.begin(), pipeRun.output.end(), '\n') - 1;
        expectStatusLines(onTerminal.printed, static_cast<int>(files), words[0] != "--flac");
        EXPECT_EQ(screenAfter(onTerminal.printed), pipeRun.output);
        expectSameFiles(folder.path, piped.path);
    }
}

TEST(StatusLine, LeavesAFailureLineWholeOnTheScreen)
{
    // Track 16 of a data file that ends inside it: its first chunks are
    // written, so a status line stands when its failure line comes, which
    // must take its place.
    if (testingWindowsBuild())
        GTEST_SKIP() << "a pseudo-terminal of Linux";
    const std::vector<std::string> words{"1", "t16"};
    ShortDataFolder piped;
    const ToolRun pipeRun = runTool(piped.path, words, reportingToPipe());
    EXPECT_EQ(pipeRun.exitStatus, 1);
    ShortDataFolder folder;
    const TerminalRun onTerminal = runOnTerminal(folder.path, words);
    EXPECT_EQ(onTerminal.run.exitStatus, 1);
    EXPECT_EQ(screenAfter(onTerminal.printed), pipeRun.output);
    EXPECT_NE(onTerminal.printed.find(" files, "), std::string::npos) << onTerminal.printed;
}

TEST(StatusLine, IsOnTheTerminalWhileAFileIsWritten)
{
    // Stopped while the largest file is written, 8 MB into it: its status
    // line has reached the terminal already, not been held back.
    if (testingWindowsBuild())
        GTEST_SKIP() << "a pseudo-terminal of Linux";
    RunFolder folder;
    int terminal = -1;
    int program = -1;
    ASSERT_EQ(openpty(&terminal, &program, nullptr, nullptr, nullptr), 0);
    termios raw{};
    tcgetattr(program, &raw);
    cfmakeraw(&raw);
    tcsetattr(program, TCSANOW, &raw);
    std::string printed;
    std::string whileStopped;
    std::thread reader;
    const auto readToTheEnd = [&] {
        char bytes[4096];
        for (ssize_t got; (got = read(terminal, bytes, sizeof bytes)) > 0;)
            printed.append(bytes, static_cast<std::size_t>(got));
    };
    Interruption interruption;
    interruption.fileName = kLargestName;
    interruption.leastBytes = 8 * 1000 * 1000;
    interruption.whileStopped = [&] {
        // All the program has printed waits on the terminal: take it without waiting for more.
        const int flags = fcntl(terminal, F_GETFL);
        fcntl(terminal, F_SETFL, flags | O_NONBLOCK);
        char bytes[4096];
        for (ssize_t got; (got = read(terminal, bytes, sizeof bytes)) > 0;)
            whileStopped.append(bytes, static_cast<std::size_t>(got));
        fcntl(terminal, F_SETFL, flags);
        if (!reader.joinable())
            reader = std::thread(readToTheEnd);
    };
    const ToolRun run = interruptTool(folder.path, kLargestTrack, interruption, withOutput(program));
    close(program);
    if (reader.joinable())
        reader.join();
    close(terminal);
    ASSERT_TRUE(run.interrupted) << "the program never stopped while writing its file";
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_NE(whileStopped.find("0 of 1 files, "), std::string::npos) << whileStopped;
}

}  // namespace
