// netplay_session_least.cpp — LEAST FORM (see netplay_session.h): no session, the bisect switch read
// from the environment once.
#include "runtime/netplay/netplay_session.h"

#include <cstdio>
#include <cstdlib>

namespace {

// Answers the tick questions as if no session existed: nothing resimulates and the tick is 0. The
// bisect query still honours a switch and tick range from the environment.
struct BisectSwitch {
    bool on = false;
    uint32_t first = 0, last = 0xFFFFFFFFu;
};

BisectSwitch read_bisect_switch() {
    BisectSwitch b;
    const char* v = std::getenv("PSX_RB_CD_BISECT");
    if (!v || !*v || *v == '0') return b;
    b.on = true;
    unsigned first = 0, last = 0;
    // A plain "1" fails the two-number match and keeps the full range.
    if (std::sscanf(v, "%u-%u", &first, &last) == 2 && first <= last) {
        b.first = first;
        b.last = last;
    }
    return b;
}

}  // namespace

extern "C" {

int psx_netplay_is_resimulating(void) { return 0; }
uint32_t psx_netplay_sim_tick(void) { return 0; }
int psx_netplay_cd_bisect_active(void) {
    static const BisectSwitch s = read_bisect_switch();
    const uint32_t tick = psx_netplay_sim_tick();
    // With the tick at 0, "1" answers 1 but "5-9" answers 0.
    return s.on && tick >= s.first && tick <= s.last ? 1 : 0;
}

}  // extern "C"
