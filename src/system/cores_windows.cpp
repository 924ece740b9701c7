/*
 * Counts the processors in this process's affinity mask, never fewer than 1.
 */
#include <windows.h>

#include "system/cores.h"

int32_t usableCores()
{
    DWORD_PTR process = 0;
    DWORD_PTR system = 0;
    if (!GetProcessAffinityMask(GetCurrentProcess(), &process, &system) || process == 0)
        return 1;
    int32_t cores = 0;
    // Each pass clears the lowest set bit: 1100, 1000, 0 gives 2.
    for (; process != 0; process &= process - 1)
        ++cores;
    return cores;
}
