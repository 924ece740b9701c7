/*
 * Counts the cores in the process's affinity mask, or those online if the mask cannot be read.
 */
#include <sched.h>
#include <unistd.h>

#include "system/cores.h"

int32_t usableCores()
{
    cpu_set_t cores;
    CPU_ZERO(&cores);
    if (sched_getaffinity(0, sizeof cores, &cores) == 0)
        return CPU_COUNT(&cores);
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? static_cast<int32_t>(online) : 1;
}
