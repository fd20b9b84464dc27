// vr_session.h — a stand-in OpenXR runtime whose status block reports a running session for as
// long as the scope lives, so that the renderer's answers to an active VR session can be seen in
// a build that links no runtime.
#pragma once

#include "runtime/gpu/gl/psx_openxr.h"

namespace vr_test {

class ScopedVrSession {
public:
    ScopedVrSession() { report(1); }
    ~ScopedVrSession() { report(0); }
    ScopedVrSession(const ScopedVrSession&) = delete;
    ScopedVrSession& operator=(const ScopedVrSession&) = delete;

private:
    static inline uint32_t s_running = 0;
    // One frame opened and closed empty: the runtime writes the session flags into the block.
    static void report(uint32_t running) {
        static const PsxOpenXrRuntime runtime = {
            [](uint32_t, uint32_t, double, PsxOpenXrStats* st) {
                st->compiled = st->enabled = st->initialized = st->running = s_running;
                return 1;
            },
            [](uint32_t, void*) { return 0; },
            [](double, double, double) { return 0; },
            [](uint32_t, PsxOpenXrCopyFn) { return 1; },
        };
        s_running = running;
        psx_openxr_set_runtime(&runtime);
        psx_openxr_begin(512, 240, 1);
        psx_openxr_end(0, nullptr);
        psx_openxr_set_runtime(nullptr);
    }
};

}  // namespace vr_test
