#include "system/ending_signals.h"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <new>

#include "system/console.h"
#include "system/files.h"
#include "system/system_calls.h"
#include "system/threads.h"

namespace {

// The signals whose default action leaves the process running (it stops,
// continues or ignores them), and SIGKILL, which cannot be caught. Every
// other signal, the real-time ones included, ends the process by default,
// with or without a core dump.
constexpr int kSignalsThatDoNotEnd[] = {
    SIGKILL, SIGSTOP, SIGTSTP, SIGTTIN, SIGTTOU, SIGCONT, SIGCHLD, SIGURG, SIGWINCH,
};

// Signals that would end the process for something a call reports anyway:
// EFBIG for a file-size limit, EPIPE for a closed standard output.
constexpr int kReportedSignals[] = {SIGXFSZ, SIGPIPE};

// The folder that the pending names are relative to.
int pendingFolder = AT_FDCWD;

// The temporary files being written, one slot each, for the signal handler,
// which may run on any thread: a slot is free, changing (its owner thread,
// with the ending signals held back, is creating, renaming or removing its
// file) or live (its file exists under its name in the output folder).
enum SlotState : int { kSlotFree = 0, kSlotChanging = 1, kSlotLive = 2 };

struct PendingFile {
    std::atomic<int> state{kSlotFree};
    char name[kTemporaryNameSize];
};

static_assert(std::atomic<int>::is_always_lock_free, "a signal handler reads the slots");

// A slot for each thread that writes files: the most threads, and the main thread.
constexpr int kPendingSlots = kMaxThreads + 1;
PendingFile pendingFiles[kPendingSlots];

// The slot of this thread's temporary file.
thread_local int ownSlot = -1;

// Set by the first ending signal: no temporary file is created after it.
std::atomic<int> endingNow{0};

// The signals that run removePendingAndEnd, filled once by prepareForOutputFiles.
sigset_t endingSignals;

// A crash by stack overflow still finds a stack to run the handler on:
// the main thread's is here, each other thread's its own.
constexpr std::size_t kHandlerStackSize = 64 * 1024;
alignas(16) unsigned char handlerStack[kHandlerStackSize];

template <std::size_t count>
bool isAmong(int signalNumber, const int (&signals)[count])
{
    for (int listed : signals) {
        if (listed == signalNumber)
            return true;
    }
    return false;
}

bool endsByDefault(int signalNumber)
{
    return !isAmong(signalNumber, kSignalsThatDoNotEnd) && !isAmong(signalNumber, kReportedSignals);
}

// Holds the ending signals back in this thread, so that no handler runs on
// it while it changes its slot.
void holdEndingSignals(sigset_t* previous)
{
    pthread_sigmask(SIG_BLOCK, &endingSignals, previous);
}

void releaseSignals(const sigset_t* previous)
{
    pthread_sigmask(SIG_SETMASK, previous, nullptr);
}

// Built with AddressSanitizer, every call that does not return (_exit) is
// preceded by the sanitizer's own, which reads /proc/self/maps through
// malloc: a handler that interrupted malloc would wait for itself. The
// handler is left uninstrumented; it touches no memory of the heap.
#define BGM2WAV_UNINSTRUMENTED __attribute__((no_sanitize_address))

// Blanks the status line, removes every temporary file and ends the
// process as the signal would have. A slot that another thread is changing
// is waited for: that thread holds the signals back, so it is not this one,
// and it is in the middle of one call. Where the default action does nothing (the process is PID 1 of
// a namespace), the process ends with 128 + the signal number instead.
extern "C" BGM2WAV_UNINSTRUMENTED void removePendingAndEnd(int signalNumber)
{
    endingNow.store(1);
    blankStatusLineNow();
    for (PendingFile& pending : pendingFiles) {
        int state;
        while ((state = pending.state.load()) == kSlotChanging) {
        }
        if (state == kSlotLive)
            unlinkat(pendingFolder, pending.name, 0);
    }
    signal(signalNumber, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signalNumber);
    pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    raise(signalNumber);
    _exit(128 + signalNumber);
}

// Takes a free slot for this thread, marked changing: 0, else EINTR when
// the run is ending, or EMFILE should no slot be free (there is one for
// every thread that writes).
int claimSlot()
{
    for (int slot = 0; slot < kPendingSlots; ++slot) {
        int expected = kSlotFree;
        if (pendingFiles[slot].state.compare_exchange_strong(expected, kSlotChanging)) {
            if (endingNow.load() != 0) {
                pendingFiles[slot].state.store(kSlotFree);
                return EINTR;
            }
            ownSlot = slot;
            return 0;
        }
    }
    return EMFILE;
}

// This thread's file is gone (removed, or renamed to its own name): its slot is free.
void freeOwnSlot()
{
    if (ownSlot >= 0)
        pendingFiles[ownSlot].state.store(kSlotFree);
    ownSlot = -1;
}

// Returns false for the numbers that the C library keeps for itself, which
// cannot be handled.
bool handleUnlessIgnored(int signalNumber, void (*handler)(int))
{
    struct sigaction action {};
    struct sigaction previous {};
    action.sa_handler = handler;
    action.sa_flags = SA_ONSTACK;
    sigfillset(&action.sa_mask);  // one handler at a time
    if (sigaction(signalNumber, &action, &previous) != 0)
        return false;
    // A signal the caller chose to ignore stays ignored.
    if (previous.sa_handler == SIG_IGN)
        sigaction(signalNumber, &previous, nullptr);
    return true;
}

}  // namespace

void prepareEndingSignals()
{
    stack_t stack{};
    stack.ss_sp = handlerStack;
    stack.ss_size = sizeof handlerStack;
    static_cast<void>(sigaltstack(&stack, nullptr));  // without it, only an overflow goes unhandled
    sigemptyset(&endingSignals);
    for (int signalNumber = 1; signalNumber <= SIGRTMAX; ++signalNumber) {
        if (endsByDefault(signalNumber) && handleUnlessIgnored(signalNumber, removePendingAndEnd))
            sigaddset(&endingSignals, signalNumber);
    }
    for (int signalNumber : kReportedSignals)
        signal(signalNumber, SIG_IGN);
}

void setPendingFolder(int folder)
{
    pendingFolder = folder;
}

// While a slot changes, only the kernel is called: the ending signals'
// handler, on another thread, waits for the change to end, and a call that
// took a lock (malloc's, say) could wait in turn for the very thread that
// the handler runs on.
int createPendingFile(const char* name, int (*create)(const char* name))
{
    sigset_t previous;
    holdEndingSignals(&previous);
    const int claimFailure = claimSlot();
    if (claimFailure != 0) {
        releaseSignals(&previous);
        errno = claimFailure;  // EINTR: an ending signal came, the process is ending
        return -1;
    }
    PendingFile& pending = pendingFiles[ownSlot];
    std::memcpy(pending.name, name, kTemporaryNameSize);
    const int fd = create(name);
    const int cause = errno;
    if (fd >= 0)
        pending.state.store(kSlotLive);
    else
        freeOwnSlot();
    releaseSignals(&previous);
    errno = cause;
    return fd;
}

void beginChangingOwnFile(sigset_t* previous)
{
    holdEndingSignals(previous);
    if (ownSlot >= 0)
        pendingFiles[ownSlot].state.store(kSlotChanging);
}

void endChangingOwnFile(const sigset_t* previous, bool gone)
{
    if (gone)
        freeOwnSlot();
    else if (ownSlot >= 0)
        pendingFiles[ownSlot].state.store(kSlotLive);
    releaseSignals(previous);
}

void* giveThreadSignalStack()
{
    stack_t stack{};
    stack.ss_sp = ::operator new(kHandlerStackSize, std::nothrow);
    stack.ss_size = kHandlerStackSize;
    if (stack.ss_sp != nullptr && sigaltstack(&stack, nullptr) != 0) {
        ::operator delete(stack.ss_sp);
        return nullptr;
    }
    return stack.ss_sp;
}

void dropThreadSignalStack(void* stackMemory)
{
    if (stackMemory == nullptr)
        return;
    stack_t none{};
    none.ss_flags = SS_DISABLE;
    static_cast<void>(sigaltstack(&none, nullptr));
    ::operator delete(stackMemory);
}

