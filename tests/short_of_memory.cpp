// Preloaded into the program (LD_PRELOAD), this takes away what a writer of
// encoded files needs from the system, as a machine short of memory would:
//
//   BGM2WAV_SHORT=buffer    the 176400-byte chunk buffer is not given
//   BGM2WAV_SHORT=encoder   no FLAC or Vorbis encoder can be set up
//   BGM2WAV_SHORT_CALLS=N   the first N such calls fail; all of them without it
//   BGM2WAV_SHORT_MAIN=1    on the main thread too; else on the other threads only
#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

constexpr std::size_t kChunkBufferBytes = 176400;

template <typename Function>
Function next(const char* name)
{
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

std::atomic<long> failedCalls{0};

// Whether this call of what is to fail fails.
bool shortNow(const char* what)
{
    const char* asked = std::getenv("BGM2WAV_SHORT");
    if (asked == nullptr || std::strcmp(asked, what) != 0)
        return false;
    const char* onMain = std::getenv("BGM2WAV_SHORT_MAIN");
    if (gettid() == getpid() && (onMain == nullptr || std::strcmp(onMain, "1") != 0))
        return false;
    const char* calls = std::getenv("BGM2WAV_SHORT_CALLS");
    const long most = calls != nullptr ? std::atol(calls) : 0;
    return most <= 0 || failedCalls.fetch_add(1) < most;
}

}  // namespace

void* operator new(std::size_t size, const std::nothrow_t& tag) noexcept
{
    static const auto real = next<void* (*)(std::size_t, const std::nothrow_t&)>("_ZnwmRKSt9nothrow_t");
    if (size == kChunkBufferBytes && shortNow("buffer"))
        return nullptr;
    return real(size, tag);
}

extern "C" void* FLAC__stream_encoder_new()
{
    static const auto real = next<void* (*)()>("FLAC__stream_encoder_new");
    return shortNow("encoder") ? nullptr : real();
}

extern "C" int vorbis_analysis_init(void* dsp, void* info)
{
    static const auto real = next<int (*)(void*, void*)>("vorbis_analysis_init");
    return shortNow("encoder") ? -1 : real(dsp, info);
}
