// match_start.cpp — the seat plan and the session BIOS token.
#include "runtime/netplay/adapter/match_start.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// Turns a room's sparse seat numbers into dense session slots and holds the BIOS token for the
// session. Planning depends only on its arguments, while the token and its CRC are process state,
// replaced together by the setter.
char g_lnch_session_bios[16] = "";
uint32_t g_lnch_session_bios_crc = 0;

}  // namespace

// Seats 5, 0 and 3 with host 0 leave the guests 3 and 5; a guest in seat 5 gets slot 2, with
// seat_count 3 and mask 7.
void ae_np_plan_session_slots(const int32_t* wire_slots, int count, int host_wire_slot, int local_wire_slot,
                              bool local_is_host, AeSlotPlan* out) {
    if (out == nullptr) return;
    AeSlotPlan plan;
    plan.local_slot = local_is_host ? 0 : -1;
    plan.host_wire_slot = host_wire_slot;
    int32_t taken[8];
    int n = 0;
    for (int i = 0; wire_slots != nullptr && i < count && n < 8; ++i) {
        const int32_t w = wire_slots[i];
        if (w < 0 || w == host_wire_slot || std::find(taken, taken + n, w) != taken + n) continue;
        taken[n++] = w;
    }
    // Without guests the plan still has two slots, and a peer that is not the host keeps
    // local_slot -1.
    if (n == 0) {
        plan.seat_count = 2;
        plan.seat_mask = 3;
        *out = plan;
        return;
    }
    std::sort(taken, taken + n);
    for (int k = 0; k < n; ++k) {
        plan.guest_wire_slots[k] = taken[k];
        if (!local_is_host && taken[k] == local_wire_slot) plan.local_slot = k + 1;
    }
    plan.seat_count = n + 1;
    plan.seat_mask = (1u << plan.seat_count) - 1;
    *out = plan;
}

void ae_np_set_session_bios_token(const char* name, uint32_t crc) {
    // Cleared first, so an unknown name leaves no earlier token behind.
    g_lnch_session_bios[0] = '\0';
    g_lnch_session_bios_crc = 0;
    if (name == nullptr || (std::strcmp(name, "vesbios") != 0 && std::strcmp(name, "scph1001") != 0)) return;
    std::snprintf(g_lnch_session_bios, sizeof g_lnch_session_bios, "%s", name);
    if (std::strcmp(name, "scph1001") == 0) g_lnch_session_bios_crc = crc;
}

const char* ae_np_session_bios_token() { return g_lnch_session_bios; }
uint32_t ae_np_session_bios_crc() { return g_lnch_session_bios_crc; }
