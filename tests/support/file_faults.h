// file_faults.h — make one step of the platform's file services fail, for as long as the object
// lives: the `nth` call (from 0) of operation `op` fails with `error`, every other call goes on; with
// a negative `nth` every call of `op` fails (a full disk).
#pragma once

#include "runtime/platform/file.h"

class FileFault {
public:
    FileFault(PlatformFileOp op, int error, int nth = 0) : op_(op), error_(error), nth_(nth) {
        platform_file_set_fault_hook(&FileFault::hook, this);
    }
    ~FileFault() { platform_file_set_fault_hook(nullptr, nullptr); }
    FileFault(const FileFault&) = delete;
    FileFault& operator=(const FileFault&) = delete;

    // How often the operation was asked for so far, the failing call included.
    int seen() const { return seen_; }

private:
    static int hook(PlatformFileOp op, void* user) {
        auto* self = static_cast<FileFault*>(user);
        if (op != self->op_) return 0;
        const int call = self->seen_++;
        return self->nth_ < 0 || call == self->nth_ ? self->error_ : 0;
    }
    PlatformFileOp op_;
    int error_, nth_, seen_ = 0;
};
