// The page shows the report line by line: no terminal, no window to hold.
#include "system/console.h"

bool outputIsTerminal()
{
    return false;
}

int terminalColumns()
{
    return 0;
}

void blankStatusLineNow() {}

void holdOwnConsoleWindow() {}
