// wkrt_netplay.cpp — the host-profile catalogue and its registration.
#include "games/whirlkart/wkrt_netplay.h"

namespace {

// Each rule's qualification digest is the SHA-256 of its name, ':' and its revision, so a change
// of either gives a rule that peers of an older build do not share.
const VUDEdeHostRule wkrt_host_rules[] = {
    {
        "wkrt.arm64.enhanced.loopback",
        1,    // revision
        100,  // priority
        PSX_HOST_RULE_LOOPBACK,
        1,
        {0x4E, 0x07, 0x68, 0x27, 0x22, 0x99, 0xC7, 0x06, 0xC3, 0xFD, 0x17, 0x49, 0x2C, 0x73, 0xE5, 0x03,
         0x72, 0xA8, 0x95, 0x3E, 0x78, 0xC4, 0x9B, 0x67, 0xC6, 0x43, 0x16, 0xD2, 0x78, 0xC3, 0x5F, 0xA9},
        {{2, 0x10, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}},  // backend 2 on 64-bit ARM
    },
    {
        "wkrt.x86_64.enhanced.loopback",
        1,
        100,
        PSX_HOST_RULE_LOOPBACK,
        1,
        {0x56, 0xBE, 0x89, 0x6C, 0xF1, 0xBC, 0xDA, 0xB0, 0x85, 0x7C, 0x21, 0x8A, 0x1D, 0xB0, 0x0D, 0x99,
         0x8B, 0xAB, 0x39, 0xF5, 0x8F, 0x97, 0x3F, 0x08, 0xEE, 0x5E, 0x6C, 0x5E, 0x4A, 0x92, 0x9F, 0x13},
        {{2, 0x04, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}},  // backend 2 on x86-64
    },
    // Two computers on a LAN or across the internet (direct, ICE or relayed): the route carries
    // only inputs, so one qualification holds for all of them. Below the loopback rule, so that a
    // run of two processes on one machine keeps its own profile.
    {
        "wkrt.x86_64.enhanced.net",
        1,
        90,
        0,
        1,
        {0xF2, 0x3C, 0x3E, 0x9E, 0x6B, 0x8E, 0x14, 0x02, 0x3B, 0xD6, 0x22, 0x71, 0x5D, 0x7C, 0x23, 0x75,
         0xEA, 0x89, 0x99, 0xDE, 0x1E, 0x7A, 0x78, 0xBC, 0x08, 0xC3, 0x7C, 0xFF, 0xF3, 0x80, 0x46, 0x6C},
        {{2, 0x04, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}},
    },
};

[[maybe_unused]] const bool registered = (wkrt_netplay_register(), true);

}  // namespace

extern "C" {

int wkrt_host_profiles(const VUDEdeHostProfileQuery*, VUDEdeHostRuleList* list) {
    if (!list) return 0;
    list->rules = wkrt_host_rules;
    list->count = sizeof wkrt_host_rules / sizeof wkrt_host_rules[0];
    return 1;
}

int wkrt_netplay_register(void) { return psx_mod_register_vanilla_host_profiles(wkrt_host_profiles); }

}  // extern "C"
