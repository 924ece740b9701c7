// Signals that end a run while it writes: no temporary file is left and an
// older file of the name stays as it was.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "catalogue/catalogue.h"
#include "end_to_end/runs.h"
#include "support.h"

namespace {

struct SignalCase {
    std::string name;
    int signalNumber;
    bool windowsToo;  // delivered to the Windows build under Wine as well
};

// Every signal whose default action ends a process on Linux, with or
// without a core dump: all but SIGKILL, the stop and continue signals, the
// ignored SIGCHLD, SIGURG and SIGWINCH, and SIGPIPE and SIGXFSZ, which the
// program turns into errors of the call that meets them.
std::vector<SignalCase> endingSignalCases()
{
    std::vector<SignalCase> cases = {
        {"SIGHUP", SIGHUP, false},     {"SIGINT", SIGINT, true},       {"SIGQUIT", SIGQUIT, false},
        {"SIGILL", SIGILL, false},     {"SIGTRAP", SIGTRAP, false},    {"SIGABRT", SIGABRT, false},
        {"SIGBUS", SIGBUS, false},     {"SIGFPE", SIGFPE, false},      {"SIGUSR1", SIGUSR1, false},
        {"SIGSEGV", SIGSEGV, false},   {"SIGUSR2", SIGUSR2, false},    {"SIGALRM", SIGALRM, false},
        {"SIGTERM", SIGTERM, true},    {"SIGSTKFLT", SIGSTKFLT, false}, {"SIGXCPU", SIGXCPU, false},
        {"SIGVTALRM", SIGVTALRM, false}, {"SIGPROF", SIGPROF, false},  {"SIGIO", SIGIO, false},
        {"SIGPWR", SIGPWR, false},     {"SIGSYS", SIGSYS, false},
    };
    for (int signalNumber = SIGRTMIN; signalNumber <= SIGRTMAX; ++signalNumber) {
        const int above = signalNumber - SIGRTMIN;
        cases.push_back({above == 0 ? "SIGRTMIN" : "SIGRTMINPlus" + std::to_string(above), signalNumber, false});
    }
    return cases;
}

void PrintTo(const SignalCase& c, std::ostream* out)
{
    *out << c.name;
}

// unshare's one child: the program, as PID 1 of a namespace of its own.
pid_t childOf(pid_t parent)
{
    const std::string path = "/proc/" + std::to_string(parent) + "/task/" + std::to_string(parent) + "/children";
    for (int polls = 0; polls < 100000; ++polls) {
        const std::string children = readWholeFileText(path);
        if (!children.empty())
            return static_cast<pid_t>(std::stol(children));
        usleep(1000);
    }
    return -1;
}

bool unshareWorks()
{
    static const bool works = std::system("unshare --pid --fork true >/dev/null 2>&1") == 0;
    return works;
}

// A signal, and whether the program runs as PID 1 of a namespace, where a
// signal's default action does not end it.
class EndingSignals : public testing::TestWithParam<std::tuple<SignalCase, bool>> {};

TEST_P(EndingSignals, EndTheRunAsTheSignalDoesAndLeaveNoTemporaryFile)
{
    const auto& [c, asPidOne] = GetParam();
    if (testingWindowsBuild() && (!c.windowsToo || asPidOne))
        GTEST_SKIP() << c.name << (asPidOne ? " as PID 1 is" : " has") << " no Windows counterpart";
    if (asPidOne && !unshareWorks())
        GTEST_SKIP() << "unshare --pid --fork does not work here (it needs root or user namespaces)";
    RunFolder folder;
    Interruption interruption = interruptWith(c.signalNumber, [&] { putOlderFile(folder); });
    ToolStart start;
    if (asPidOne) {
        interruption.pidOf = childOf;
        start = underPrefix("unshare --pid --fork");
    }
    const ToolRun run = interruptTool(folder.path, kLargestTrack, interruption, start);
    ASSERT_TRUE(run.interrupted) << "the program never stopped while writing its file";
    if (testingWindowsBuild()) {
        EXPECT_NE(run.exitStatus, 0);
    } else if (asPidOne) {
        // PID 1 ignores its own re-raised signal: it ends with 128 + the signal.
        EXPECT_EQ(run.exitStatus, 128 + c.signalNumber) << "signal " << run.signalNumber;
    } else {
        EXPECT_EQ(run.signalNumber, c.signalNumber) << "exit status " << run.exitStatus;
    }
    EXPECT_EQ(run.output, kLargestTrackReport);
    expectOnlyOlderFile(folder);
}

INSTANTIATE_TEST_SUITE_P(Signals, EndingSignals, testing::Combine(testing::ValuesIn(endingSignalCases()), testing::Bool()),
                         [](const auto& info) {
                             return std::get<0>(info.param).name + (std::get<1>(info.param) ? "_AsPidOne" : "");
                         });

TEST(EndingSignals, IgnoredByTheCallerLeaveTheRunGoing)
{
    if (testingWindowsBuild())
        GTEST_SKIP() << "no SIGHUP on Windows";
    RunFolder folder;
    const ToolRun run = interruptTool(folder.path, kLargestTrack, interruptWith(SIGHUP), withIgnored(SIGHUP));
    ASSERT_TRUE(run.interrupted) << "the program never stopped while writing its file";
    EXPECT_EQ(run.exitStatus, 0) << run.output;
    EXPECT_EQ(fileSize(folder.file(kLargestName)), 344337392);
    EXPECT_EQ(listFolder(folder.path), (std::vector<std::string>{kLargestName, "quilobgm.dat"}));
}

TEST(EndingSignals, LeaveTheReportSoFarInAPipe)
{
    RunFolder folder;
    const ToolRun run = interruptTool(folder.path, kLargestTrack,
                                      interruptWith(SIGTERM, [&] { putOlderFile(folder); }), reportingToPipe());
    ASSERT_TRUE(run.interrupted) << "the program never stopped while writing its file";
    EXPECT_EQ(run.output, kLargestTrackReport);
    expectOnlyOlderFile(folder);
}

void keepOnlyDataFile(const RunFolder& folder)
{
    for (const std::string& name : listFolder(folder.path))
        if (name != "quilobgm.dat")
            std::remove(folder.file(name).c_str());
}

TEST(EndingSignals, LeaveNoPartDemoDataFileBehind)
{
    if (testingWindowsBuild())
        GTEST_SKIP() << "make-demo-data is a tool of the build machine";
    ScratchDir folder;
    ToolStart start;
    start.program = BGM2WAV_DEMO_DATA;
    const ToolRun run = interruptTool(folder.path, {}, interruptWith(SIGTERM), start);
    ASSERT_TRUE(run.interrupted) << "make-demo-data never stopped while writing its file";
    EXPECT_EQ(run.signalNumber, SIGTERM) << "exit status " << run.exitStatus;
    EXPECT_TRUE(listFolder(folder.path).empty());
}

TEST(EndingSignals, RemoveATemporaryFileNamedShorterThanTheOneBefore)
{
    // Track 3's temporary name is longer than track 4's, which the signal
    // finds being written: the name recorded for removal must be track 4's
    // alone, with nothing of track 3's after it.
    RunFolder folder;
    Interruption interruption = interruptWith(SIGTERM, [&] { keepOnlyDataFile(folder); });
    interruption.fileName = catalogueRow(3).fileName;
    const ToolRun run = interruptTool(folder.path, {"1", "F30"}, interruption);
    ASSERT_TRUE(run.interrupted) << "the program never stopped while writing " << interruption.fileName;
    if (!testingWindowsBuild()) {
        EXPECT_EQ(run.signalNumber, SIGTERM) << "exit status " << run.exitStatus;
    }
    std::string report = "track=0-34 , repeat=1 , fade=-30 , fade pattern=0\n";
    for (int32_t row = 0; row <= 3; ++row)
        report += createLine(row);
    EXPECT_EQ(run.output, report);
    EXPECT_EQ(listFolder(folder.path), (std::vector<std::string>{"Copper Kettle.wav", "Harbor Bells.wav",
                                                                 "Needle and Thread.wav", "quilobgm.dat"}));
}

// Signals that do not end a process by default: a stop and its
// continuation (Ctrl+Z, then fg), a resized terminal, a child's end, urgent
// data. Sent while a track is written, they leave the run going.
struct PassingSignalCase {
    std::string name;
    int signalNumber;
};

const PassingSignalCase kPassingSignals[] = {
    {"SIGTSTP", SIGTSTP}, {"SIGTTIN", SIGTTIN}, {"SIGTTOU", SIGTTOU}, {"SIGCONT", SIGCONT},
    {"SIGWINCH", SIGWINCH}, {"SIGCHLD", SIGCHLD}, {"SIGURG", SIGURG},
};

void PrintTo(const PassingSignalCase& c, std::ostream* out)
{
    *out << c.name;
}

class PassingSignals : public testing::TestWithParam<PassingSignalCase> {};

TEST_P(PassingSignals, LeaveTheRunGoingToItsWholeFile)
{
    const PassingSignalCase& c = GetParam();
    if (testingWindowsBuild())
        GTEST_SKIP() << c.name << " has no Windows counterpart";
    RunFolder folder;
    const std::vector<std::string> words{"3", "t18"};
    Interruption interruption = interruptWith(c.signalNumber);
    interruption.signalWhileRunning = true;
    const ToolRun run = interruptTool(folder.path, words, interruption);
    ASSERT_TRUE(run.interrupted) << "the program never stopped while writing its file";
    EXPECT_EQ(run.signalNumber, 0);
    EXPECT_EQ(run.exitStatus, 0) << run.output;
    EXPECT_EQ(run.output, settingsLine(18, 3, 0, 0) + createLine(17));
    const TrackEntry row = catalogueRow(17);
    EXPECT_EQ(fileSize(folder.file(kLargestName)),
              44 + int64_t{row.end - row.start} + 2 * int64_t{row.end - row.loopStart});
    EXPECT_EQ(listFolder(folder.path), (std::vector<std::string>{kLargestName, "quilobgm.dat"}));
}

INSTANTIATE_TEST_SUITE_P(Signals, PassingSignals, testing::ValuesIn(kPassingSignals),
                         [](const auto& info) { return info.param.name; });

TEST(EndingSignals, ThoseNoProgramCanCatchAreNamedInTheReadme)
{
    // The real-time signals run from SIGRTMIN to SIGRTMAX; the numbers just
    // below SIGRTMIN are the C library's own, refused to every program.
    if (testingWindowsBuild())
        GTEST_SKIP() << "POSIX signals";
    std::vector<int> kept;
    for (int signalNumber = SIGSYS + 1; signalNumber < SIGRTMIN; ++signalNumber) {
        struct sigaction action {};
        action.sa_handler = SIG_DFL;
        if (sigaction(signalNumber, &action, nullptr) != 0)
            kept.push_back(signalNumber);
    }
    ASSERT_EQ(kept, (std::vector<int>{32, 33})) << "the C library keeps other signals than the README says";
    const std::string readme = readWholeFileText(std::string(BGM2WAV_SOURCE_DIR) + "/README.md");
    const std::string flat = [&] {
        std::string text;
        for (char c : readme)
            text += c == '\n' ? ' ' : c;
        for (std::size_t at; (at = text.find("  ")) != std::string::npos;)
            text.erase(at, 1);
        return text;
    }();
    EXPECT_NE(flat.find("the real-time signals SIGRTMIN to SIGRTMAX, " + std::to_string(SIGRTMIN) + " to "
                        + std::to_string(SIGRTMAX) + " on Linux with glibc"),
              std::string::npos);
    EXPECT_NE(flat.find("Signals 32 and 33, between the standard and the real-time ones, are the C library's own"),
              std::string::npos);
}

}  // namespace
