// clock_fixture.h — the common start of the timing tests: fake devices installed quietly, a booted
// clock one cycle in (the first service has set the deadline), a reset instruction cache, and a
// fresh CPU context whose word callbacks and direct RAM paths use the test RAM.
#pragma once

#include <gtest/gtest.h>

#include "fake_devices.h"
#include "guest_ram.h"
#include "runtime/core/psx_cycles.h"
#include "runtime/core/psx_icache.h"

namespace clock_test {

class ClockFixture : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ram_ = g_psx_ram;
        saved_mask_ = g_psx_ram_mask;
        install_fake();
        fake().record = false;
        psx_icache_reset();
        ctx = CPUState{};
        ctx.last_load_reg = 32;
        ctx.pending_load_reg = 32;
        use_test_ram(ctx);
        psx_advance_cycles(1);
    }
    void TearDown() override {
        psx_cycles_set_devices(nullptr);
        g_psx_ram = saved_ram_;
        g_psx_ram_mask = saved_mask_;
    }

    // Cycles charged by f, batch included.
    template <typename F>
    uint64_t charged(F&& f) {
        const uint64_t before = psx_get_cycle_count();
        f();
        return psx_get_cycle_count() - before;
    }

    CPUState ctx{};

private:
    uint8_t* saved_ram_ = nullptr;
    uint32_t saved_mask_ = 0;
};

}  // namespace clock_test
