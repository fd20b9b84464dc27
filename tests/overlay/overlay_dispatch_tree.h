// overlay_dispatch_tree.h — what the dispatcher's tests share: the cache tree of OverlayTreeTest
// with the dispatch fixture module (tests/overlay/overlay_dispatch_fixture.c) in it, a guest context
// on the runtime's bus, and dispatcher, gating and shadow state that start empty for every test.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "runtime/core/dirty_ram.h"
#include "runtime/core/dirty_ram_interp.h"
#include "runtime/core/dispatcher.h"
#include "runtime/core/memory.h"
#include "runtime/core/psx_cycles.h"
#include "runtime/native/overlay_dispatch.h"
#include "runtime/native/overlay_loader.h"
#include "runtime/native/overlay_shadow.h"
#include "tests/overlay/overlay_test_tree.h"
#include "tests/support/switches.h"

// The fixture module's functions (see overlay_dispatch_fixture.c).
inline constexpr uint32_t kProbeFn = 0x80100000, kBadEntryFn = 0x80100100, kSelfModFn = 0x80101000,
                          kIrqFn = 0x80102000, kChargeFn = 0x80103000;
inline constexpr const char* kDispatchPairId = "0D15BA7C4";

class OverlayDispatchTree : public OverlayTreeTest {
protected:
    void SetUp() override {
        OverlayTreeTest::SetUp();
        overlay_dispatch_test_reset();
        saved_floor_ = g_overlay_region_floor;
        saved_cps_ = g_psx_cps_mode;
        g_psx_cps_mode = 1;
        ovl_put_function(0x103000, 16);
        std::memset(&ctx_, 0, sizeof ctx_);
        psx_cpu_attach_bus(&ctx_);
        ctx_.pending_load_reg = 32;
        ctx_.last_load_reg = 32;
    }
    void TearDown() override {
        overlay_dispatch_test_reset();
        g_overlay_region_floor = saved_floor_;
        g_psx_cps_mode = saved_cps_;
        OverlayTreeTest::TearDown();
    }

    // The fixture's five functions, each over its own 0x40 bytes.
    static std::vector<OvlFn> fixture_fns() {
        std::vector<OvlFn> fns;
        for (uint32_t entry : {kProbeFn, kBadEntryFn, kSelfModFn, kIrqFn, kChargeFn}) fns.push_back({entry, {{entry, 0x40}}});
        return fns;
    }
    // Puts `fixture` with the manifest of `fns` (and `pair_id`) into the gcc tier and initialises the
    // loader; with `load`, the module is loaded too. The module's path.
    std::string setup(const std::vector<OvlFn>& fns, bool load = true, const char* fixture = OVL_DISPATCH_FIXTURE,
                      const char* pair_id = kDispatchPairId) {
        const std::string path = add("gcc", "", module_name().c_str(), fixture, ovl_manifest(fns, nullptr, pair_id));
        EXPECT_EQ(init(), 0);
        if (load) {
            EXPECT_EQ(load_one_dll_impl(path.c_str(), nullptr), int(fns.size())) << overlay_loader_last_msg();
        }
        return path;
    }
    // A new module name each time (a mapped module's file is never written again), in the region
    // the on-demand loader computes for PCs at or above the default region floor.
    std::string module_name() {
        char name[32];
        std::snprintf(name, sizeof name, "00098000_%08X.so", ++modules_);
        return name;
    }
    // Between the cases of a table: everything as at the start of a test, the cache tree empty.
    void fresh() {
        TearDown();
        std::filesystem::remove_all(root_ + "/" + game_);
        SetUp();
    }
    static int candidate_of(uint32_t entry) { return overlay_exact_first(entry & 0x1FFFFFFF); }
    static uint64_t miss(int reason, bool kernel = false) { return g_overlay_dispatch_stats.miss[kernel ? 1 : 0][reason]; }

    CPUState ctx_{};
    uint32_t saved_floor_ = 0;
    int saved_cps_ = 0;
    int modules_ = 0;
};

// The test groups (each one fixture class, whichever file its tests are in).
class OverlayDispatch : public OverlayDispatchTree {};
class OverlayMissCache : public OverlayDispatchTree {};
class OverlayResumePoint : public OverlayDispatchTree {};
class OverlaySelfModify : public OverlayDispatchTree {};
class OverlaySeal : public OverlayDispatchTree {};

// The shadow comparison's tests, over the fixture's charge function: its guest code is
// jr ra ; addiu v0, a1, 1, and the native function charges a0 cycles and answers the same.
class OverlayShadow : public OverlayDispatchTree {
protected:
    static constexpr uint32_t kReturn = 0x80200000;

    void SetUp() override {
        OverlayDispatchTree::SetUp();
        ovl_put_word(0x103000, 0x03E00008);  // jr ra
        ovl_put_word(0x103004, 0x24A20001);  // addiu v0, a1, 1
        saved_deadline_ = psx_next_service_cycle;
        psx_next_service_cycle = ~0ull;
    }
    void TearDown() override {
        psx_next_service_cycle = saved_deadline_;
        set_switch("PSX_OVERLAY_DIFF", nullptr);
        set_switch("PSX_OVERLAY_DIFF_ADDR", nullptr);
        OverlayDispatchTree::TearDown();
    }
    // The fixture with its charge function over those two words.
    void setup_charge(const char* fixture = OVL_DISPATCH_FIXTURE) {
        std::vector<OvlFn> fns = fixture_fns();
        fns.back().ranges = {{kChargeFn, 8}};
        setup(fns, true, fixture);
    }
    // One call of the charge function through the dispatcher: 1 when it was handled.
    int call(uint32_t charge = 0) {
        ctx_.gpr[2] = 0;
        ctx_.gpr[4] = charge;
        ctx_.gpr[5] = 41;
        ctx_.gpr[31] = kReturn;
        ctx_.next_pc = 0;
        return overlay_loader_dispatch(&ctx_, kChargeFn);
    }
    // What the interpreter charges for the charge function (instruction cache warm).
    uint32_t interpreted_cost() {
        overlay_loader_set_native_exec(0);
        uint64_t cost = 0;
        for (int i = 0; i < 2; ++i) {
            ctx_.gpr[31] = kReturn;
            const uint64_t start = psx_get_cycle_count();
            dirty_ram_dispatch(&ctx_, kChargeFn, kReturn);
            cost = psx_get_cycle_count() - start;
        }
        overlay_loader_set_native_exec(1);
        return uint32_t(cost);
    }
    static int candidate() { return candidate_of(kChargeFn); }
    static const OverlayShadowStats& stats() { return g_overlay_shadow_stats; }
    static std::vector<OverlayDivergence> records() {
        int n = 0;
        const OverlayDivergence* r = overlay_shadow_divergences(&n);
        return {r, r + n};
    }

    uint64_t saved_deadline_ = 0;
};
class OverlayLoaderDiag : public OverlayShadow {};
