// The status line under the report on a terminal, and nothing of it
// anywhere else.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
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

// The line that a screen shows as text comes.
struct ScreenLine {
    std::string text;
    std::size_t column = 0;
    void put(char c)
    {
        if (c == '\r') {
            column = 0;
        } else if (c == '\n') {
            text.clear();
            column = 0;
        } else {
            if (column < text.size())
                text[column] = c;
            else
                text += c;
            ++column;
        }
    }
};

std::string screenAfter(const std::string& text)
{
    std::string screen;
    ScreenLine line;
    for (const char c : text) {
        if (c == '\n')
            screen += withoutTrailingBlanks(line.text) + "\n";
        line.put(c);
    }
    return screen + withoutTrailingBlanks(line.text);
}

// Checks every status line in printed: while the loudness is measured,
// before the first Create line, tracks measured of tracks; then files done,
// as many as the files reported before it (one fewer than the Create
// lines), of files; a share that never falls within a phase; a time left,
// or none yet. Each line shows on the screen as it is, with nothing of a
// longer one before it, and is no wider than columns - 1. One file at a
// time, a line comes under each Create line, after the file's first chunk:
// with a time left from the first.
void expectStatusLines(const std::string& printed, int files, bool oneAtATime, int columns = 80,
                       int measuredTracks = 0)
{
    const std::regex status(R"(^(\d+) of (\d+) files, (\d+)% written, (time left unknown|\d+:\d\d left) *$)");
    const std::regex measuring(
        R"(^measuring the loudness: (\d+) of (\d+) tracks, (\d+)%, (time left unknown|\d+:\d\d left) *$)");
    int lines = 0;
    int measuringLines = 0;
    int share = 0;
    std::size_t creates = 0;
    std::size_t linesUnderCreate = 0;  // Create lines with a status line under them
    bool underThisCreate = false;
    ScreenLine screen;
    std::size_t at = 0;
    for (std::size_t end; at < printed.size(); at = end + 1) {
        end = std::min(printed.find_first_of("\r\n", at), printed.size());
        const std::string piece = printed.substr(at, end - at);
        for (const char c : piece)
            screen.put(c);
        std::smatch match;
        // A line cut to a narrow terminal's width is only measured.
        const bool cut = columns < 80 && !piece.empty() && piece.rfind("Create ", 0) != 0
                         && piece.rfind("track=", 0) != 0 && piece.find_first_not_of(' ') != std::string::npos;
        const bool isStatus = cut || std::regex_match(piece, match, status);
        bool isMeasuring = false;
        if (piece.rfind("Create ", 0) == 0) {
            ++creates;
            underThisCreate = false;
        } else if (isStatus) {
            ++lines;
            if (!underThisCreate)
                ++linesUnderCreate;
            underThisCreate = true;
            if (!cut) {
                EXPECT_EQ(std::stoul(match[1]), creates - 1) << piece;
                EXPECT_EQ(std::stoi(match[2]), files) << piece;
                EXPECT_GE(std::stoi(match[3]), share) << piece;
                if (lines == 1 && oneAtATime) {
                    // One chunk written of several: nothing of the measuring before counts.
                    EXPECT_NE(match[4], "time left unknown") << piece;
                    EXPECT_LT(std::stoi(match[3]), 100) << piece;
                }
                share = std::stoi(match[3]);
                EXPECT_LE(share, 100) << piece;
            }
        } else if (std::regex_match(piece, match, measuring)) {
            isMeasuring = true;
            ++measuringLines;
            EXPECT_EQ(creates, 0u) << "measuring after a Create line: " << piece;
            EXPECT_LE(std::stoi(match[1]), measuredTracks) << piece;
            EXPECT_EQ(std::stoi(match[2]), measuredTracks) << piece;
            EXPECT_LE(std::stoi(match[3]), 100) << piece;
        } else {
            EXPECT_TRUE(piece.find_first_not_of(' ') == std::string::npos || piece.rfind("track=", 0) == 0)
                << "a line of neither the report nor the status: " << piece;
        }
        if (isStatus || isMeasuring) {
            EXPECT_EQ(withoutTrailingBlanks(screen.text), withoutTrailingBlanks(piece)) << "left on the screen";
            EXPECT_LT(piece.size(), static_cast<std::size_t>(columns)) << "wider than the terminal: " << piece;
        }
        if (end < printed.size())
            screen.put(printed[end]);
    }
    if (columns < 20) {
        EXPECT_EQ(lines + measuringLines, 0) << "a status line on a terminal too narrow for it";
        return;
    }
    if (oneAtATime) {
        EXPECT_EQ(linesUnderCreate, creates) << printed;
    }
    if (measuredTracks > 0) {
        EXPECT_GT(measuringLines, 0) << printed;
    }
}

struct TerminalRun {
    ToolRun run;
    std::string printed;  // every byte that reached the terminal
};

// A pseudo-terminal of columns columns that passes bytes through
// unchanged: the side that reads what is printed, and the program's.
bool openTerminal(int* terminal, int* program, int columns = 80)
{
    winsize size{};
    size.ws_row = 24;
    size.ws_col = static_cast<unsigned short>(columns);
    if (openpty(terminal, program, nullptr, nullptr, &size) != 0)
        return false;
    termios raw{};
    tcgetattr(*program, &raw);
    cfmakeraw(&raw);
    tcsetattr(*program, TCSANOW, &raw);
    return true;
}

// The program run with its standard output on such a terminal.
TerminalRun runOnTerminal(const std::string& folder, const std::vector<std::string>& words, int columns = 80,
                          const ToolStart& start = {})
{
    int terminal = -1;
    int program = -1;
    TerminalRun result;
    if (!openTerminal(&terminal, &program, columns)) {
        ADD_FAILURE() << "no pseudo-terminal";
        return result;
    }
    std::thread reader([&] {
        char bytes[4096];
        for (ssize_t got; (got = read(terminal, bytes, sizeof bytes)) > 0;)
            result.printed.append(bytes, static_cast<std::size_t>(got));
    });
    ToolStart onTerminal = start;
    onTerminal.outputFd = program;
    result.run = runTool(folder, words, onTerminal);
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

// Stopped while the largest file is written, 8 MB into it: its status line
// has reached the terminal already, not been held back. Then the terminal
// is made narrower than the line, and the line is drawn and cleared to its
// new width; or a SIGINT leaves the report alone on the screen.
TEST(StatusLine, IsOnTheTerminalWhileAFileIsWrittenAndGoneAfterAnInterrupt)
{
    constexpr unsigned short kNarrowColumns = 25;
    if (testingWindowsBuild())
        GTEST_SKIP() << "a pseudo-terminal of Linux";
    for (const int signalNumber : {0, SIGINT}) {
        SCOPED_TRACE(signalNumber);
        RunFolder folder;
        int terminal = -1;
        int program = -1;
        ASSERT_TRUE(openTerminal(&terminal, &program));
        std::string printed;
        std::string whileStopped;
        std::thread reader;
        const auto readToTheEnd = [&] {
            char bytes[4096];
            for (ssize_t got; (got = read(terminal, bytes, sizeof bytes)) > 0;)
                printed.append(bytes, static_cast<std::size_t>(got));
        };
        Interruption interruption;
        interruption.signalNumber = signalNumber;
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
            if (signalNumber == 0) {
                winsize narrow{};
                narrow.ws_row = 24;
                narrow.ws_col = kNarrowColumns;
                ioctl(terminal, TIOCSWINSZ, &narrow);
            }
            if (!reader.joinable())
                reader = std::thread(readToTheEnd);
        };
        const ToolRun run = interruptTool(folder.path, kLargestTrack, interruption, withOutput(program));
        close(program);
        if (reader.joinable())
            reader.join();
        close(terminal);
        ASSERT_TRUE(run.interrupted) << "the program never stopped while writing its file";
        EXPECT_NE(whileStopped.find("0 of 1 files, "), std::string::npos) << whileStopped;
        if (signalNumber == 0) {
            EXPECT_EQ(run.exitStatus, 0);
            // Every piece drawn after the resize, the last clearing's blanks too.
            for (std::size_t at = 0, end; at < printed.size(); at = end + 1) {
                end = std::min(printed.find_first_of("\r\n", at), printed.size());
                if (printed.compare(at, 7, "Create ") != 0 && printed.compare(at, 6, "track=") != 0) {
                    EXPECT_LT(end - at, static_cast<std::size_t>(kNarrowColumns)) << printed.substr(at, end - at);
                }
            }
        } else {
            EXPECT_EQ(screenAfter(whileStopped + printed), kLargestTrackReport);
        }
    }
}

// A SIGINT while the loudness is measured, once the measuring's line is on
// the terminal: the program ends, and the report alone stays on the screen.
TEST(StatusLine, GoneWhenAnInterruptEndsTheMeasuring)
{
    if (testingWindowsBuild())
        GTEST_SKIP() << "a pseudo-terminal of Linux";
    const std::vector<std::string> words{"--flac", "--replay-gain", "--tracks=1", "--jobs=1"};
    if (!encoderBuiltFor(words))
        GTEST_SKIP() << "needs libFLAC";
    RunFolder folder;
    int terminal = -1;
    int program = -1;
    ASSERT_TRUE(openTerminal(&terminal, &program));
    ToolStart start;
    start.outputFd = program;
    std::string printed;
    const ToolRun run = runToolWhile(folder.path, words, start, [&](pid_t child) {
        close(program);  // the reader meets the end once the program's copy is gone too
        char bytes[4096];
        for (ssize_t got; (got = read(terminal, bytes, sizeof bytes)) > 0;) {
            const bool before = printed.find("measuring the loudness: ") == std::string::npos;
            printed.append(bytes, static_cast<std::size_t>(got));
            if (before && printed.find("measuring the loudness: ") != std::string::npos)
                kill(child, SIGINT);
        }
    });
    close(terminal);
    if (printed.find("built without libebur128") != std::string::npos)
        GTEST_SKIP() << printed;
    ASSERT_NE(printed.find("measuring the loudness: "), std::string::npos) << printed;
    EXPECT_EQ(run.signalNumber, SIGINT) << printed;
    // Whatever the program had come to, no status line stays.
    std::stringstream screen(screenAfter(printed));
    for (std::string line; std::getline(screen, line);) {
        EXPECT_TRUE(line.rfind("track=", 0) == 0 || line.rfind("Create ", 0) == 0) << line;
    }
}

// At every width the status line fits on one row, or is not drawn under
// 20 columns, and the report alone stays on the screen.
TEST(StatusLine, NeverWiderThanTheTerminal)
{
    if (testingWindowsBuild())
        GTEST_SKIP() << "a pseudo-terminal of Linux";
    const std::vector<std::string> words{"1", "--tracks=2-4"};
    RunFolder piped;
    const ToolRun pipeRun = runTool(piped.path, words, reportingToPipe());
    ASSERT_EQ(pipeRun.exitStatus, 0) << pipeRun.output;
    for (const int columns : {1, 19, 20, 43, 200}) {
        SCOPED_TRACE(columns);
        RunFolder folder;
        const TerminalRun onTerminal = runOnTerminal(folder.path, words, columns);
        EXPECT_EQ(onTerminal.run.exitStatus, 0) << onTerminal.printed;
        expectStatusLines(onTerminal.printed, 3, true, columns);
        EXPECT_EQ(screenAfter(onTerminal.printed), pipeRun.output);
        if (columns < 20) {
            EXPECT_EQ(onTerminal.printed, pipeRun.output) << "not one byte of a status line";
        }
    }
}

// With --replay-gain the line shows the measuring of the whole soundtrack
// before the first Create line, and then the writing.
TEST(StatusLine, ShowsTheLoudnessBeingMeasuredBeforeTheFirstFile)
{
    if (testingWindowsBuild())
        GTEST_SKIP() << "a pseudo-terminal of Linux";
    const std::vector<std::string> words{"--flac", "--replay-gain", "--tracks=1", "--jobs=1"};
    if (!encoderBuiltFor(words))
        GTEST_SKIP() << "needs libFLAC";
    RunFolder piped;
    const ToolRun pipeRun = runTool(piped.path, words, reportingToPipe());
    if (pipeRun.output.find("built without libebur128") != std::string::npos)
        GTEST_SKIP() << pipeRun.output;
    ASSERT_EQ(pipeRun.exitStatus, 0) << pipeRun.output;
    RunFolder folder;
    const TerminalRun onTerminal = runOnTerminal(folder.path, words);
    EXPECT_EQ(onTerminal.run.exitStatus, 0) << onTerminal.printed;
    expectStatusLines(onTerminal.printed, 1, true, 80, 34);
    EXPECT_LT(onTerminal.printed.find("measuring the loudness: "), onTerminal.printed.find("Create "));
    EXPECT_EQ(screenAfter(onTerminal.printed), pipeRun.output);
    // One job measures the tracks in order: at a share of p %, the tracks
    // that end at p % of the soundtrack's audio or before are done, and none
    // that ends past p + 1 %.
    RunFolder listed;
    const ToolRun list = runTool(listed.path, {"--flac", "--list"});
    std::vector<double> ends;  // of each track, as a share of all
    double frames = 0;
    std::stringstream rows(list.output);
    std::string row;
    std::getline(rows, row);
    std::getline(rows, row);
    while (std::getline(rows, row)) {
        std::stringstream fields(row);
        std::string track, loopStart, loopLength, trackFrames;
        fields >> track >> loopStart >> loopLength >> trackFrames;
        frames += std::stod(trackFrames);
        ends.push_back(frames);
    }
    ASSERT_EQ(ends.size(), 34u) << list.output;
    for (double& end : ends)
        end = 100 * end / frames;
    const std::regex measuring(R"(measuring the loudness: (\d+) of 34 tracks, (\d+)%)");
    for (auto line = std::sregex_iterator(onTerminal.printed.begin(), onTerminal.printed.end(), measuring);
         line != std::sregex_iterator(); ++line) {
        const long done = std::stol((*line)[1]);
        const int share = std::stoi((*line)[2]);
        EXPECT_GE(done, std::count_if(ends.begin(), ends.end(), [&](double end) { return end <= share; }))
            << line->str();
        EXPECT_LE(done, std::count_if(ends.begin(), ends.end(), [&](double end) { return end < share + 1; }))
            << line->str();
    }
}


// A run on a terminal with a library preloaded that holds reads back
// (BGM2WAV_HOLD_READS): onPrinted sees all that has reached the terminal
// each time more comes, and may let the held reads go.
TerminalRun runHeldOnTerminal(const std::string& folder, const std::vector<std::string>& words,
                              const std::vector<std::pair<std::string, std::string>>& environment,
                              const std::function<void(const std::string&)>& onPrinted)
{
    int terminal = -1;
    int program = -1;
    TerminalRun result;
    if (!openTerminal(&terminal, &program)) {
        ADD_FAILURE() << "no pseudo-terminal";
        return result;
    }
    ToolStart start = preloading(BGM2WAV_WRITER_RESOURCES, environment);
    start.outputFd = program;
    result.run = runToolWhile(folder, words, start, [&](pid_t) {
        close(program);  // the reader meets the end once the program's copy is gone too
        char bytes[4096];
        for (ssize_t got; (got = read(terminal, bytes, sizeof bytes)) > 0;) {
            result.printed.append(bytes, static_cast<std::size_t>(got));
            onPrinted(result.printed);
        }
    });
    close(terminal);
    return result;
}

std::size_t linesIn(const std::string& path)
{
    const std::string text = readWholeFileText(path);
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

// With several jobs the main thread waits for the writers and draws the
// line as it waits, not only as a file ends: the writers' first read is
// held until three drawings have come, the second until one shows a time
// left. The line shortens then, and nothing of the longer one stays.
TEST(StatusLine, DrawnWhileTheMainThreadWaitsForTheWriters)
{
    if (testingWindowsBuild() || sanitizedBuild())
        GTEST_SKIP() << "a pseudo-terminal and a library preloaded, of Linux";
    const std::vector<std::string> words{"--flac", "--split", "t22", "--jobs=2"};
    if (!encoderBuiltFor(words))
        GTEST_SKIP() << "needs libFLAC";
    RunFolder folder;
    const std::string release = folder.path + ".release";
    std::string whileHeld;
    std::size_t firstLetGo = std::string::npos;
    const TerminalRun onTerminal =
        runHeldOnTerminal(folder.path, words, {{"BGM2WAV_HOLD_READS", release}}, [&](const std::string& printed) {
            if (firstLetGo == std::string::npos && std::count(printed.begin(), printed.end(), '\r') >= 3) {
                firstLetGo = printed.size();
                writeTextFile(release, "");
            } else if (firstLetGo != std::string::npos && whileHeld.empty()
                       && std::regex_search(printed.substr(firstLetGo), std::regex(R"(\d+:\d\d left)"))) {
                whileHeld = printed;
                writeTextFile(release + ".next", "");
            }
        });
    std::remove(release.c_str());
    std::remove((release + ".next").c_str());
    EXPECT_EQ(onTerminal.run.exitStatus, 0) << onTerminal.printed;
    EXPECT_NE(firstLetGo, std::string::npos) << "fewer than three drawings while a writer was held: "
                                             << onTerminal.printed;
    EXPECT_FALSE(whileHeld.empty()) << "no time left drawn while a writer was held: " << onTerminal.printed;
    EXPECT_NE(onTerminal.printed.find("time left unknown"), std::string::npos) << onTerminal.printed;
    expectStatusLines(onTerminal.printed, 2, false);
}

// Measurers short of a meter give their pieces back uncounted: the main
// thread's first read is held until every other thread has given its
// piece back, and the first line then shows one track done at most.
TEST(StatusLine, CountsNoTrackThatAMeasurerGaveBack)
{
    if (testingWindowsBuild() || sanitizedBuild())
        GTEST_SKIP() << "a pseudo-terminal and a library preloaded, of Linux";
    const std::vector<std::string> words{"--flac", "--replay-gain", "--tracks=1", "--jobs=64"};
    if (!encoderBuiltFor(words))
        GTEST_SKIP() << "needs libFLAC";
    RunFolder folder;
    const std::string release = folder.path + ".release";
    const std::string shortLog = folder.path + ".short";
    const std::string threadLog = folder.path + ".threads";
    std::size_t threads = 0;
    std::size_t shortMeters = 0;
    bool letGo = false;
    const auto letGoOnceAllGaveBack = [&] {
        for (int waited = 0; waited < 60 * 1000; waited += 5) {
            threads = linesIn(threadLog);
            shortMeters = linesIn(shortLog);
            if (threads > 0 && shortMeters >= threads)
                break;
            usleep(5 * 1000);
        }
        writeTextFile(release, "");
        writeTextFile(release + ".next", "");
        letGo = true;
    };
    const TerminalRun onTerminal = runHeldOnTerminal(
        folder.path, words,
        {{"BGM2WAV_HOLD_READS", release}, {"BGM2WAV_HOLD_MAIN", "1"}, {"BGM2WAV_SHORT", "meter"},
         {"BGM2WAV_SHORT_LOG", shortLog}, {"BGM2WAV_THREAD_LOG", threadLog}},
        [&](const std::string&) {
            if (!letGo)
                letGoOnceAllGaveBack();
        });
    for (const std::string& made : {release, release + ".next", shortLog, threadLog})
        std::remove(made.c_str());
    if (onTerminal.printed.find("built without libebur128") != std::string::npos)
        GTEST_SKIP() << onTerminal.printed;
    EXPECT_EQ(onTerminal.run.exitStatus, 0) << onTerminal.printed;
    ASSERT_GT(threads, 0u) << "no measuring thread started";
    EXPECT_GE(shortMeters, threads) << "the threads short of a meter, of those started";
    std::smatch first;
    ASSERT_TRUE(std::regex_search(onTerminal.printed, first, std::regex(R"(measuring the loudness: (\d+) of 34)")))
        << onTerminal.printed;
    EXPECT_LE(std::stoi(first[1]), 1) << first.str();
    expectStatusLines(onTerminal.printed, 1, false, 80, 34);
}

}  // namespace
