// The browser's cores: what the page's navigator says it may use, up to
// a bound.
#include <emscripten.h>

#include "system/cores.h"

EM_JS(int, bgm2wav_hardware_concurrency, (), { return (navigator && navigator.hardwareConcurrency) || 1; });

namespace {

// Each doer is a worker of its own, with a WebAssembly memory of its own,
// and a browser may count more cores than the page can use (Firefox gives
// the machine's, whatever the process's affinity): by default no more
// workers than this. --jobs= may still ask for more.
constexpr int32_t kMostWorkers = 8;

}  // namespace

int32_t usableCores()
{
    const int cores = bgm2wav_hardware_concurrency();
    return cores < 1 ? 1 : cores > kMostWorkers ? kMostWorkers : cores;
}
