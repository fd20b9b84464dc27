// The generated-code services: the block charge with the guest cycle scale, the flush at block ends,
// the deferral levels, and the direct and bus paths of guest loads and stores.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "runtime/core/data_shards.h"
#include "runtime/core/generated_code.h"
#include "runtime/core/dirty_ram.h"
#include "runtime/core/memory.h"
#include "runtime/debug/debug_server.h"
#include "runtime/debug/debug_server_traces.h"
#include "runtime/debug/diagnostics.h"
#include "runtime/debug/headroom_counters.h"
#include "runtime/gpu/dma.h"
#include "runtime/native/overlay_loader.h"
#include "tests/exec_core/exec_fixture.h"

namespace {

using ContractTest = ExecCoreTest;

TEST_F(ContractTest, ScaledChargesCarryTheirFraction) {
    g_psx_gcs_recip_q16 = 0x5555;  // scale 3
    g_psx_gcs_frac = 0;
    const uint64_t start = psx_cycle_count;
    const uint32_t fracs[] = {0x5555, 0xAAAA, 0xFFFF, 0x5554};
    const uint64_t charged[] = {0, 0, 0, 1};
    for (int i = 0; i < 4; ++i) {
        psx_cpu_charge(1);
        EXPECT_EQ(g_psx_gcs_frac, fracs[i]) << i;
        EXPECT_EQ(psx_cycle_count - start, charged[i]) << i;
    }
    g_psx_gcs_recip_q16 = kPsxCycleScaleOne;
    g_psx_gcs_frac = 0;
}

TEST_F(ContractTest, AChargeMergesThePendingBatchAndTheFlushFoldsIt) {
    const uint64_t start = psx_cycle_count;
    g_psx_cyc_batch = 5;
    psx_cpu_charge(10);
    EXPECT_EQ(psx_cycle_count - start, 15u);
    EXPECT_EQ(g_psx_cyc_batch, 0u);
    ++g_psx_cyc_bb_defer;  // inside a generated function
    ++g_psx_cyc_bb_defer;
    g_psx_cyc_batch = 7;
    EXPECT_EQ(psx_cyc_bb_defer_end(), 1);
    EXPECT_EQ(g_psx_cyc_batch, 7u) << "an inner level ends without a flush";
    EXPECT_EQ(psx_cyc_bb_defer_end(), 0);
    EXPECT_EQ(psx_cycle_count - start, 22u);
}

// Generated code charges and flushes through a view kept over its blocks: two blocks charged and
// flushed that way must leave the clock, the batch, the scale fraction and the device services as
// the plain charge and flush do, under every mode the view tests, and the view must stay open only
// in the common case.
TEST_F(ContractTest, ChargesAndFlushesThroughAViewActAsThePlainOnes) {
    static uint32_t local_acc;
    struct Case {
        const char* what;
        void (*setup)();
        bool quiet;
    };
    const Case cases[] = {
        {"common case", nullptr, true},
        {"service deadline reached", [] { psx_next_service_cycle = psx_cycle_count + 5; }, false},
        {"deadline reached by the second charge", [] { psx_next_service_cycle = psx_cycle_count + 12; }, true},
        {"deadline met exactly by the second charge", [] { psx_next_service_cycle = psx_cycle_count + 17; }, true},
        {"deadline just past both charges", [] { psx_next_service_cycle = psx_cycle_count + 18; }, true},
        {"deadline too far for the view", [] { psx_next_service_cycle = psx_cycle_count + (uint64_t(1) << 33); }, true},
        {"inside a service", [] { psx_in_device_service = 1; psx_next_service_cycle = psx_cycle_count + 12; }, true},
        {"scaled time", [] { g_psx_gcs_recip_q16 = 0x5555; }, false},
        {"batch pending", [] { g_psx_cyc_batch = 5; }, false},
        {"conservative stepping", [] { g_event_step_conservative = 1; }, false},
        {"cycles in a local accumulator", [] { local_acc = 3; g_psx_cyc_local_acc = &local_acc; }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        struct Seen {
            uint64_t clock, services;
            uint32_t batch, frac, acc;
            uint64_t served_at;  // the clock the devices saw when they ran
            bool operator==(const Seen&) const = default;
        } seen[2];
        uint8_t after_first = kPsxViewUnseen;  // the time view after the first charge through it
        for (int form = 0; form < 2; ++form) {
            PsxGenView view;
            psx_cycles_flush_batch();
            psx_next_service_cycle = psx_cycle_count + 100000;
            const uint64_t clock0 = psx_cycle_count, services0 = psx_device_service_calls;
            uint64_t served_at = 0;
            if (c.setup) c.setup();
            for (uint32_t n : {10u, 7u}) {
                const uint64_t services = psx_device_service_calls;
                if (form == 0) {
                    psx_cpu_charge_inline(n);
                    if (g_psx_cyc_batch != 0 || (g_psx_cyc_local_acc && *g_psx_cyc_local_acc)) psx_cyc_batch_flush();
                } else {
                    psx_cpu_charge_gen(view, n);
                    if (n == 10) after_first = view.time();
                    psx_cyc_batch_flush_gen(view);
                }
                // A service closes the view, which puts the clock back first.
                if (psx_device_service_calls != services) served_at = psx_cycle_count - clock0;
            }
            psx_gen_view_close(view);  // what the view kept, where everything else reads it
            seen[form] = {psx_cycle_count - clock0, psx_device_service_calls - services0, g_psx_cyc_batch,
                          g_psx_gcs_frac, local_acc, served_at};
            psx_in_device_service = 0;
            g_psx_gcs_recip_q16 = kPsxCycleScaleOne;
            g_psx_gcs_frac = 0;
            g_event_step_conservative = 0;
            g_psx_cyc_local_acc = nullptr;
            local_acc = 0;
        }
        EXPECT_EQ(seen[0], seen[1]);
        EXPECT_EQ(after_first, c.quiet ? kPsxViewQuiet : kPsxViewUnseen) << "left open only in the common case";
    }
    psx_cycles_flush_batch();
}

// A game's code times multiply and divide through its view: starting the unit and reading its
// result must leave the clock, the ready cycle, the pending load and the device services as the
// services do, whatever the result's distance and the time modes, and the view stays open unless
// the devices ran or the time modes are not the common ones.
TEST_F(ContractTest, MultiplyDivideTimingThroughAViewActsAsTheServices) {
    struct Case {
        const char* what;
        uint32_t latency, issued_after;  // the result is read this many cycles after the start
        void (*setup)();
        bool open;
        uint64_t deadline = 100000;  // cycles after the start
        uint8_t latency_reg = 5;
        uint64_t ready_ahead = 0;  // nonzero: the ready cycle is put this far past the start (a restored state)
        bool in_service = false;   // read while the devices are being serviced
    };
    const Case cases[] = {
        {"ready long before", 7, 20, nullptr, true},
        {"ready just now", 7, 7, nullptr, true},
        {"lands while the read issues", 7, 6, nullptr, true},
        {"a real wait", 14, 3, nullptr, true},
        {"a long wait that uses up the load's overlap", 37, 1, nullptr, true},
        {"a real wait with no load in flight", 14, 3, nullptr, true, 100000, 32},
        {"a real wait that reaches the deadline", 14, 3, nullptr, false, 10},
        {"a real wait that ends on the deadline", 14, 3, nullptr, false, 14},
        {"a real wait past the deadline inside a device service", 14, 3, nullptr, true, 10, 5, 0, true},
        {"a wait longer than one charge carries", 7, 0, nullptr, true, uint64_t(1) << 34, 5, (uint64_t(1) << 32) + 9},
        // The set folds the batch through the service and closes the view; the read finds it quiet.
        {"batch pending", 10, 2, [] { g_psx_cyc_batch = 5; }, true},
        {"scaled time", 10, 12, [] { g_psx_gcs_recip_q16 = 0x5555; }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        struct Seen {
            uint64_t clock, ready, services;
            uint8_t load_left, none_left;
            bool operator==(const Seen&) const = default;
        } seen[2];
        uint8_t view_after_set = kPsxViewUnseen, view_after = kPsxViewUnseen;
        for (int form = 0; form < 2; ++form) {
            psx_cycles_flush_batch();
            psx_next_service_cycle = psx_cycle_count + c.deadline;
            g_cpu.latency_reg = c.latency_reg;
            g_cpu.load_latency_left[5] = 12;
            g_cpu.load_latency_left[32] = 3;
            const uint64_t clock0 = psx_cycle_count, services0 = psx_device_service_calls;
            if (c.setup) c.setup();
            psx_in_device_service = c.in_service;
            PsxGenView view;
            if (form == 0) {
                psx_muldiv_set(&g_cpu, c.latency);
            } else {
                psx_muldiv_set_gen(&g_cpu, view, c.latency);
                view_after_set = view.time();
            }
            if (c.ready_ahead) g_cpu.muldiv_ready_cycle = clock0 + c.ready_ahead;
            psx_cycle_count += c.issued_after;
            if (form == 0) {
                psx_muldiv_stall(&g_cpu);
            } else {
                psx_muldiv_stall_gen(&g_cpu, view);
                view_after = view.time();
            }
            psx_cycles_flush_batch();
            seen[form] = {psx_cycle_count - clock0, g_cpu.muldiv_ready_cycle - clock0, psx_device_service_calls - services0,
                          g_cpu.load_latency_left[5], g_cpu.load_latency_left[32]};
            g_psx_gcs_recip_q16 = kPsxCycleScaleOne;
            g_psx_gcs_frac = 0;
            psx_in_device_service = 0;
        }
        EXPECT_EQ(seen[0], seen[1]);
        if (c.deadline <= c.latency && !c.in_service) {
            EXPECT_NE(seen[1].services, 0u) << "the wait ran the devices";
        }
        EXPECT_EQ(view_after_set, c.setup ? kPsxViewUnseen : kPsxViewQuiet);
        EXPECT_EQ(view_after, c.open ? kPsxViewQuiet : kPsxViewUnseen);
    }
    EXPECT_EQ(psx_mult_latency_s_inline(-1), psx_mult_latency_s(-1));
    for (const uint32_t x : {0u, 0x7FFu, 0x800u, 0xFFFFFu, 0x100000u, 0xFFFFFFFFu})
        EXPECT_EQ(psx_mult_latency_u_inline(x), psx_mult_latency_u(x)) << x;
}

// The exit generated code inlines against the deferral service it stands for: from the same
// level, batch and local accumulator, both leave the same level, batch, accumulator and clock.
TEST_F(ContractTest, TheGeneratedExitEndsALevelAsTheServiceDoes) {
    struct State {
        int level;
        uint32_t batch;
        int acc;  // -1: no local accumulator registered
        bool operator==(const State&) const = default;
    };
    struct After {
        State state;
        uint64_t charged;
        bool operator==(const After&) const = default;
    };
    auto run = [](State from, bool inlined) {
        uint32_t acc = from.acc < 0 ? 0 : uint32_t(from.acc);
        g_psx_cyc_bb_defer = from.level;
        g_psx_cyc_batch = from.batch;
        g_psx_cyc_local_acc = from.acc < 0 ? nullptr : &acc;
        const uint64_t start = psx_cycle_count;
        if (inlined) psx_cyc_bb_defer_end_generated();
        else psx_cyc_bb_defer_end();
        After a{{g_psx_cyc_bb_defer, g_psx_cyc_batch, g_psx_cyc_local_acc ? int(acc) : -1}, psx_cycle_count - start};
        g_psx_cyc_local_acc = nullptr;
        g_psx_cyc_batch = 0;
        g_psx_cyc_bb_defer = 0;
        return a;
    };
    for (const int level : {0, 1, 2})
        for (const uint32_t batch : {0u, 7u})
            for (const int acc : {-1, 0, 3}) {
                const State from{level, batch, acc};
                SCOPED_TRACE(testing::Message() << "level " << level << " batch " << batch << " acc " << acc);
                const After service = run(from, false);
                EXPECT_EQ(run(from, true), service);
                EXPECT_EQ(service.charged, level <= 1 ? batch + uint32_t(acc < 0 ? 0 : acc) : 0u);
            }
}

// A game's function leaves its view for the next one, which takes it and closes the slot: every
// part arrives as it was left, whatever the others hold, and no store page comes with it.
TEST_F(ContractTest, AViewHandedOnIsTheViewTheNextFunctionTakes) {
    const uint8_t parts[] = {kPsxViewUnseen, kPsxViewQuiet, kPsxViewBusy};
    for (const uint8_t time : parts)
        for (const uint8_t check : parts)
            for (const uint8_t load : parts)
                for (const uint8_t store : parts) {
                    SCOPED_TRACE(testing::Message() << "view " << int(time) << int(check) << int(load) << int(store));
                    PsxGenView slot{kPsxViewBusy, kPsxViewBusy, kPsxViewBusy, kPsxViewBusy, 0x20};
                    PsxGenView handed{time, check, load, store, 0x21};
                    psx_gen_view_hand_on(slot, handed);
                    EXPECT_EQ(handed.parts, kPsxViewClosed) << "what the view kept is the slot's now";
                    const PsxGenView taken = psx_gen_view_take(slot);
                    EXPECT_EQ(taken.time(), time);
                    EXPECT_EQ(taken.check(), check);
                    EXPECT_EQ(taken.load(), load);
                    EXPECT_EQ(taken.store(), store);
                    EXPECT_EQ(taken.store_page(), kPsxViewNoPage) << "a page passed is the function's own";
                    EXPECT_EQ(slot.time() | slot.check() | slot.load() | slot.store(), kPsxViewUnseen) << "the slot is closed";
                }
}

// The compiled game code counts a quiet check at a block end in place, with fewer counts: every
// reader of the check's figures sees it as the quiet check it stands for (the at-calls, path
// entries and checks that found nothing, also as the headroom counters show them), and the
// maintenance cadence takes the same step.
TEST_F(ContractTest, AQuietCheckCountedInPlaceReadsAsTheQuietCheckItStandsFor) {
    using Figures = std::array<uint64_t, 7>;
    const auto now = [] {
        Figures f{};
        f[0] = psx_interrupt_check_at_calls();
        psx_interrupt_check_path_diag(&f[1], nullptr, &f[2], nullptr, nullptr, nullptr);
        PsxHeadroomRecord h{};
        psx_headroom_totals(&h);
        f[3] = h.counters[4];
        f[4] = h.counters[1];
        f[5] = h.counters[6];
        f[6] = g_psx_irq_quick.fast_maintenance;
        return f;
    };
    const auto counted = [&](void (*count)()) {
        const Figures before = now();
        for (int k = 0; k < 3; ++k) count();
        Figures after = now();
        for (size_t i = 0; i < after.size(); ++i) after[i] -= before[i];
        return after;
    };
    const Figures quiet = counted([] {  // the quiet outcome as the services count it
        ++g_psx_irq_quick.at_calls;
        psx_check_interrupts_note_quiet();
    });
    EXPECT_EQ(quiet, (Figures{3, 3, 3, 3, 3, 3, 3}));
    // The same checks counted in a quiet view and put back when it closes.
    EXPECT_EQ(counted([] {
                  PsxGenView v(kPsxViewQuiet, kPsxViewQuiet, kPsxViewUnseen, kPsxViewUnseen);
                  psx_gen_view_take_local(v);
                  EXPECT_TRUE(psx_check_interrupts_at_gen_quiet_in_place(v));
                  psx_gen_view_close(v);
              }),
              quiet);
}

// The block-end check's in-place form (generated headers try it before the check through the view)
// takes the quiet case only from a view already seen quiet with no maintenance due; together with
// the check it falls back to, it leaves the same figures, cadence and view as that check alone.
TEST_F(ContractTest, ABlockEndCheckInPlaceActsAsTheCheckThroughTheView) {
    const uint8_t parts[] = {kPsxViewUnseen, kPsxViewQuiet, kPsxViewBusy};
    const uint32_t cadences[] = {5, kPsxIrqMaintenanceCadence - 1};  // ordinary; maintenance due
    struct Seen {
        uint64_t at_calls, entries, nothing;
        uint32_t maintenance;
        uint8_t check, time;
        bool operator==(const Seen&) const = default;
    };
    // A first check settles what the first of a process settles (the idle-skip switch among them).
    psx_check_interrupts_at(&g_cpu, 0x80010000u);
    for (const uint8_t check : parts)
        for (const uint8_t time : parts)
            for (const uint32_t cadence : cadences) {
                SCOPED_TRACE(testing::Message() << "view " << int(check) << int(time) << " cadence " << cadence);
                Seen seen[2];
                bool in_place = false;
                for (int form = 0; form < 2; ++form) {
                    psx_cyc_batch_flush();  // both forms start from a clock with nothing to fold
                    g_psx_irq_quick.fast_maintenance = cadence;
                    g_psx_irq_quick.last_check_cycle = ~0ull;
                    uint64_t entries0 = 0, nothing0 = 0;
                    psx_interrupt_check_path_diag(&entries0, nullptr, &nothing0, nullptr, nullptr, nullptr);
                    const uint64_t at0 = psx_interrupt_check_at_calls();
                    PsxGenView view{time, check, kPsxViewUnseen, kPsxViewUnseen};
                    if (form == 0) {
                        psx_check_interrupts_at_gen(&g_cpu, view, 0x80010000u);
                    } else {
                        psx_gen_view_take_local(view);  // as a view that a check left open holds the count
                        in_place = psx_check_interrupts_at_gen_quiet_in_place(view);
                        if (!in_place) psx_check_interrupts_at_gen(&g_cpu, view, 0x80010000u);
                    }
                    const uint8_t check_after = view.check(), time_after = view.time();
                    psx_gen_view_close(view);  // the counts the view kept, where their readers look
                    uint64_t entries = 0, nothing = 0;
                    psx_interrupt_check_path_diag(&entries, nullptr, &nothing, nullptr, nullptr, nullptr);
                    seen[form] = {psx_interrupt_check_at_calls() - at0, entries - entries0, nothing - nothing0,
                                  g_psx_irq_quick.fast_maintenance, check_after, time_after};
                }
                EXPECT_EQ(seen[1], seen[0]);
                EXPECT_EQ(in_place, check == kPsxViewQuiet && time == kPsxViewQuiet && cadence == 5);
            }
}

// A function's view counts its quiet block-end checks itself: a run of checks leaves, once the view
// is closed, the figures and cadence of the same checks through the view one by one, and the check
// that meets the maintenance cadence (every 16384th) still goes the full way, at the same check.
TEST_F(ContractTest, QuietChecksCountedInTheViewMeetTheCadenceAtTheSameCheck) {
    psx_check_interrupts_at(&g_cpu, 0x80010000u);  // settles what the first check of a process settles
    struct Seen {
        uint64_t at_calls, entries, nothing;
        uint32_t maintenance;
        std::vector<int> full;  // the checks, in order, that did not stay in place
        bool operator==(const Seen&) const = default;
    };
    for (const uint32_t start : {0u, 5u, kPsxIrqMaintenanceCadence - 6, kPsxIrqMaintenanceCadence - 1,
                                 2 * kPsxIrqMaintenanceCadence - 3}) {
        SCOPED_TRACE(testing::Message() << "maintenance count " << start);
        Seen seen[2];
        for (int form = 0; form < 2; ++form) {
            psx_cyc_batch_flush();
            psx_next_service_cycle = psx_cycle_count + 100000;
            g_psx_irq_quick.fast_maintenance = start;
            uint64_t entries0 = 0, nothing0 = 0;
            psx_interrupt_check_path_diag(&entries0, nullptr, &nothing0, nullptr, nullptr, nullptr);
            const uint64_t at0 = psx_interrupt_check_at_calls();
            PsxGenView view{kPsxViewQuiet, kPsxViewQuiet, kPsxViewUnseen, kPsxViewUnseen};
            std::vector<int> full;
            for (int k = 0; k < 12; ++k) {
                g_psx_irq_quick.last_check_cycle = ~0ull;
                if (form == 0) {
                    // The count before each check as the runtime keeps it: the plain form's cadence.
                    if ((g_psx_irq_quick.fast_maintenance + 1) % kPsxIrqMaintenanceCadence == 0) full.push_back(k);
                    psx_check_interrupts_at_gen(&g_cpu, view, 0x80010000u);
                    psx_gen_view_close(view);
                    view = PsxGenView{kPsxViewQuiet, kPsxViewQuiet, kPsxViewUnseen, kPsxViewUnseen};
                } else if (const bool held = view.parts & kPsxViewRoomLocal; !psx_check_interrupts_at_gen_quiet_in_place(view)) {
                    psx_gen_view_commit(view);
                    if ((g_psx_irq_quick.fast_maintenance + 1) % kPsxIrqMaintenanceCadence == 0)
                        full.push_back(k);
                    else
                        EXPECT_FALSE(held) << "check " << k << ": only a view that does not hold the count yet takes it";
                    psx_check_interrupts_at_gen(&g_cpu, view, 0x80010000u);
                }
            }
            psx_gen_view_close(view);
            uint64_t entries = 0, nothing = 0;
            psx_interrupt_check_path_diag(&entries, nullptr, &nothing, nullptr, nullptr, nullptr);
            seen[form] = {psx_interrupt_check_at_calls() - at0, entries - entries0, nothing - nothing0,
                          g_psx_irq_quick.fast_maintenance, full};
        }
        EXPECT_EQ(seen[1].at_calls, seen[0].at_calls);
        EXPECT_EQ(seen[1].entries, seen[0].entries);
        EXPECT_EQ(seen[1].nothing, seen[0].nothing);
        EXPECT_EQ(seen[1].maintenance, seen[0].maintenance);
        EXPECT_EQ(seen[1].full, seen[0].full) << "the check that meets the cadence";
    }
}

// The access record notes the clock with each store it records: a store made while a function's
// view keeps the clock finds it put back, as a store from the plain path would.
TEST_F(ContractTest, AStoreTheAccessRecordNotesSeesTheClockTheViewKept) {
    psx_cycles_flush_batch();
    psx_next_service_cycle = psx_cycle_count + 100000;
    for (const bool armed : {false, true}) {
        SCOPED_TRACE(armed ? "record armed" : "record off");
        debug_access_record_arm(armed ? int64_t(s_frame_count) : -1);
        const uint64_t clock0 = psx_cycle_count;
        PsxGenView view;
        psx_cpu_charge_gen(view, 10);
        ASSERT_TRUE(view.clock_local());
        psx_native_store_word_gen(&g_cpu, view, 0x80100000u, 0x1234u);
        EXPECT_EQ(psx_cycle_count - clock0, armed ? 10u : 0u) << "the clock where the record reads it";
        EXPECT_EQ(view.clock_local(), !armed);
        psx_gen_view_close(view);
        EXPECT_EQ(psx_cycle_count - clock0, 10u);
    }
    debug_access_record_arm(-1);
}

TEST_F(ContractTest, LoadsTakeTheDirectPathOnlyWhenEveryConditionHolds) {
    const uint32_t last = g_psx_ram_mask - 3;
    g_psx_ram[last] = 0x44;
    g_psx_ram[last + 3] = 0x11;
    struct Case {
        uint32_t address;
        bool recording;
        bool direct;
    };
    const Case cases[] = {
        {0x80000000 + last, false, true},  // the last word of RAM
        {0x00600000 + last, false, true},  // a mirror reads the masked offset
        {0x80000000 + last, true, false},  // data-shard recording: always the bus
        {0xBF800000, false, false},        // scratchpad
    };
    for (const Case& c : cases) {
        // The service, and generated code's form through a view: the same value, the same counts,
        // and the view stays open exactly when the load was direct.
        for (int form = 0; form < 2; ++form) {
            SCOPED_TRACE(form);
            g_ds_recording = c.recording;
            const uint64_t direct = g_psx_direct_memory_stats[PSX_DMS_DIRECT_LOADS];
            const uint64_t bus = g_psx_direct_memory_stats[PSX_DMS_BUS_LOADS + 1];
            PsxGenView view;
            const uint32_t v = form == 0 ? psx_native_span_word(&g_cpu, c.address)
                                         : psx_native_span_word_gen(&g_cpu, view, c.address);
            EXPECT_EQ(g_psx_direct_memory_stats[PSX_DMS_DIRECT_LOADS] - direct, c.direct ? 1u : 0u) << std::hex << c.address;
            EXPECT_EQ(g_psx_direct_memory_stats[PSX_DMS_BUS_LOADS + 1] - bus, c.address == 0xBF800000 ? 1u : 0u);
            if (c.address != 0xBF800000) { EXPECT_EQ(v, 0x11000044u); }
            if (form == 1) { EXPECT_EQ(view.load(), c.direct ? kPsxViewQuiet : kPsxViewUnseen); }
            g_ds_recording = 0;
        }
    }
    PsxGenView view;
    EXPECT_EQ(psx_native_span_half_gen(&g_cpu, view, 0x80000000 + last + 2), 0x1100u);
    EXPECT_EQ(psx_native_span_byte_gen(&g_cpu, view, 0x80000000 + last), 0x44u);
    EXPECT_EQ(view.load(), kPsxViewQuiet);
    EXPECT_EQ(psx_native_span_half(&g_cpu, 0x80000000 + last + 2), 0x1100u);
    EXPECT_EQ(psx_native_span_byte(&g_cpu, 0x80000000 + last), 0x44u);
    // An unaligned word or half (generated code never asks for one) is read and counted as the
    // service reads and counts it, at the end of RAM too (where its last bytes lie past it).
    for (uint32_t k = 0; k < 8; ++k) g_psx_ram[0x1000 + k] = uint8_t(k);
    for (const uint32_t a : {0x80001001u, 0x80001003u, 0x80000000u + g_psx_ram_mask - 2, 0x80000000u + g_psx_ram_mask}) {
        SCOPED_TRACE(testing::Message() << std::hex << a);
        const auto loads = [] {
            return std::array<uint64_t, 2>{g_psx_direct_memory_stats[PSX_DMS_DIRECT_LOADS],
                                           g_psx_direct_memory_stats[PSX_DMS_BUS_LOADS + 0]};
        };
        const auto l0 = loads();
        const uint32_t word = psx_native_span_word(&g_cpu, a), half = psx_native_span_half(&g_cpu, a);
        const auto l1 = loads();
        PsxGenView unaligned;
        EXPECT_EQ(psx_native_span_word_gen(&g_cpu, unaligned, a), word);
        EXPECT_EQ(psx_native_span_half_gen(&g_cpu, unaligned, a), half);
        const auto l2 = loads();
        EXPECT_EQ(l2[0] - l1[0], l1[0] - l0[0]) << "direct loads";
        EXPECT_EQ(l2[1] - l1[1], l1[1] - l0[1]) << "RAM loads through the bus";
    }
}

// The BIOS call route reads its words in place: where it takes a word it must read and count what
// the bus would, and where it declines it must have done nothing.
TEST_F(ContractTest, APlainRamWordLoadActsAsTheBusLoad) {
    const uint32_t last = g_psx_ram_mask - 3;
    for (uint32_t k = 0; k < 4; ++k) g_psx_ram[last + k] = uint8_t(0xA1 + k);
    g_psx_ram[0x108] = 0x5A;
    struct Case {
        const char* what;
        uint32_t address;
        int* mode;  // a mode switched on for the case, or null
        bool in_place;
    };
    const Case cases[] = {
        {"kernel word through KSEG1", 0xA0000108, nullptr, true},
        {"last word of RAM through KSEG0", 0x80000000 + last, nullptr, true},
        {"physical mirror", 0x00600000 + last, nullptr, true},
        {"unaligned", 0x80000109, nullptr, false},
        {"scratchpad", 0x1F800000, nullptr, false},
        {"I/O", 0x1F801814, nullptr, false},
        {"BIOS ROM", 0xBFC00000, nullptr, false},
        {"KSEG2", 0xC0000108, nullptr, false},
        {"lockstep", 0x80000108, &g_ls_mode, false},
        {"data-shard recording", 0x80000108, &g_ds_recording, false},
        {"RAM read watch", 0x80000108, &g_ram_read_watch_active, false},
    };
    using Stats = std::array<uint64_t, sizeof g_psx_memory_width_stats / sizeof(uint64_t)>;
    const auto stats = [] {
        Stats s;
        std::memcpy(s.data(), g_psx_memory_width_stats, sizeof g_psx_memory_width_stats);
        return s;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.mode) *c.mode = 1;
        const Stats before = stats();
        uint32_t v = 0xDEADBEEF;
        const bool taken = psx_ram_load_word_plain(c.address, &v);
        const Stats after = stats();
        if (c.mode) *c.mode = 0;
        EXPECT_EQ(taken, c.in_place);
        if (!taken) {
            EXPECT_EQ(after, before) << "a declined load counts nothing";
            EXPECT_EQ(v, 0xDEADBEEFu);
            continue;
        }
        const uint32_t bus = psx_read_word(c.address);
        const Stats after_bus = stats();
        EXPECT_EQ(v, bus);
        for (size_t i = 0; i < before.size(); ++i) EXPECT_EQ(after[i] - before[i], after_bus[i] - after[i]) << i;
    }
}

TEST_F(ContractTest, StoresAlwaysReachTheBusAndAreCountedByRegion) {
    const uint64_t scratch = g_psx_direct_memory_stats[PSX_DMS_STORES + 1];
    const uint64_t ram = g_psx_direct_memory_stats[PSX_DMS_STORES + 0];
    psx_native_store_word(&g_cpu, 0x9F800010, 0xABCD1234);  // scratchpad through KSEG0
    psx_native_store_byte(&g_cpu, 0x80001000, 0x1FF);
    EXPECT_EQ(g_psx_direct_memory_stats[PSX_DMS_STORES + 1] - scratch, 1u);
    EXPECT_EQ(g_psx_direct_memory_stats[PSX_DMS_STORES + 0] - ram, 1u);
    EXPECT_EQ(psx_read_word(0x1F800010), 0xABCD1234u);
    EXPECT_EQ(g_psx_ram[0x1000], 0xFFu) << "truncated to the width";
    EXPECT_NE(dirty_ram_get_bitmap_word(0) & 2u, 0u) << "the bus did the write tracking";
}

}  // namespace

namespace {

// What a store may change: the bytes of the word, the bus counters, the region counters of the
// generated-code services, the write tracking and the overlay loader's flush hook.
struct StoreEffects {
    uint32_t word;
    uint64_t width_stats, store_count, ram_stores, d44_seq;
    uint32_t dirty0, exec_page0, exec_page1, page_gen, flushes;
    bool operator==(const StoreEffects&) const = default;
};

uint32_t g_flushes = 0;
void count_flush() { ++g_flushes; }

StoreEffects store_effects(uint32_t off) {
    uint64_t width_stats = 0;
    for (const auto& cls : g_psx_memory_width_stats[2])
        for (uint64_t n : cls) width_stats += n;
    return {peek_word(0x80000000 + (off & ~3u)), width_stats, g_guest_store_count,
            g_psx_direct_memory_stats[PSX_DMS_DIRECT_STORES] + g_psx_direct_memory_stats[PSX_DMS_STORES], g_d44_seq, dirty_ram_get_bitmap_word(0),
            g_dirty_ram_exec_page_bitmap[0], g_dirty_ram_exec_page_bitmap[1], overlay_page_gen[(off >> 12) & 2047],
            g_flushes};
}

// What a store changed: the counters as differences, the rest as they are after it.
StoreEffects store_delta(StoreEffects after, const StoreEffects& before) {
    after.width_stats -= before.width_stats;
    after.store_count -= before.store_count;
    after.ram_stores -= before.ram_stores;
    after.d44_seq -= before.d44_seq;
    after.page_gen -= before.page_gen;
    after.flushes -= before.flushes;
    return after;
}

}  // namespace

// The stores of generated code make the default writer's plain RAM store in place: for every kind
// of store, the effects must be those of the store made through the bus, and the plain case must
// really be taken in place.
TEST_F(ContractTest, InlineStoresHaveTheEffectsOfTheBusStore) {
    struct Case {
        const char* what;
        uint32_t address, value, width;
        void (*setup)();
        bool in_place;
    };
    const Case cases[] = {
        {"plain RAM word", 0x80020000, 0x12345678, 4, nullptr, true},
        {"plain RAM half through KSEG1", 0xA0020002, 0xBEEF, 2, nullptr, true},
        {"plain RAM byte in a mirror", 0x00620003, 0x7F, 1, nullptr, true},
        {"kernel area (write tracking)", 0x80001000, 1, 4, nullptr, false},
        {"value a word guard looks at", 0x80020000, 0x2000, 4, nullptr, false},
        {"the watched word", 0x80079D44, 5, 4, nullptr, false},
        {"unaligned word", 0x80020002, 5, 4, nullptr, false},
        {"scratchpad", 0x1F800010, 5, 4, nullptr, false},
        {"page with interpreted code", 0x80021000, 5, 4, [] { g_dirty_ram_exec_page_bitmap[1] |= 2u; }, false},
        {"inside the text image", 0x80020000, 5, 4, [] { g_psx_text_write_lo = 0x20000; g_psx_text_write_hi = 0x30000; }, false},
        {"data-shard recording", 0x80020000, 5, 4, [] { g_ds_recording = 1; }, false},
        {"last-store tracking", 0x80020000, 5, 4, [] { g_psx_track_last_store = 1; }, false},
        {"host store in progress", 0x80020000, 5, 4, [] { g_host_store_depth = 1; }, false},
        {"byte in the kernel area", 0x80000101, 0x7F, 1, nullptr, false},
        {"KSEG2", 0xC0020000, 5, 4, nullptr, false},
        {"GPU-DMA arena", 0x00800010, 5, 4, nullptr, false},
        {"mod memory arena", 0x1F000010, 5, 4, nullptr, false},
        {"BIOS ROM", 0xBFC00100, 5, 4, nullptr, false},
        {"isolated cache", 0x80020000, 5, 4, [] { g_cpu.cop0[PSX_COP0_SR] |= 1u << 16; }, false},
        {"page of a loaded overlay", 0x80022000, 5, 2, [] { g_psx_overlay_watch_bitmap[1] |= 4u; }, false},
        {"DMA writing memory", 0x80020000, 5, 4, [] { g_dma_exec_depth = 1; }, false},
        {"debug write watch", 0x80020000, 5, 1, [] { g_debug_write_watch_active = 1; }, false},
        {"parity trace", 0x80020000, 5, 4, [] { g_parity_trace_armed = 1; }, false},
        {"memory-card data watch", 0x80020000, 5, 4, [] { g_card_data_write_armed = 1; }, false},
        {"overlay cycle-flush hook", 0x80020000, 5, 4, [] { g_overlay_flush_pending_cycles = count_flush; }, false},
    };
    auto reset = [] {
        g_ds_recording = 0;
        g_psx_track_last_store = 0;
        g_host_store_depth = 0;
        g_psx_text_write_lo = g_psx_text_write_hi = 0;
        g_dirty_ram_exec_page_bitmap[1] &= ~2u;
        g_psx_overlay_watch_bitmap[1] &= ~4u;
        g_cpu.cop0[PSX_COP0_SR] &= ~(1u << 16);
        g_dma_exec_depth = 0;
        g_debug_write_watch_active = 0;
        g_parity_trace_armed = g_card_data_write_armed = 0;
        g_overlay_flush_pending_cycles = nullptr;
    };
    // Forms: 0 the service, 1 in place, 2 generated code's through a view (tested at the store).
    static PsxGenView view;
    auto store = [](const Case& c, int form) {
        using Fn = void (*)(CPUState*, uint32_t, uint32_t);
        const Fn bus[3] = {psx_native_store_byte, psx_native_store_half, psx_native_store_word};
        const Fn inl[3] = {[](CPUState* x, uint32_t a, uint32_t v) { psx_native_store_byte_inline(x, a, v); },
                           [](CPUState* x, uint32_t a, uint32_t v) { psx_native_store_half_inline(x, a, v); },
                           [](CPUState* x, uint32_t a, uint32_t v) { psx_native_store_word_inline(x, a, v); }};
        const Fn gen[3] = {[](CPUState* x, uint32_t a, uint32_t v) { psx_native_store_byte_gen(x, view, a, v); },
                           [](CPUState* x, uint32_t a, uint32_t v) { psx_native_store_half_gen(x, view, a, v); },
                           [](CPUState* x, uint32_t a, uint32_t v) { psx_native_store_word_gen(x, view, a, v); }};
        const int k = c.width == 4 ? 2 : int(c.width) - 1;
        view = PsxGenView{};
        (form == 0 ? bus : form == 1 ? inl : gen)[k](&g_cpu, c.address, c.value);
    };
    auto prepare = [&](const Case& c) {
        reset();
        poke(0x80000000 + ((c.address & 0x1FFFFF) & ~3u), 0xA5A5A5A5);
        if (c.setup) c.setup();
        return store_effects(c.address & 0x1FFFFF);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StoreEffects effects[3];
        for (int form = 0; form < 3; ++form) {
            const StoreEffects before = prepare(c);
            store(c, form);
            effects[form] = store_delta(store_effects(c.address & 0x1FFFFF), before);
        }
        EXPECT_EQ(effects[0], effects[1]);
        EXPECT_EQ(effects[0], effects[2]);
        EXPECT_EQ(effects[1].store_count, 1u) << "every form counts the store once";
        EXPECT_EQ(view.store(), c.in_place ? kPsxViewQuiet : kPsxViewUnseen) << "a store that calls out closes the view";
        // The plain store alone: made in place exactly for the plain cases, and when it declines it
        // has done nothing.
        const StoreEffects before = prepare(c);
        bool taken = false;
        if (c.width == 4) taken = psx_ram_store_plain<uint32_t>(c.address, c.value);
        if (c.width == 2) taken = psx_ram_store_plain<uint16_t>(c.address, uint16_t(c.value));
        if (c.width == 1) taken = psx_ram_store_plain<uint8_t>(c.address, uint8_t(c.value));
        EXPECT_EQ(taken, c.in_place);
        if (!taken) { EXPECT_EQ(store_effects(c.address & 0x1FFFFF), before); }
    }
    reset();
}

// Generated code's plain store skips the page's tests for the page the store before it in the same
// open view passed. The second of two stores must still have the effects of the bus store, taken in
// place exactly when the bus would allow it: a page that reaches into the text image is never held,
// the words the guards look at are still tested, and a view closed by a call out holds no page.
TEST_F(ContractTest, AStoreIntoThePageTheLastOnePassedActsAsTheBusStore) {
    struct Case {
        const char* what;
        uint32_t first, second, value, width;
        void (*setup)();    // before the first store
        void (*between)();  // after it, with a call out closing the view
        bool in_place;      // the second store
    };
    const Case cases[] = {
        {"same page, word", 0x80020000, 0x80020FFC, 5, 4, nullptr, nullptr, true},
        {"same page, half", 0x80020000, 0x80020ABE, 0xBEEF, 2, nullptr, nullptr, true},
        {"same page, byte", 0x80020000, 0x80020ABD, 0x7F, 1, nullptr, nullptr, true},
        {"same page through a mirror", 0x80020000, 0x00220010, 5, 4, nullptr, nullptr, true},
        {"same page, a value a word guard looks at", 0x80020000, 0x80020010, 0x2000, 4, nullptr, nullptr, false},
        {"same page, the watched word", 0x80079000, 0x80079D44, 5, 4, nullptr, nullptr, false},
        {"same page, unaligned", 0x80020000, 0x80020002, 5, 4, nullptr, nullptr, false},
        {"a page reaching into the text image", 0x80020000, 0x80020800, 5, 4,
         [] { g_psx_text_write_lo = 0x20800; g_psx_text_write_hi = 0x30000; }, nullptr, false},
        {"a page just below the text image", 0x80020000, 0x80020FFC, 5, 4,
         [] { g_psx_text_write_lo = 0x21000; g_psx_text_write_hi = 0x30000; }, nullptr, true},
        {"a page reaching out of the text image's end", 0x80020800, 0x80020400, 5, 4,
         [] { g_psx_text_write_lo = 0x18000; g_psx_text_write_hi = 0x20800; }, nullptr, false},
        {"the page made executable by a call out", 0x80021000, 0x80021010, 5, 4, nullptr,
         [] { g_dirty_ram_exec_page_bitmap[1] |= 2u; }, false},
        {"another page, executable", 0x80020000, 0x80021010, 5, 4, [] { g_dirty_ram_exec_page_bitmap[1] |= 2u; }, nullptr, false},
        {"BIOS ROM after RAM", 0x80020000, 0xBFC00100, 5, 4, nullptr, nullptr, false},
    };
    auto reset = [] {
        g_psx_text_write_lo = g_psx_text_write_hi = 0;
        g_dirty_ram_exec_page_bitmap[1] &= ~2u;
    };
    using Fn = void (*)(CPUState*, uint32_t, uint32_t);
    static PsxGenView view;
    const Fn bus[3] = {psx_native_store_byte, psx_native_store_half, psx_native_store_word};
    const Fn gen[3] = {[](CPUState* x, uint32_t a, uint32_t v) { psx_native_store_byte_gen(x, view, a, v); },
                       [](CPUState* x, uint32_t a, uint32_t v) { psx_native_store_half_gen(x, view, a, v); },
                       [](CPUState* x, uint32_t a, uint32_t v) { psx_native_store_word_gen(x, view, a, v); }};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int k = c.width == 4 ? 2 : int(c.width) - 1;
        StoreEffects effects[2];
        for (int form = 0; form < 2; ++form) {
            reset();
            poke(0x80000000 + ((c.second & 0x1FFFFF) & ~3u), 0xA5A5A5A5);
            if (c.setup) c.setup();
            view = PsxGenView{};
            (form == 0 ? bus : gen)[2](&g_cpu, c.first, 1);
            if (form == 1) {
                ASSERT_EQ(view.store(), kPsxViewQuiet) << "the first store is made in place";
            }
            if (c.between) {
                c.between();
                psx_gen_view_close(view);
            }
            const StoreEffects before = store_effects(c.second & 0x1FFFFF);
            (form == 0 ? bus : gen)[k](&g_cpu, c.second, c.value);
            effects[form] = store_delta(store_effects(c.second & 0x1FFFFF), before);
        }
        EXPECT_EQ(effects[0], effects[1]);
        EXPECT_EQ(view.store(), c.in_place ? kPsxViewQuiet : kPsxViewUnseen) << "in place exactly when the bus allows it";
    }
    reset();
}

namespace {

uint32_t g_forwarded = 0;
void forwarding_writer(uint32_t a, uint32_t v) {
    ++g_forwarded;
    psx_write_word(a, v);
}

// Everything a run of four word stores may change, over the pages it may touch.
struct RunEffects {
    std::array<uint32_t, 24> words;
    StoreEffects first, last;
    uint32_t dirty[3], last_store_pc, forwarded, page_gen_next;
    uint64_t dms_stores, last_store_addr, last_store_val;
    bool operator==(const RunEffects&) const = default;
};

RunEffects run_effects(uint32_t lo) {
    const uint32_t off = lo & 0x1FFFFC;
    RunEffects e{};
    for (uint32_t k = 0; k < e.words.size(); ++k) e.words[k] = peek_word(0x80000000 + ((off - 32 + 4 * k) & 0x1FFFFC));
    e.first = store_effects(off);
    e.last = store_effects(off + 12);
    for (uint32_t k = 0; k < 3; ++k) e.dirty[k] = dirty_ram_get_bitmap_word(k);
    e.last_store_pc = g_debug_last_store_pc;
    e.forwarded = g_forwarded;
    e.page_gen_next = overlay_page_gen[((off >> 12) + 1) & 2047];
    e.dms_stores = g_psx_direct_memory_stats[PSX_DMS_DIRECT_STORES] + g_psx_direct_memory_stats[PSX_DMS_STORES] +
                   g_psx_direct_memory_stats[PSX_DMS_STORES + 1];
    e.last_store_addr = g_guest_last_store_addr;
    e.last_store_val = g_guest_last_store_val;
    return e;
}

// The counts of `after` as differences from `before`: two runs from one state compare equal.
RunEffects since(RunEffects after, const RunEffects& before) {
    for (auto [a, b] : {std::pair{&after.first, &before.first}, std::pair{&after.last, &before.last}}) {
        a->width_stats -= b->width_stats;
        a->store_count -= b->store_count;
        a->ram_stores -= b->ram_stores;
        a->d44_seq -= b->d44_seq;
        a->page_gen -= b->page_gen;
        a->flushes -= b->flushes;
    }
    after.forwarded -= before.forwarded;
    after.page_gen_next -= before.page_gen_next;
    after.dms_stores -= before.dms_stores;
    return after;
}

// A run's shape: its offsets, and the run of those offsets (they are the run's template arguments).
struct RunShape {
    uint16_t at[4];
    bool (*run)(PsxGenView&, uint32_t lo, const uint32_t (&x)[4], uint32_t last_pc);
};
template <uint16_t... At>
constexpr RunShape shape_of() {
    return {{At...}, [](PsxGenView& v, uint32_t lo, const uint32_t (&x)[4], uint32_t last_pc) {
                return psx_native_store_run_gen<At...>(&g_cpu, v, lo, x, last_pc);
            }};
}

}  // namespace

// A run of word stores (a function's register saves) must leave everything as the stores one by
// one do, and write in place exactly when each of them would: every guard failing at the first,
// a middle and the last word sends the whole run the usual way.
TEST_F(ContractTest, StoreRunsHaveTheEffectsOfTheStoresOneByOne) {
    struct Case {
        const char* what;
        uint32_t lo;
        RunShape shape;
        uint32_t x[4];
        void (*setup)();
        bool in_place;
    };
    constexpr uint32_t P = 0x80021100;  // on the page the bitmap cases mark
    constexpr RunShape W = shape_of<0, 4, 8, 12>();
    const Case cases[] = {
        {"plain RAM", P, W, {1, 2, 3, 4}, nullptr, true},
        {"out of order with gaps", P, shape_of<8, 0, 20, 4>(), {1, 2, 3, 4}, nullptr, true},
        {"one word twice: the later store holds", P, shape_of<4, 0, 4, 8>(), {1, 2, 3, 4}, nullptr, true},
        {"a mirror through KSEG1", 0xA0621100, W, {1, 2, 3, 4}, nullptr, true},
        {"ends at the page end", 0x80021FF0, W, {1, 2, 3, 4}, nullptr, true},
        {"a page end inside", 0x80021FF8, W, {1, 2, 3, 4}, nullptr, false},
        {"the 0x2000 value first", P, W, {0x2000, 2, 3, 4}, nullptr, false},
        {"the 0x2000 value in the middle", P, W, {1, 0x2000, 3, 4}, nullptr, false},
        {"the 0x2000 value last", P, W, {1, 2, 3, 0x2000}, nullptr, false},
        {"the watched word first", 0x80079D44, W, {1, 2, 3, 4}, nullptr, false},
        {"the watched word in the middle", 0x80079D40, W, {1, 2, 3, 4}, nullptr, false},
        {"the watched word last", 0x80079D38, W, {1, 2, 3, 4}, nullptr, false},
        {"the watched word in a gap between words", 0x80079D38, shape_of<8, 0, 20, 4>(), {1, 2, 3, 4}, nullptr, false},
        {"just past the watched word", 0x80079D48, W, {1, 2, 3, 4}, nullptr, true},
        {"kernel area", 0x8000F100, W, {1, 2, 3, 4}, nullptr, false},
        {"text image on the first word", P, W, {1, 2, 3, 4},
         [] { g_psx_text_write_lo = 0x20000; g_psx_text_write_hi = 0x21101; }, false},
        {"text image on a middle word", P, W, {1, 2, 3, 4},
         [] { g_psx_text_write_lo = 0x21106; g_psx_text_write_hi = 0x21107; }, false},
        {"text image on the last word", P, W, {1, 2, 3, 4},
         [] { g_psx_text_write_lo = 0x2110F; g_psx_text_write_hi = 0x30000; }, false},
        {"text image just after", P, W, {1, 2, 3, 4},
         [] { g_psx_text_write_lo = 0x21110; g_psx_text_write_hi = 0x30000; }, true},
        {"page with interpreted code", P, W, {1, 2, 3, 4}, [] { g_dirty_ram_exec_page_bitmap[1] |= 2u; }, false},
        {"page of a loaded overlay", P, W, {1, 2, 3, 4}, [] { g_psx_overlay_watch_bitmap[1] |= 2u; }, false},
        {"unaligned", P + 2, W, {1, 2, 3, 4}, nullptr, false},
        {"scratchpad", 0x1F800010, W, {1, 2, 3, 4}, nullptr, false},
        {"last-store tracking (store view busy)", P, W, {1, 2, 3, 4}, [] { g_psx_track_last_store = 1; }, false},
        {"host store in progress (store view busy)", P, W, {1, 2, 3, 4}, [] { g_host_store_depth = 1; }, false},
        {"isolated cache", P, W, {1, 2, 3, 4}, [] { g_cpu.cop0[PSX_COP0_SR] |= 1u << 16; }, false},
        {"forwarding writer", P, W, {1, 2, 3, 4}, [] { g_cpu.write_word = forwarding_writer; }, false},
    };
    auto reset = [] {
        g_psx_track_last_store = 0;
        g_host_store_depth = 0;
        g_psx_text_write_lo = g_psx_text_write_hi = 0;
        g_dirty_ram_exec_page_bitmap[1] &= ~2u;
        g_psx_overlay_watch_bitmap[1] &= ~2u;
        g_cpu.cop0[PSX_COP0_SR] &= ~(1u << 16);
        g_cpu.write_word = psx_write_word;
        g_debug_last_store_pc = 0;
    };
    auto prepare = [&](const Case& c) {
        reset();
        const uint32_t off = c.lo & 0x1FFFFC;
        for (uint32_t k = 0; k < 24; ++k) poke(0x80000000 + ((off - 32 + 4 * k) & 0x1FFFFC), 0xA5A5A5A5u + k);
        if (c.setup) c.setup();
    };
    auto one_by_one = [](const Case& c, PsxGenView& view) {
        for (unsigned k = 0; k < 4; ++k) {
            g_debug_last_store_pc = 0x80030DB4u + 4 * k;
            psx_native_store_word_gen(&g_cpu, view, c.lo + c.shape.at[k], c.x[k]);
        }
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // An unaligned run traps at its first store in generated code; here only that it declines
        // and changes nothing.
        const bool aligned = (c.lo & 3) == 0;
        prepare(c);
        const RunEffects before = run_effects(c.lo);
        PsxGenView view;
        const bool taken = c.shape.run(view, c.lo, c.x, 0x80030DC0u);
        EXPECT_EQ(taken, c.in_place);
        if (!taken) {
            EXPECT_EQ(run_effects(c.lo), before) << "a declined run has done nothing";
            if (aligned) one_by_one(c, view);
        }
        const RunEffects by_run = since(run_effects(c.lo), before);
        const PsxGenView run_view = view;
        if (!aligned) continue;
        prepare(c);
        const RunEffects before_stores = run_effects(c.lo);
        view = PsxGenView{};
        one_by_one(c, view);
        EXPECT_EQ(by_run, since(run_effects(c.lo), before_stores));
        EXPECT_EQ(run_view.store(), view.store());
        EXPECT_EQ(by_run.first.store_count, 4u);
    }
    reset();
}

namespace {

uint32_t g_forwarded_reads = 0;
uint32_t forwarding_reader(uint32_t a) {
    ++g_forwarded_reads;
    return psx_read_word(a);
}

}  // namespace

// A run of word loads (a function's register restores) reads what the loads one by one read and
// counts them alike, and is direct exactly when each of them would be.
TEST_F(ContractTest, LoadRunsReadAndCountAsTheLoadsOneByOne) {
    struct Case {
        const char* what;
        uint32_t lo;
        void (*setup)();
        bool direct;
    };
    const Case cases[] = {
        {"plain RAM", 0x80021100, nullptr, true},
        {"a mirror through KSEG1", 0xA0621100, nullptr, true},
        {"the kernel area", 0x80000100, nullptr, true},
        {"ends at the page end", 0x80021FF0, nullptr, true},
        {"a page end inside", 0x80021FF8, nullptr, false},
        {"unaligned", 0x80021102, nullptr, false},
        {"scratchpad", 0x1F800010, nullptr, false},
        {"data-shard recording (load view busy)", 0x80021100, [] { g_ds_recording = 1; }, false},
        {"forwarding reader", 0x80021100, [] { g_cpu.read_word = forwarding_reader; }, false},
    };
    constexpr uint16_t at[4] = {8, 0, 12, 4};
    struct Seen {
        uint32_t w[4];
        uint64_t direct, bus, width, forwarded;
        bool operator==(const Seen&) const = default;
    };
    auto counts = [](Seen s) {
        s.direct = g_psx_direct_memory_stats[PSX_DMS_DIRECT_LOADS];
        s.bus = g_psx_direct_memory_stats[PSX_DMS_BUS_LOADS] + g_psx_direct_memory_stats[PSX_DMS_BUS_LOADS + 1];
        uint64_t width = 0;
        for (const auto& cls : g_psx_memory_width_stats[1])
            for (uint64_t n : cls) width += n;
        s.width = width;
        s.forwarded = g_forwarded_reads;
        return s;
    };
    auto since = [](Seen after, const Seen& before) {
        after.direct -= before.direct;
        after.bus -= before.bus;
        after.width -= before.width;
        after.forwarded -= before.forwarded;
        return after;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (uint32_t k = 0; k < 8; ++k) poke(0x80000000 + (((c.lo & 0x1FFFFC) + 4 * k) & 0x1FFFFC), 0x1000u + k);
        if (c.setup) c.setup();
        Seen run{}, one{};
        const Seen before_run = counts(run);
        PsxGenView view;
        const bool taken = psx_native_load_run_gen<8, 0, 12, 4>(&g_cpu, view, c.lo, run.w);
        EXPECT_EQ(taken, c.direct);
        EXPECT_EQ(since(counts(run), before_run).direct, taken ? 4u : 0u);
        if ((c.lo & 3) == 0) {
            if (!taken) for (unsigned k = 0; k < 4; ++k) run.w[k] = psx_native_span_word_gen(&g_cpu, view, c.lo + at[k]);
            const Seen by_run = since(counts(run), before_run);
            const uint8_t run_view = view.load();
            view = PsxGenView{};
            const Seen before_one = counts(one);
            for (unsigned k = 0; k < 4; ++k) one.w[k] = psx_native_span_word_gen(&g_cpu, view, c.lo + at[k]);
            EXPECT_EQ(by_run, since(counts(one), before_one));
            EXPECT_EQ(run_view, view.load());
            if (c.lo != 0x1F800010) { EXPECT_EQ(one.w[0], 0x1002u); }  // the word at lo + 8
        }
        g_ds_recording = 0;
        g_cpu.read_word = psx_read_word;
    }
}

// A wait on a flag (a block that loops on itself loading one word) has the passes that would follow
// quietly made at once: as many as its passes one by one through the check in place, the charge and
// the direct load make before the first that is not quiet, and with the view and the load counts
// those passes leave.
TEST_F(ContractTest, AWaitsQuietPassesAtOnceAreThoseItsPassesOneByOneMake) {
    struct Case {
        const char* what;
        uint32_t room, left, address;
        uint8_t load;
        uint32_t passes;  // the quiet passes, for the record
    };
    const Case cases[] = {
        {"the room runs out first", 5, 1000, 0x80021100, kPsxViewQuiet, 5},
        {"the deadline comes first", 1000, 60, 0x80021100, kPsxViewQuiet, 9},
        {"a cycle beyond whole passes", 1000, 61, 0x80021100, kPsxViewQuiet, 10},
        {"the deadline inside the next pass", 1000, 6, 0x80021100, kPsxViewQuiet, 0},
        {"no room", 0, 1000, 0x80021100, kPsxViewQuiet, 0},
        {"a mirror through KSEG1", 3, 1000, 0xA0021100, kPsxViewQuiet, 3},
        {"the scratchpad", 1000, 1000, 0x1F800010, kPsxViewQuiet, 0},
        {"loads through the bus", 1000, 1000, 0x80021100, kPsxViewBusy, 0},
    };
    constexpr uint32_t kCycles = 6;
    struct Seen {
        uint32_t passes;
        int32_t left;
        uint32_t room, parts;
        uint64_t direct, width;
        bool operator==(const Seen&) const = default;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Seen seen[2];
        for (int form = 0; form < 2; ++form) {
            psx_cycles_flush_batch();
            psx_next_service_cycle = psx_cycle_count + c.left;
            g_psx_irq_quick.fast_maintenance = kPsxIrqMaintenanceCadence - 1 - c.room;
            PsxGenView v(kPsxViewQuiet, kPsxViewQuiet, c.load, kPsxViewUnseen);
            psx_gen_view_take_local(v);
            ASSERT_TRUE(v.clock_local());
            ASSERT_EQ(v.room, c.room);
            const uint64_t direct0 = g_psx_direct_memory_stats[PSX_DMS_DIRECT_LOADS],
                           width0 = g_psx_memory_width_stats[1][0][2];
            uint32_t passes = 0;
            PsxGenView after = v;
            if (form == 0) {
                passes = psx_gen_quiet_repeats(v, c.address, kCycles);
                after = v;
            } else {
                // Pass after pass until one is not quiet: its check goes the full way, its charge
                // reaches the deadline (the service closes the view) or its load leaves the view.
                for (;;) {
                    after = v;
                    const uint64_t direct = g_psx_direct_memory_stats[PSX_DMS_DIRECT_LOADS];
                    if (!psx_check_interrupts_at_gen_quiet_in_place(v)) break;
                    psx_cpu_charge_gen(v, kCycles);
                    if (!v.clock_local()) break;
                    const uint32_t parts = v.parts;  // a load the view declines closes it
                    (void)psx_native_span_word_gen(&g_cpu, v, c.address);
                    if (v.parts != parts || g_psx_direct_memory_stats[PSX_DMS_DIRECT_LOADS] != direct + 1) break;
                    ++passes;
                }
                // The loads of the passes made, not of the one that was not quiet.
                g_psx_direct_memory_stats[PSX_DMS_DIRECT_LOADS] = direct0 + passes;
                g_psx_memory_width_stats[1][0][2] = width0 + passes;
            }
            seen[form] = {passes, after.left, after.room, after.parts,
                          g_psx_direct_memory_stats[PSX_DMS_DIRECT_LOADS] - direct0,
                          g_psx_memory_width_stats[1][0][2] - width0};
            psx_gen_view_close(v);
        }
        EXPECT_EQ(seen[0], seen[1]);
        EXPECT_EQ(seen[0].passes, c.passes);
    }
}
