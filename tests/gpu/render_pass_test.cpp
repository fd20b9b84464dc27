// Render passes: the guest access policy and the VRAM journal (no machine), the transaction's
// checkpoint and restore over the real machine state with the state hash as the judge, and the
// OpenGL side on a hidden window: backups, the journal, refusals, eye capture and the pair driver.
#include <gtest/gtest.h>

#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "runtime/core/dirty_ram.h"
#include "runtime/core/dirty_ram_interp.h"
#include "runtime/core/dispatcher.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/memory.h"
#include "runtime/core/native_slots.h"
#include "runtime/core/psx_cycles.h"
#include "runtime/core/psx_icache.h"
#include "runtime/core/psx_ram_geometry.h"
#include "runtime/core/host_time.h"
#include "runtime/gpu/frame_trace.h"
#include "runtime/gpu/stereo_shed_policy.h"
#include "runtime/core/psx_video_timing.h"
#include "runtime/devices/timers.h"
#include "runtime/gpu/dma.h"
#include "runtime/gpu/gl/gpu_gl_openxr.h"
#include "runtime/gpu/gl/gpu_gl_present_state.h"
#include "runtime/gpu/gl/psx_openxr.h"
#include "runtime/gpu/gl/render_pass.h"
#include "runtime/gpu/gl/vr_geometry_math.h"
#include "runtime/gpu/gl/vr_pose_math.h"
#include "runtime/gpu/gpu_snapshot.h"
#include "runtime/gpu/render_pass.h"
#include "runtime/host/machine_image_host.h"
#include "runtime/native/bios_registry.h"
#include "runtime/native/overlay_dispatch.h"
#include "tests/gpu/gl_fixture.h"
#include "tests/support/fresh_process.h"
#include "tests/memory/bios_image.h"
#include "tests/support/switches.h"
#include "tests/support/test_files.h"

namespace {

// --- RenderPassPolicy ----------------------------------------------------------------------------

struct IoLog {
    std::vector<uint32_t> addresses;
};
// The store target takes a plain function pointer for I/O, which cannot carry captures, so the log
// lives in this namespace-scope object and each case clears it before its store.
IoLog g_io;
// Keeps the address and ignores value and width, because the table test only counts how many
// stores reached the I/O callback.
void log_io(uint32_t address, uint32_t, int) { g_io.addresses.push_back(address); }

// `expected` is the result of the store call: -1 for a store that was performed, otherwise the
// class from 0 to 5 under which it was dropped. The sign also decides whether the I/O callback
// must have been called.
struct StoreCase {
    const char* what;
    uint32_t address, value;
    int width, expected;
};

// Walks one store per row through the policy with a private RAM and scratchpad, so no machine has
// to be running. A performed register store must reach the I/O callback exactly once and a dropped
// one must not reach it at all.
TEST(RenderPassPolicy, StoresArePerformedOnlyWhereTheCheckpointReaches) {
    // Several rows sit on a boundary. DICR at 0x1F8010F4 is performed while the next word at
    // 0x1F8010F8 is dropped. A GP0 store passes as a word but not as a halfword. For GP1 the
    // command is the top byte of the value, so 0x05000000 is command 5 and is dropped, while
    // commands 0x04 and 0x10 at the same address pass.
    const StoreCase cases[] = {
        {"GP0 word", 0x1F801810, 0, 4, -1},
        {"GP0 half", 0x1F801810, 0, 2, 4},
        {"GP1 0x10", 0x1F801814, 0x10000000, 4, -1},
        {"GP1 0x04", 0x1F801814, 0x04000001, 4, -1},
        {"GP1 0x05", 0x1F801814, 0x05000000, 4, 4},
        {"I_MASK", 0x1F801074, 1, 4, -1},
        {"DMA2 MADR", 0x1F8010A0, 1, 4, -1},
        {"DICR", 0x1F8010F4, 1, 4, -1},
        {"past DICR", 0x1F8010F8, 1, 4, 3},
        {"DMA3", 0x1F8010B0, 1, 4, 3},
        {"counter 0 mode", 0x1F801104, 1, 2, 2},
        {"counter 2 last", 0x1F80112C, 1, 4, 2},
        {"SPU", 0x1F801D80, 1, 2, 0},
        {"CD-ROM", 0x1F801801, 1, 1, 1},
        {"MDEC", 0x1F801820, 1, 4, 5},
        {"pad", 0x1F801040, 1, 1, 5},
        {"cache control", 0xFFFE0130, 0x804, 4, 5},
        {"expansion", 0x1F000000, 1, 4, 5},
        {"past I/O", 0x1F804000, 1, 4, 5},
    };
    std::vector<uint8_t> ram(2 << 20), spad(1024);
    for (const StoreCase& c : cases) {
        g_io.addresses.clear();
        RenderPassStoreTarget t{ram.data(), uint32_t(ram.size()), spad.data(), 1024, 0, log_io};
        EXPECT_EQ(render_pass_store_to(&t, c.address, c.value, c.width), c.expected) << c.what;
        EXPECT_EQ(g_io.addresses.size(), c.expected < 0 ? 1u : 0u) << c.what;
        // The register classifier is asked only for addresses in the I/O window, which leaves out
        // the rows for cache control, expansion and 0x1F804000. For the others it must give the
        // same answer as the whole store path, so that the two cannot drift apart.
        if (c.address >= 0x1F801000 && c.address <= 0x1F803FFF) {
            EXPECT_EQ(render_pass_mmio_class(c.address, c.value, c.width), c.expected) << c.what;
        }
    }
}

TEST(RenderPassPolicy, RamMirrorsAndTheScratchpadEnd) {
    std::vector<uint8_t> ram(2 << 20, 0), spad(1024, 0);
    RenderPassStoreTarget t{ram.data(), uint32_t(ram.size()), spad.data(), 1024, 0, log_io};
    // The physical address 0x5FFFFC folds onto 2 MiB of RAM as 0x5FFFFC - 0x400000 = 0x1FFFFC. The
    // word is stored little-endian, so its low byte 0xD4 lands there and its high byte 0xA1 at
    // 0x1FFFFF, the last byte of RAM.
    EXPECT_EQ(render_pass_store_to(&t, 0x805FFFFC, 0xA1B2C3D4, 4), -1);  // last word of the mirror at 4 MiB
    EXPECT_EQ(ram[0x1FFFFC], 0xD4);
    EXPECT_EQ(ram[0x1FFFFF], 0xA1);
    // The halfword starts at offset 1023 of 1024. Its low byte 0x34 fits, and the high byte 0x12
    // would fall at offset 1024, past the end of the buffer, so it must be left out while the
    // store still counts as performed.
    EXPECT_EQ(render_pass_store_to(&t, 0x1F8003FF, 0x1234, 2), -1);  // the scratchpad's last byte only
    EXPECT_EQ(spad[1023], 0x34);
    // With `bypass` set the call still returns -1 like a store that was written, so the result
    // alone cannot tell the two apart and the RAM byte has to be looked at.
    t.bypass = 1;
    EXPECT_EQ(render_pass_store_to(&t, 0x80000010, 0xFF, 1), -1);
    EXPECT_EQ(ram[0x10], 0) << "a consumed store writes nothing";
}

TEST(RenderPassPolicy, DeviceReadsAreRefusedOnlyDuringAPass) {
    // Static, so that the lambda below needs no capture and can be assigned to the hook, a plain
    // function pointer.
    static uint32_t seen = 0;
    g_render_pass_device_read_hook = [](uint32_t address, int) { seen = address; };
    EXPECT_EQ(render_pass_mmio_read_allowed(0x1F801800, 1), 1) << "no pass";
    // The flag is raised by hand without a transaction, which is enough for the read policy. It
    // has to be lowered again at the end, since later tests in the process read the same global.
    g_psx_render_pass_active = 1;
    for (uint32_t a : {0x1F801040u, 0x1F801803u, 0x1F801824u, 0x1F801C00u, 0x1F801FFEu})
        EXPECT_EQ(render_pass_mmio_read_allowed(a, 2), 0) << std::hex << a;
    // These reads must pass without calling the hook. 0x1F801804 lies just past the CD-ROM's four
    // registers at 0x1F801800 to 0x1F801803. `seen` is compared after this loop, so it still holds
    // the last refused address only if none of these reads reported itself.
    for (uint32_t a : {0x1F801070u, 0x1F801810u, 0x1F801100u, 0x1F801804u})
        EXPECT_EQ(render_pass_mmio_read_allowed(a, 4), 1) << std::hex << a;
    EXPECT_EQ(seen, 0x1F801FFEu) << "the transaction hears of every refusal";
    g_psx_render_pass_active = 0;
    g_render_pass_device_read_hook = nullptr;
}

// The policy answers 0 when nothing has to be saved, 1 when the returned rectangle must be
// journaled before the write, and 2 when it is outside the pass and no journal may be used. The
// rectangle goes in and out through the four pointers, so it is set afresh before each call.
TEST(RenderPassPolicy, VramPolicyClipsJournalsAndRefuses) {
    RenderPassJournal j{};
    std::vector<uint16_t> vram(1024 * 512, 0);
    // The pass covers columns 0 to 63. A width of 65 reaches column 64, and that single column
    // outside is enough to ask for a journal entry.
    int x = 0, y = 0, w = 65, h = 64;  // the pass rectangle and one column more
    EXPECT_EQ(render_pass_vram_policy(&j, 0, 0, 64, 64, 1024, 512, 1, &x, &y, &w, &h), 1);
    x = 10, y = 10, w = 20, h = 20;
    EXPECT_EQ(render_pass_vram_policy(&j, 0, 0, 64, 64, 1024, 512, 1, &x, &y, &w, &h), 0) << "inside the pass";
    // Clipping to the 1024 x 512 VRAM: columns 1000 to 1099 are cut at 1024, which leaves 24, and
    // rows -4 to 3 start at 0, which leaves 4.
    x = 1000, y = -4, w = 100, h = 8;
    EXPECT_EQ(render_pass_vram_policy(&j, 0, 0, 64, 64, 1024, 512, 0, &x, &y, &w, &h), 2) << "no journal";
    EXPECT_EQ(x, 1000);
    EXPECT_EQ(y, 0);
    EXPECT_EQ(w, 24);
    EXPECT_EQ(h, 4);
    // Fills 63 of the 64 entries. The rectangles are 2 wide and 4 apart, from x = 100 to 348, so
    // none lies in the pass or inside an earlier entry, and each gets the next index.
    for (int i = 0; i < 63; ++i) {
        x = 100 + i * 4, y = 100, w = 2, h = 2;
        ASSERT_EQ(render_pass_vram_policy(&j, 0, 0, 64, 64, 1024, 512, 1, &x, &y, &w, &h), 1);
        ASSERT_EQ(render_pass_journal_add(&j, vram.data(), 1024, x, y, w, h), i);
    }
    x = 900, y = 300, w = 2, h = 2;
    ASSERT_EQ(render_pass_vram_policy(&j, 0, 0, 64, 64, 1024, 512, 1, &x, &y, &w, &h), 1);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
    EXPECT_EQ(w, 1024) << "the 64th entry saves the whole VRAM";
    EXPECT_EQ(h, 512);
    ASSERT_EQ(render_pass_journal_add(&j, vram.data(), 1024, x, y, w, h), 63);
    // The last entry already holds the whole VRAM, so a later write anywhere finds its old
    // contents saved and needs no entry. That is why a full journal can still serve the rest of
    // the pass.
    x = 700, y = 400, w = 8, h = 8;
    EXPECT_EQ(render_pass_vram_policy(&j, 0, 0, 64, 64, 1024, 512, 1, &x, &y, &w, &h), 0) << "inside the last entry";
    EXPECT_EQ(render_pass_journal_add(&j, vram.data(), 1024, 0, 0, 1, 1), -1) << "full";
    render_pass_journal_free(&j);
    EXPECT_EQ(j.count, 0);
    EXPECT_EQ(j.data[63], nullptr);
}

// The rollback has to run from the newest entry to the oldest. The second entry is taken after the
// first square was overwritten, so in the overlap (columns and rows 14 to 17) it holds 0x1111.
// Undoing it first puts 0x1111 back, and the first entry then replaces that with the original. In
// the other order the overlap would end as 0x1111.
TEST(RenderPassPolicy, OverlappingEntriesRestoreTheOldestValue) {
    RenderPassJournal j{};
    std::vector<uint16_t> vram(1024 * 512);
    // Neighbouring words differ, so a block restored to the wrong place or with the wrong row
    // length would show in the comparison.
    for (size_t i = 0; i < vram.size(); ++i) vram[i] = uint16_t(i * 31 + 5);
    const std::vector<uint16_t> before = vram;
    ASSERT_EQ(render_pass_journal_add(&j, vram.data(), 1024, 10, 10, 8, 8), 0);
    for (int y = 10; y < 18; ++y)
        for (int x = 10; x < 18; ++x) vram[size_t(y) * 1024 + x] = 0x1111;
    ASSERT_EQ(render_pass_journal_add(&j, vram.data(), 1024, 14, 14, 8, 8), 1);
    for (int y = 14; y < 22; ++y)
        for (int x = 14; x < 22; ++x) vram[size_t(y) * 1024 + x] = 0x2222;
    render_pass_journal_rollback(&j, vram.data(), 1024);
    EXPECT_EQ(j.count, 0);
    EXPECT_EQ(vram, before);
    render_pass_journal_free(&j);
}

// A pair stays fresh from its own cycle up to and including 24 VBlank periods later, here 24 x
// 564480 = 13547520 cycles. One cycle more makes it stale, and a present stamped before the pair
// is refused as well.
TEST(RenderPassPolicy, PairFreshness) {
    const uint32_t v = 564480;
    EXPECT_EQ(render_pass_stereo_pair_fresh(1000, 999, v), 0) << "presented before the pair";
    EXPECT_EQ(render_pass_stereo_pair_fresh(1000, 1000, v), 1);
    EXPECT_EQ(render_pass_stereo_pair_fresh(1000, 1000 + 24ull * v, v), 1);
    EXPECT_EQ(render_pass_stereo_pair_fresh(1000, 1001 + 24ull * v, v), 0);
}

}  // namespace

namespace {

// --- RenderPassTx --------------------------------------------------------------------------------

// A booted-looking machine: RAM, scratchpad and devices from memory_init, a CPU with values.
struct Machine {
    CPUState cpu{};
    // The order matters. The image file only has to exist while memory_init runs, and memory must
    // exist before the RAM writes. The machine sections must be installed before the first
    // checkpoint. The process id in the file name keeps test processes running at the same time
    // from sharing one file.
    Machine() {
        const auto path = std::filesystem::temp_directory_path() / ("vessik_rpass_" + std::to_string(::getpid()));
        write_test_bios(path, PSX_BIOS_ROM_SIZE);
        memory_init(path.c_str());
        std::filesystem::remove(path);
        machine_image_host_install();  // a pass saves the machine through the machine's sections
        // Each register gets a value of its own, for example 0x11111111 in register 17, so a
        // register restored from the wrong slot is noticed. Register 0 comes out as 0, as the MIPS
        // rules need.
        for (int i = 0; i < 32; ++i) cpu.gpr[i] = uint32_t(i * 0x01010101u);
        cpu.next_pc = 0x80010000;
        // Bit 30 of the COP0 status register makes coprocessor 2, the GTE, usable.
        cpu.cop0[12] = 0x40000000;
        for (uint32_t a = 0; a < 0x1000; a += 4) psx_write_word(0x80000000 + a, a * 3);
        render_pass_reset_session();
        // The state hash folds the DMA controller once the checkpoint has its buffer: take one
        // checkpoint first so that every hash of a test covers the same state.
        const char* resource = nullptr;
        render_pass_checkpoint_save(&cpu, &resource);
        render_pass_checkpoint_restore(&cpu);
    }
    // Returns a copy, so a test can hold it across a pass and compare it with the RAM afterwards.
    std::vector<uint8_t> ram() const { return {g_psx_ram, g_psx_ram + memory_get_ram_bytes()}; }
};

// One change to one part of the machine. `apply` is a plain function pointer, so the lambdas in
// the table reach the devices through globals and the CPU through the argument.
struct Mutation {
    const char* what;
    void (*apply)(CPUState*);
};

// For each mutation the test saves, changes, checks that the hash moved, restores and checks that
// everything is back. Without the check in the middle, a part that the hash does not cover would
// pass even if the restore forgot it.
TEST(RenderPassTx, RestoreLeavesTheMachineAsItWas) {
    Machine m;
    const Mutation mutations[] = {
        {"RAM word", [](CPUState*) { psx_write_word(0x80100000, 0xDEADBEEF); }},
        {"last RAM byte", [](CPUState*) { g_psx_ram[memory_get_ram_bytes() - 1] ^= 0x5A; }},
        {"scratchpad", [](CPUState*) { g_psx_scratchpad[1023] ^= 1; }},
        {"register", [](CPUState* c) { c->gpr[17] += 1; }},
        {"HI", [](CPUState* c) { c->hi = 0x77; }},
        {"GTE control", [](CPUState* c) { c->gte_ctrl[31] ^= 0x80000000; }},
        {"COP0 SR", [](CPUState* c) { c->cop0[12] ^= 1; }},
        {"I_MASK", [](CPUState*) { i_mask ^= 0x7FF; }},
        {"I_STAT", [](CPUState*) { i_stat |= 1; }},
        {"VBlank phase", [](CPUState*) { interrupts_set_cycles_since_vblank(interrupts_get_cycles_since_vblank() + 1000); }},
        {"root counter", [](CPUState*) {
             // Counter values can only be set together, so all of them are read, counter 1 is
             // moved by 9 and the whole set is written back.
             uint16_t c[3], t[3];
             uint32_t mo[3], tg[3], r[3];
             timers_get_snapshot(c, mo, t, tg, r);
             c[1] += 9;
             timers_set_snapshot(c, mo, t, tg, r);
         }},
        {"DMA control", [](CPUState*) { psx_write_word(0x1F8010F0, 0x12345678); }},
    };
    for (const Mutation& mu : mutations) {
        const uint64_t before = state_hash(&m.cpu);
        const std::vector<uint8_t> ram = m.ram();
        // The CPU is also compared byte for byte, which covers fields whether or not the state
        // hash folds them.
        const CPUState cpu = m.cpu;
        const char* resource = nullptr;
        ASSERT_EQ(render_pass_checkpoint_save(&m.cpu, &resource), 1) << (resource ? resource : "");
        mu.apply(&m.cpu);
        EXPECT_NE(state_hash(&m.cpu), before) << mu.what << " must be seen by the hash";
        render_pass_checkpoint_restore(&m.cpu);
        EXPECT_EQ(state_hash(&m.cpu), before) << mu.what;
        EXPECT_EQ(m.ram(), ram) << mu.what;
        EXPECT_EQ(std::memcmp(&m.cpu, &cpu, sizeof(cpu)), 0) << mu.what;
        // The checkpoint stays: a second restore after more changes lands at the same state.
        mu.apply(&m.cpu);
        render_pass_checkpoint_restore(&m.cpu);
        EXPECT_EQ(state_hash(&m.cpu), before) << mu.what << " (second restore)";
    }
}

// Arguments are checked before the status. With no renderer started, both calls would be refused
// for their status, yet the one without a span counts as an argument refusal. The valid one then
// counts as a status refusal, and both count as attempts.
TEST(RenderPassTx, RefusalsChangeNothingAndSayWhy) {
    Machine m;
    const uint64_t before = state_hash(&m.cpu);
    EXPECT_EQ(transaction_status(1), 1) << "no GL context";
    EXPECT_EQ(psx_mod_render_pass_status(), 1) << "generic passes are not offered";
    // After the first value come the pair period, then x, y, width and height. The period is 0
    // here, which a single pass accepts and a stereo pair refuses.
    const RenderPassRequest req{16, 0, 0, 0, 64, 64};
    auto span = [](CPUState*, void*, uint32_t) { return 1; };
    EXPECT_EQ(render_transaction(&m.cpu, &req, nullptr, nullptr, 0), 0);
    EXPECT_EQ(render_transaction(&m.cpu, &req, span, nullptr, 0), 0);
    RenderPassStats st{};
    render_pass_get_stats(&st);
    EXPECT_EQ(st.pass_attempts, 2u);
    EXPECT_EQ(st.argument_refused, 1u);
    EXPECT_EQ(st.status_refused, 1u);
    EXPECT_STREQ(st.last_failure.reason, "status");
    EXPECT_EQ(st.last_failure.status, 1u);
    EXPECT_EQ(st.last_failure.w, 64);
    EXPECT_EQ(state_hash(&m.cpu), before);

    // One line too tall: 500 + 13 = 513 against 512 lines of VRAM. A local view keeps its own
    // attempt count but shares the count of argument refusals, which therefore goes from 1 to 2.
    const RenderPassRequest tall{16, 0, 0, 500, 16, 13};  // y + h = 513
    EXPECT_EQ(psx_mod_render_local_view(&m.cpu, &tall, span, nullptr), 0);
    render_pass_get_stats(&st);
    EXPECT_EQ(st.local_attempts, 1u);
    EXPECT_EQ(st.argument_refused, 2u);
    EXPECT_STREQ(st.last_failure.reason, "arguments");
    EXPECT_EQ(st.last_failure.w, 64) << "the previous attempt's other fields stay";
}

// Periods 0 and 9 lie just outside the range. Period 1 gets past the arguments and is stopped by
// the missing GL context, so the change of reason from "arguments" to "status" shows that it was
// accepted. All three calls count as refused.
TEST(RenderPassTx, PairPeriodMustBeOneToEight) {
    Machine m;
    auto draw = [](CPUState*, void*, uint32_t) { return 1; };
    for (uint32_t period : {0u, 9u}) {
        const RenderPassRequest req{16, period, 0, 0, 64, 64};
        EXPECT_EQ(psx_mod_render_stereo(&m.cpu, &req, draw, nullptr), 0);
        StereoStats s{};
        render_stereo_get_stats(&s);
        EXPECT_STREQ(s.last_failure, "arguments") << period;
    }
    const RenderPassRequest ok{16, 1, 0, 0, 64, 64};
    EXPECT_EQ(psx_mod_render_stereo(&m.cpu, &ok, draw, nullptr), 0);
    StereoStats s{};
    render_stereo_get_stats(&s);
    EXPECT_STREQ(s.last_failure, "status") << "period 1 passes the argument check";
    EXPECT_EQ(s.refused, 3u);
    EXPECT_NEAR(s.budget_ms, 0, 1e-9) << "refused pairs take no budget";
}

// A session reset empties the frame trace, takes the environment's switch again and stamps
// records with the host clock (a record opened without a clock says 0 ms).
TEST(RenderPassTx, ASessionResetRestartsTheFrameTraceOnTheHostClock) {
    // One record is committed first, so that the reset has something to empty. Without it a count
    // of 0 afterwards would prove nothing.
    psx_frame_trace_set_enabled(1);
    ASSERT_EQ(psx_frame_trace_open(), 1);
    psx_frame_trace_commit();
    ASSERT_GE(psx_frame_trace_committed(), 1u);
    render_pass_reset_session();
    EXPECT_EQ(psx_frame_trace_committed(), 0u);
    // Checked only when the environment does not set the switch, because a variable that turns
    // tracing on would rightly leave it enabled after the reset.
    if (!std::getenv("PSX_FRAME_TRACE")) {
        EXPECT_EQ(psx_frame_trace_enabled(), 0) << "the switch is read again";
    }
    psx_frame_trace_set_enabled(1);
    // The opening time must fall between two readings of the same host clock. A record stamped
    // without a clock would say 0 and fail the lower bound.
    const uint64_t before = psx_host_mono_ms();
    ASSERT_EQ(psx_frame_trace_open(), 1);
    psx_frame_trace_commit();
    FrameTraceRecord r{};
    ASSERT_EQ(psx_frame_trace_read(&r, 1), 1);
    EXPECT_GE(r.open_ms, before);
    EXPECT_LE(r.open_ms, psx_host_mono_ms());
    render_pass_reset_session();
}

TEST(RenderPassTx, PassOnlyCallsRefuseOutsideAPass) {
    Machine m;
    EXPECT_EQ(psx_mod_run_guest_span(&m.cpu, 0x80010000, 0x80010010), 0);
    EXPECT_EQ(psx_mod_render_view_offset(1, 2, 3), 0);
    // 4096 is 1.0 in the GTE's fixed-point format, so the diagonal makes an identity rotation.
    // This pose is valid, which means the refusal below comes from the missing pass and not from
    // the pose.
    GteRenderPose pose{};
    pose.size = 176;
    pose.m00 = pose.m11 = pose.m22 = 4096;
    EXPECT_EQ(psx_mod_render_view(&pose), 0);
    // Pretends that a pass is open, so the following calls get as far as the checks on the pose
    // itself.
    g_psx_render_pass_active = 1;
    GteRenderPose bad = pose;
    // One step above 1.0, which no entry of a rotation may reach. The second bad pose fails on a
    // translation that is not a number, with the matrix form switched on.
    bad.m01 = 4097;
    EXPECT_EQ(psx_mod_render_view(&bad), 0);
    bad = pose;
    bad.use_matrix = 1;
    bad.translation[0] = std::nan("");
    EXPECT_EQ(psx_mod_render_view(&bad), 0);
    // The accepted call below changes the global render pose, so the present one is kept here and
    // set again before the pass flag is lowered.
    GteRenderPose was{};
    gte_render_pose_get(&was);
    EXPECT_EQ(psx_mod_render_view(&pose), 1);
    gte_render_pose_set(&was);
    g_psx_render_pass_active = 0;
}

// --- RenderPassGl --------------------------------------------------------------------------------

class RenderPassGl : public gl_test::GlTest {
protected:
    // A session of its own: faults of earlier tests would have disabled the passes.
    void SetUp() override {
        gl_test::GlTest::SetUp();
        render_pass_reset_session();
        psx_mod_stereo_set_budget_ms(0);  // nor an XR runtime's pair budget
    }
    // Built together with the fixture object, so the machine already exists when SetUp runs and
    // resets the session once more.
    Machine m;
    // Starts the renderer at output scale 2. Tests that set an environment switch do so before
    // this call, ahead of the first pass that could read it.
    bool ready() { return start(2) == 1; }
};

// Chooses what span_draw does and travels through the span's user pointer. By default it draws
// inside the pass only.
struct SpanWrites {
    int inside = 1, outside = 0, read_device = 0;
};

// One span that touches each kind of state a pass has to handle: RAM, a refused register, VRAM
// inside and outside the rectangle, and a device read. It returns 1 even after the device read, so
// a failed pass in that case comes from the transaction noticing the read and not from the span's
// answer.
int span_draw(CPUState*, void* user, uint32_t) {
    const auto* s = static_cast<const SpanWrites*>(user);
    psx_write_word(0x80100000, 0x11223344);
    psx_write_word(0x1F801104, 5);  // dropped: a root counter
    // Covers 8 to 23 in both directions, which lies inside the 32 x 32 and 64 x 64 passes used
    // with this span. The fill at (200, 200) lies outside them and takes the journal's path.
    if (s->inside) glb_fill_rect(8, 8, 16, 16, 0x7C1F);
    if (s->outside) glb_fill_rect(200, 200, 8, 8, 0x03E0);
    if (s->read_device) (void)psx_read_byte(0x1F801800);
    return 1;
}

// Compares four views after the pass: the hash of the machine, the GPU's VRAM read back, the
// CPU-side VRAM and the counters. The pass must leave the first three unchanged, while the
// counters prove that the span really ran and that its stores were dropped or journaled.
TEST_F(RenderPassGl, EyePassIsRolledBackBitForBit) {
    GL_TEST_WINDOW();
    vram = gl_test::pattern(86);
    ASSERT_TRUE(ready());
    const auto gpu_before = peek_all();
    const auto cpu_before = vram;
    const uint64_t hash_before = state_hash(&m.cpu);
    // The counter runs on over the life of the renderer, so the test takes the difference over one
    // pass.
    const uint64_t journaled = gl_renderer_pass_journaled();
    SpanWrites w;
    w.outside = 1;
    const RenderPassRequest req{16, 0, 0, 0, 64, 64};
    ASSERT_EQ(transaction_status(1), 0);
    // The last argument names the view: 0 and 1 are the left and right eye of a stereo pair, 2 and
    // 3 the two views of a local pair.
    EXPECT_EQ(render_transaction(&m.cpu, &req, span_draw, &w, 0), 1);
    EXPECT_EQ(gl_renderer_pass_journaled() - journaled, 1u) << "the fill outside the rectangle was journaled";
    EXPECT_EQ(state_hash(&m.cpu), hash_before);
    EXPECT_EQ(peek_all(), gpu_before);
    EXPECT_EQ(vram, cpu_before);
    RenderPassStats st{};
    render_pass_get_stats(&st);
    EXPECT_EQ(st.passes, 1u);
    EXPECT_EQ(st.dropped_timer, 1u);
}

TEST_F(RenderPassGl, RectangleRangeAndASecondBegin) {
    GL_TEST_WINDOW();
    ASSERT_TRUE(ready());
    RenderPassGlDiag d{};
    // 1000 + 25 = 1025 is one column past the VRAM and is refused with a reason. The next call,
    // ending at exactly 1024, is accepted and leaves a pass open. That open pass is what the
    // second begin runs into.
    EXPECT_EQ(gl_renderer_stereo_begin(1000, 0, 25, 8, 0), 0);
    gl_renderer_pass_begin_diag(&d);
    EXPECT_STREQ(d.reason, "rect_range");
    ASSERT_EQ(gl_renderer_stereo_begin(1000, 0, 24, 8, 0), 1);
    EXPECT_EQ(gl_renderer_stereo_begin(0, 0, 8, 8, 0), 0);
    gl_renderer_pass_begin_diag(&d);
    EXPECT_STREQ(d.reason, "gl_active");
    // This end closes the open pass, so the same call right after it finds none and fails.
    EXPECT_EQ(gl_renderer_stereo_end(0, 0), 1) << "nothing asked, nothing failed";
    EXPECT_EQ(gl_renderer_stereo_end(0, 1), 0) << "no pass open";
}

// Eight failed passes in one session switch passes off, status 3, until the session is reset. Each
// failure still restores the machine, including the flag that unwound the span.
TEST_F(RenderPassGl, DeviceReadFaultsDisableAfterEight) {
    GL_TEST_WINDOW();
    ASSERT_TRUE(ready());
    SpanWrites w;
    w.read_device = 1;
    const RenderPassRequest req{16, 0, 0, 0, 32, 32};
    const uint64_t before = state_hash(&m.cpu);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(render_transaction(&m.cpu, &req, span_draw, &w, 0), 0) << i;
    EXPECT_EQ(state_hash(&m.cpu), before);
    EXPECT_EQ(g_psx_call_bail, 0) << "the unwind flag is part of the restored state";
    RenderPassStats st{};
    render_pass_get_stats(&st);
    EXPECT_EQ(st.device_reads, 8u);
    EXPECT_EQ(st.aborted, 8u);
    EXPECT_STREQ(st.last_failure.reason, "device_read");
    EXPECT_EQ(st.last_device_read, 0x1F801800u);
    EXPECT_EQ(st.disabled, 1);
    EXPECT_EQ(transaction_status(1), 3);
    render_pass_reset_session();
    EXPECT_EQ(transaction_status(1), 0);
}

// Both eyes run on one checkpoint and one VRAM backup: the first eye makes them and the second
// reuses them, so one save and one reuse are expected for the pair.
TEST_F(RenderPassGl, StereoPairIsCapturedAndPublished) {
    GL_TEST_WINDOW();
    vram = gl_test::pattern(7);
    ASSERT_TRUE(ready());
    const auto gpu_before = peek_all();
    SpanWrites w;
    auto draw = [](CPUState* c, void* u, uint32_t) { return span_draw(c, u, 0); };
    const RenderPassRequest req{16, 1, 0, 0, 64, 64};
    const uint64_t reused = gl_renderer_pass_backups_reused();
    ASSERT_EQ(psx_mod_render_stereo(&m.cpu, &req, draw, &w), 1);
    StereoStats s{};
    render_stereo_get_stats(&s);
    EXPECT_EQ(s.pairs, 1u);
    EXPECT_EQ(s.checkpoint_saves, 1u);
    EXPECT_EQ(s.checkpoint_reuses, 1u) << "the second eye reuses the first eye's checkpoint";
    EXPECT_EQ(gl_renderer_pass_backups_reused() - reused, 1u) << "and its VRAM backup";
    // The default budget is 80 percent of a VBlank period: 564480 cycles at 33868.8 cycles a
    // millisecond are 16.67 ms, and 0.8 of that is 13.33 ms.
    EXPECT_NEAR(s.budget_ms, 564480.0 / 33868.8 * 0.8, 0.01);
    EXPECT_EQ(peek_all(), gpu_before);
}

// --- StateWalk: the checkpoint's parts taken and put back by each device's own routines ----------

class StateWalk : public RenderPassGl {
protected:
    // Serialises the GPU's registers, so they can be compared as bytes. The writer has to fill
    // exactly the announced size, otherwise the end of the vector would be zeros and could hide a
    // difference.
    static std::vector<uint8_t> gpu_registers() {
        std::vector<uint8_t> b(gpu_snapshot_bytes());
        EXPECT_EQ(gpu_snapshot_write(b.data(), uint32_t(b.size())), b.size());
        return b;
    }
};

// The cache tags a pass refilled come back, and so does the evidence that they changed: a block the
// interpreter found fetched at the pass's generation must not count as fetched on the restored tags.
TEST_F(StateWalk, RestoredCacheTagsAreAChangeOfTheTags) {
    psx_icache_reset();
    std::vector<uint8_t> before(psx_icache_snapshot_bytes());
    ASSERT_EQ(psx_icache_snapshot_write(before.data(), uint32_t(before.size())), before.size());
    const char* resource = nullptr;
    ASSERT_EQ(render_pass_checkpoint_save(&m.cpu, &resource), 1) << (resource ? resource : "");
    // One tag for each word of the 4 KiB instruction cache, 4 bytes apart, so no line keeps the
    // tag it had when the checkpoint was taken.
    uint32_t refilled[1024];
    for (uint32_t i = 0; i < 1024; ++i) refilled[i] = 0x80010000u + 4 * i;
    psx_icache_restore_tags(refilled);  // the pass's code filled every line
    // Read after the refill and before the restore, because both have to move the generation. If
    // the restore left it at this value, code fetched during the pass would still count as cached.
    const uint32_t in_pass = g_psx_icache_generation;
    render_pass_checkpoint_restore(&m.cpu);
    std::vector<uint8_t> after(before.size());
    ASSERT_EQ(psx_icache_snapshot_write(after.data(), uint32_t(after.size())), after.size());
    EXPECT_EQ(after, before);
    EXPECT_NE(g_psx_icache_generation, in_pass) << "tags put back behind the cache's generation";
}

// Every device part read back as it was written, whatever the span did to the device through the bus.
TEST_F(StateWalk, DevicesComeBackThroughTheirOwnSections) {
    // `bytes` gives the size of a device's section and `write` copies the live device into a
    // buffer; it does not load one. `change` alters the device from outside, as a span would.
    struct Part {
        const char* name;
        uint32_t (*bytes)(void);
        uint32_t (*write)(uint8_t*, uint32_t);
        void (*change)();
    };
    const Part parts[] = {
        {"DMA", dma_snapshot_bytes, dma_snapshot_write, [] { psx_write_word(0x1F8010F0, 0x0BADF00D); }},
        {"root counters", timers_snapshot_bytes, timers_snapshot_write,
         [] { timers_write(0x1F801118, 0x1234); }},
        {"interrupt controller", interrupts_snapshot_bytes, interrupts_snapshot_write,
         [] { psx_write_word(0x1F801074, 0x7FF ^ i_mask); }},
    };
    // The section is written out three times: before the change, after it and after the restore.
    // The middle one must differ from the first, which shows that the change is one the section
    // records.
    for (const Part& p : parts) {
        std::vector<uint8_t> before(p.bytes()), after(p.bytes());
        ASSERT_EQ(p.write(before.data(), uint32_t(before.size())), before.size()) << p.name;
        const char* resource = nullptr;
        ASSERT_EQ(render_pass_checkpoint_save(&m.cpu, &resource), 1) << p.name;
        p.change();
        ASSERT_EQ(p.write(after.data(), uint32_t(after.size())), after.size()) << p.name;
        EXPECT_NE(after, before) << p.name << ": the change reaches the device's section";
        render_pass_checkpoint_restore(&m.cpu);
        ASSERT_EQ(p.write(after.data(), uint32_t(after.size())), after.size()) << p.name;
        EXPECT_EQ(after, before) << p.name;
    }
}

// The host nesting an aborted span leaves behind (it unwinds out of host frames) comes back, each
// part through the module that owns it.
void stand_in_flush() {}
// Goes through the host-side words one by one, each with its own checkpoint, so a failure names
// the word that was not brought back.
TEST_F(StateWalk, HostNestingComesBack) {
    struct Word {
        // Every word is handled as a 64-bit integer, which is wide enough for the entries that
        // pack two 32-bit halves into one value.
        const char* name;
        int64_t (*get)();
        void (*set)(int64_t);
    };
// Builds an entry from a global variable. The getter widens the value and the setter casts it back
// to the variable's own type. The lambdas capture nothing, as these are globals, so they fit the
// function pointers.
#define NESTING_WORD(name, var) \
    {name, [] { return int64_t(var); }, [](int64_t v) { var = decltype(var)(v); }}
    const Word words[] = {
        NESTING_WORD("DMA depth", g_dma_exec_depth),
        NESTING_WORD("DMA channel", g_dma_cur_ch),
        NESTING_WORD("DMA MADR", g_dma_cur_madr),
        NESTING_WORD("DMA BCR", g_dma_cur_bcr),
        NESTING_WORD("DMA initiator", g_dma_initiator_pc),
        NESTING_WORD("host store depth", g_host_store_depth),
        NESTING_WORD("call unit depth", g_call_unit_depth),
        NESTING_WORD("interpreter flag", g_dirty_interp_active),
        NESTING_WORD("exec phase", g_exec_phase),
        NESTING_WORD("precise flag", g_precise_mode),
        {"overlay flush hook", [] { return int64_t(g_overlay_flush_pending_cycles != nullptr); },
         [](int64_t v) { g_overlay_flush_pending_cycles = v ? stand_in_flush : nullptr; }},
        {"safe resume", [] { return int64_t(dirty_ram_safe_resume_pc()) << 8 | dirty_ram_pump_site(); },
         [](int64_t v) { dirty_ram_safe_resume_set(uint32_t(v >> 8), int(v & 0xFF)); }},
        {"pending load", [] {
             DirtyRamLdDelaySnapshot ld{};
             dirty_ram_ld_delay_save(&ld);
             return int64_t(ld.armed);
         },
         [](int64_t v) {
             // Reads the present snapshot first and changes `armed` alone, so the other fields go
             // back as they were.
             DirtyRamLdDelaySnapshot ld{};
             dirty_ram_ld_delay_save(&ld);
             ld.armed = uint32_t(v);
             dirty_ram_ld_delay_restore(&ld);
         }},
        {"loader nesting", [] {
             int depth = 0;
             uint32_t inprogress = 0;
             overlay_loader_native_nesting(&depth, &inprogress);
             return int64_t(depth) << 32 | inprogress;
         },
         [](int64_t v) { overlay_loader_set_native_nesting(int(v >> 32), uint32_t(v)); }},
        {"span", [] {
             uint32_t lo = 0, hi = 0;
             dirty_ram_span_get(&lo, &hi);
             return int64_t(lo) << 32 | hi;
         },
         [](int64_t v) { dirty_ram_span_set(uint32_t(uint64_t(v) >> 32), uint32_t(v)); }},
    };
#undef NESTING_WORD
    for (const Word& w : words) {
        const int64_t before = w.get();
        const char* resource = nullptr;
        ASSERT_EQ(render_pass_checkpoint_save(&m.cpu, &resource), 1) << w.name;
        // Picks 1 for a word that is 0 and 0 for anything else, so the new value differs from the
        // old one. For the packed words a 1 changes the low half only: the span, for example,
        // becomes low 0, high 1.
        w.set(before == 0 ? 1 : 0);
        ASSERT_NE(w.get(), before) << w.name << ": the change is seen";
        render_pass_checkpoint_restore(&m.cpu);
        EXPECT_EQ(w.get(), before) << w.name;
        // Set back by hand too. A failed EXPECT does not stop the loop, and a word left changed
        // would disturb the next one.
        w.set(before);
    }
}

// The second eye of a pair runs on the first eye's checkpoint; what it changes in the GPU (here the
// drawing offset and the texture window) is undone like the first eye's.
TEST_F(StateWalk, TheSecondEyesGpuChangesAreUndone) {
    GL_TEST_WINDOW();
    ASSERT_TRUE(ready());
    const std::vector<uint8_t> before = gpu_registers();
    const uint64_t hash_before = state_hash(&m.cpu);
    auto draw = [](CPUState*, void*, uint32_t eye) {
        // Each eye sets values of its own, so undoing just the first eye would be seen. The offset
        // keeps x in bits 0 to 10 and y from bit 11, so 0x801 is (1, 1) for the first eye and
        // 0x1002 is (2, 2) for the second. The window's mask fields are 5 bits wide, so 0x21 and
        // 0x42 give 1, 1 and 2, 2.
        psx_write_word(0x1F801810, 0xE5000000u | (eye + 1) * 0x801u);  // drawing offset
        psx_write_word(0x1F801810, 0xE2000000u | (eye + 1) * 0x21u);   // texture window
        return 1;
    };
    const RenderPassRequest req{16, 1, 0, 0, 64, 64};
    ASSERT_EQ(psx_mod_render_stereo(&m.cpu, &req, draw, nullptr), 1);
    StereoStats s{};
    render_stereo_get_stats(&s);
    // An ASSERT, because if each eye had taken a checkpoint of its own the comparisons below would
    // pass without testing the shared one.
    ASSERT_EQ(s.checkpoint_reuses, 1u) << "the second eye ran on the first eye's checkpoint";
    EXPECT_EQ(gpu_registers(), before);
    EXPECT_EQ(state_hash(&m.cpu), hash_before);
}

}  // namespace

// --- VrMath --------------------------------------------------------------------------------------

namespace {

constexpr double kPi = 3.14159265358979323846;
// Quaternions here are ordered x, y, z, w, so this one is no rotation.
const double kIdQ[4] = {0, 0, 0, 1};
const double kZero[3] = {0, 0, 0};

TEST(VrMath, QuaternionsMustBeNearUnitLength) {
    double m[9] = {7, 7, 7, 7, 7, 7, 7, 7, 7};
    // The rule is on the squared length: 0.7 gives 0.49 and is refused, 0.71 gives 0.5041 and is
    // accepted. An accepted quaternion is normalised, which is why the matrix below is the
    // identity to within 1e-12 in spite of the short input.
    const double short_q[4] = {0, 0, 0, 0.7}, ok_q[4] = {0, 0, 0, 0.71}, nan_q[4] = {std::nan(""), 0, 0, 1};
    EXPECT_EQ(vr_pose::matrix(short_q, m), 0);
    EXPECT_EQ(vr_pose::matrix(nan_q, m), 0);
    EXPECT_EQ(m[0], 7) << "a refusal writes nothing";
    ASSERT_EQ(vr_pose::matrix(ok_q, m), 1);
    // In a 3 x 3 matrix stored as nine numbers the diagonal has the indices 0, 4 and 8, the
    // multiples of 4.
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(m[i], (i % 4 == 0) ? 1.0 : 0.0, 1e-12) << i;
}

TEST(VrMath, EyeCameraFromPoses) {
    // Left, right, up and down angles of 45 degrees each. The tangents add up to 2 on both axes,
    // so the focal lengths are 320 / 2 = 160 and 240 / 2 = 120. In 16.16 fixed point these are 160
    // x 65536 = 10485760 and 120 x 65536 = 7864320. The symmetry makes both centre offsets 0.
    const double fov[4] = {-kPi / 4, kPi / 4, kPi / 4, -kPi / 4};
    GteRenderPose p{};
    ASSERT_EQ(vr_pose_to_view(kIdQ, kZero, kIdQ, kZero, fov, 100, 320, 240, &p), 1);
    EXPECT_EQ(p.size, 176u);
    EXPECT_EQ(p.m00, 4096);
    EXPECT_EQ(p.m11, 4096);
    EXPECT_EQ(p.m22, 4096);
    EXPECT_EQ(p.m01, 0);
    EXPECT_EQ(p.focal_x, 10485760) << "fx 160";
    EXPECT_EQ(p.focal_y, 7864320) << "fy 120";
    EXPECT_EQ(p.offset_x, 0);
    EXPECT_EQ(p.offset_y, 0);
    EXPECT_EQ(p.projective, 1);
    EXPECT_EQ(p.use_matrix, 1);
    const double ahead[3] = {0, 0, -1};  // the world origin 1 m in front of the eye
    ASSERT_EQ(vr_pose_to_view(kIdQ, kZero, kIdQ, ahead, fov, 100, 320, 240, &p), 1);
    EXPECT_EQ(p.view_x, 0);
    EXPECT_EQ(p.view_y, 0);
    // The scale argument is 100 units a metre, so one metre becomes 100.
    EXPECT_EQ(p.view_z, 100);
    // A quarter turn about y: engine axes negate the off-diagonal terms that mix y or z with x.
    const double yaw[4] = {0, std::sin(kPi / 4), 0, std::cos(kPi / 4)};
    // The quaternion holds the sine and cosine of half the angle, so 45 degrees there is a turn of
    // 90. The full turn moves the whole 1.0, written 4096, into the two off-diagonal entries.
    ASSERT_EQ(vr_pose_to_view(kIdQ, kZero, yaw, kZero, fov, 100, 320, 240, &p), 1);
    EXPECT_EQ(p.m02, -4096);
    EXPECT_EQ(p.m20, 4096);

    GteRenderPose untouched{};
    // `wide` has a left angle of -1.56, close to minus a right angle, where the tangent grows
    // without limit. `flat` has equal left and right angles, so the view has no width to divide
    // by.
    const double wide[4] = {-1.56, 0.5, 0.5, -0.5}, flat[4] = {0.3, 0.3, 0.5, -0.5};
    EXPECT_EQ(vr_pose_to_view(kIdQ, kZero, kIdQ, kZero, wide, 100, 320, 240, &untouched), 0);
    EXPECT_EQ(vr_pose_to_view(kIdQ, kZero, kIdQ, kZero, flat, 100, 320, 240, &untouched), 0);
    EXPECT_EQ(vr_pose_to_view(kIdQ, kZero, kIdQ, kZero, fov, 0.5, 320, 240, &untouched), 0);
    EXPECT_EQ(vr_pose_to_view(kIdQ, kZero, kIdQ, kZero, fov, 100, 320, 513, &untouched), 0);
    const double far[3] = {0, 0, -1000};
    // 1000 m at 100 units a metre are 100000 units, above the limit of 65536.
    EXPECT_EQ(vr_pose_to_view(kIdQ, kZero, kIdQ, far, fov, 100, 320, 240, &untouched), 0) << "|t| > 65536";
    // The same structure was passed to all the refused calls, so its size still being 0 shows that
    // none of them wrote to it.
    EXPECT_EQ(untouched.size, 0u);
}

TEST(VrMath, BoundedInverse) {
    const double id[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    const double inf = HUGE_VAL;
    double out[9] = {};
    const double open[3] = {0, inf, inf};
    ASSERT_EQ(psx_vr_inverse3x3(id, open, out), 1);
    for (int i = 0; i < 9; ++i) EXPECT_EQ(out[i], id[i]);
    // The second row is twice the first, so the determinant is 1 x (4 - 6) - 2 x 2 + 3 x 2 = 0,
    // and the matrix has no inverse.
    const double singular[9] = {1, 2, 3, 2, 4, 6, 0, 1, 1};
    const double tight[3] = {1e-12, inf, inf}, nan_limit[3] = {0, std::nan(""), inf};
    double keep[9] = {5, 5, 5, 5, 5, 5, 5, 5, 5};
    EXPECT_EQ(psx_vr_inverse3x3(singular, tight, keep), 0);
    EXPECT_EQ(psx_vr_inverse3x3(id, nan_limit, keep), 0);
    // The inverse of this diagonal matrix has 1 / 0.001 = 1000 as its first element, above the
    // third limit of 100. The refusal depends on the size of the result, since the matrix itself
    // can be inverted.
    const double scaled[9] = {1e-3, 0, 0, 0, 1, 0, 0, 0, 1}, small_elems[3] = {0, inf, 100};
    EXPECT_EQ(psx_vr_inverse3x3(scaled, small_elems, keep), 0) << "an element 1000 exceeds the bound";
    EXPECT_EQ(keep[0], 5);
}

// The box test has three answers: 1 for visible, 0 for not visible, and -1 when the input cannot
// be judged. Callers must therefore not treat a non-zero result as visible.
TEST(VrMath, BoxVisibilityAndRays) {
    const double id[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    const int16_t box[6] = {-10, -10, 100, 10, 10, 120};
    EXPECT_EQ(psx_vr_box_visible(box, id, kZero, id, kZero, 1, 1, 160, 120, 320, 240), 1);
    // Moves the box's depth range from 100 to 120 to -400 to -380, wholly behind the viewer.
    const double behind[3] = {0, 0, -500};
    EXPECT_EQ(psx_vr_box_visible(box, id, kZero, id, behind, 1, 1, 160, 120, 320, 240), 0);
    // The offset of 32800 lies past 32767, the largest value a 16-bit coordinate can hold. The box
    // after it has its smallest x above its largest. Both give -1 and not a plain "not visible".
    const double far_x[3] = {32800, 0, 0};
    EXPECT_EQ(psx_vr_box_visible(box, id, kZero, id, far_x, 1, 1, 160, 120, 320, 240), -1);
    const int16_t inverted[6] = {10, -10, 100, -10, 10, 120};
    EXPECT_EQ(psx_vr_box_visible(inverted, id, kZero, id, kZero, 1, 1, 160, 120, 320, 240), -1);

    const int16_t cube[6] = {0, 0, 0, 10, 10, 10};
    double t = -1;
    // The ray runs along x at y = 20, while the box spans 0 to 10 in y. It never gets closer in
    // that direction, so the zero component must be settled by the origin alone and not by a
    // division.
    const double outside[3] = {-5, 20, 5}, along_x[3] = {1, 0, 0};
    EXPECT_EQ(psx_vr_ray_box(outside, along_x, cube, 0, 100, &t), 0) << "parallel to the slab, outside it";
    // An origin inside the box gives the distance 0, the near end of the allowed range, and not
    // the negative distance to the face behind it.
    const double inside[3] = {5, 5, 5};
    ASSERT_EQ(psx_vr_ray_box(inside, along_x, cube, 0, 100, &t), 1);
    EXPECT_EQ(t, 0);
    const double before[3] = {-5, 5, 5};
    ASSERT_EQ(psx_vr_ray_box(before, along_x, cube, 0, 100, &t), 1);
    EXPECT_DOUBLE_EQ(t, 5);
}

}  // namespace

namespace {

// A guest loop that never reaches its stop: the watchdog (lowered for the test) cuts it and the
// machine comes back as it was.
int span_loop(CPUState* ctx, void*, uint32_t) {
    return psx_mod_run_guest_span(ctx, 0x80010000, 0x80010100);
}

// The watchdog switch is read once, so the test repeats itself in a process of its own. There the
// limit can be lowered before the first pass, and this process only looks at the child's exit
// code.
TEST_F(RenderPassGl, WatchdogCutsALoopingSpan) {
    GL_TEST_WINDOW();
    if (!in_fresh_process()) {  // the switch is read once per process, at its first use
        EXPECT_EQ(rerun_in_fresh_process(), 0);
        return;
    }
    set_switch("PSX_RENDER_PASS_WATCHDOG", "200000");
    ASSERT_TRUE(ready());
    // The jump instruction is opcode 2 in the top six bits plus the target divided by 4: 0x10000 /
    // 4 = 0x4000. It jumps to itself with the nop in its delay slot, so the span never reaches its
    // stop at 0x80010100.
    psx_write_word(0x80010000, 0x08004000);  // j 0x80010000
    psx_write_word(0x80010004, 0x00000000);  // nop
    m.cpu.next_pc = 0x80010000;
    const char* resource = nullptr;
    // One checkpoint is taken and put back before the hash is read, so the reference hash
    // describes a machine that has already been through a restore.
    render_pass_checkpoint_save(&m.cpu, &resource);
    render_pass_checkpoint_restore(&m.cpu);
    const uint64_t before = state_hash(&m.cpu);
    const uint64_t cycles = psx_cycle_count;
    const RenderPassRequest req{16, 0, 0, 0, 32, 32};
    EXPECT_EQ(render_transaction(&m.cpu, &req, span_loop, nullptr, 0), 0);
    RenderPassStats st{};
    render_pass_get_stats(&st);
    EXPECT_EQ(st.watchdog, 1u);
    EXPECT_EQ(st.aborted, 1u);
    // The count can run over the limit because it is looked at only at intervals. The bound leaves
    // room for two of them: 200000 + 2 x 16384 = 232768.
    EXPECT_GE(st.guest_cycles_last, 200000u);
    EXPECT_LT(st.guest_cycles_last, 200000u + 2 * 16384u) << "checked every 16,384 cycles";
    // The span's cycles are counted in the statistics, while the machine's own clock must not
    // move, or timers and VBlank would drift with each pass.
    EXPECT_EQ(psx_cycle_count, cycles) << "guest time was frozen";
    EXPECT_EQ(state_hash(&m.cpu), before);
    EXPECT_EQ(g_psx_call_bail, 0);
    set_switch("PSX_RENDER_PASS_WATCHDOG", nullptr);
}

}  // namespace

namespace {

int span_unbalanced(CPUState*, void*, uint32_t) {
    ++g_host_store_depth;  // a host store left open by the span
    glb_fill_rect(4, 4, 8, 8, 0x7FFF);
    return 1;
}

// The first pass shows that a clean span verifies. The second leaves a nesting counter raised: the
// pass must be reported as failed even though the restore puts the counter right, because a span
// that does not close what it opens is a fault of its own.
TEST_F(RenderPassGl, VerificationProvesTheRestoreAndCatchesUnbalancedNesting) {
    GL_TEST_WINDOW();
    if (!in_fresh_process()) {  // the switch is read once per process, at its first use
        EXPECT_EQ(rerun_in_fresh_process(), 0);
        return;
    }
    set_switch("PSX_RENDER_PASS_VERIFY", "1");
    vram = gl_test::pattern(3);
    ASSERT_TRUE(ready());
    SpanWrites w;
    w.outside = 1;
    const RenderPassRequest req{16, 0, 0, 0, 64, 64};
    EXPECT_EQ(render_transaction(&m.cpu, &req, span_draw, &w, 0), 1);
    RenderPassStats st{};
    render_pass_get_stats(&st);
    EXPECT_EQ(st.verify_checks, 1u);
    EXPECT_EQ(st.verify_mismatch, 0u) << "state hash and VRAM read-back agree";
    EXPECT_EQ(gl_renderer_pass_verify_vram(), 1);

    const int32_t depth = g_host_store_depth;
    EXPECT_EQ(render_transaction(&m.cpu, &req, span_unbalanced, nullptr, 1), 0) << "an eye fails";
    render_pass_get_stats(&st);
    EXPECT_EQ(st.verify_mismatch, 1u);
    EXPECT_EQ(g_host_store_depth, depth) << "the restore balanced it again";
    set_switch("PSX_RENDER_PASS_VERIFY", nullptr);
}

}  // namespace

namespace {

// --- StereoPresent -------------------------------------------------------------------------------

// The window's picture painted red on its left half and blue on its right.
void paint_red_left_blue_right(int W, int H) {
    // glClear obeys the scissor. The whole window is cleared to blue first, then only the left
    // half to red; the other way round the blue would cover everything. The scissor test is left
    // off for the code that follows.
    gpu_gl::p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDisable(GL_SCISSOR_TEST);
    glClearColor(0, 0, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glEnable(GL_SCISSOR_TEST);
    glScissor(0, 0, W / 2, H);
    glClearColor(1, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);
}

// One pixel of the window's picture as 0xRRGGBB.
uint32_t window_pixel(int x, int y) {
    // Coordinates count from the bottom left, as glReadPixels does. Alpha is read but left out of
    // the result, so a pure red pixel gives 0xFF0000.
    uint8_t px[4] = {0, 0, 0, 0};
    gpu_gl::p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
    return uint32_t(px[0]) << 16 | uint32_t(px[1]) << 8 | px[2];
}


// The box takes the full width if its height then fits, else the full height. 1600 wide at 8:3
// needs 600 lines, centred at (900 - 600) / 2 = 150. 1200 wide at 32:9 would need 337 lines of the
// 300 there are, so the width becomes 300 x 32 / 9 = 1066 and x is 67. Divisions round down.
TEST(StereoPresent, SideBySideBoxFitsTheWindow) {
    struct Case {
        int W, H, a, b;
        gpu_gl::GlRect box;
    } cases[] = {
        {1600, 900, 8, 3, {0, 150, 1600, 600}},  // 4:3 eyes
        {1000, 1000, 8, 3, {0, 312, 1000, 375}},
        {1920, 600, 32, 9, {0, 30, 1920, 540}},  // 16:9 eyes
        {1200, 300, 32, 9, {67, 0, 1066, 300}},
    };
    for (const Case& c : cases) {
        const gpu_gl::GlRect r = gpu_gl::stereo_pair_box(c.W, c.H, c.a, c.b);
        EXPECT_EQ(r.x, c.box.x) << c.W << "x" << c.H;
        EXPECT_EQ(r.y, c.box.y) << c.W << "x" << c.H;
        EXPECT_EQ(r.w, c.box.w) << c.W << "x" << c.H;
        EXPECT_EQ(r.h, c.box.h) << c.W << "x" << c.H;
    }
}

// A pair is shown only if four things hold at once: one is published, presentation is on, the
// display has the pair's size and the pair is fresh. The steps satisfy them one after the other,
// so each refusal has a single cause.
TEST_F(RenderPassGl, PublishedPairIsPresentedWhileFreshAndOfTheDisplaySize) {
    GL_TEST_WINDOW();
    ASSERT_TRUE(ready());
    SpanWrites w;
    auto draw = [](CPUState* c, void* u, uint32_t) { return span_draw(c, u, 0); };
    const RenderPassRequest req{16, 1, 0, 0, 64, 64};
    EXPECT_EQ(gpu_gl::stereo_present(64, 64), 0) << "nothing published";
    ASSERT_EQ(psx_mod_render_stereo(&m.cpu, &req, draw, &w), 1);
    EXPECT_EQ(gpu_gl::stereo_present(64, 64), 0) << "presentation off";
    ASSERT_EQ(psx_mod_set_stereo_presentation(1), 1);
    // Mode 2 is refused and leaves presentation switched on, as the successful present two lines
    // further shows.
    EXPECT_EQ(psx_mod_set_stereo_presentation(2), 0);
    EXPECT_EQ(gpu_gl::stereo_present(64, 48), 0) << "another display size";
    EXPECT_EQ(gpu_gl::stereo_present(64, 64), 1);
    EXPECT_EQ(gpu_gl::s_last_present_path, 5);
    // 25 periods are one past the limit. The same amount is taken off again afterwards, since the
    // cycle count is shared with the rest of the process.
    psx_cycle_count += 25ull * g_psx_vblank_cycles;
    EXPECT_EQ(gpu_gl::stereo_present(64, 64), 0) << "older than 24 VBlank periods";
    psx_cycle_count -= 25ull * g_psx_vblank_cycles;
}

// A prepared pair is drawn now and parked under a handle, then published by a commit or dropped.
// While one is parked every other way of making a pair is refused. The test follows three handles:
// one committed in time, one too late and one cancelled.
TEST_F(RenderPassGl, PreparedLocalPairIsCommittedWithinFourFramesElseDropped) {
    GL_TEST_WINDOW();
    ASSERT_TRUE(ready());
    SpanWrites w;
    auto draw = [](CPUState* c, void* u, uint32_t) { return span_draw(c, u, 0); };
    const RenderPassRequest req{16, 1, 0, 0, 64, 64};
    const uint64_t start = psx_cycle_count;
    const uint64_t handle = psx_mod_prepare_local_pair(&m.cpu, &req, draw, &w);
    ASSERT_NE(handle, 0u);
    StereoStats s{};
    render_stereo_get_stats(&s);
    EXPECT_EQ(s.pairs, 0u) << "a parked pair is not a pair yet";
    EXPECT_EQ(psx_mod_prepare_local_pair(&m.cpu, &req, draw, &w), 0u) << "one pair parked at a time";
    EXPECT_EQ(psx_mod_render_stereo(&m.cpu, &req, draw, &w), 0);
    EXPECT_EQ(psx_mod_render_local_pair(&m.cpu, &req, draw, &w), 0);
    EXPECT_EQ(psx_mod_commit_prepared_local_pair(0), 0);
    EXPECT_EQ(psx_mod_commit_prepared_local_pair(handle + 1), 0) << "another handle leaves the pair parked";
    // Exactly four periods after the preparation, the last moment at which a commit is still
    // accepted.
    psx_cycle_count = start + 4ull * g_psx_vblank_cycles;
    EXPECT_EQ(psx_mod_commit_prepared_local_pair(handle), 1);
    render_stereo_get_stats(&s);
    EXPECT_EQ(s.pairs, 1u);
    EXPECT_EQ(s.last_guest_cycle, psx_cycle_count) << "published as of the commit";
    EXPECT_EQ(psx_mod_commit_prepared_local_pair(handle), 0) << "a lease is good for one commit";
    ASSERT_EQ(psx_mod_set_local_pair_presentation(1), 1);
    EXPECT_EQ(gl_renderer_local_pair_presentation_active(), 1);
    EXPECT_EQ(gpu_gl::stereo_present(64, 64), 0) << "switching into local-pair presentation forgets the pair";

    // The clock goes back to the start, so the second handle's age is measured from the same
    // point. Five periods then put it one past the limit.
    psx_cycle_count = start;
    const uint64_t late = psx_mod_prepare_local_pair(&m.cpu, &req, draw, &w);
    ASSERT_NE(late, 0u);
    EXPECT_NE(late, handle);
    psx_cycle_count = start + 5ull * g_psx_vblank_cycles;
    EXPECT_EQ(psx_mod_commit_prepared_local_pair(late), 0) << "five frames late";
    render_stereo_get_stats(&s);
    EXPECT_EQ(s.pairs, 1u);
    EXPECT_EQ(s.failed, 0u) << "a late commit is no failure";
    EXPECT_EQ(psx_mod_render_local_pair(&m.cpu, &req, draw, &w), 1) << "the dropped pair no longer blocks";
    EXPECT_EQ(gpu_gl::stereo_present(64, 64), 1) << "local pairs are shown side by side";

    psx_cycle_count = start;
    const uint64_t cancelled = psx_mod_prepare_local_pair(&m.cpu, &req, draw, &w);
    ASSERT_NE(cancelled, 0u);
    psx_mod_cancel_prepared_local_pair(cancelled);
    EXPECT_EQ(psx_mod_commit_prepared_local_pair(cancelled), 0) << "a cancelled lease is refused";
    // The renderer's own publish call refuses the cancelled handle too, so the check does not
    // depend on the module call above it.
    EXPECT_EQ(gl_renderer_stereo_parked_publish(cancelled, 1, start, nullptr), 0);
    EXPECT_EQ(gl_renderer_local_pair_set_presentation(3), 0);
    EXPECT_EQ(gl_renderer_local_pair_presentation_active(), 1) << "a refused mode changes nothing";
    EXPECT_EQ(psx_mod_set_local_pair_wide_presentation(), 1);
    EXPECT_EQ(psx_mod_set_stereo_presentation(1), 1);
    EXPECT_EQ(gl_renderer_local_pair_presentation_active(), 0);
    psx_cycle_count = start;
}

// A handle of 0 means that nothing was parked, so the counter must skip it when it overflows. Set
// to its largest value, it hands out that value, then 1, then 2.
TEST_F(RenderPassGl, ParkingLeasesAreNeverZero) {
    GL_TEST_WINDOW();
    ASSERT_TRUE(ready());
    SpanWrites w;
    auto draw = [](CPUState* c, void* u, uint32_t) { return span_draw(c, u, 0); };
    const RenderPassRequest req{16, 1, 0, 0, 32, 32};
    // The two direct calls to the parking function return 0 for different reasons: here no eyes
    // have been staged, and further down another pair already holds the place.
    EXPECT_EQ(gl_renderer_stereo_stage_park(), 0u) << "nothing staged";
    gpu_gl::s_stereo_parked_next = UINT64_MAX;
    const uint64_t last = psx_mod_prepare_local_pair(&m.cpu, &req, draw, &w);
    EXPECT_EQ(last, UINT64_MAX);
    EXPECT_EQ(gl_renderer_stereo_stage_park(), 0u) << "a pair is parked already";
    psx_mod_cancel_prepared_local_pair(last);
    const uint64_t wrapped = psx_mod_prepare_local_pair(&m.cpu, &req, draw, &w);
    EXPECT_EQ(wrapped, 1u) << "the counter wraps past 0";
    psx_mod_cancel_prepared_local_pair(wrapped);
    EXPECT_EQ(psx_mod_prepare_local_pair(&m.cpu, &req, draw, &w), 2u);
    render_pass_reset_session();
    EXPECT_EQ(psx_mod_render_local_pair(&m.cpu, &req, draw, &w), 1) << "a session start drops the parked pair";
}

// Reads the whole native-wide surface at its output resolution. The scale enters the size twice,
// for width and for height, so scale 2 gives four values for each VRAM word. The returned count
// must match the buffer, or part of the comparison would be made on zeros.
std::vector<uint32_t> wide_surface(int base) {
    std::vector<uint32_t> out(size_t(gpu_gl::g_wide_w) * 512 * size_t(gpu_gl::s_out_scale) *
                              size_t(gpu_gl::s_out_scale));
    int w = 0, h = 0;
    EXPECT_EQ(glb_wide_dump_full(out.data(), int(out.size()), &w, &h, base), int(out.size()));
    return out;
}

// Clears the first 64 rows of the wide surface and fills a square in VRAM, so the rollback has
// work to do in both places.
int wide_span(CPUState*, void*, uint32_t) {
    glb_wide_clear(0, 0, 64, 0x03E0);
    glb_fill_rect(0, 0, 32, 32, 0x7C00);
    return 1;
}

// The wide surface is a picture of its own beside the VRAM, so it needs its own backup. Both are
// compared after the first view, and the wide surface once more after the second view, which has
// to reuse the backup that the first one made.
TEST_F(RenderPassGl, TheNativeWideSurfaceOfThePassColumnIsRolledBack) {
    GL_TEST_WINDOW();
    ASSERT_TRUE(ready());
    glb_wide_configure(426, 53);
    ASSERT_NE(glb_wide_set_target(0), 0u);
    glb_wide_clear(0, 0, 512, 0x001F);
    const auto wide_before = wide_surface(0);
    const auto gpu_before = peek_all();
    const RenderPassRequest req{16, 0, 0, 0, 64, 64};
    ASSERT_EQ(render_transaction(&m.cpu, &req, wide_span, nullptr, 2), 1) << "a local-pair view over a wide surface";
    EXPECT_EQ(wide_surface(0), wide_before);
    EXPECT_EQ(peek_all(), gpu_before);
    const uint64_t reused = gl_renderer_pass_backups_reused();
    ASSERT_EQ(render_transaction(&m.cpu, &req, wide_span, nullptr, 3), 1);
    EXPECT_EQ(gl_renderer_pass_backups_reused() - reused, 1u) << "the second view reuses the backup and its band";
    EXPECT_EQ(wide_surface(0), wide_before);
    // Switches the wide surface off again, as it would otherwise stay configured in the renderer's
    // globals.
    glb_wide_configure(0, 0);
}

// The call copies the given part of the window into both halves of the side-by-side box and
// returns that box through the same pointers. With presentation off, or with a rectangle that
// leaves the window, it must return the rectangle as it was.
TEST_F(RenderPassGl, WithoutAPairLocalPairPresentationShowsThePictureInBothHalves) {
    GL_TEST_WINDOW();
    ASSERT_TRUE(ready());
    int W = 0, H = 0;
    gpu_gl::present_drawable_size(&W, &H);
    ASSERT_GT(W, 16);
    paint_red_left_blue_right(W, H);
    int x = 0, y = 0, w = W / 2, h = H;
    gpu_gl::local_pair_present_shared(&x, &y, &w, &h);
    EXPECT_EQ(w, W / 2) << "not in local-pair presentation: nothing changes";
    ASSERT_EQ(psx_mod_set_local_pair_presentation(1), 1);
    // From x = 1 a width of W ends one column past the window's edge.
    x = 1, w = W;
    gpu_gl::local_pair_present_shared(&x, &y, &w, &h);
    EXPECT_EQ(x, 1) << "a rectangle past the window edge changes nothing";
    EXPECT_EQ(w, W);
    // The source is now the left half, which is all red. Both halves of the box must therefore be
    // red at their centres, at a quarter and three quarters of its width, although blue was there
    // before on the right.
    x = 0, w = W / 2;
    gpu_gl::local_pair_present_shared(&x, &y, &w, &h);
    const gpu_gl::GlRect box = gpu_gl::stereo_pair_box(W, H, 8, 3);
    EXPECT_EQ(x, box.x);
    EXPECT_EQ(y, box.y);
    EXPECT_EQ(w, box.w);
    EXPECT_EQ(h, box.h);
    const int cy = box.y + box.h / 2;
    EXPECT_EQ(window_pixel(box.x + box.w / 4, cy), 0xFF0000u) << "left half";
    EXPECT_EQ(window_pixel(box.x + 3 * box.w / 4, cy), 0xFF0000u) << "right half";
    // Only a window taller than 8:3 leaves bars above and below the box, so the check for black is
    // made only when there is one.
    if (box.y > 0) {
        EXPECT_EQ(window_pixel(W / 2, box.y / 2), 0u) << "outside the box: black";
    }
    psx_mod_set_local_pair_presentation(0);
}

// The held picture (red left half, blue right) shown again in local-pair presentation: split into
// both halves once, whether it was held before the presentation began or already split.
TEST_F(RenderPassGl, HoldLastShowsTheHeldPictureInBothHalvesOnce) {
    // Three histories lead to the same expected picture: held before the presentation began, held
    // while it was off after a hold-last had drawn halves, and held when already split. A flag
    // left over from any earlier step would split the picture twice or not at all.
    GL_TEST_WINDOW();
    ASSERT_TRUE(ready());
    int W = 0, H = 0;
    gpu_gl::present_drawable_size(&W, &H);
    ASSERT_GE(W, 64);
    // A renderer that split the picture it drew and then ended: the next one has drawn nothing yet.
    {
        // Leaves behind the state of a renderer that had split its picture, then shuts it down and
        // starts a new one. Nothing remembered about the old picture may reach the first check.
        paint_red_left_blue_right(W, H);
        ASSERT_EQ(psx_mod_set_local_pair_presentation(1), 1);
        int x = 0, y = 0, w = W / 2, h = H;
        gpu_gl::local_pair_present_shared(&x, &y, &w, &h);
        psx_mod_set_local_pair_presentation(0);
        gl_renderer_shutdown();
        ASSERT_TRUE(ready());
    }
    const gpu_gl::GlRect box = gpu_gl::stereo_pair_box(W, H, 8, 3);
    const int cy = box.y + box.h / 2;
    // Each half shows the whole held picture: red then blue, twice across the box.
    const auto expect_split_once = [&](const char* what) {
        // The four points are the centres of four equal bands across the box, so they tell a
        // picture shown in both halves from one stretched over the whole box.
        SCOPED_TRACE(what);
        EXPECT_EQ(window_pixel(box.x + box.w / 8, cy), 0xFF0000u);
        EXPECT_EQ(window_pixel(box.x + 3 * box.w / 8, cy), 0x0000FFu);
        EXPECT_EQ(window_pixel(box.x + 5 * box.w / 8, cy), 0xFF0000u);
        EXPECT_EQ(window_pixel(box.x + 7 * box.w / 8, cy), 0x0000FFu);
    };

    paint_red_left_blue_right(W, H);
    gpu_gl::hold_capture_drawable();
    ASSERT_EQ(psx_mod_set_local_pair_presentation(1), 1);
    ASSERT_EQ(gl_renderer_present_hold_last(), 1);
    expect_split_once("held before local-pair presentation");

    // The halves hold-last drew were never held: a picture held after the presentation was off
    // for a while is split again.
    ASSERT_EQ(psx_mod_set_local_pair_presentation(0), 1);
    paint_red_left_blue_right(W, H);
    gpu_gl::hold_capture_drawable();
    ASSERT_EQ(psx_mod_set_local_pair_presentation(1), 1);
    ASSERT_EQ(gl_renderer_present_hold_last(), 1);
    expect_split_once("held while the presentation was off");

    // Here the split is made before the capture, so the held picture already has both halves and
    // hold-last must show it as it is.
    paint_red_left_blue_right(W, H);
    int x = 0, y = 0, w = W, h = H;
    gpu_gl::local_pair_present_shared(&x, &y, &w, &h);
    gpu_gl::hold_capture_drawable();
    ASSERT_EQ(gl_renderer_present_hold_last(), 1);
    expect_split_once("held already split");
    psx_mod_set_local_pair_presentation(0);
}

TEST(StereoPresent, DesktopMirrorSelection) {
    if (!in_fresh_process()) {  // the switch is read once per process, at its first use
        EXPECT_EQ(rerun_in_fresh_process(), 0);
        return;
    }
    // Words are matched whole, except that a leading 0 is enough for selection 0: "0ff" gives 0,
    // while "22" and "rr" match nothing and fall back to 1, as an unset variable does.
    const struct {
        const char* value;
        int selection;
    } cases[] = {{nullptr, 1}, {"", 1},      {"0", 0},     {"0ff", 0}, {"sbs", 2},  {"both", 2}, {"2", 2},
                 {"22", 1},    {"right", 3}, {"r", 3},     {"3", 3},   {"left", 1}, {"rr", 1}};
    for (const auto& c : cases)
        EXPECT_EQ(gpu_gl::xr_mirror_parse(c.value), c.selection) << (c.value ? c.value : "(unset)");
    // The switch asks for "right", which parses as 3, yet the active selection is 0. Without a
    // session the setting has no effect.
    set_switch("PSX_VR_DESKTOP_MIRROR", "right");
    EXPECT_EQ(gpu_gl::xr_mirror_active(), 0) << "no VR session: both eyes side by side";
    set_switch("PSX_VR_DESKTOP_MIRROR", nullptr);
}

// The spans of tests/guest/programs/render_pass_spans.S: each runs from its offset to the next one's.
constexpr uint32_t kSpansBase = 0x80010000;
// The values index kSpanOffset, so their order has to follow the layout of the guest program.
enum Span : uint32_t { kDraw = 0, kLoop = 1, kCdStatus = 2, kGp16 = 3 };
// Five offsets for four spans, the last one being the end of the last span. Span 1, the loop, runs
// from 0x080 up to 0x090, and span 3 from 0x0A0 up to 0x0B0.
constexpr uint32_t kSpanOffset[5] = {0x000, 0x080, 0x090, 0x0A0, 0x0B0};

// Copies the program straight into RAM. That goes around the store path, so the range has to be
// marked as executable by hand. The mask turns the address 0x80010000 into the offset 0x10000. At
// most 4096 bytes are read, and a missing or empty file gives false.
bool load_spans() {
    std::FILE* f = std::fopen(RENDER_PASS_SPANS_BIN, "rb");
    if (!f) return false;
    std::vector<uint8_t> image(4096);
    const size_t n = std::fread(image.data(), 1, image.size(), f);
    std::fclose(f);
    if (n == 0) return false;
    std::memcpy(g_psx_ram + (kSpansBase & g_psx_ram_mask), image.data(), n);
    dirty_ram_mark_executable_range(kSpansBase & g_psx_ram_mask, uint32_t(n));
    return true;
}

// The span number is read through the pointer at each call, so the test picks the next span by
// changing its local variable.
int guest_span(CPUState* ctx, void* user, uint32_t) {
    const uint32_t span = *static_cast<const uint32_t*>(user);
    return psx_mod_run_guest_span(ctx, kSpansBase + kSpanOffset[span], kSpansBase + kSpanOffset[span + 1]);
}

TEST_F(RenderPassGl, TheGuestProgramsSpansAreUndoneOrCutAndFaultsDisablePasses) {
    GL_TEST_WINDOW();
    if (!in_fresh_process()) {  // the switch is read once per process, at its first use
        EXPECT_EQ(rerun_in_fresh_process(), 0);
        return;
    }
    set_switch("PSX_RENDER_PASS_VERIFY", "1");
    ASSERT_TRUE(ready());
    ASSERT_TRUE(load_spans()) << RENDER_PASS_SPANS_BIN;
    psx_cpu_attach_bus(&m.cpu);  // the spans load and store through the bus
    // Register numbers run from 0 to 31, so 32 stands for no load in flight. Left at 0, the fields
    // would name register 0.
    m.cpu.pending_load_reg = m.cpu.last_load_reg = 32;
    const char* resource = nullptr;
    render_pass_checkpoint_save(&m.cpu, &resource);
    render_pass_checkpoint_restore(&m.cpu);
    const uint64_t before = state_hash(&m.cpu);
    const auto gpu_before = peek_all();
    const uint64_t cycles = psx_cycle_count;
    const RenderPassRequest req{16, 0, 0, 0, 64, 64};
    uint32_t span = kDraw;
    // The result is kept in a variable so that the statistics can be read before the ASSERT, whose
    // message needs them to say why the pass failed.
    const int drawn = render_transaction(&m.cpu, &req, guest_span, &span, 0);
    RenderPassStats st{};
    render_pass_get_stats(&st);
    ASSERT_EQ(drawn, 1) << (st.last_failure.reason ? st.last_failure.reason : "") << " span failures "
                        << st.span_failures << " " << st.last_abort_detail;
    EXPECT_EQ(st.spans, 1u);
    EXPECT_GE(st.verify_checks, 1u);
    EXPECT_EQ(st.verify_mismatch, 0u) << "with verification the hashes agree";
    EXPECT_EQ(st.dropped_timer, 1u);
    EXPECT_EQ(st.dropped_gpu, 1u) << "GP1 0x05 dropped, 0x10 through";
    EXPECT_EQ(state_hash(&m.cpu), before);
    EXPECT_EQ(peek_all(), gpu_before) << "the fill was drawn and rolled back";

    // The counts go on within the session, so this second dropped GPU store brings the total to 2.
    span = kGp16;
    EXPECT_EQ(render_transaction(&m.cpu, &req, guest_span, &span, 0), 1);
    render_pass_get_stats(&st);
    EXPECT_EQ(st.dropped_gpu, 2u) << "a 16-bit GP0 store";

    span = kLoop;
    EXPECT_EQ(render_transaction(&m.cpu, &req, guest_span, &span, 0), 0);
    render_pass_get_stats(&st);
    // The span's budget of 1,000,000 instructions ends it before the 8,000,000-cycle watchdog.
    EXPECT_EQ(st.span_failures, 1u);
    EXPECT_GE(st.guest_cycles_last, 1000000u);
    EXPECT_LE(st.guest_cycles_last, 8000000u + 2 * 16384u);
    EXPECT_EQ(psx_cycle_count, cycles) << "guest time was frozen";
    EXPECT_EQ(state_hash(&m.cpu), before) << "restored bit for bit";

    span = kCdStatus;
    EXPECT_EQ(render_transaction(&m.cpu, &req, guest_span, &span, 0), 0);
    render_pass_get_stats(&st);
    EXPECT_STREQ(st.last_failure.reason, "device_read");
    EXPECT_EQ(st.last_device_read, 0x1F801800u);
    // Starts at 1 for the fault just made, so at most seven more are tried. The status is asked
    // before each, because once passes are disabled the call would be refused without running the
    // span.
    int reads = 1;
    while (transaction_status(1) == 0 && reads < 8) {
        EXPECT_EQ(render_transaction(&m.cpu, &req, guest_span, &span, 0), 0);
        ++reads;
    }
    EXPECT_EQ(transaction_status(1), 3) << "eight faults disable passes";
    span = kDraw;
    EXPECT_EQ(render_transaction(&m.cpu, &req, guest_span, &span, 0), 0);
    EXPECT_EQ(state_hash(&m.cpu), before);
    render_pass_reset_session();
    EXPECT_EQ(transaction_status(1), 0) << "until the session starts again";
    set_switch("PSX_RENDER_PASS_VERIFY", nullptr);
}

// Counts the eyes that really ran: 2 for a rendered pair and 0 for a shed one.
int counted_draw(CPUState* c, void* user, uint32_t eye) {
    ++*static_cast<int*>(user);
    SpanWrites w;
    return span_draw(c, &w, eye);
}

// A budget that no pair can meet forces the whole cycle: the first pair renders as no cost is
// known, the next ones are shed without running the guest, and then one is let through to measure
// again.
TEST_F(RenderPassGl, PairsOverBudgetAreShedThenAFreshPairIsForced) {
    GL_TEST_WINDOW();
    ASSERT_TRUE(ready());
    const RenderPassRequest req{16, 1, 0, 0, 64, 64};
    // One nanosecond: every rendered pair costs more.
    ASSERT_EQ(psx_mod_stereo_set_budget_ms(1e-6), 1e-6);
    int draws = 0;
    ASSERT_EQ(psx_mod_render_stereo(&m.cpu, &req, counted_draw, &draws), 1);
    EXPECT_EQ(draws, 2);
    StereoStats s{};
    render_stereo_get_stats(&s);
    EXPECT_EQ(s.budget_source, 1u);
    EXPECT_GT(s.avg_pair_ms, 1e-6);
    draws = 0;
    ASSERT_EQ(psx_mod_render_stereo(&m.cpu, &req, counted_draw, &draws), 0) << "over budget: shed";
    EXPECT_EQ(draws, 0) << "a shed pair runs no guest code";
    render_stereo_get_stats(&s);
    EXPECT_EQ(s.shed, 1u);
    EXPECT_EQ(s.stale_frames, 1u);
    EXPECT_EQ(s.shedding, 1);
    EXPECT_EQ(s.failed, 0u);
    // The loop goes on for as long as pairs are shed and has its own limit of 20, so a policy that
    // never lets a pair through ends as a failure and not as a hang.
    int calls = 1;
    while (psx_mod_render_stereo(&m.cpu, &req, counted_draw, &draws) == 0 && calls < 20) ++calls;
    render_stereo_get_stats(&s);
    // An upper bound and not an exact count, because a streak can also end by time: on a slow
    // machine the age limit may force the fresh pair before eight have been shed.
    EXPECT_LE(s.shed, 8u) << "at most eight sheds in a row";
    EXPECT_EQ(s.shed_streak_max, s.shed);
    EXPECT_EQ(s.pairs, 2u) << "then a fresh pair re-measures the cost";
    EXPECT_EQ(psx_mod_stereo_reset_budget(), 1);
    EXPECT_EQ(psx_mod_render_stereo(&m.cpu, &req, counted_draw, &draws), 1) << "reset: the next pair renders";
    render_stereo_get_stats(&s);
    EXPECT_EQ(s.budget_source, 0u) << "the reset forgets the XR budget";
    EXPECT_EQ(s.budget_resets, 1u);
    // Local pairs are never shed.
    ASSERT_EQ(psx_mod_stereo_set_budget_ms(1e-6), 1e-6);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(psx_mod_render_local_pair(&m.cpu, &req, counted_draw, &draws), 1) << i;
    psx_mod_stereo_reset_budget();
}

}  // namespace

namespace {

// --- StereoShed ----------------------------------------------------------------------------------

StereoShedPolicy shed_policy(double budget, double avg) {
    // A policy with one pair already measured at time 1000, whose cost becomes the average. Cases
    // built with budget 10 and average 12 are over budget from the start.
    StereoShedPolicy p{};
    stereo_shed_policy_init(&p);
    stereo_shed_policy_set_budget(&p, budget);
    stereo_shed_policy_note_pair(&p, avg, 1000, 1);
    return p;
}

// A traced eye's span: a sub-stage of at least 2 ms timed by the mod, and the pair's note.
int traced_draw(CPUState* c, void* user, uint32_t eye) {
    EXPECT_EQ(psx_mod_frame_trace_stage_end(21), 0) << "an end without its begin";
    EXPECT_EQ(psx_mod_frame_trace_stage_begin(21), 1);
    // The clock counts whole milliseconds, and the first one may be almost over when it is read.
    // Waiting for three steps gives at least two full milliseconds, the bound the test uses for
    // each eye.
    const uint64_t until = psx_host_mono_ms() + 3;
    while (psx_host_mono_ms() < until) {
    }
    EXPECT_EQ(psx_mod_frame_trace_stage_end(21), 1);
    if (eye == 0) psx_mod_frame_trace_note("scene a");
    SpanWrites w;
    // The user value decides the outcome after the stage has been timed. With 0 the eye refuses,
    // which makes the pair fail at the left eye and leaves the right one without a run.
    return *static_cast<int*>(user) ? span_draw(c, &w, eye) : 0;
}

// Makes one pair of each kind in a known order and then checks the records by position: published,
// failed, any that still rendered before the shedding began, shed, and a local pair. The prepared
// pair in between must leave no record.
TEST_F(RenderPassGl, PairsAreRecordedInTheFrameTrace) {
    GL_TEST_WINDOW();
    ASSERT_TRUE(ready());
    psx_frame_trace_set_enabled(1);
    psx_frame_trace_reset();
    EXPECT_EQ(psx_mod_frame_trace_stage_begin(21), 0) << "outside a traced eye";
    const RenderPassRequest req{16, 1, 0, 0, 64, 64};
    // The first two pairs must render, however long a loaded machine takes over them: each starts
    // from no measured cost, so nothing is shed whatever the budget.
    ASSERT_EQ(psx_mod_stereo_reset_budget(), 1);
    int draws = 1;
    ASSERT_EQ(psx_mod_render_stereo(&m.cpu, &req, traced_draw, &draws), 1);
    ASSERT_EQ(psx_mod_stereo_reset_budget(), 1);
    draws = 0;
    ASSERT_EQ(psx_mod_render_stereo(&m.cpu, &req, traced_draw, &draws), 0) << "eye 0 refuses";
    ASSERT_EQ(psx_mod_stereo_set_budget_ms(1e-6), 1e-6);
    draws = 1;
    // `calls` is the number of pairs that rendered before the first shed, and it shifts the later
    // positions. With calls = 1 the shed pair is record 3, the local pair is record 4 and there
    // are 5 records in all. The loop stops at three, which keeps the total within the array of 8.
    int calls = 0;
    while (psx_mod_render_stereo(&m.cpu, &req, traced_draw, &draws) == 1 && ++calls < 3) {
    }
    const uint64_t parked = psx_mod_prepare_local_pair(&m.cpu, &req, traced_draw, &draws);
    ASSERT_NE(parked, 0u);
    psx_mod_cancel_prepared_local_pair(parked);
    // A local pair's views are recorded as the left and the right eye, in that order.
    ASSERT_EQ(psx_mod_render_local_pair(&m.cpu, &req, traced_draw, &draws), 1);
    FrameTraceRecord r[8]{};
    const int n = psx_frame_trace_read(r, 8);
    ASSERT_EQ(n, 4 + calls) << "one record a pair, none for a prepared pair";

    const FrameTraceRecord& ok = r[0];
    EXPECT_EQ(ok.attempt, 1u);
    EXPECT_EQ(ok.pair_id, 1u);
    EXPECT_TRUE(ok.flags & FRAME_TRACE_PUBLISHED);
    EXPECT_TRUE(ok.flags & FRAME_TRACE_SCENE);
    EXPECT_TRUE(ok.flags & FRAME_TRACE_BASELINE_REUSED) << "the right eye reused the checkpoint";
    EXPECT_STREQ(ok.note, "scene a");
    EXPECT_EQ(ok.eye_failed, -1);
    EXPECT_GE(ok.stages_us[21], 4000u) << "both eyes' sub-stages";
    EXPECT_GE(ok.stages_us[3], 2000u) << "eye_guest_l";
    EXPECT_GE(ok.stages_us[7], 2000u) << "eye_guest_r";
    // The total contains both eyes' guest time one after the other, so it cannot be less than
    // their sum.
    EXPECT_GE(ok.stages_us[1], ok.stages_us[3] + ok.stages_us[7]) << "pair_total";
    EXPECT_GT(ok.stages_us[29], 0u) << "the left eye's checkpoint";
    EXPECT_GT(ok.stages_us[30], 0u) << "snapshot_publish";
    EXPECT_EQ(ok.stages_us[0], 0u) << "no traced pair before the first";

    const FrameTraceRecord& failed = r[1];
    EXPECT_EQ(failed.attempt, 2u);
    EXPECT_TRUE(failed.flags & FRAME_TRACE_FAILED);
    EXPECT_TRUE(failed.flags & FRAME_TRACE_STALE);
    EXPECT_FALSE(failed.flags & FRAME_TRACE_PUBLISHED);
    EXPECT_EQ(failed.eye_failed, 0);
    EXPECT_STREQ(failed.failure, "eye_refused_or_discarde") << "the reason, cut to the record's 23 characters";
    EXPECT_EQ(failed.stages_us[7], 0u) << "the right eye never ran";
    EXPECT_GE(failed.stages_us[0], 5000u) << "guest_sim: since the first pair began, two eyes of 3 ms ago";

    const FrameTraceRecord& shed = r[2 + calls];
    EXPECT_TRUE(shed.flags & FRAME_TRACE_SHED);
    EXPECT_TRUE(shed.flags & FRAME_TRACE_STALE);
    EXPECT_EQ(shed.shed, 1u);
    EXPECT_EQ(shed.stages_us[3], 0u) << "a shed pair runs nothing";

    const FrameTraceRecord& local = r[3 + calls];
    EXPECT_TRUE(local.flags & FRAME_TRACE_PUBLISHED);
    EXPECT_GE(local.stages_us[3], 2000u) << "the first view as eye_guest_l";
    EXPECT_GE(local.stages_us[7], 2000u) << "the second view as eye_guest_r";
    psx_frame_trace_set_enabled(0);
}

TEST(RenderPair, FlipIsAcceptedForZeroAndOneOnly) {
    EXPECT_EQ(psx_mod_set_render_pass_flip(0), 1);
    EXPECT_EQ(psx_mod_set_render_pass_flip(1), 1);
    EXPECT_EQ(psx_mod_set_render_pass_flip(2), 0);
}

// Time is passed in as an argument, so the limits are tested exactly and without waiting. Each
// block starts from a new policy with average 12 and budget 10.
TEST(StereoShed, AStreakEndsAtTheLimitsOrBelowTheHysteresis) {
    StereoShedPolicy p = shed_policy(10, 12);
    for (uint32_t i = 1; i <= 8; ++i) {
        EXPECT_EQ(stereo_shed_policy_should_shed(&p, 1000 + i), 1) << i;
        EXPECT_EQ(stereo_shed_policy_streak_sheds(&p), i);
    }
    // Counted from the first shed at 1001, so 1010 gives 9. Measured from the pair at 1000 it
    // would be 10.
    EXPECT_EQ(stereo_shed_policy_streak_ms(&p, 1010), 9u) << "the streak began with the first shed";
    EXPECT_EQ(stereo_shed_policy_should_shed(&p, 1009), 0) << "eight sheds: a fresh pair";
    EXPECT_EQ(p.probe_pending, 1);
    stereo_shed_policy_note_pair(&p, 5, 1020, 1);
    EXPECT_EQ(stereo_shed_policy_avg_ms(&p), 5) << "the forced pair replaces the average";
    EXPECT_EQ(p.in_streak, 0) << "and, within budget, ends the streak";
    // The forced pair was noted at 1020, so its age at 1030 is 10. A time before the pair gives 0
    // and not a huge unsigned number.
    EXPECT_EQ(stereo_shed_policy_pair_age_ms(&p, 1030), 10u);
    EXPECT_EQ(stereo_shed_policy_pair_age_ms(&p, 1000), 0u) << "a clock behind the pair";

    p = shed_policy(10, 12);
    EXPECT_EQ(stereo_shed_policy_should_shed(&p, 2000), 1);
    // The limit is inclusive: 2250 - 2000 is exactly 250.
    EXPECT_EQ(stereo_shed_policy_should_shed(&p, 2250), 0) << "250 ms on the old pair: a fresh pair";

    p = shed_policy(10, 12);
    EXPECT_EQ(stereo_shed_policy_should_shed(&p, 3000), 1);
    // With budget 10 and hysteresis 0.9 a running streak ends below 9. So 9.5 keeps it going and
    // 8.9 ends it. The same 9.5 afterwards does not start a new streak, because starting takes a
    // cost above the full budget. The gap stops the policy from switching back and forth.
    p.avg_pair_ms = 9.5;  // between budget x 0.9 and the budget: the streak goes on
    EXPECT_EQ(stereo_shed_policy_should_shed(&p, 3001), 1);
    p.avg_pair_ms = 8.9;
    EXPECT_EQ(stereo_shed_policy_should_shed(&p, 3002), 0);
    EXPECT_EQ(p.in_streak, 0);
    p.avg_pair_ms = 9.5;
    EXPECT_EQ(stereo_shed_policy_should_shed(&p, 3003), 0) << "no streak armed between the two";

    p = shed_policy(10, 12);
    p.enabled = 0;
    EXPECT_EQ(stereo_shed_policy_should_shed(&p, 4000), 0);
    EXPECT_EQ(stereo_shed_policy_should_shed(nullptr, 4000), 0);
    stereo_shed_policy_note_pair(&p, std::nan(""), 4001, 0);
    // The average moves by a tenth towards each new cost: 0.1 x 0 + 0.9 x 12 = 10.8. Taking NaN as
    // 0 matters, since a NaN in the average would stay there in every later step.
    EXPECT_EQ(p.avg_pair_ms, 0.1 * 0 + 0.9 * 12) << "a NaN cost counts as 0";
    stereo_shed_policy_set_budget(&p, -3);
    EXPECT_EQ(p.budget_ms, 0);
}

TEST(StereoShed, EnvironmentIsClamped) {
    struct Case {
        const char *shed, *probe, *streak, *hyst;
        int enabled;
        double probe_ms;
        uint32_t max_streak;
        double hysteresis;
    } cases[] = {
        {"0", "3", "0", "0.1", 0, 10, 1, 0.5},
        {"1", "9000", "0x200", "2", 1, 5000, 240, 1.0},
        {"", "abc", "16", "nan", 0, 10, 16, 0.5},
        {"yes", "120.5", "-4", "0.75", 1, 120.5, 1, 0.75},
    };
    // The rows show both ends of each range: probe 3 becomes 10 and 9000 becomes 5000, a streak of
    // 0 becomes 1 and 0x200, which is 512, becomes 240, and hysteresis 0.1 becomes 0.5 and 2
    // becomes 1. Text that is no number ends at the lower limit.
    for (const Case& c : cases) {
        set_switch("PSX_STEREO_SHED", c.shed);
        set_switch("PSX_STEREO_SHED_PROBE_MS", c.probe);
        set_switch("PSX_STEREO_SHED_MAX_STREAK", c.streak);
        set_switch("PSX_STEREO_SHED_HYSTERESIS", c.hyst);
        StereoShedPolicy p{};
        stereo_shed_policy_init(&p);
        stereo_shed_policy_configure_from_env(&p);
        EXPECT_EQ(p.enabled, c.enabled) << c.shed;
        EXPECT_EQ(p.probe_ms, c.probe_ms) << c.probe;
        EXPECT_EQ(p.max_streak, c.max_streak) << c.streak;
        EXPECT_EQ(p.hysteresis, c.hysteresis) << c.hyst;
    }
    // The variables belong to the process, so they are removed before the defaults are checked and
    // before later tests start a session.
    for (const char* v : {"PSX_STEREO_SHED", "PSX_STEREO_SHED_PROBE_MS", "PSX_STEREO_SHED_MAX_STREAK",
                          "PSX_STEREO_SHED_HYSTERESIS"})
        set_switch(v, nullptr);
    StereoShedPolicy p{};
    stereo_shed_policy_init(&p);
    stereo_shed_policy_configure_from_env(&p);
    EXPECT_EQ(p.enabled, 1) << "unset variables leave the defaults";
    EXPECT_EQ(p.probe_ms, 250);
    EXPECT_EQ(p.max_streak, 8u);
    EXPECT_EQ(p.hysteresis, 0.9);
}

}  // namespace

namespace {

// --- VrSurface -----------------------------------------------------------------------------------

// A stand-in session: opens every frame it is asked for with two eyes at the origin looking down -z
// with a 90-degree field of view, and hands the copies a texture of the test's.
struct StubRuntime {
    int begins = 0, ends = 0;
    // 99 is a value the layer argument does not take in these tests, so it shows that no frame has
    // ended yet.
    uint32_t last_layer = 99;
    // The results of the copy calls, one for each eye. They are filled only when a frame ends with
    // a layer.
    int copies[2] = {0, 0};
    // 0x8C43 is OpenGL's GL_SRGB8_ALPHA8. Tests switch to 0x8058, GL_RGBA8, to take the other path
    // through the eye copy.
    int64_t format = 0x8C43;
    GLuint tex = 0;
    PsxOpenXrCopyFn last_copy = nullptr;
    uint32_t compiled = 0;
    int quads = 1;  // 0: the runtime refuses quads
};
// The runtime table holds plain function pointers, so what the stub is told and what it records
// both live in this object. install() and TearDown set it back to its defaults.
StubRuntime g_stub;
const PsxOpenXrRuntime kStub = {
    [](uint32_t, uint32_t, double, PsxOpenXrStats* st) {
        ++g_stub.begins;
        st->compiled = g_stub.compiled;
        st->tracking = 1;
        st->swapchain_format = g_stub.format;
        for (int e = 0; e < 2; ++e) {
            // Angles of a quarter of pi, in the order left, right, up, down.
            const float fov[4] = {-0.7853982f, 0.7853982f, 0.7853982f, -0.7853982f};
            std::memcpy(st->fov_lrud[e], fov, sizeof(fov));
            const float q[4] = {0, 0, 0, 1};
            std::memcpy(st->orientation_xyzw[e], q, sizeof(q));
            st->position_m[e][0] = st->position_m[e][1] = st->position_m[e][2] = 0;
        }
        return 1;
    },
    [](uint32_t, void*) { return 1; },
    [](double, double, double) { return g_stub.quads; },
    [](uint32_t layer, PsxOpenXrCopyFn copy) {
        ++g_stub.ends;
        g_stub.last_layer = layer;
        g_stub.last_copy = copy;
        // Copies are made only for a frame that carries a layer. An empty frame ends without
        // touching the texture, so `copies` keeps its older values then.
        if (layer)
            for (uint32_t eye = 0; eye < 2; ++eye) g_stub.copies[eye] = copy(eye, g_stub.tex, 64, 64);
        return 1;
    },
};

class VrSurface : public RenderPassGl {
protected:
    // The order matters. Switching the native surface off and reporting "not compiled" need the
    // stub still installed, the texture has to be deleted while the GL context lives, and the
    // context goes with the base class at the end.
    void TearDown() override {
        if (g_stub.compiled) {
            psx_mod_openxr_native_surface(0, 0, 0);
            set_compiled(0);
        }
        psx_openxr_set_runtime(nullptr);
        if (g_stub.tex) glDeleteTextures(1, &g_stub.tex);
        g_stub = StubRuntime{};
        RenderPassGl::TearDown();
    }
    // Creates a GL texture, so it must be called after ready().
    void install() {
        g_stub = StubRuntime{};
        glGenTextures(1, &g_stub.tex);
        glBindTexture(GL_TEXTURE_2D, g_stub.tex);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 64, 64, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        glBindTexture(GL_TEXTURE_2D, 0);
        psx_openxr_set_runtime(&kStub);
    }
    // The runtime reports itself compiled in (or not) in the frame it is asked for.
    static void set_compiled(uint32_t on) {
        // The flag reaches the VR layer only through the statistics filled in by a begin, so a
        // frame is opened for it. It is ended without a layer straight away, so that the next
        // begin finds none open.
        g_stub.compiled = on;
        ASSERT_EQ(psx_openxr_begin(512, 240, 1), 1);
        ASSERT_EQ(psx_openxr_end(0, openxr_copy_native), 1);
    }
    // glReadPixels reads from a framebuffer and not from a texture, so the texture is attached to
    // a temporary one. Rows come back with the bottom one first, and the window is bound for
    // reading again afterwards.
    static std::vector<uint32_t> read_texture(GLuint tex, int w, int h) {
        std::vector<uint32_t> px(size_t(w) * h);
        GLuint fbo = 0;
        gpu_gl::p_glGenFramebuffers(1, &fbo);
        gpu_gl::p_glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
        gpu_gl::p_glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, tex, 0);
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
        gpu_gl::p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        gpu_gl::p_glDeleteFramebuffers(1, &fbo);
        return px;
    }
    // Renders and publishes one 32 x 32 pair, which at scale 2 has 64 x 64 pixels, the size of the
    // stub's swapchain texture.
    bool publish() {
        SpanWrites w;
        auto draw = [](CPUState* c, void* u, uint32_t) { return span_draw(c, u, 0); };
        const RenderPassRequest req{16, 1, 0, 0, 32, 32};
        psx_mod_stereo_reset_budget();  // a slow first pair on a loaded machine must not shed the next
        return psx_mod_render_stereo(&m.cpu, &req, draw, &w) == 1;
    }
};

TEST_F(VrSurface, ModuleCallsAddTheRenderersRefusals) {
    GL_TEST_WINDOW();
    ASSERT_TRUE(ready());
    EXPECT_EQ(psx_mod_openxr_begin(320, 240, 1), 0) << "no runtime: no frame";
    install();
    EXPECT_EQ(psx_mod_openxr_begin(1025, 240, 1), 0);
    EXPECT_EQ(psx_mod_openxr_begin(320, 0, 1), 0);
    gl_renderer_pass_force_refuse(1);
    EXPECT_EQ(psx_mod_openxr_begin(320, 240, 1), 0) << "the renderer refuses stereo";
    gl_renderer_pass_force_refuse(0);
    // The three refused calls above never got as far as the stub, so bad sizes and a refusing
    // renderer are dealt with before any frame is opened.
    EXPECT_EQ(g_stub.begins, 0) << "refused before the VR layer";
    const double natives[3][3] = {{0, 5, 100}, {0.2, 1, 100}, {1, 1, 0.5}};
    for (const auto& a : natives)
        EXPECT_EQ(psx_mod_openxr_native_surface(a[0], a[1], a[2]), 0) << "no OpenXR runtime compiled in";
    EXPECT_EQ(psx_mod_openxr_enable(1), 0);
    EXPECT_EQ(psx_mod_openxr_enable(0), 1);
    ASSERT_EQ(psx_mod_openxr_begin(320, 240, 1), 1);
    EXPECT_EQ(psx_mod_openxr_end(1), 1);
    EXPECT_EQ(g_stub.last_layer, 0u) << "no pair published";
    // A pair counts for a frame only when it is published between that frame's begin and end. This
    // one comes before the begin, so the frame ends without a layer. The next frame publishes
    // inside and gets one.
    ASSERT_TRUE(publish());
    ASSERT_EQ(psx_mod_openxr_begin(320, 240, 1), 1);
    EXPECT_EQ(psx_mod_openxr_end(1), 1);
    EXPECT_EQ(g_stub.last_layer, 0u) << "the pair published before begin";
    ASSERT_EQ(psx_mod_openxr_begin(320, 240, 1), 1);
    ASSERT_TRUE(publish());
    StereoStats s{};
    render_stereo_get_stats(&s);
    EXPECT_EQ(psx_mod_openxr_end(1), 1);
    EXPECT_EQ(g_stub.last_layer, 1u) << "a new pair";
    PsxOpenXrStats st{};
    psx_openxr_stats(&st);
    EXPECT_EQ(st.submitted_pair_id, s.last_pair_id);
    EXPECT_EQ(st.submitted_guest_cycle, s.last_guest_cycle);
    EXPECT_EQ(g_stub.copies[0], 1);
    EXPECT_EQ(g_stub.copies[1], 1);
}

// Checks the eye copy pixel by pixel in both swapchain formats, then the surfaces drawn over the
// eyes: one that fills the view and one too close to be drawn.
TEST_F(VrSurface, EyeCopiesAndComposedSurfacesLandInTheSwapchainTexture) {
    GL_TEST_WINDOW();
    ASSERT_TRUE(ready());
    install();
    ASSERT_TRUE(publish());
    gpu_gl::StereoEyeView eye{};
    ASSERT_EQ(gpu_gl::stereo_published_eye(0, &eye), 1);
    const std::vector<uint32_t> drawn = read_texture(eye.tex, eye.w, eye.h);
    // Both formats: an sRGB swapchain takes a flipped blit, a linear one the colour program (the
    // eye holds only 0 and full channels, which the conversion keeps).
    for (int64_t format : {int64_t(0x8C43), int64_t(0x8058)}) {
        g_stub.format = format;
        ASSERT_EQ(psx_mod_openxr_begin(320, 240, 1), 1);
        ASSERT_TRUE(publish());
        ASSERT_EQ(psx_mod_openxr_end(1), 1);
        ASSERT_EQ(g_stub.copies[0], 1) << format;
        const std::vector<uint32_t> got = read_texture(g_stub.tex, 64, 64);
        int mismatches = 0;
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x) {
                // The swapchain picture is upside down against the eye's texture, so row y of one
                // is row 63 - y of the other.
                const uint32_t want = drawn[size_t(63 - y) * 64 + x], have = got[size_t(y) * 64 + x];
                for (int c = 0; c < 4; ++c) {
                    double v = double((want >> (8 * c)) & 0xFF) / 255.0;
                    // For the linear format the expected value goes through the standard sRGB
                    // curve. Alpha, the fourth channel, is not converted. A difference of 1 in 255
                    // is allowed for rounding.
                    if (format != 0x8C43 && c < 3) v = v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
                    mismatches += std::abs(int((have >> (8 * c)) & 0xFF) - int(std::lround(v * 255.0))) > 1;
                }
            }
        EXPECT_EQ(mismatches, 0) << format;
    }
    g_stub.format = 0x8C43;
    // A green surface 2 m square, 1 m ahead, fills a 90-degree view.
    ASSERT_EQ(psx_mod_openxr_begin(320, 240, 1), 1);
    ASSERT_TRUE(publish());
    // Sixteen opaque green texels for a 4 x 4 picture. In memory the bytes run red, green, blue,
    // alpha, so as a little-endian word green is 0xFF00FF00.
    std::vector<uint32_t> green(16, 0xFF00FF00u);
    PsxOpenXrSurface surf{64, 0, 4, 4, 0, {0, 0, -1}, {0, 0, 0, 1}, 2, 2, green.data()};
    ASSERT_EQ(psx_mod_openxr_surface(&surf), 1);
    ASSERT_EQ(psx_mod_openxr_end(1), 1);
    ASSERT_EQ(g_stub.copies[1], 1);
    const std::vector<uint32_t> composed = read_texture(g_stub.tex, 64, 64);
    // Half of the 2 m width at a distance of 1 m is 45 degrees, the edge of the view. The surface
    // must therefore show at the centre and also near the corner at (1, 1).
    EXPECT_EQ(composed[32 * 64 + 32], 0xFF00FF00u);
    EXPECT_EQ(composed[1 * 64 + 1], 0xFF00FF00u);
    // 1 cm ahead of the eye: not drawn.
    ASSERT_EQ(psx_mod_openxr_begin(320, 240, 1), 1);
    ASSERT_TRUE(publish());
    // The surface shrinks with its distance, so at 1 cm it would still cover the middle of the
    // view. The centre pixel showing the eye's picture therefore means that the surface was left
    // out, not that it was missed.
    surf.position_m[2] = -0.01f;
    surf.width_m = surf.height_m = 0.01f;
    ASSERT_EQ(psx_mod_openxr_surface(&surf), 1);
    ASSERT_EQ(psx_mod_openxr_end(1), 1);
    EXPECT_EQ(read_texture(g_stub.tex, 64, 64)[32 * 64 + 32], drawn[31 * 64 + 32]);
}

TEST_F(VrSurface, TheNativeCopyTakesTheLastPresentedRectangle) {
    GL_TEST_WINDOW();
    ASSERT_TRUE(ready());
    install();
    gpu_gl::p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDisable(GL_SCISSOR_TEST);
    glClearColor(0, 0, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    // Tells the VR layer which part of the window was presented last, which is the part the native
    // copy takes. The window was cleared to blue just before, so the copied pixel must be blue,
    // 0xFFFF0000 in the texture's byte order, in either format.
    gpu_gl::openxr_note_present(0, 0, 0, 32, 32);
    for (int64_t format : {int64_t(0x8C43), int64_t(0x8058)}) {
        g_stub.format = format;
        ASSERT_EQ(psx_openxr_begin(512, 240, 1), 1);
        ASSERT_EQ(psx_openxr_end(1, openxr_copy_native), 1);
        EXPECT_EQ(g_stub.copies[0], 1) << format;
        EXPECT_EQ(read_texture(g_stub.tex, 64, 64)[10 * 64 + 10], 0xFFFF0000u) << format;
    }
}

// With the native surface on, each present opens and ends one VR frame, even for an unchanged
// picture. Skipping the repeat, as could be done for a window, would leave the VR layer without a
// frame.
TEST_F(VrSurface, TheSwapHandsEveryPresentedPictureToTheVrLayerWhileTheNativeSurfaceIsOn) {
    GL_TEST_WINDOW();
    ASSERT_TRUE(ready());
    install();
    set_compiled(1);
    ASSERT_EQ(psx_mod_openxr_native_surface(2, 1.5, 100), 1);
    // Taken as a starting value because set_compiled has already opened a frame of its own.
    int begins = g_stub.begins;
    uint64_t skips = 0, swaps = 0;
    gl_renderer_present_probe_reset();
    for (int i = 0; i < 12; ++i) {
        SCOPED_TRACE(i);
        gl_renderer_present_vram(0, 0, 320, 240, 0, 0);  // the same picture: drawn all the same
        EXPECT_EQ(g_stub.begins, ++begins);
        EXPECT_EQ(g_stub.last_layer, 1u);
        EXPECT_EQ(g_stub.last_copy, &openxr_copy_native);
        EXPECT_EQ(g_stub.copies[0], 1);
    }
    gl_renderer_present_probe_take(&skips, &swaps, nullptr, nullptr);
    EXPECT_EQ(skips, 0u);
    EXPECT_EQ(swaps, 12u);
    PsxOpenXrStats st{};
    psx_openxr_stats(&st);
    EXPECT_EQ(st.frame_open, 0u);
    EXPECT_DOUBLE_EQ(st.quad_distance_m, 2.0);
    EXPECT_DOUBLE_EQ(st.quad_width_m, 1.5);
    int W = 0, H = 0;
    gpu_gl::present_drawable_size(&W, &H);
    const gpu_gl::GlRect r = gpu_gl::present_window_rect(W, H, 0);
    // The quad keeps the shape of the presented rectangle: at a width of 1.5 m a 4:3 rectangle
    // gives a height of 1.125 m.
    EXPECT_DOUBLE_EQ(st.quad_height_m, 1.5 * r.h / r.w);
    // The native-wide surface's presents likewise.
    gl_renderer_set_wide_fast(0);
    glb_wide_configure(426, 53);
    ASSERT_NE(glb_wide_set_target(64), 0u);
    glb_wide_disable_target();
    for (int i = 0; i < 12; ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(gl_renderer_present_wide_fbo(64, 0, 240, 0), 1);
        EXPECT_EQ(g_stub.begins, ++begins);
        EXPECT_EQ(g_stub.last_copy, &openxr_copy_native);
    }
    // Taking the probe also empties it. The count is 12 again and not 24 after the second round.
    gl_renderer_present_probe_take(&skips, &swaps, nullptr, nullptr);
    EXPECT_EQ(skips, 0u);
    EXPECT_EQ(swaps, 12u);
    glb_wide_configure(0, 0);
    // A refused quad ends the frame empty, so the next one can open.
    g_stub.quads = 0;
    gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
    EXPECT_EQ(g_stub.begins, ++begins);
    EXPECT_EQ(g_stub.last_layer, 0u);
    psx_openxr_stats(&st);
    EXPECT_EQ(st.frame_open, 0u);
    g_stub.quads = 1;
    // Off again: the swap leaves the VR layer alone.
    ASSERT_EQ(psx_mod_openxr_native_surface(0, 0, 0), 1);
    gl_renderer_present_blank();
    gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
    EXPECT_EQ(g_stub.begins, begins);
}

// The rectangle noted by a present is used at most once. It must have an area, lie wholly inside
// the drawable and not come from a stereo present, whose pair has its own way to the VR layer.
TEST_F(VrSurface, TheHandOffTakesOnlyAPendingRectangleInsideTheDrawable) {
    GL_TEST_WINDOW();
    ASSERT_TRUE(ready());
    install();
    set_compiled(1);
    ASSERT_EQ(psx_mod_openxr_native_surface(2, 1.5, 100), 1);
    int W = 0, H = 0;
    gpu_gl::present_drawable_size(&W, &H);
    ASSERT_GE(W, 2);
    ASSERT_GE(H, 2);
    struct Case {
        const char* what;
        int kind, x, y, w, h;
        int begins;
    };
    // The right and top edges are inclusive limits: x = 1 with width W - 1 ends exactly at W and
    // is accepted, while x = 1 with width W ends one past it. The last row fits the drawable and
    // is refused for its kind alone.
    const Case cases[] = {
        {"the whole drawable", 0, 0, 0, W, H, 1},
        {"inside it", 3, 1, 1, W - 1, H - 1, 1},
        {"left of it", 0, -1, 0, W, H, 0},
        {"below it", 0, 0, -1, W, H, 0},
        {"no width", 0, 0, 0, 0, H, 0},
        {"no height", 0, 0, 0, W, 0, 0},
        {"past the right edge", 0, 1, 0, W, H, 0},
        {"past the top", 0, 0, 1, W, H, 0},
        {"a stereo present", 5, 0, 0, W, H, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The note is made once and the hand-off called twice, so the second call shows that the
        // first one used up the rectangle, even when it was refused.
        gpu_gl::openxr_note_present(c.kind, c.x, c.y, c.w, c.h);
        const int begins = g_stub.begins;
        gpu_gl::openxr_native_handoff(W, H);
        EXPECT_EQ(g_stub.begins - begins, c.begins);
        // Taken or not, the rectangle is no longer pending.
        gpu_gl::openxr_native_handoff(W, H);
        EXPECT_EQ(g_stub.begins - begins, c.begins);
    }
}

// --- VrLayer -------------------------------------------------------------------------------------

TEST(VrLayer, EnablingFailsWithoutARuntimeAndEveryFrameCallRefuses) {
    EXPECT_EQ(psx_openxr_enable(1), 0);
    PsxOpenXrStats st{};
    psx_openxr_stats(&st);
    EXPECT_STREQ(st.stage, "not_compiled");
    EXPECT_EQ(st.enabled, 0u);
    EXPECT_EQ(psx_openxr_enable(0), 1);
    EXPECT_EQ(psx_openxr_session_active(), 0);
    EXPECT_EQ(psx_openxr_begin(512, 240, 100), 0);
    EXPECT_EQ(psx_openxr_quad(2, 1, 0.5), 0);
    EXPECT_EQ(psx_openxr_end(1, [](uint32_t, uint32_t, int, int) { return 1; }), 0);
    EXPECT_EQ(psx_openxr_interp_gate(1, 1, 1, 0), 0);
    EXPECT_EQ(psx_openxr_interp_gate(1, 2, 3, 4), 1);
}

TEST(VrLayer, InjectedInputIsValidatedAndMaskedByItsFlags) {
    psx_openxr_enable(0);
    PsxOpenXrInput out{};
    // The size field is checked first: 95 is one byte short and the call is refused before it
    // fills anything in.
    out.size = 95;
    EXPECT_EQ(psx_openxr_input(&out), 0);
    out.size = 96;
    ASSERT_EQ(psx_openxr_input(&out), 1);
    const uint64_t seq = out.sequence;
    EXPECT_EQ(out.synthetic, 0u);
    // Each successful read raises the sequence by one, even when no input has changed.
    ASSERT_EQ(psx_openxr_input(&out), 1);
    EXPECT_EQ(out.sequence, seq + 1);

    // An override is checked as a whole and then masked when it is read. Values of a hand that is
    // not active read as 0, and buttons are limited to the active ones: 15 and 5 share the bits of
    // 5.
    PsxOpenXrInput in{};
    in.size = 96;
    in.focused = 1;
    in.active[0] = 1;
    in.stick[0][0] = -1;
    in.stick[1][0] = in.stick[1][1] = 0.5f;
    in.trigger[0] = 1.0001f;
    EXPECT_EQ(psx_openxr_input_override(&in), 0) << "trigger above 1";
    in.trigger[0] = 1;
    in.trigger_active[0] = 1;
    in.buttons[0] = 15;
    in.buttons_active[0] = 5;
    ASSERT_EQ(psx_openxr_input_override(&in), 1);
    ASSERT_EQ(psx_openxr_input(&out), 1);
    EXPECT_EQ(out.synthetic, 1u);
    EXPECT_EQ(out.stick[0][0], -1.0f);
    EXPECT_EQ(out.stick[1][0], 0.0f) << "the right hand is not active";
    EXPECT_EQ(out.trigger[0], 1.0f);
    EXPECT_EQ(out.buttons[0], 5u);
    EXPECT_EQ(psx_openxr_input_override(nullptr), 1);
}

TEST(VrLayer, HandsPosesAndSurfacesFollowTheNumberRules) {
    psx_openxr_enable(0);
    PsxOpenXrHands h{};
    PsxOpenXrHands zero{};
    EXPECT_EQ(psx_openxr_hands(&zero), 0) << "size 0";
    h.size = 240;
    h.focused = 1;
    h.origin_valid = 1;
    h.origin_orientation_xyzw[3] = 0.5;
    // The rule is on the squared length again: 0.5 gives 0.25 and is refused, 0.8 gives 0.64 and
    // is accepted.
    EXPECT_EQ(psx_openxr_hands_override(&h), 0) << "|q|^2 0.25";
    h.origin_orientation_xyzw[3] = 0.8;
    h.pose[1][0].active = 1;
    h.pose[1][0].flags = 4;  // tracked only: the quaternion rule does not apply
    ASSERT_EQ(psx_openxr_hands_override(&h), 1);
    // This value of the flags is refused. The earlier override stays in force, which is why the
    // read below still finds 4.
    h.pose[1][0].flags = 16;
    EXPECT_EQ(psx_openxr_hands_override(&h), 0);
    PsxOpenXrHands got{};
    got.size = 240;
    ASSERT_EQ(psx_openxr_hands(&got), 1);
    EXPECT_EQ(got.synthetic, 1u);
    EXPECT_EQ(got.pose[1][0].flags, 4u);

    // Ten is the last accepted offset and 90 degrees the last accepted pitch. The refused calls
    // after them change nothing, so the bob below still uses 10 and 90.
    EXPECT_EQ(psx_openxr_pose_override(0, 10, 0), 1);
    EXPECT_EQ(psx_openxr_pose_override(0, 10.000001, 0), 0);
    EXPECT_EQ(psx_openxr_pose_pitch_override(90), 1);
    EXPECT_EQ(psx_openxr_pose_pitch_override(-90.5), 0);
    EXPECT_EQ(psx_openxr_pose_pitch_override(std::nan("")), 0);
    double q[2][4] = {{0, 0, 0, 1}, {0, 0, 0, 1}}, p[2][3] = {};
    psx_openxr_pose_bob(q, p);
    EXPECT_EQ(p[0][1], 10);
    // A quaternion holds the sine of half the angle, so a pitch of 90 degrees gives the sine of
    // 45.
    EXPECT_NEAR(q[1][0], std::sin(kPi / 4), 1e-12) << "90 degrees about +X";
    psx_openxr_pose_clear();

    // One row of 1024 pixels at 4 bytes each, just enough for the widest surface accepted. The
    // 1025 below is refused on the numbers alone, before any pixel is read.
    std::vector<uint8_t> px(1024 * 4);
    PsxOpenXrSurface s{64, 0, 1024, 1, 0, {0, 0, -1}, {0, 0, 0, 1}, 1, 0.5f, px.data()};
    EXPECT_EQ(psx_openxr_surface_valid(&s), 1);
    s.width = 1025;
    EXPECT_EQ(psx_openxr_surface_valid(&s), 0);
    s.width = 1024;
    // Surfaces have a tighter rule than poses: a squared length of 1.02 is refused and 1.009
    // accepted.
    s.orientation_xyzw[3] = std::sqrt(1.02f);
    EXPECT_EQ(psx_openxr_surface_valid(&s), 0);
    s.orientation_xyzw[3] = std::sqrt(1.009f);
    EXPECT_EQ(psx_openxr_surface_valid(&s), 1);
    EXPECT_EQ(psx_openxr_surface(&s), 0) << "no frame is open without a session";
}

}  // namespace

namespace {

// Reads its colour through the user pointer, so the same span can draw either eye when the caller
// hands it two different pointers.
int span_colour(CPUState*, void* user, uint32_t) {
    glb_fill_rect(0, 0, 16, 8, *static_cast<const uint16_t*>(user));
    return 1;
}

// The buffer holds both eyes one after the other at the size of the request: 16 x 8 pixels x 4
// bytes x 2 eyes = 1024 bytes. The size is checked before any guest code runs, so with one byte
// too few the filler 0xEE is still there.
TEST_F(RenderPassGl, CaptureReadsBothEyesAndRefusesAShortBuffer) {
    GL_TEST_WINDOW();
    ASSERT_TRUE(ready());
    const auto gpu_before = peek_all();
    // VRAM words keep red in the low five bits and blue in bits 10 to 14, so 0x001F is full red
    // and 0x7C00 full blue.
    uint16_t red = 0x001F, blue = 0x7C00;
    const RenderPassRequest req{16, 0, 0, 0, 16, 8};
    std::vector<uint8_t> out(16 * 8 * 8, 0xEE);
    EXPECT_EQ(psx_mod_render_capture_rgba_pair(&m.cpu, &req, span_colour, &red, &blue, out.data(),
                                               uint32_t(out.size() - 1)), 0);
    EXPECT_EQ(out[0], 0xEE) << "nothing ran";
    ASSERT_EQ(psx_mod_render_capture_rgba_pair(&m.cpu, &req, span_colour, &red, &blue, out.data(),
                                               uint32_t(out.size())), 1);
    EXPECT_GT(out[0], 200) << "left eye red";
    EXPECT_LT(out[2], 50);
    const size_t right = size_t(16) * 8 * 4;
    EXPECT_LT(out[right], 50);
    EXPECT_GT(out[right + 2], 200) << "right eye blue";
    EXPECT_EQ(peek_all(), gpu_before) << "both eyes rolled back";
}

// Each eye paints its colour into the top-left 16 x 8 of a 32 x 16 pass.
int eye_colour(CPUState* c, void* user, uint32_t eye) {
    // The user pointer leads to two colours and the eye number picks one of them.
    return span_colour(c, static_cast<uint16_t*>(user) + eye, 0);
}

// A decoded picture with three bytes a pixel and the top row first. A file that cannot be read
// gives a width of 0, which the size checks in the test then report.
struct Png {
    int w = 0, h = 0;
    std::vector<uint8_t> rgb;
    const uint8_t* at(int x, int y) const { return &rgb[(size_t(y) * w + x) * 3]; }
};
Png load_png(const std::filesystem::path& path) {
    Png p;
    int ch = 0;
    stbi_uc* px = stbi_load(path.c_str(), &p.w, &p.h, &ch, 3);
    if (!px) return Png{};
    p.rgb.assign(px, px + size_t(p.w) * p.h * 3);
    stbi_image_free(px);
    return p;
}

TEST_F(RenderPassGl, PublishedPairsAreDumpedAsPngAndRecorded) {
    GL_TEST_WINDOW();
    // On a loaded machine a pair can cost more than any budget, and a shed pair is neither dumped
    // nor recorded: shedding is not what this checks, so the session runs without it.
    set_switch("PSX_STEREO_SHED", "0");
    render_pass_reset_session();
    set_switch("PSX_STEREO_SHED", nullptr);
    ASSERT_TRUE(ready());  // scale 2
    const TempDir dir{"vessik-stereo-dump"};
    uint16_t colours[2] = {0x001F, 0x7C00};  // red left, blue right
    const RenderPassRequest req{16, 1, 0, 0, 32, 16};
    gl_renderer_stereo_dump_arm(dir.path().c_str(), 250);
    for (int i = 0; i < 2; ++i) ASSERT_EQ(psx_mod_render_stereo(&m.cpu, &req, eye_colour, colours), 1);
    StereoCaptureRecord rec[4]{};
    ASSERT_EQ(gl_renderer_stereo_capture_records(rec, 4), 2);
    EXPECT_EQ(gl_renderer_stereo_capture_records(rec, 1), 1);
    EXPECT_EQ(gl_renderer_stereo_capture_records(nullptr, 4), 0);
    EXPECT_EQ(rec[0].pair_id, 1u);
    // The dump is made at output resolution: the 32 x 16 request at scale 2 gives 64 x 32 pixels
    // an eye, and 128 x 32 for the two side by side.
    EXPECT_EQ(rec[0].width, 64u);
    EXPECT_EQ(rec[0].height, 32u);
    StereoDiag d{};
    gl_renderer_stereo_diag(&d);
    EXPECT_EQ(d.valid, 1);
    EXPECT_EQ(d.pair_id, 2u);
    EXPECT_EQ(d.width, 64);
    EXPECT_EQ(d.height, 32);
    EXPECT_EQ(d.staged_mask, 0);

    const Png left = load_png(dir / "p000001_left.png"), right = load_png(dir / "p000001_right.png");
    const Png sbs = load_png(dir / "p000002_sbs.png");
    ASSERT_EQ(left.w, 64);
    ASSERT_EQ(left.h, 32);
    ASSERT_EQ(right.w, 64);
    ASSERT_EQ(sbs.w, 128);
    ASSERT_EQ(sbs.h, 32);
    // At scale 2 the pixel (4, 4) is VRAM word (2, 2), inside the 16 x 8 fill, while row 28 is
    // VRAM row 14, below it.
    EXPECT_GT(left.at(4, 4)[0], 200) << "the left eye's top left is red";
    EXPECT_LT(left.at(4, 4)[2], 50);
    EXPECT_LT(left.at(4, 28)[0], 50) << "below the fill: the VRAM as it was";
    EXPECT_GT(right.at(4, 4)[2], 200) << "the right eye's top left is blue";
    EXPECT_GT(sbs.at(4, 4)[0], 200);
    EXPECT_GT(sbs.at(64 + 4, 4)[2], 200) << "the right eye beside the left";

    // Disarmed: no more files; armed again: the records start over; the reset forgets them.
    gl_renderer_stereo_dump_arm("", 5);
    // Pair numbers go on while nothing is dumped, so this pair uses up number 3. The next armed
    // dump starts with file 4.
    ASSERT_EQ(psx_mod_render_stereo(&m.cpu, &req, eye_colour, colours), 1);
    EXPECT_FALSE(std::filesystem::exists(dir / "p000003_sbs.png"));
    gl_renderer_stereo_dump_arm(dir.path().c_str(), 1);
    EXPECT_EQ(gl_renderer_stereo_capture_records(rec, 4), 0);
    ASSERT_EQ(psx_mod_render_stereo(&m.cpu, &req, eye_colour, colours), 1);
    ASSERT_EQ(psx_mod_render_stereo(&m.cpu, &req, eye_colour, colours), 1);
    EXPECT_EQ(gl_renderer_stereo_capture_records(rec, 4), 1) << "armed for one pair";
    EXPECT_TRUE(std::filesystem::exists(dir / "p000004_left.png"));
    EXPECT_FALSE(std::filesystem::exists(dir / "p000005_left.png"));
    gl_renderer_stereo_reset();
    EXPECT_EQ(gl_renderer_stereo_capture_records(rec, 4), 0);
    gl_renderer_stereo_diag(&d);
    EXPECT_EQ(d.valid, 0);
    EXPECT_EQ(d.presents, 0u);

    // A folder name too long to keep is refused, not cut short: cut at 399 characters this one
    // would be the dump folder itself.
    const size_t files = size_t(std::distance(std::filesystem::directory_iterator(dir.path()), {}));
    // The name has 421 characters, most of them slashes, which the file system treats as one.
    // Counting the files before and after catches a shortened name that would lead back to this
    // folder.
    const std::string too_long = dir.path().string() + std::string(420 - dir.path().string().size(), '/') + "x";
    gl_renderer_stereo_dump_arm(too_long.c_str(), 5);
    ASSERT_EQ(psx_mod_render_stereo(&m.cpu, &req, eye_colour, colours), 1);
    EXPECT_EQ(size_t(std::distance(std::filesystem::directory_iterator(dir.path()), {})), files);
    EXPECT_EQ(gl_renderer_stereo_capture_records(rec, 4), 0);

    // A count above 100 dumps 100 pairs.
    gl_renderer_stereo_dump_arm(dir.path().c_str(), 250);
    for (int i = 0; i < 101; ++i) ASSERT_EQ(psx_mod_render_stereo(&m.cpu, &req, eye_colour, colours), 1);
    std::vector<StereoCaptureRecord> all(128);
    // Of the 101 pairs 100 are recorded, so index 99 is the last one dumped and the pair number
    // after it must have no file.
    ASSERT_EQ(gl_renderer_stereo_capture_records(all.data(), 128), 100);
    char name[32];
    std::snprintf(name, sizeof name, "p%06llu_sbs.png", (unsigned long long)(all[99].pair_id));
    EXPECT_TRUE(std::filesystem::exists(dir / name));
    std::snprintf(name, sizeof name, "p%06llu_sbs.png", (unsigned long long)(all[99].pair_id + 1));
    EXPECT_FALSE(std::filesystem::exists(dir / name)) << "the 101st pair";
}

}  // namespace

namespace {

// A refused device read ends the pass at once: the reads left in the same block never reach the
// bus, so one failed pass counts as one fault toward disabling passes.
struct GuestSpan {
    // The guest runs from `start` up to but not including `stop`.
    uint32_t start, stop;
};

int span_guest(CPUState* ctx, void* user, uint32_t) {
    const auto* s = static_cast<const GuestSpan*>(user);
    return psx_mod_run_guest_span(ctx, s->start, s->stop);
}

TEST_F(RenderPassGl, ADeviceReadAbortEndsTheSpanAtOnce) {
    GL_TEST_WINDOW();
    ASSERT_TRUE(ready());
    // The first instruction puts 0x1F800000 into t0, and the offset 0x1800 of both loads makes it
    // 0x1F801800. With two loads in one block, a count of 1 shows that the second was not carried
    // out.
    psx_write_word(0x80011000, 0x3C081F80);  // lui t0, 0x1F80
    psx_write_word(0x80011004, 0x81091800);  // lb t1, 0x1800(t0): CD-ROM status
    psx_write_word(0x80011008, 0x810A1800);  // lb t2, 0x1800(t0): read again in the same block
    psx_write_word(0x8001100C, 0x00000000);
    const char* resource = nullptr;
    render_pass_checkpoint_save(&m.cpu, &resource);
    render_pass_checkpoint_restore(&m.cpu);
    const uint64_t before = state_hash(&m.cpu);
    const RenderPassRequest req{16, 0, 0, 0, 32, 32};
    GuestSpan reads{0x80011000, 0x80011010};
    EXPECT_EQ(render_transaction(&m.cpu, &req, span_guest, &reads, 0), 0);
    RenderPassStats st{};
    render_pass_get_stats(&st);
    EXPECT_EQ(st.device_reads, 1u) << "one failed pass is one fault";
    EXPECT_EQ(st.aborted, 1u);
    EXPECT_STREQ(st.last_failure.reason, "device_read");
    EXPECT_EQ(state_hash(&m.cpu), before);
    EXPECT_EQ(g_psx_call_bail, 0);
}

}  // namespace


namespace {

// A device whose snapshot buffer cannot be allocated would leave the state hash blind to it: no
// pass may verify then, and the shortage is said once, not per pass.
int s_refused_allocations = 0;
// Has the signature of the hook that stands in for realloc. The count tells the test whether a
// buffer was asked for at all.
void* refuse_allocation(void*, size_t) {
    ++s_refused_allocations;
    return nullptr;
}

TEST_F(RenderPassGl, AnUnhashableDeviceFailsEveryVerification) {
    GL_TEST_WINDOW();
    if (!in_fresh_process()) {  // the switch is read once per process, at its first use
        EXPECT_EQ(rerun_in_fresh_process(), 0);
        return;
    }
    set_switch("PSX_RENDER_PASS_VERIFY", "1");
    ASSERT_TRUE(ready());
    SpanWrites w;
    const RenderPassRequest req{16, 0, 0, 0, 64, 64};
    // The allocator is replaced after the renderer has started and put back before any check is
    // made, so a failed expectation cannot leave the hook in place. The captured stderr spans both
    // passes, which allows counting how often the line was printed.
    g_render_pass_hash_realloc = refuse_allocation;
    testing::internal::CaptureStderr();
    const int first = render_transaction(&m.cpu, &req, span_draw, &w, 0);
    const int second = render_transaction(&m.cpu, &req, span_draw, &w, 1);
    const std::string said = testing::internal::GetCapturedStderr();
    g_render_pass_hash_realloc = std::realloc;
    // With no allocation refused, the buffers had been made earlier in this process and the hashes
    // were complete. There is nothing to test then, so the test is skipped.
    if (s_refused_allocations == 0) {
        set_switch("PSX_RENDER_PASS_VERIFY", nullptr);
        GTEST_SKIP() << "an earlier test in this process already holds the device buffers";
    }
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 0) << "still no buffer: still not verified";
    RenderPassStats st{};
    render_pass_get_stats(&st);
    EXPECT_EQ(st.verify_checks, 2u);
    EXPECT_EQ(st.verify_mismatch, 2u);
    const std::string line = "vessik: render pass verification cannot hash the CD-ROM";
    const size_t at = said.find(line);
    EXPECT_NE(at, std::string::npos) << said;
    EXPECT_EQ(said.find(line, at + 1), std::string::npos) << "said once";

    // The hash becomes complete again with the real allocator, so the same pass now verifies and
    // the mismatches stay at 2. A past shortage does not disable verification for good.
    EXPECT_EQ(render_transaction(&m.cpu, &req, span_draw, &w, 0), 1) << "the buffers can be had again";
    render_pass_get_stats(&st);
    EXPECT_EQ(st.verify_mismatch, 2u);
    set_switch("PSX_RENDER_PASS_VERIFY", nullptr);
}

}  // namespace


namespace {

// A routine the span calls through the dispatcher loops for ever, leaving to its own loop head at
// each block boundary as compiled code does. Once the watchdog has asked the span to stop, the
// dispatcher must not take the raised bail for an ordinary one, clear it and run the routine on.
int s_loop_rounds = 0, s_rounds_after_abort = 0;
// Stands in for the called routine through the dispatcher's override hook. Returning 0 leaves an
// address to the normal dispatch. Each round takes 4096 cycles and returns to its own start by
// setting register 31, up to 2000 rounds, after which it goes back to the end of the span so that
// the test ends either way.
int callee_loops(CPUState* ctx, uint32_t phys) {
    if (phys != 0x00020000 || g_exec_phase != 3) return 0;  // only as the dispatcher runs it
    ++s_loop_rounds;
    psx_advance_cycles(4096);
    // Looked at after the cycles were added, so the round in which the watchdog raises the bail
    // can count itself. That is why one round after the abort is allowed and two are not.
    if (g_psx_call_bail) ++s_rounds_after_abort;
    ctx->gpr[31] = s_loop_rounds < 2000 ? 0x80020000 : 0x80013008;  // round again; bounded for the test
    return 1;
}

TEST_F(RenderPassGl, AWatchdogAbortStopsALoopingCalledRoutine) {
    GL_TEST_WINDOW();
    if (!in_fresh_process()) {  // the switch is read once per process, at its first use
        EXPECT_EQ(rerun_in_fresh_process(), 0);
        return;
    }
    set_switch("PSX_RENDER_PASS_WATCHDOG", "200000");
    ASSERT_TRUE(ready());
    // The dispatcher needs an active BIOS backend. If none is active the first registered one is
    // used, and the old pointer is put back after the transaction.
    const PsxBiosBackend* const active = psx_bios_active;
    if (!active) {
        ASSERT_EQ(psx_bios_activate(psx_bios_registry_at(0)), 1);
    }
    // A call is opcode 3 in the top six bits plus the target divided by 4: 0x20000 / 4 = 0x8000.
    // It returns to 0x80013008, after the delay slot, which is where the span stops.
    psx_write_word(0x80013000, 0x0C008000);  // jal 0x80020000
    psx_write_word(0x80013004, 0x00000000);
    const char* resource = nullptr;
    render_pass_checkpoint_save(&m.cpu, &resource);
    render_pass_checkpoint_restore(&m.cpu);
    const uint64_t before = state_hash(&m.cpu);
    const RenderPassRequest req{16, 0, 0, 0, 32, 32};
    GuestSpan span{0x80013000, 0x80013008};
    const PsxDispatchHookFn was = g_psx_func_override_hook;
    g_psx_func_override_hook = callee_loops;
    EXPECT_EQ(render_transaction(&m.cpu, &req, span_guest, &span, 0), 0);
    g_psx_func_override_hook = was;
    psx_bios_active = active;
    RenderPassStats st{};
    render_pass_get_stats(&st);
    // 200000 cycles at 4096 a round are about 49 rounds, so more than 40 shows that the watchdog
    // and not something earlier ended the routine.
    EXPECT_GT(s_loop_rounds, 40) << "the routine ran up to the watchdog";
    EXPECT_EQ(st.watchdog, 1u);
    EXPECT_LE(s_rounds_after_abort, 1) << "the routine ran on after the abort";
    EXPECT_LT(s_loop_rounds, 2000);
    EXPECT_EQ(state_hash(&m.cpu), before);
    EXPECT_EQ(g_psx_call_bail, 0);
    set_switch("PSX_RENDER_PASS_WATCHDOG", nullptr);
}

}  // namespace
