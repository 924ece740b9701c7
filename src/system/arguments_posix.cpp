/*
 * Passes argv through untouched and reads the home folder from the environment, an empty value
 * counting as unset.
 */
#include "system/arguments.h"

#include <cstdlib>

char** argumentWords(int, char** argv)
{
    return argv;
}

const char* homeFolder()
{
    const char* home = std::getenv("HOME");
    return home != nullptr && *home != '\0' ? home : nullptr;
}

const char* homeFolderVariable()
{
    return "HOME";
}
