#include "system/arguments.h"

char** argumentWords(int, char** argv)
{
    return argv;
}
