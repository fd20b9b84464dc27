// host_fixture.h — capability records and catalogue rules for the host profile and gate tests.
#pragma once

#include <cstring>
#include <string>

#include "runtime/netplay/netplay_content.h"
#include "runtime/netplay/netplay_host_profile.h"
#include "runtime/netplay/netplay_session.h"

namespace host_test {

inline void fill(uint8_t* p, size_t n, uint8_t v) { std::memset(p, v, n); }

inline PsxHostProfileRule rule(const char* id, uint32_t priority = 100, uint32_t arch_mask = 0x04,
                               uint32_t flags = 0, uint64_t required = 0, uint32_t revision = 1) {
    PsxHostProfileRule r{};
    std::strncpy(r.profile_id, id, sizeof r.profile_id - 1);
    r.revision = revision;
    r.priority = priority;
    r.flags = flags;
    r.entry_count = 1;
    fill(r.qualification_sha256, 32, uint8_t(0x40 + std::strlen(id)));
    r.qualification_sha256[0] = uint8_t(id[std::strlen(id) - 1]);
    r.entries[0] = {2, arch_mask, required};
    return r;
}

// An x86-64 host with SSE2..AVX2, backend 2, the executable hash filled with `exe`.
inline PsxHostCaps caps(uint8_t exe = 0xE1) {
    PsxHostCpuInfo cpu{2, 1, 0x3F};
    uint8_t hash[32];
    fill(hash, 32, exe);
    PsxHostCaps c{};
    psx_host_caps_init(&c, &cpu, 2, 2, hash);
    return c;
}

// A record offering every rule of `rules` it qualifies for.
inline PsxHostCaps caps_offering(const PsxHostProfileRule* rules, uint32_t n, uint8_t exe = 0xE1) {
    PsxHostCaps c = caps(exe);
    for (uint32_t i = 0; i < n; ++i) psx_host_caps_offer(&c, &rules[i], 2);
    return c;
}

inline std::string id_of(const char* field) { return std::string(field, strnlen(field, 32)); }

// Registers a host profile of one rule (loopback-only when asked) for the object's lifetime, and
// shuts the netplay driver down at its end.
struct Registered {
    PsxHostProfileRule one;
    PsxHostRuleList list;
    explicit Registered(bool loopback_only = false) {
        one = rule("drv", 100, 0x04, loopback_only ? PSX_HOST_RULE_LOOPBACK : 0);
        list = PsxHostRuleList{&one, 1};
        const PsxHostCaps c = caps_offering(&one, 1);
        registered = psx_netplay_host_profile_register(&c, &list) == 1;
    }
    ~Registered() {
        psx_netplay_shutdown();
        psx_netplay_host_profile_register(nullptr, nullptr);
    }
    bool registered = false;
};

}  // namespace host_test
