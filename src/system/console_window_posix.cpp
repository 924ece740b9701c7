#include "system/console.h"

void holdOwnConsoleWindow() {}
