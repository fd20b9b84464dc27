// hotkeys_least.cpp — LEAST FORM of the host hotkeys until the hotkey module is written: no key is
// bound, so fast-forward runs only through its latch, at the configured speed.
#include "runtime/host/hotkeys.h"

#include <cmath>

extern "C" {

int g_manual_turbo_latched = 0;
int g_fast_forward_toggle_mode = 0;
double g_fast_forward_multiplier = -1.0;

double manual_fast_forward_multiplier(void) {
    const double m = g_fast_forward_multiplier;
    if (m < 0.0 || !std::isfinite(m)) return -1.0;
    if (m < 1.0) return 1.0;
    if (m > 16.0) return 16.0;
    return std::round(m * 10.0) / 10.0;
}

int fast_forward_key_down(void) { return 0; }

}  // extern "C"
