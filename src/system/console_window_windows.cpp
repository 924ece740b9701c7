#include <windows.h>

#include <cstdio>

#include "system/console.h"

namespace {

// True when handle is a console, not a file or a pipe.
bool isConsole(HANDLE handle)
{
    DWORD mode = 0;
    return handle != INVALID_HANDLE_VALUE && handle != nullptr && GetConsoleMode(handle, &mode) != 0;
}

// True when no other process shares the console: the one Windows made for
// the program when it was started from Explorer.
bool consoleIsOwn()
{
    DWORD processes[2];
    return GetConsoleProcessList(processes, 2) == 1;
}

void waitForKey(HANDLE input)
{
    FlushConsoleInputBuffer(input);
    for (;;) {
        INPUT_RECORD record;
        DWORD read = 0;
        if (!ReadConsoleInputW(input, &record, 1, &read) || read == 0)
            return;
        if (record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown)
            return;
    }
}

}  // namespace

bool outputIsTerminal()
{
    return isConsole(GetStdHandle(STD_OUTPUT_HANDLE));
}

int terminalColumns()
{
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!GetConsoleScreenBufferInfo(GetStdHandle(STD_OUTPUT_HANDLE), &info))
        return 0;
    return info.srWindow.Right - info.srWindow.Left + 1;
}

void blankStatusLineNow()
{
    char blanking[kStatusLineBlankingSize];
    const int length = statusLineBlanking(blanking);
    DWORD written = 0;
    if (length > 0)
        static_cast<void>(WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), blanking, static_cast<DWORD>(length), &written,
                                    nullptr));  // the process ends whatever the console took
}

void holdOwnConsoleWindow()
{
    const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    if (!consoleIsOwn() || !isConsole(input) || !isConsole(GetStdHandle(STD_OUTPUT_HANDLE)))
        return;
    std::printf("%sPress a key to close this window.\n", lineLeftOpen() ? "\n" : "");
    flushReport();
    waitForKey(input);
}
