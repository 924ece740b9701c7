/*
 * Queries the terminal through standard output's descriptor, and wipes the status line with one
 * direct write.
 */
#include "system/console.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cstddef>

bool outputIsTerminal()
{
    return isatty(STDOUT_FILENO) == 1;
}

int terminalColumns()
{
    struct winsize size {};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0)
        return 0;
    return size.ws_col;
}

void blankStatusLineNow()
{
    char blanking[kStatusLineBlankingSize];
    const int length = statusLineBlanking(blanking);
    if (length > 0) {
        // Printing through stdio here could deadlock on a stream lock that the interrupted code
        // holds.
        const ssize_t written = write(STDOUT_FILENO, blanking, static_cast<std::size_t>(length));
        static_cast<void>(written);  // the process ends whatever the terminal took
    }
}

void holdOwnConsoleWindow() {}
