// The browser's cores: what the page's navigator says it may use.
#include <emscripten.h>

#include "system/cores.h"

EM_JS(int, bgm2wav_hardware_concurrency, (), { return (navigator && navigator.hardwareConcurrency) || 1; });

int32_t usableCores()
{
    const int cores = bgm2wav_hardware_concurrency();
    return cores > 0 ? cores : 1;
}
