// broken_pipe.h — a write to a peer that went away, without the signal that would end the process.
//
// On this host a write to a socket or pipe whose other end closed raises SIGPIPE, whose default
// action ends the process. For the lifetime of a `PlatformQuietBrokenPipe` the calling thread holds
// that signal back, and one raised meanwhile is taken off again when the scope ends (one that was
// already pending before stays). The write itself then just fails (EPIPE). Per thread; hosts
// without the signal make this a no-op.
#pragma once

#include <cstdint>

class PlatformQuietBrokenPipe {
public:
    PlatformQuietBrokenPipe();
    ~PlatformQuietBrokenPipe();
    PlatformQuietBrokenPipe(const PlatformQuietBrokenPipe&) = delete;
    PlatformQuietBrokenPipe& operator=(const PlatformQuietBrokenPipe&) = delete;

private:
    alignas(8) unsigned char saved_[128];  // the thread's previous signal mask
    bool was_pending_ = false;
};
