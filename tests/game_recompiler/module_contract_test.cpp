// The module contract's helpers, driven directly:
//   - the plain RAM store: the page it remembers as passing its value-free tests is forgotten at
//     every call out and at a status-register write, the only ways those tests' inputs change under
//     compiled code. A call out that brings interpreted code onto the page, or a write that isolates
//     the cache, or one that turns on anything that must see stores, then sends the next store to
//     the bus;
//   - the fast form's device read, timed in the module: it leaves the clock and the context's
//     latency state as the runtime's timed slow load does; after a status read that left the
//     devices alone only the clock is read again, after any other read everything the run keeps.
//   - the direct memory view a module takes: one of its own version that holds every field it reads.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>

#include "psx_overlay_module.h"
#include "runtime/core/load_timing.h"
#include "runtime/core/memory.h"
#include "runtime/core/psx_cycles.h"
#include "runtime/native/overlay_callbacks.h"
#include "tests/guest/guest_machine.h"

PSX_OVERLAY_MODULE(0)

namespace {

constexpr uint32_t kData = 0x80120000;  // a data page: no code, no watch
constexpr uint32_t kPage = (kData & 0x1FFFFFu) >> 12;

class GameModuleContract : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(psx_ovl::init(overlay_loader_callbacks()), 0);
        memory_set_sr_ptr(&machine.cpu.cop0[PSX_COP0_SR]);
        psx_ovl::enter(o, &machine.cpu);
    }
    void TearDown() override {
        psx_ovl::leave(o);
        exec_page_bits()[kPage >> 5] &= ~(1u << (kPage & 31));
        memory_set_sr_ptr(nullptr);
    }
    static uint32_t* exec_page_bits() { return psx_direct_memory_host_view()->exec_page_bitmap; }

    guest_test::GuestMachine machine;
    psx_ovl::Latency lat;
    psx_ovl::Run o{lat};
};

// The view is versioned by its size: a module serves a runtime whose view holds every field it was
// built for (a newer runtime's view is longer, which is how modules built before the last field was
// appended see this one), and stays idle on an older runtime's shorter view or another version.
TEST_F(GameModuleContract, AModuleServesAViewThatHoldsItsFields) {
    struct Case {
        const char* what;
        uint32_t size, version;
        int32_t init;  // overlay_init's answer: 0 served, 1 idle
    };
    const Case cases[] = {
        {"this runtime's view", sizeof(PsxDirectMemoryView), 1, 0},
        {"a newer runtime's longer view", sizeof(PsxDirectMemoryView) + 16, 1, 0},
        {"a runtime without the backdrop step", offsetof(PsxDirectMemoryView, ws_backdrop_site), 1, 1},
        {"version 1's first record", PSX_DIRECT_MEMORY_VIEW_BASE_SIZE, 1, 1},
        {"another version", sizeof(PsxDirectMemoryView), 2, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PsxDirectMemoryView view = *psx_direct_memory_host_view();
        view.size = c.size;
        view.version = c.version;
        OverlayCallbacks callbacks = *overlay_loader_callbacks();
        callbacks.psx_direct_memory_host_view = &view;
        EXPECT_EQ(psx_ovl::init(&callbacks), c.init);
    }
    EXPECT_EQ(psx_direct_memory_host_view()->size, sizeof(PsxDirectMemoryView)) << "the runtime hands its whole view";
    ASSERT_EQ(psx_ovl::init(overlay_loader_callbacks()), 0);
}

TEST_F(GameModuleContract, StorePageMemoEndsAtACallOut) {
    ASSERT_FALSE(psx_ovl::store_word(o, kData, 1)) << "a plain store, made in place";
    ASSERT_FALSE(psx_ovl::store_word(o, kData + 4, 2)) << "the remembered page";
    // During a call out the interpreter ran code on the page: its stores must now reach the bus,
    // which drops the interpreter's records of that code.
    psx_ovl::call_host<true>(o, [](CPUState*) {
        exec_page_bits()[kPage >> 5] |= 1u << (kPage & 31);
        return 0u;
    });
    EXPECT_TRUE(psx_ovl::store_word(o, kData + 8, 3)) << "to the bus";
    EXPECT_EQ(machine.read_word(kData + 8), 3u);
}

TEST_F(GameModuleContract, StorePageMemoEndsAtAStatusWrite) {
    ASSERT_FALSE(psx_ovl::store_word(o, kData, 1));
    machine.cpu.cop0[PSX_COP0_SR] |= 1u << 16;  // the cache isolated: stores go to the cache
    psx_ovl::machine_changed(o);
    EXPECT_TRUE(psx_ovl::store_word(o, kData + 4, 5)) << "to the bus";
    machine.cpu.cop0[PSX_COP0_SR] &= ~(1u << 16);
    EXPECT_EQ(machine.read_word(kData + 4), 0u) << "the isolated store left RAM alone";
}

// What a call out may turn on that keeps stores from being made in place: the store after it goes
// to the bus, and, once it is off again and another call out passed, stores are made in place.
TEST_F(GameModuleContract, StoreModesAreReadAgainAfterACallOut) {
    const PsxDirectMemoryView& v = *psx_direct_memory_host_view();
    struct Case {
        const char* what;
        int* word;
    };
    const Case cases[] = {
        {"a host store in progress", const_cast<int*>(reinterpret_cast<const int*>(v.host_store_depth))},
        {"a debugger's write watch", const_cast<int*>(v.debug_write_watch_active)},
        {"a render pass", const_cast<int*>(v.render_pass_active)},
        {"the last store tracked", const_cast<int*>(v.track_last_store)},
    };
    uint32_t at = kData;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_FALSE(psx_ovl::store_word(o, at, 1)) << "in place";
        psx_ovl::call_host<false>(o, [&c](CPUState*) {
            *c.word = 1;
            return 0u;
        });
        EXPECT_TRUE(psx_ovl::store_word(o, at + 4, 2)) << "to the bus";
        psx_ovl::call_host<false>(o, [&c](CPUState*) {
            *c.word = 0;
            return 0u;
        });
        EXPECT_FALSE(psx_ovl::store_word(o, at + 8, 3)) << "in place again";
        EXPECT_EQ(machine.read_word(at + 4), 2u);
        EXPECT_EQ(machine.read_word(at + 8), 3u);
        at += 16;
    }

    // An overlay load moves the text image over the page the run stores into.
    uint32_t* const text_lo = const_cast<uint32_t*>(v.text_write_lo);
    uint32_t* const text_hi = const_cast<uint32_t*>(v.text_write_hi);
    const uint32_t lo = *text_lo, hi = *text_hi, off = at & 0x1FFFFFu;
    ASSERT_FALSE(psx_ovl::store_word(o, at, 1)) << "in place";
    psx_ovl::call_host<false>(o, [&](CPUState*) {
        *text_lo = off;
        *text_hi = off + 0x1000;
        return 0u;
    });
    EXPECT_TRUE(psx_ovl::store_word(o, at + 4, 2)) << "into the text image, to the bus";
    psx_ovl::call_host<false>(o, [&](CPUState*) {
        *text_lo = lo;
        *text_hi = hi;
        return 0u;
    });
    EXPECT_FALSE(psx_ovl::store_word(o, at + 8, 3)) << "in place again";
}

// The fast form's load of a device register against the runtime's timed slow load from the same
// latency state and clock: the same value, guest time and latency state, whether the module times
// the read itself (charge in place) or leaves it to the runtime (the charge not plain).
TEST_F(GameModuleContract, AFastDeviceReadIsTimedAsTheRuntimeTimesIt) {
    const PsxDirectMemoryView& v = *psx_direct_memory_host_view();
    int* const conservative = const_cast<int*>(v.event_step_conservative);
    struct Case {
        const char* what;
        uint32_t address, width, rt, rs;
        uint8_t reg, left, pending, pending_latency;
        bool plain;
    };
    constexpr uint32_t kIStat = 0x1F801070, kIMask = 0x1F801074, kSpuStat = 0x1F801DAE;
    const Case cases[] = {
        {"nothing in flight, no overlap", kIStat, 4, 8, 9, 0, 0, 32, 0, true},
        {"overlap left, a load in flight", kIStat, 4, 8, 9, 5, 2, 7, 4, true},
        {"the load in flight loads the same register", kIMask | 0xA0000000u, 4, 7, 3, 5, 1, 7, 5, true},
        {"the base register has overlap", kIStat | 0x80000000u, 4, 2, 5, 5, 3, 32, 0, true},
        {"a halfword of the SPU", kSpuStat, 2, 4, 1, 0, 0, 6, 2, true},
        {"the charge left to the runtime", kIStat, 4, 8, 9, 5, 2, 7, 4, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CPUState& cpu = machine.cpu;
        const auto set_state = [&] {
            std::memset(cpu.load_latency_left, 0, sizeof cpu.load_latency_left);
            cpu.load_latency_left[c.rs] = 1;
            cpu.load_latency_left[c.reg] = c.left;
            cpu.latency_reg = c.reg;
            cpu.pending_load_reg = c.pending;
            cpu.pending_load_latency = c.pending_latency;
            cpu.last_load_reg = 32;
        };
        const auto guest_time = [&] { return *v.cycle_count + *v.cyc_batch; };
        *conservative = c.plain ? 0 : 1;

        // The runtime's timed slow load.
        set_state();
        const uint64_t t0 = guest_time();
        const uint32_t want = c.width == 4 ? psx_cyc_load_word_slow(&cpu, c.address, c.rt, 1u << c.rs)
                                           : psx_cyc_load_half_slow(&cpu, c.address, c.rt, 1u << c.rs);
        const uint64_t want_cycles = guest_time() - t0;
        uint8_t want_lat[psx_ovl::kLatencyBytes];
        std::memcpy(want_lat, cpu.load_latency_left, sizeof want_lat);

        // The module's, from the same state (the run's copy of it taken as the fast form has it).
        set_state();
        psx_ovl::lat_in(o);
        psx_ovl::host_now(&cpu);
        psx_ovl::g.cost_key = ~0ull;  // set once the module times a device read itself
        const uint64_t t1 = guest_time();
        const uint32_t got = c.width == 4 ? psx_ovl::fast_bus_load<uint32_t>(o, c.address, c.rt, c.rs)
                                          : psx_ovl::fast_bus_load<uint16_t>(o, c.address, c.rt, c.rs);
        psx_ovl::clock_write(psx_ovl::clock_words);
        EXPECT_EQ(psx_ovl::g.cost_key != ~0ull, c.plain) << "timed in the module";
        EXPECT_EQ(got, want);
        EXPECT_EQ(guest_time() - t1, want_cycles);
        EXPECT_EQ(std::memcmp(cpu.load_latency_left, want_lat, sizeof want_lat), 0) << "the latency state";
    }
    *conservative = 0;
    psx_ovl::host_now(&machine.cpu);
}

// What the module reads again after its device read: the clock always; the modes only when the
// read was not a status read served with the devices left where they stand. A mode is changed
// behind the module's back before each read, as a device service run by the read might change one:
// only the reads that run no service may leave it unseen. Such a read counts as no call out of the
// run while it leaves no interrupt pending.
TEST_F(GameModuleContract, OnlyAStatusReadThatLeftTheDevicesAloneKeepsTheModes) {
    const PsxDirectMemoryView& v = *psx_direct_memory_host_view();
    int* const pgxp = const_cast<int*>(v.pgxp_active);
    uint32_t* const i_stat = const_cast<uint32_t*>(v.i_stat);
    uint32_t* const i_mask = const_cast<uint32_t*>(v.i_mask);
    struct Case {
        const char* what;
        uint32_t address, width;
        bool horizon_cached, pending, kept;
    };
    constexpr uint32_t kIStat = 0x1F801070, kIMask = 0x1F801074, kSpuStat = 0x1F801DAE;
    const Case cases[] = {
        {"I_STAT with nothing due", kIStat, 4, true, false, true},
        {"I_MASK with nothing due", kIMask, 4, true, false, true},
        {"I_MASK with an interrupt pending", kIMask, 4, true, true, true},
        {"I_STAT, the devices caught up first", kIStat, 4, false, false, false},
        {"no status read", kSpuStat, 2, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        psx_devices_horizon_cache_set(c.horizon_cached ? 1 : 0);
        psx_advance_cycles(1);  // a service, which keeps the devices' horizon
        psx_devices_mmio_sync();
        psx_ovl::host_now(&machine.cpu);
        psx_ovl::lat_in(o);
        *pgxp = 1;
        const uint32_t stat = *i_stat, mask = *i_mask;
        if (c.pending) *i_stat |= 8, *i_mask |= 8;
        const uint64_t deferred = psx_status_reads_deferred;
        const uint32_t calls = o.calls;
        if (c.width == 4) psx_ovl::fast_bus_load<uint32_t>(o, c.address, 8, 9);
        else psx_ovl::fast_bus_load<uint16_t>(o, c.address, 8, 9);
        EXPECT_EQ(psx_status_reads_deferred - deferred, c.kept ? 1u : 0u) << "served with the devices left alone";
        EXPECT_EQ(psx_ovl::mode(o, psx_ovl::kModePgxp), !c.kept) << "the modes read again";
        EXPECT_EQ(o.calls - calls, c.kept && !c.pending ? 0u : 1u) << "counted as a call out";
        EXPECT_EQ(psx_ovl::clock_words.count, *v.cycle_count) << "the clock read again";
        EXPECT_EQ(psx_ovl::clock_words.batch, *v.cyc_batch);
        *pgxp = 0;
        *i_stat = stat;
        *i_mask = mask;
        psx_ovl::clock_write(psx_ovl::clock_words);
    }
    psx_devices_horizon_cache_set(1);
    psx_ovl::host_now(&machine.cpu);
}

}  // namespace
