// Whirlkart's host-profile catalogue: its registration, its rules, and what this host offers from
// it for a loopback route and for the other routes, and registers with the netplay session.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "games/whirlkart/wkrt_netplay.h"
#include "runtime/netplay/host_executable_identity.h"
#include "runtime/netplay/host_fp_environment.h"
#include "runtime/netplay/netplay_content.h"
#include "runtime/netplay/netplay_host_cpu.h"
#include "runtime/state/psx_sha256.h"

namespace {

PsxHostRuleList catalogue() {
    PsxHostRuleList list{};
    const VUDEdeHostProfilesFn fn = psx_mod_netplay_host_profiles();
    EXPECT_NE(fn, nullptr);
    VUDEdeHostProfileQuery query{};
    query.struct_size = sizeof query;
    psx_host_cpu_detect_sdl3(&query.cpu);
    if (fn) {
        EXPECT_EQ(fn(&query, &list), 1);
    }
    return list;
}

// The local record as start-up builds it: the measured CPU, the compiled backend, the executable
// hash, and every catalogue rule the host qualifies for, loopback-only rules only for a direct
// numeric-loopback configuration.
PsxHostCaps local_record(const PsxHostRuleList& rules, const char* bind) {
    PsxNetplayConfig cfg;
    psx_netplay_config_defaults(&cfg);
    std::snprintf(cfg.bind, sizeof cfg.bind, "%s", bind);
    PsxHostCpuInfo cpu;
    psx_host_cpu_detect_sdl3(&cpu);
    uint8_t exe[32];
    EXPECT_EQ(psx_running_executable_sha256(exe), 1);
    const int backend = psx_host_compiled_backend();
    PsxHostCaps caps{};
    EXPECT_EQ(psx_host_caps_init(&caps, &cpu, backend, backend, exe), 1);
    const bool direct = psx_netplay_direct_loopback_scope(&cfg) != 0;
    for (uint32_t i = 0; i < rules.count; ++i) {
        if ((rules.rules[i].flags & PSX_HOST_RULE_LOOPBACK) && !direct) continue;
        psx_host_caps_offer(&caps, &rules.rules[i], backend);
    }
    return caps;
}

TEST(WkrtNetplay, RegistersItsCatalogueAtStart) {
    EXPECT_EQ(psx_mod_netplay_profile(), nullptr) << "the title has no netplay profile";
    EXPECT_EQ(psx_mod_netplay_host_profiles(), wkrt_host_profiles);
    EXPECT_EQ(wkrt_netplay_register(), 1) << "registering again is harmless";
    EXPECT_EQ(wkrt_host_profiles(nullptr, nullptr), 0);
}

TEST(WkrtNetplay, TheRulesAreValid) {
    const PsxHostRuleList list = catalogue();
    ASSERT_EQ(list.count, 3u);
    EXPECT_TRUE(psx_host_rule_list_valid(&list));
    struct Expected {
        const char* name;
        uint32_t priority, flags, arch_mask;
    } expected[] = {{"wkrt.arm64.enhanced.loopback", 100, PSX_HOST_RULE_LOOPBACK, 0x10},
                    {"wkrt.x86_64.enhanced.loopback", 100, PSX_HOST_RULE_LOOPBACK, 0x04},
                    {"wkrt.x86_64.enhanced.net", 90, 0, 0x04}};
    for (uint32_t i = 0; i < list.count; ++i) {
        const PsxHostProfileRule& r = list.rules[i];
        char field[32] = {};
        std::memcpy(field, expected[i].name, std::strlen(expected[i].name));
        EXPECT_EQ(std::memcmp(r.profile_id, field, 32), 0) << expected[i].name << " NUL-padded";
        EXPECT_EQ(r.revision, 1u);
        EXPECT_EQ(r.priority, expected[i].priority) << expected[i].name;
        EXPECT_EQ(r.flags, expected[i].flags) << expected[i].name;
        EXPECT_EQ(r.entry_count, 1u);
        EXPECT_EQ(r.entries[0].backend, 2u);
        EXPECT_EQ(r.entries[0].arch_mask, expected[i].arch_mask);
        EXPECT_EQ(r.entries[0].required_features, 0u);
        for (int e = 1; e < 4; ++e)
            EXPECT_TRUE(r.entries[e].backend == 0 && r.entries[e].arch_mask == 0 &&
                        r.entries[e].required_features == 0);
        // Each digest is the SHA-256 of "name:revision": a rule renamed or revised is another rule.
        const std::string text = std::string(expected[i].name) + ":1";
        uint8_t digest[32];
        hvmod_sha256_ctx ctx;
        psx_sha256_init(&ctx);
        psx_sha256_update(&ctx, text.data(), text.size());
        psx_sha256_final(&ctx, digest);
        EXPECT_EQ(std::memcmp(r.qualification_sha256, digest, 32), 0) << expected[i].name;
    }
}

// A direct run on 127.0.0.1 offers both x86-64 rules, and the selection between two such hosts
// takes the loopback one (the higher priority); every other route offers the network rule alone.
TEST(WkrtNetplay, ThisHostOffersTheLoopbackRuleOnlyOnLoopback) {
    const PsxHostRuleList list = catalogue();
    const PsxHostCaps direct = local_record(list, "127.0.0.1:7777");
    ASSERT_EQ(direct.offer_count, 2u);
    EXPECT_STREQ(direct.offers[0].profile_id, "wkrt.x86_64.enhanced.loopback");
    EXPECT_STREQ(direct.offers[1].profile_id, "wkrt.x86_64.enhanced.net");
    const uint8_t session[32] = {1};
    PsxHostCaps both[2] = {direct, direct};
    PsxHostMatch m;
    psx_host_match_init(&m);
    ASSERT_EQ(psx_host_match_select(&m, both, 2, &list, session), 1);
    EXPECT_STREQ(m.profile_id, "wkrt.x86_64.enhanced.loopback");
    for (const char* route : {"localhost:7777", "wkrt-host.lan:7777", "0.0.0.0:7777", "198.18.146.1:7777"}) {
        const PsxHostCaps other = local_record(list, route);
        ASSERT_EQ(other.offer_count, 1u) << route;
        EXPECT_STREQ(other.offers[0].profile_id, "wkrt.x86_64.enhanced.net") << route;
        // A loopback host and a LAN host still share the network rule.
        PsxHostCaps mixed[2] = {direct, other};
        psx_host_match_init(&m);
        ASSERT_EQ(psx_host_match_select(&m, mixed, 2, &list, session), 1) << route;
        EXPECT_STREQ(m.profile_id, "wkrt.x86_64.enhanced.net") << route;
    }
}

TEST(WkrtNetplay, TheLocalRecordRegisters) {
    ASSERT_EQ(psx_host_fp_environment_set_default(), 1);
    EXPECT_EQ(psx_host_fp_environment_contract(), 2) << "the SSE contract of architecture 2";
    const PsxHostRuleList list = catalogue();
    const PsxHostCaps caps = local_record(list, "127.0.0.1:7777");
    EXPECT_EQ(psx_host_caps_validate(&caps, &list), 1);
    EXPECT_EQ(psx_netplay_host_profile_register(nullptr, nullptr), 0);
    EXPECT_EQ(psx_netplay_host_profile_register(&caps, &list), 1);
    EXPECT_STREQ(psx_netplay_host_profile_status(), "host_profile_not_required") << "no session yet";
    const PsxHostCaps lan = local_record(list, "wkrt-host.lan:7777");
    EXPECT_EQ(psx_netplay_host_profile_register(&lan, &list), 1);
    EXPECT_EQ(psx_netplay_host_profile_loopback_only(), 0) << "a LAN route may start";
    EXPECT_EQ(psx_netplay_host_profile_register(&caps, &list), 1);
    EXPECT_EQ(psx_netplay_host_profile_loopback_only(), 1) << "a loopback offer binds the route";
}

}  // namespace
