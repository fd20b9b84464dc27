// Audio sync settings (see audio_sync.h).
#include "runtime/config/audio_sync.h"

namespace {

// Keeps three plain integers; the getters apply the on/off switch, so a stored target takes effect
// only while sync is on.
constexpr int kDefaultTargetMs = 70;

int enabled = 0;
int target = kDefaultTargetMs;
int diagnostics = 0;

} // namespace

void psx_audio_sync_set_enabled(int on) {
    enabled = on != 0;
    if (on == 0) {
        target = kDefaultTargetMs;
        diagnostics = 0;
    }
}

int psx_audio_sync_enabled() { return enabled; }

int psx_audio_sync_set_target(unsigned ms) {
    // A negative argument wraps to a huge unsigned value and fails the upper bound; 72 fails on
    // the remainder 2.
    if (ms < 20 || ms > 180 || ms % 5 != 0) return 0;
    target = static_cast<int>(ms);
    return 1;
}

int psx_audio_sync_target(int fallback) { return enabled ? target : fallback; }

int psx_audio_sync_set_diagnostics(int on) {
    diagnostics = on != 0;
    return diagnostics;
}

int psx_audio_sync_diagnostics() { return enabled && diagnostics ? 1 : 0; }
