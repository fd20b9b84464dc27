// Our guest programs, captured from an interpreted run, recompiled by vessik-game and compiled at
// build time, then loaded through the overlay loader and run natively from the same state: the
// registers, HI and LO, a hash of RAM, the cycle count and the load-latency state equal the interpreted run's, the native
// code really ran, and the shadow comparison finds no divergence. A program under the automatic
// widescreen detections runs native-wide, and leaves the same backdrop events and bounds too.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "psx_direct_memory_view.h"
#include "runtime/config/config_loader.h"
#include "runtime/core/dirty_ram_interp.h"
#include "runtime/core/dispatcher.h"
#include "runtime/core/generated_code.h"
#include "runtime/core/guest_tty.h"
#include "runtime/core/interrupt_check.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/memory.h"
#include "runtime/core/psx_cycles.h"
#include "runtime/core/psx_icache.h"
#include "runtime/devices/pgxp.h"
#include "runtime/devices/timers.h"
#include "runtime/gpu/widescreen/interp_widescreen_sites.h"
#include "runtime/gpu/widescreen/widescreen.h"
#include "runtime/gpu/widescreen/ws_backdrop.h"
#include "runtime/host/game_sites_push.h"
#include "runtime/native/bios_registry.h"
#include "runtime/native/overlay_dispatch.h"
#include "runtime/native/overlay_loader.h"
#include "runtime/native/overlay_shadow.h"
#include "runtime/state/crc32.h"
#include "tests/guest/console_lines.h"
#include "tests/guest/guest_machine.h"
#include "tests/overlay/overlay_test_tree.h"
#include "tests/support/switches.h"
#include "tests/support/test_files.h"

namespace {

struct Program {
    const char* name;
    const char* bin;
    uint32_t arg;
    const char* dir;  // the unit: module.so, unit.ranges, unit.name
    int leaves;       // the manifest's last functions make no call
    int devices;      // counters and interrupts run: each run starts them afresh, service on
    const char* toml; // "" or its game.toml, whose widescreen sites both runs answer ...
    int margin;       // ... at this widening margin
};
const std::vector<Program> kPrograms = {GAME_DIFF_PROGRAMS};

struct Outcome {
    uint32_t v0;
    uint32_t gpr[32];
    uint32_t hi, lo;
    uint32_t ram;
    uint64_t cycles;
    uint64_t hooks[5];  // PGXP hook calls: ALU, load, store, COP2, multiply/divide
    uint8_t latency[40];  // the load-latency state, which later code's timing depends on
    // The clock's open batch and its limit, the interrupt check's counts and the store counts: what
    // the runtime reads of the clock and the counters after the code has run.
    uint32_t batch, batch_limit;
    uint64_t irq_entries, irq_quiet, irq_maintenance;
    uint64_t stores, ram_stores[3];
    uint64_t deliveries;  // interrupts taken through the exception vector
    int devices;
    std::vector<WsBackdropRingEntry> backdrop_events;  // the widening ring's entries of the run
    uint32_t backdrop_bounds[2];
};

// What the widescreen program leaves in out[k] (its argument) at margin 53 with a guard band of 3:
// each listed site's widened answer, so that the row shows both sides answered the sites (that they
// answered alike the comparison shows).
void expect_widened(guest_test::GuestMachine& m, const Program& p, const char* side) {
    if (std::string(p.name) != "ws_interp_sites") return;
    constexpr uint32_t kNeg53 = 0u - 53u, kNeg58 = 0u - 58u;
    const std::pair<int, uint32_t> want[] = {
        {0, 1},     {1, 1},          {2, kNeg53},   {3, 100},    {5, 1},     {6, 0xFFBB0000u}, {7, 0},
        {8, 3},     {9, 4},          {10, 1},       {11, kNeg58}, {12, 166}, {13, 1},          {14, 353},
        {16, 0x7FFFFFFFu}, {17, 0},  {18, 0},       {19, 0},     {20, 1},    {21, 34},         {22, 1},
        {23, 0},    {25, 77},        {27, 373},     {29, 373},   {30, 353},  {31, 426u << 16}, {32, 1},
        {33, 0},    {34, 0},         {35, 1},       {36, 6},     {37, 0},    {38, 8},          {39, 9},
        {40, 1},    {41, 427},       {42, 0x00070000u}};
    for (const auto& [k, value] : want) EXPECT_EQ(m.read_word(p.arg + 4u * k), value) << side << ": out[" << k << "]";
}

// What the program of the automatic detections leaves at margin 53 with a fixed backdrop margin of 7.
void expect_found(guest_test::GuestMachine& m, const Program& p, const Outcome& o, const char* side) {
    if (std::string(p.name) != "ws_auto_sites") return;
    const std::pair<int, uint32_t> want[] = {{0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 22 - 7}, {5, 42 + 7}, {6, 1}};
    for (const auto& [k, value] : want) EXPECT_EQ(m.read_word(p.arg + 4u * k), value) << side << ": out[" << k << "]";
    ASSERT_EQ(o.backdrop_events.size(), 2u) << side;
    EXPECT_EQ(o.backdrop_events[0].k, 1) << side;
    EXPECT_EQ(o.backdrop_events[1].k, 2) << side;
    EXPECT_EQ(o.backdrop_events[1].dl, p.arg) << side << ": s0 noted";
    EXPECT_EQ(o.backdrop_bounds[0], p.arg + 64) << side;
    EXPECT_EQ(o.backdrop_bounds[1], p.arg + 64 + 0x400 + 0x100) << side;
}

// The program's site tables and margin in the engine, or none. A title with automatic backdrop
// detection is shown native-wide at 16:9 (its game.toml makes every frame gameplay), where backdrop
// rewriting is on (a fixed margin of 7).
void install_sites(const Program& p) {
    const VessikV4::GameConfig c = *p.toml ? VessikV4::load_game_config(p.toml) : VessikV4::GameConfig{};
    VessikV4::push_game_site_tables(c);
    gpu_ws_set_margin_override(*p.toml ? p.margin : -1);
    gpu_ws_configure(c.auto_backdrop ? 16 : 4, c.auto_backdrop ? 9 : 3, 0, 0, c.auto_backdrop ? 2 : 0);
    g_ws_bd_margin = c.auto_backdrop ? 7 : 0;
    if (c.auto_backdrop) {
        EXPECT_EQ(psx_ws_backdrop_preload(), 1) << "backdrop rewriting is on";
    }
}

Outcome run(guest_test::GuestMachine& m, const Program& p) {
    install_sites(p);
    std::memset(g_psx_ram, 0, g_psx_ram_size);
    EXPECT_TRUE(m.load_file(p.bin)) << p.name;
    std::memset(m.cpu.gpr, 0, sizeof m.cpu.gpr);
    m.cpu.hi = m.cpu.lo = 0;
    psx_icache_reset();  // every run starts with a cold instruction cache
    // Counters and interrupt controller from their start, so that nothing an earlier program left
    // pending reaches this one. Where the devices run, the clock starts afresh too, with the device
    // service due at the first charge, so that both sides see each interrupt at the same cycle
    // (elsewhere the clock runs on: the GTE's busy time is kept against it).
    interrupts_init();
    timers_init();
    if (p.devices) psx_cycles_reset_for_boot();
    else psx_next_service_cycle = ~0ull;
    PgxpHookStats before{}, after{};
    pgxp_get_hook_stats(&before);
    // The bus sees the status register (an isolated cache then takes the stores), as in a run.
    memory_set_sr_ptr(&m.cpu.cop0[PSX_COP0_SR]);
    // Both sides start from the same clock split, maintenance count and interpreter entry-poll
    // cadence (every 64th interpreted entry polls: without this an earlier test's entries decide
    // which of this run's entries check).
    psx_cyc_batch_flush();
    const PsxDirectMemoryView& v = *psx_direct_memory_host_view();
    *v.irq_fast_maintenance = 0;
    dirty_ram_irq_ambient_resync_after_restore();
    const uint64_t entries = *v.irq_path_entries, quiet = *v.irq_fast_nothing, stores = *v.guest_store_count;
    uint64_t ram_stores[3];
    std::memcpy(ram_stores, v.memory_width_stats + (2 * 4 + 0) * 3, sizeof ram_stores);  // [store][RAM][width]
    PsxInterruptDeliveryDiag taken{};
    psx_interrupt_delivery_diag(&taken);
    const uint32_t events = s_bd_ring_seq;
    g_psx_ws_backdrop_bound_lo = g_psx_ws_backdrop_bound_hi = 0;
    const uint64_t start = psx_get_cycle_count();
    Outcome o{};
    o.devices = p.devices;
    o.deliveries = taken.deliveries;
    o.v0 = m.run(guest_test::kGuestLoadAddress, p.arg);
    o.cycles = psx_get_cycle_count() - start;
    o.batch = *v.cyc_batch;
    o.batch_limit = *v.cyc_batch_limit;
    o.irq_entries = *v.irq_path_entries - entries;
    o.irq_quiet = *v.irq_fast_nothing - quiet;
    o.irq_maintenance = *v.irq_fast_maintenance;
    o.stores = *v.guest_store_count - stores;
    psx_interrupt_delivery_diag(&taken);
    o.deliveries = taken.deliveries - o.deliveries;
    for (int w = 0; w < 3; ++w) o.ram_stores[w] = v.memory_width_stats[(2 * 4 + 0) * 3 + w] - ram_stores[w];
    std::memcpy(o.gpr, m.cpu.gpr, sizeof o.gpr);
    o.hi = m.cpu.hi;
    o.lo = m.cpu.lo;
    static_assert(sizeof o.latency == offsetof(CPUState, pending_load_latency) + 4 - offsetof(CPUState, load_latency_left));
    std::memcpy(o.latency, m.cpu.load_latency_left, sizeof o.latency);
    o.ram = crc32_compute(g_psx_ram, g_psx_ram_size);
    pgxp_get_hook_stats(&after);
    const uint64_t a[5] = {after.alu, after.load, after.store, after.cop2, after.muldiv};
    const uint64_t b[5] = {before.alu, before.load, before.store, before.cop2, before.muldiv};
    for (int k = 0; k < 5; ++k) o.hooks[k] = a[k] - b[k];
    for (uint32_t e = events; e != s_bd_ring_seq; ++e) o.backdrop_events.push_back(s_bd_ring[e % kWsBackdropRingEntries]);
    o.backdrop_bounds[0] = g_psx_ws_backdrop_bound_lo;
    o.backdrop_bounds[1] = g_psx_ws_backdrop_bound_hi;
    return o;
}

void expect_same(const Outcome& native, const Outcome& interp, const std::string& what) {
    EXPECT_EQ(native.v0, interp.v0) << what;
    for (int r = 0; r < 32; ++r) EXPECT_EQ(native.gpr[r], interp.gpr[r]) << what << ": r" << r;
    EXPECT_EQ(native.hi, interp.hi) << what;
    EXPECT_EQ(native.lo, interp.lo) << what;
    EXPECT_EQ(native.ram, interp.ram) << what << ": RAM";
    EXPECT_EQ(native.cycles, interp.cycles) << what << ": cycles";
    for (size_t k = 0; k < sizeof native.latency; ++k)
        EXPECT_EQ(native.latency[k], interp.latency[k]) << what << ": latency state byte " << k;
    for (int k = 0; k < 5; ++k) EXPECT_EQ(native.hooks[k], interp.hooks[k]) << what << ": PGXP hook kind " << k;
    EXPECT_EQ(native.batch, interp.batch) << what << ": open cycle batch";
    EXPECT_EQ(native.batch_limit, interp.batch_limit) << what << ": batch limit";
    EXPECT_EQ(native.deliveries, interp.deliveries) << what << ": interrupts taken";
    const auto fields = [](const WsBackdropRingEntry& e) {
        return std::vector<int64_t>{e.f, e.pc, e.o, e.fin, e.base, e.dl, e.k, e.wc, e.ext, e.cam, e.cnt};
    };
    EXPECT_EQ(native.backdrop_events.size(), interp.backdrop_events.size()) << what << ": backdrop events";
    for (size_t k = 0; k < std::min(native.backdrop_events.size(), interp.backdrop_events.size()); ++k)
        EXPECT_EQ(fields(native.backdrop_events[k]), fields(interp.backdrop_events[k])) << what << ": backdrop event " << k;
    EXPECT_EQ(native.backdrop_bounds[0], interp.backdrop_bounds[0]) << what << ": backdrop bounds";
    EXPECT_EQ(native.backdrop_bounds[1], interp.backdrop_bounds[1]) << what << ": backdrop bounds";
    // The check counts: compiled code makes at most one check more over a run than the interpreter
    // (one more block end is checked, or the cadence point passed), never loses any it made. With
    // interrupts taken the counts are not compared: a check inside a handler counts differently
    // (what it leaves, timing and state, is compared above).
    if (interp.devices) return;
    EXPECT_GE(native.irq_entries, interp.irq_entries) << what << ": interrupt checks";
    EXPECT_LE(native.irq_entries, interp.irq_entries + 1) << what << ": interrupt checks";
    EXPECT_GE(native.irq_quiet, interp.irq_quiet) << what << ": quiet interrupt checks";
    EXPECT_LE(native.irq_quiet, interp.irq_quiet + 1) << what << ": quiet interrupt checks";
    EXPECT_GE(native.irq_maintenance, interp.irq_maintenance) << what << ": maintenance count";
    EXPECT_LE(native.irq_maintenance, interp.irq_maintenance + 1) << what << ": maintenance count";
    EXPECT_EQ(native.stores, interp.stores) << what << ": guest stores";
    for (int w = 0; w < 3; ++w) EXPECT_EQ(native.ram_stores[w], interp.ram_stores[w]) << what << ": RAM stores of width " << w;
}

std::string describe(const OverlayDivergence& d) {
    char b[256];
    std::snprintf(b, sizeof b, "entry %08X kind %d index %d cycles %llu/%llu ops %u/%u trace kind %d pc %08X addr %08X %08X/%08X",
                  d.entry, d.kind, d.index, (unsigned long long)d.cycles_native, (unsigned long long)d.cycles_interp,
                  d.trace_ops, d.replay_ops, d.trace_kind, d.trace_pc, d.trace_addr, d.trace_expected, d.trace_actual);
    return b;
}

class GameModuleDiff : public OverlayTreeTest {
protected:
    void SetUp() override {
        OverlayTreeTest::SetUp();
        overlay_dispatch_test_reset();
        saved_cps_ = g_psx_cps_mode;
        g_psx_cps_mode = 1;
        saved_deadline_ = psx_next_service_cycle;
        psx_next_service_cycle = ~0ull;
        // The runtime's dispatcher as the active backend, as in a real run: the shadow comparison
        // continues a function's calls through it.
        saved_image_ = psx_bios_image;
        saved_backend_ = psx_bios_active;
        image_ = psx_bios_image;
        backend_ = PsxBiosBackend{&image_, VesBIOS_psx_dispatch, VesBIOS_psx_dispatch_call, nullptr, 0, 0, nullptr, 0, 0};
        ASSERT_EQ(psx_bios_activate(&backend_), 1);
    }
    void TearDown() override {
        memory_set_sr_ptr(nullptr);
        install_sites(Program{"", "", 0, "", 0, 0, "", 0});
        set_switch("PSX_OVERLAY_DIFF", nullptr);
        set_switch("PSX_OVERLAY_DIFF_ADDR", nullptr);
        overlay_shadow_configure_from_env();
        overlay_dispatch_test_reset();
        g_psx_cps_mode = saved_cps_;
        psx_next_service_cycle = saved_deadline_;
        psx_bios_image = saved_image_;
        psx_bios_active = saved_backend_;
        OverlayTreeTest::TearDown();
    }
    // The program's module in the gcc tier, loaded: its path.
    std::string install(const Program& p) {
        const std::string dir = p.dir;
        // A new file each time (a mapped module's file is never written again): the name's
        // optional third field.
        std::string name = read_file(dir + "/unit.name");
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, "_%08X.so", ++installs_);
        name = name.substr(0, name.size() - 3) + suffix;
        const std::string manifest = read_file(dir + "/unit.ranges");
        const std::string path = add("gcc", "", name.c_str(), (dir + "/module.so").c_str(), manifest);
        EXPECT_EQ(init(), 0);
        EXPECT_GT(load_one_dll_impl(path.c_str(), nullptr), 0) << p.name << ": " << overlay_loader_last_msg();
        return path;
    }

    int saved_cps_ = 0;
    int installs_ = 0;
    uint64_t saved_deadline_ = 0;
    PsxBiosImage saved_image_{}, image_{};
    const PsxBiosBackend* saved_backend_ = nullptr;
    PsxBiosBackend backend_{};
};

}  // namespace

TEST_F(GameModuleDiff, NativeRunsLeaveTheInterpretedState) {
    // Each program plainly, and with PGXP tracking active (its hooks then run on both sides).
    for (const int pgxp : {0, 1})
    for (const Program& p : kPrograms) {
        SCOPED_TRACE(std::string(p.name) + (pgxp ? " with PGXP" : ""));
        pgxp_set_enabled(pgxp);
        pgxp_set_cpu_mode(pgxp);
        ASSERT_EQ(g_pgxp_active != 0, pgxp != 0);
        guest_test::GuestMachine machine;
        overlay_loader_set_native_exec(0);
        const Outcome interp = run(machine, p);
        expect_widened(machine, p, "interpreted");
        expect_found(machine, p, interp, "interpreted");
        install(p);
        overlay_loader_set_native_exec(1);
        const uint64_t native_before = g_overlay_dispatch_stats.native;
        const Outcome native = run(machine, p);
        expect_widened(machine, p, "compiled");
        expect_found(machine, p, native, "compiled");
        EXPECT_GT(g_overlay_dispatch_stats.native, native_before) << "the compiled code ran";
        // Where the devices run, interrupts came during the run (the timer program's loop sees
        // them arrive between its rounds).
        if (p.devices) {
            EXPECT_GT(interp.deliveries, 100u);
        }
        expect_same(native, interp, p.name);
        // Sites of game.toml are compiled: no function of the program was left to the interpreter
        // but, under the automatic detections, the start-up code, whose scans would read the page
        // below the program, which the capture does not hold.
        if (*p.toml) {
            std::string report = read_file(std::string(p.dir) + "/report.txt");
            const std::string start_up = "\nskip 0x80010000 an automatic widescreen detection's scan around it runs past";
            if (std::string(p.name) == "ws_auto_sites" && report.find(start_up) != std::string::npos)
                report.erase(report.find(start_up), start_up.size());
            EXPECT_EQ(report.find("\nskip "), std::string::npos) << report;
        }

        // The shadow comparison over each leaf function (the last `leaves` of the manifest): the
        // replay continues a function's calls interpreted under the replay, which charges no
        // cycles, so only a function that makes no call compares exactly.
        const std::string manifest = read_file(std::string(p.dir) + "/unit.ranges");
        std::vector<std::string> entries;
        for (size_t at = manifest.find("\nF "); at != std::string::npos; at = manifest.find("\nF ", at + 1))
            entries.push_back(manifest.substr(at + 3, 8));
        ASSERT_GE(entries.size(), size_t(p.leaves));
        for (size_t k = entries.size() - p.leaves; k < entries.size(); ++k) {
            SCOPED_TRACE(entries[k]);
            set_switch("PSX_OVERLAY_DIFF", "1");
            set_switch("PSX_OVERLAY_DIFF_ADDR", ("0x" + entries[k]).c_str());
            overlay_shadow_configure_from_env();
            const uint64_t before = g_overlay_shadow_stats.comparisons;
            const Outcome shadowed = run(machine, p);
            int divergences = -1;
            const OverlayDivergence* d = overlay_shadow_divergences(&divergences);
            EXPECT_EQ(divergences, 0) << (divergences > 0 ? describe(d[0]) : std::string());
            EXPECT_GT(g_overlay_shadow_stats.comparisons, before);
            EXPECT_EQ(shadowed.ram, interp.ram);
        }
        TearDown();
        SetUp();
    }
    pgxp_set_cpu_mode(0);
    pgxp_set_enabled(0);
}

// The programs that print what the console does on the debug port, as compiled game code: the
// lines are the console's, no function of theirs was left to the interpreter (the coprocessor
// forms, the undefined COP0 operations and the GTE's unassigned commands are compiled), and the
// native run leaves the interpreted run's registers, RAM and cycles. (The interrupt checks are not
// counted: an exception handler's return by RFE leaves compiled code without the check the
// interpreter makes there.)
const std::vector<Program> kEdgePrograms = {EDGE_PROGRAMS};

class CompiledEdges : public GameModuleDiff {
protected:
    void expect_console_lines(const char* name, const guest_test::ConsoleLines& expected) {
        const Program* p = nullptr;
        for (const Program& q : kEdgePrograms)
            if (std::string(q.name) == name) p = &q;
        ASSERT_NE(p, nullptr) << name;
        const std::string report = read_file(std::string(p->dir) + "/report.txt");
        EXPECT_EQ(report.find("\nskip "), std::string::npos) << report;
        guest_test::GuestMachine machine;
        overlay_loader_set_native_exec(0);
        const Outcome interp = run(machine, *p);
        install(*p);
        overlay_loader_set_native_exec(1);
        const uint64_t native_before = g_overlay_dispatch_stats.native;
        psx_guest_tty_reset();
        const Outcome native = run(machine, *p);
        EXPECT_GT(g_overlay_dispatch_stats.native, native_before) << "the compiled code ran";
        std::string text(65536, '\0');
        text.resize(psx_guest_tty_snapshot(text.data(), text.size(), nullptr));
        EXPECT_EQ(guest_test::program_lines(text, expected, ""), expected) << text;
        for (int r = 1; r < 32; ++r) EXPECT_EQ(native.gpr[r], interp.gpr[r]) << "r" << r;
        EXPECT_EQ(native.ram, interp.ram) << "RAM";
        EXPECT_EQ(native.cycles, interp.cycles) << "cycles";
    }
};
using CopUnusable = CompiledEdges;
using CopUndefined = CompiledEdges;
using FetchBusError = CompiledEdges;
using ResumeOnCopWord = CompiledEdges;
using CopUnusableSwc0 = CompiledEdges;
using CodeInIoRegisters = CompiledEdges;
using GteDepthWrap = CompiledEdges;

TEST_F(CopUnusable, CompiledGameCodePrintsTheConsolesLines) {
    expect_console_lines("cop_unusable", guest_test::kCopUnusableLines);
}
TEST_F(CopUndefined, CompiledGameCodePrintsTheConsolesLines) {
    expect_console_lines("cop_undefined", guest_test::without_gte(guest_test::kCopUndefinedLines));
}
TEST_F(FetchBusError, CompiledGameCodePrintsTheConsolesLines) {
    expect_console_lines("fetch_bus_error", guest_test::kFetchBusErrorLines);
}
TEST_F(ResumeOnCopWord, CompiledGameCodePrintsTheConsolesLines) {
    expect_console_lines("resume_cop_word", guest_test::kResumeOnCopWordLines);
}
TEST_F(CopUnusableSwc0, CompiledGameCodePrintsTheConsolesLines) {
    expect_console_lines("cop_unusable_swc0", guest_test::kCopUnusableSwc0Lines);
}
TEST_F(CodeInIoRegisters, CompiledGameCodePrintsTheConsolesLines) {
    expect_console_lines("code_in_io", guest_test::kCodeInIoRegistersLines);
}
TEST_F(GteDepthWrap, CompiledGameCodePrintsTheConsolesLines) {
    expect_console_lines("gte_depth_wrap", guest_test::kGteDepthWrapLines);
}

TEST_F(GameModuleDiff, ModulesExportOnlyTheContract) {
    for (const Program& p : kPrograms) {
        FILE* nm = ::popen(("nm -D --defined-only " + shell_quoted(std::string(p.dir) + "/module.so")).c_str(), "r");
        ASSERT_NE(nm, nullptr);
        char line[256];
        std::set<std::string> names;
        while (std::fgets(line, sizeof line, nm)) {
            char sym[200] = "";
            if (std::sscanf(line, "%*s %*s %199s", sym) == 1) names.insert(sym);
        }
        ASSERT_EQ(::pclose(nm), 0);
        int funcs = 0;
        for (const std::string& n : names) {
            if (n.rfind("func_", 0) == 0 && n.size() == 13) {
                ++funcs;
                continue;
            }
            EXPECT_TRUE(n == "overlay_abi" || n == "overlay_pair_id" || n == "overlay_init" || n == "overlay_flush_cycles")
                << p.name << " exports " << n;
        }
        EXPECT_GT(funcs, 0) << p.name;
    }
}
