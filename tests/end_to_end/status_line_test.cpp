// The status line under the report on a terminal, and nothing of it
// anywhere else.
#include <gtest/gtest.h>

#include <pty.h>
#include <termios.h>
#include <unistd.h>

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
        EXPECT_NE(onTerminal.printed.find(" files, "), std::string::npos) << onTerminal.printed;
        EXPECT_NE(onTerminal.printed.find("% written, "), std::string::npos) << onTerminal.printed;
        EXPECT_EQ(screenAfter(onTerminal.printed), pipeRun.output);
        expectSameFiles(folder.path, piped.path);
    }
}

}  // namespace
