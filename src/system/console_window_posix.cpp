#include "system/console.h"

#include <unistd.h>

bool outputIsTerminal()
{
    return isatty(STDOUT_FILENO) == 1;
}

void holdOwnConsoleWindow() {}
