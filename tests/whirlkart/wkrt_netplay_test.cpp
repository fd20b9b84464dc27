// Whirlkart's host-profile catalogue: its registration, its rules, and what this host offers from
// it for a loopback configuration and registers with the netplay session.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "games/whirlkart/wkrt_netplay.h"
#include "runtime/netplay/host_executable_identity.h"
#include "runtime/netplay/host_fp_environment.h"
#include "runtime/netplay/netplay_content.h"
#include "runtime/netplay/netplay_host_cpu.h"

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
    ASSERT_EQ(list.count, 2u);
    EXPECT_TRUE(psx_host_rule_list_valid(&list));
    struct Expected {
        const char* name;
        uint32_t arch_mask;
    } expected[] = {{"wkrt.arm64.enhanced.loopback", 0x10}, {"wkrt.x86_64.enhanced.loopback", 0x04}};
    for (uint32_t i = 0; i < 2; ++i) {
        const PsxHostProfileRule& r = list.rules[i];
        char field[32] = {};
        std::memcpy(field, expected[i].name, std::strlen(expected[i].name));
        EXPECT_EQ(std::memcmp(r.profile_id, field, 32), 0) << expected[i].name << " NUL-padded";
        EXPECT_EQ(r.revision, 1u);
        EXPECT_EQ(r.priority, 100u);
        EXPECT_EQ(r.flags, uint32_t(PSX_HOST_RULE_LOOPBACK));
        EXPECT_EQ(r.entry_count, 1u);
        EXPECT_EQ(r.entries[0].backend, 2u);
        EXPECT_EQ(r.entries[0].arch_mask, expected[i].arch_mask);
        EXPECT_EQ(r.entries[0].required_features, 0u);
        for (int e = 1; e < 4; ++e)
            EXPECT_TRUE(r.entries[e].backend == 0 && r.entries[e].arch_mask == 0 &&
                        r.entries[e].required_features == 0);
    }
    EXPECT_NE(std::memcmp(list.rules[0].qualification_sha256, list.rules[1].qualification_sha256, 32), 0);
}

TEST(WkrtNetplay, ThisHostOffersTheX86RuleForLoopbackOnly) {
    const PsxHostRuleList list = catalogue();
    const PsxHostCaps direct = local_record(list, "127.0.0.1:7777");
    ASSERT_EQ(direct.offer_count, 1u);
    EXPECT_STREQ(direct.offers[0].profile_id, "wkrt.x86_64.enhanced.loopback");
    EXPECT_EQ(direct.offers[0].backend, 2u);
    for (const char* named : {"localhost:7777", "wkrt-host.lan:7777", "0.0.0.0:7777"})
        EXPECT_EQ(local_record(list, named).offer_count, 0u) << named;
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
    EXPECT_EQ(psx_netplay_host_profile_register(&lan, &list), 0) << "nothing to offer";
}

}  // namespace
