// broken_pipe.cpp — see broken_pipe.h.
#include "runtime/platform/broken_pipe.h"

#include <pthread.h>
#include <signal.h>

#include <cstring>
#include <ctime>

// Blocks SIGPIPE in the calling thread for an object's lifetime; the destructor discards one
// raised meanwhile and restores the saved mask, so both must run on the same thread.
static_assert(sizeof(sigset_t) <= 128, "the saved signal mask fits its field");

namespace {
sigset_t pipe_set() {
    sigset_t s;
    sigemptyset(&s);
    sigaddset(&s, SIGPIPE);
    return s;
}
}  // namespace

PlatformQuietBrokenPipe::PlatformQuietBrokenPipe() {
    const sigset_t pipe = pipe_set();
    sigset_t old;
    pthread_sigmask(SIG_BLOCK, &pipe, &old);
    std::memcpy(saved_, &old, sizeof old);
    sigset_t pending;
    sigpending(&pending);
    was_pending_ = sigismember(&pending, SIGPIPE) == 1;
}

PlatformQuietBrokenPipe::~PlatformQuietBrokenPipe() {
    const sigset_t pipe = pipe_set();
    sigset_t pending;
    sigpending(&pending);
    // A SIGPIPE pending before the constructor stays pending; a newer one is consumed, without
    // waiting, before the mask is restored, since unblocking would deliver it.
    if (!was_pending_ && sigismember(&pending, SIGPIPE) == 1) {
        const timespec zero{0, 0};
        sigtimedwait(&pipe, nullptr, &zero);
    }
    sigset_t old;
    std::memcpy(&old, saved_, sizeof old);
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
}
