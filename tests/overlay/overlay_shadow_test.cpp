// Shadow comparison of native functions against the interpreter, and the loader's diagnostics: the
// JSON dumps at every buffer size, the fingerprint file, the last message and the queries.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <string>
#include <vector>

#include "runtime/core/dirty_ram_interp.h"
#include "runtime/core/interrupt_check.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/lockstep.h"
#include "runtime/core/psx_cycles.h"
#include "runtime/native/overlay_shadow.h"
#include "tests/overlay/overlay_dispatch_tree.h"
#include "tests/support/switches.h"

// Comparison and native execution are told apart by two counters: compared calls raise the
// comparison count and leave the native dispatch count alone. The 33rd call reverses that, so
// comparisons stay at 32 and native goes from 0 to 1.
TEST_F(OverlayShadow, AMatchingFunctionIsCompared32TimesThenRunsNatively) {
    setup_charge();
    // Measured before comparison mode is turned on. The counts below are exact and allow for the
    // 32 calls of the loop and nothing else.
    const uint32_t cost = interpreted_cost();
    overlay_loader_set_diff_mode(1);
    for (int i = 0; i < 32; ++i) {
        ASSERT_EQ(call(cost), 1);
        EXPECT_EQ(ctx_.gpr[2], 42u) << "the interpreter's result stands";
        EXPECT_EQ(ctx_.next_pc, kReturn);
    }
    // The message checks for an empty list first, because it is built only on failure but must not
    // index a record that does not exist.
    ASSERT_EQ(stats().divergences, 0u) << "kind " << (records().empty() ? 0 : records()[0].kind);
    EXPECT_EQ(stats().comparisons, 32u);
    EXPECT_EQ(overlay_candidate(candidate())->diff_passes, 32u);
    EXPECT_EQ(g_overlay_dispatch_stats.native, 0u);
    EXPECT_EQ(overlay_loader_get_native_exec(), 1) << "native execution is back on after each comparison";

    ASSERT_EQ(call(cost), 1);
    EXPECT_EQ(stats().comparisons, 32u);
    EXPECT_EQ(g_overlay_dispatch_stats.native, 1u);

    // With a comparison address, a function that passed 32 times is still compared.
    set_switch("PSX_OVERLAY_DIFF_ADDR", "0x80103000");
    overlay_shadow_configure_from_env();
    ASSERT_EQ(call(cost), 1);
    // The comparison count goes on to 33 while the function's own pass count is capped at 32, so
    // the two can no longer be used interchangeably once an address is set.
    EXPECT_EQ(stats().comparisons, 33u);
    EXPECT_EQ(overlay_candidate(candidate())->diff_passes, 32u) << "it stays at 32";
}

TEST_F(OverlayShadow, AComparisonAddressSelectsWhatItTouches) {
    setup_charge();
    struct Case {
        const char* address;
        uint32_t entry;
        int selected;
    } cases[] = {
        {"0x80103000", kChargeFn, 1},   // the entry
        {"0x00103004", kChargeFn, 1},   // inside a range, any segment
        {"0x80101000", kChargeFn, 0},   // another function's entry, no overlap
        {"0x80101000", kSelfModFn, 1},
    };
    // Setup runs once and each round replaces the address of the round before. The third round
    // therefore also shows that a new address drops the old selection: kChargeFn was chosen twice
    // and must now read 0. The last two rows share an address and differ only in the function
    // asked about.
    for (const Case& c : cases) {
        set_switch("PSX_OVERLAY_DIFF_ADDR", c.address);
        overlay_shadow_configure_from_env();
        EXPECT_EQ(cand_selected_for_diff(candidate_of(c.entry)), c.selected) << c.address;
    }
}

// The wrong fixture returns 43 where the interpreter returns 42. One such result is enough to stop
// native runs of the function, through device_touch and not through its state.
TEST_F(OverlayShadow, AMiscompiledFunctionIsRecordedAndTakenOut) {
    setup_charge(OVL_DISPATCH_FIXTURE_WRONG);
    const uint32_t cost = interpreted_cost();
    overlay_loader_set_diff_mode(1);
    ASSERT_EQ(call(cost), 1);
    EXPECT_EQ(ctx_.gpr[2], 42u) << "the interpreter's result stands";
    ASSERT_EQ(records().size(), 1u);
    const OverlayDivergence d = records()[0];
    EXPECT_EQ(d.kind, OVERLAY_DIV_GPR);
    // For a register mismatch, index and reg both carry the register number, here 2, the register
    // that call leaves its result in.
    EXPECT_EQ(d.index, 2);
    EXPECT_EQ(d.reg, 2);
    EXPECT_EQ(d.reg_native, 43u);
    EXPECT_EQ(d.reg_interp, 42u);
    // Records hold the physical address: 0x80103000 & 0x1FFFFFFF is 0x00103000. Compare against
    // the masked entry, or the segment bits make equal functions look different.
    EXPECT_EQ(d.entry, kChargeFn & 0x1FFFFFFF);
    EXPECT_EQ(d.seq, 1u);
    // A register divergence has no RAM location, which is marked by -1 because 0 would be a valid
    // offset. Both RAM values stay 0.
    EXPECT_EQ(d.ram_off, -1);
    EXPECT_EQ(d.ram_native, 0u);
    EXPECT_EQ(d.ram_interp, 0u);
    EXPECT_EQ(overlay_candidate(candidate())->device_touch, 1);
    EXPECT_EQ(overlay_candidate(candidate())->state, OVERLAY_CAND_VALID) << "not blacklisted: no thread switch";
    uint64_t comparisons = 0, divergences = 0;
    uint32_t first = 0;
    overlay_loader_get_shadow_summary(&comparisons, &divergences, &first);
    EXPECT_EQ(first, kChargeFn & 0x1FFFFFFF);

    // The return value 0 means the loader did not run the function. The device-touch check comes
    // ahead of the comparison, so this call adds a miss and leaves the comparison count at 1.
    EXPECT_EQ(call(cost), 0) << "interpreted from then on";
    EXPECT_EQ(miss(OVERLAY_MISS_DEVICE_TOUCH), 1u);
    EXPECT_EQ(stats().comparisons, 1u);
}

TEST_F(OverlayShadow, The17thDivergenceOfAFunctionIsCountedNotRecorded) {
    setup_charge(OVL_DISPATCH_FIXTURE_WRONG);
    overlay_loader_set_diff_mode(1);
    for (int i = 0; i < 17; ++i) {
        // Each divergence sets this flag, and with it set the next call would return 0, as in the
        // test above. Clearing it lets the same function diverge 17 times.
        overlay_candidate(candidate())->device_touch = 0;
        ASSERT_EQ(call(), 1);
    }
    // The counter goes on past the point where the record list is full: 17 counted, 16 kept.
    EXPECT_EQ(stats().divergences, 17u);
    EXPECT_EQ(records().size(), 16u);
}

TEST_F(OverlayShadow, AnInterpretedRunThatTakesAnExceptionIsNotCompared) {
    // The wrong fixture is deliberate. Had the native code been replayed after the interrupt, its
    // 43 would show up as a divergence, so a count of zero proves that the replay was left out.
    setup_charge(OVL_DISPATCH_FIXTURE_WRONG);
    // The kernel's vector stub (lui k0, 0x8000 ; addiu k0, k0, 0x100 ; jr k0 ; nop) and a handler that
    // acknowledges every line and returns: lui k1, 0x1F80 ; sw zero, 0x1070(k1) ; mfc0 k0, EPC ;
    // nop ; jr k0 ; rfe.
    const uint32_t vector[] = {0x3C1A8000, 0x275A0100, 0x03400008, 0};
    // The stub builds 0x80000000 + 0x100, which is where these words are placed. The store goes to
    // 0x1F800000 + 0x1070, the interrupt status register, where writing zero clears the lines. The
    // nop covers the load delay of mfc0, and rfe sits in the delay slot of jr so that the status
    // is restored as control returns.
    const uint32_t handler[] = {0x3C1B1F80, 0xAF601070, 0x401A7000, 0, 0x03400008, 0x42000010};
    for (uint32_t i = 0; i < 4; ++i) ovl_put_word(0x80 + 4 * i, vector[i]);
    for (uint32_t i = 0; i < 6; ++i) ovl_put_word(0x100 + 4 * i, handler[i]);
    // Covers both pieces of code: the stub at 0x80 to 0x8F and the handler at 0x100 to 0x117.
    dirty_ram_mark_executable_range(0, 0x200);
    // The mask is a global that outlives the test, so it is saved before the write below replaces
    // it.
    const uint32_t saved_mask = i_mask;
    ctx_.write_word(0x1F801074, 1);  // I_MASK: VBlank
    psx_irq_raise(0, 0);
    // Bit 0 enables interrupts and bit 10 unmasks the hardware interrupt line. Together with the
    // raised VBlank, the interrupt is already pending when the call starts.
    ctx_.cop0[PSX_COP0_SR] = 0x401;
    overlay_loader_set_diff_mode(1);
    // The counter is cumulative, so the test looks at its increase over this one call.
    const uint64_t entries = g_ls_exception_entries;
    ASSERT_EQ(call(), 1);
    i_mask = saved_mask;
    i_stat = 0;
    EXPECT_EQ(g_ls_exception_entries, entries + 1) << "the interrupt was taken during the interpreted run";
    EXPECT_EQ(ctx_.gpr[2], 42u) << "the interpreter's result stands";
    // An abandoned comparison is counted twice over, once as started and once as skipped.
    // Comparisons minus skipped gives those that ran to the end.
    EXPECT_EQ(stats().comparisons, 1u);
    EXPECT_EQ(stats().skipped, 1u);
    EXPECT_EQ(stats().divergences, 0u) << "the miscompiled function was not replayed";
    // A skipped comparison says nothing about the function, so it stays eligible for native runs.
    EXPECT_EQ(overlay_candidate(candidate())->device_touch, 0);
    EXPECT_EQ(overlay_shadow_running(), 0);
}

namespace {
// The hook is a plain function without arguments, so its count has to live outside the test.
int g_flushes;
void count_flush() { ++g_flushes; }
}  // namespace

TEST_F(OverlayShadow, EscapeFixupsCallAndClearThePendingFlush) {
    g_flushes = 0;
    g_overlay_flush_pending_cycles = count_flush;
    overlay_loader_shadow_escape_fixup(psx_exception_setjmp_epoch(), 0);
    EXPECT_EQ(g_flushes, 1);
    EXPECT_EQ(g_overlay_flush_pending_cycles, nullptr);
    // The first fixup set the hook to null, so it is armed again. The count going from 1 to 2 then
    // shows that the scheduler variant calls it by itself.
    g_overlay_flush_pending_cycles = count_flush;
    overlay_loader_shadow_scheduler_escape_fixup();
    EXPECT_EQ(g_flushes, 2);
    EXPECT_EQ(g_overlay_flush_pending_cycles, nullptr);
    EXPECT_EQ(overlay_loader_shadow_native_thread_switch_bail(), 0) << "no replay: the switch happens";
    EXPECT_EQ(g_psx_call_bail, 0);
}

TEST_F(OverlayLoaderDiag, HotFunctions) {
    setup(fixture_fns());
    // Both start at 1 so that the zeros below prove the call wrote them, even with counting off.
    uint32_t entry = 1;
    uint64_t count = 1;
    overlay_loader_take_hot_native(&entry, &count);
    EXPECT_EQ(entry, 0u);
    EXPECT_EQ(count, 0u) << "counting off";
    g_overlay_hot_on = 1;
    for (int i = 0; i < 3; ++i) overlay_loader_dispatch(&ctx_, kProbeFn);
    overlay_loader_dispatch(&ctx_, kBadEntryFn);  // counted when it starts, another slot
    overlay_loader_take_hot_native(&entry, &count);
    EXPECT_EQ(entry, kProbeFn & 0x1FFFFFFF);
    EXPECT_EQ(count, 3u);
    overlay_loader_take_hot_native(&entry, &count);
    EXPECT_EQ(count, 0u) << "the counts were reset";
    // 0x100000 and 0x102000 share a slot: the later entry takes it over with a fresh count.
    for (int i = 0; i < 3; ++i) overlay_loader_dispatch(&ctx_, kProbeFn);
    overlay_loader_dispatch(&ctx_, kIrqFn);
    overlay_loader_take_hot_native(&entry, &count);
    // Had the two entries kept separate slots, kProbeFn would win with 3. The answer of kIrqFn
    // with 1 shows that its old count was thrown away.
    EXPECT_EQ(entry, kIrqFn & 0x1FFFFFFF);
    EXPECT_EQ(count, 1u);
}

TEST_F(OverlayLoaderDiag, DumpsAreJsonAtEveryBufferSize) {
    setup_charge(OVL_DISPATCH_FIXTURE_WRONG);
    overlay_loader_set_diff_mode(1);
    // One more divergence than the record list holds, which gives the 16 records expected of
    // "shadow".
    for (int i = 0; i < 17; ++i) {
        overlay_candidate(candidate())->device_touch = 0;
        ASSERT_EQ(call(), 1);
    }
    // Off again, so that the 20 probe calls run natively and supply the 20 entries expected of
    // "native ring".
    overlay_loader_set_diff_mode(0);
    for (int i = 0; i < 20; ++i) ASSERT_EQ(overlay_loader_dispatch(&ctx_, kProbeFn), 1);

    using Dump = std::function<int(char*, size_t)>;
    struct Case {
        const char* what;
        Dump dump;
        const char* list;  // the key of the records' array ("" for a top-level array)
        size_t records;    // with room for everything
    } cases[] = {
        {"shadow", overlay_loader_dump_shadow, "records", 16},
        {"shadow detail", overlay_loader_dump_shadow_detail, "regs", 1},
        {"native ring", overlay_loader_dump_native_ring, "recent", 20},
        {"candidates", overlay_loader_dump_candidates, "", 5},
        {"candidates at a PC", [](char* b, size_t n) { return overlay_loader_dump_candidates_at(kProbeFn, b, n); }, "", 1},
        {"lazy rows at a PC", [](char* b, size_t n) { return overlay_loader_dump_lazy_at(kProbeFn, b, n); }, "entries", 1},
    };
    for (const Case& c : cases) {
        std::vector<char> big(1 << 20);
        const int full = c.dump(big.data(), big.size());
        ASSERT_GT(full, 0) << c.what;
        const nlohmann::json whole = nlohmann::json::parse(big.data());
        // An empty key means the document itself is the array. Testing the first character picks
        // between the two.
        const nlohmann::json& list = *c.list ? whole.at(c.list) : whole;
        EXPECT_EQ(list.size(), c.records) << c.what;
        size_t previous = 0;
        // Sizes run 400 past the full length because a dump stops adding records while a reserve
        // is still free. A buffer of exactly the full length may hold fewer records than the big
        // one did.
        for (size_t size = 0; size <= size_t(full) + 400; ++size) {
            // Sixteen extra bytes of '#' follow the size that the dump is told, so a write past
            // the end changes a byte the test can look at.
            std::vector<char> buf(size + 16, '#');
            const int n = c.dump(size ? buf.data() : nullptr, size);
            ASSERT_GE(n, 0) << c.what << " at " << size;
            if (size == 0) {
                EXPECT_EQ(n, 0) << c.what;
                continue;
            }
            ASSERT_LT(size_t(n), size) << c.what << " at " << size;
            ASSERT_EQ(buf[size_t(n)], '\0') << c.what << " at " << size;
            EXPECT_EQ(buf[size], '#') << c.what << ": written past the size " << size;
            // Zero is a valid answer for a buffer too small for any document. The terminator was
            // checked above, and there is nothing to parse.
            if (n == 0) continue;
            nlohmann::json parsed;
            ASSERT_NO_THROW(parsed = nlohmann::json::parse(buf.data())) << c.what << " at " << size << ": " << buf.data();
            const size_t got = (*c.list ? parsed.at(c.list) : parsed).size();
            // A larger buffer must not yield fewer records than a smaller one.
            EXPECT_GE(got, previous) << c.what << " at " << size;
            previous = got;
        }
        EXPECT_EQ(previous, c.records) << c.what << ": everything once the buffer is large enough";
    }
}

TEST_F(OverlayLoaderDiag, DumpsStopAtTheirBudgets) {
    setup_charge();
    // A candidate record of "candidates" is far below 160 bytes, but none is added once fewer than
    // 160 remain: a buffer of the opening, one record and 159 more bytes holds one record only.
    std::vector<char> big(1 << 16);
    ASSERT_GT(overlay_loader_dump_candidates(big.data(), big.size()), 0);
    const nlohmann::json all = nlohmann::json::parse(big.data());
    ASSERT_EQ(all.size(), 5u);
    const size_t one = all[0].dump().size();
    // Keeps the reasoning about the budget sound: with at most 150 bytes to a record, a second one
    // and its comma would fit in 159, so it is the reserve and not lack of room that stops it.
    ASSERT_LE(one, 150u);
    std::vector<char> buf(1 + one + 159);
    overlay_loader_dump_candidates(buf.data(), buf.size());
    EXPECT_EQ(nlohmann::json::parse(buf.data()).size(), 1u);
    // After the bracket and one record 161 bytes remain, so a second record goes in. Its comma and
    // text then leave fewer than 160, which stops the third.
    std::vector<char> more(1 + one + 160 + 1);
    overlay_loader_dump_candidates(more.data(), more.size());
    EXPECT_EQ(nlohmann::json::parse(more.data()).size(), 2u);
}

TEST_F(OverlayLoaderDiag, FingerprintFile) {
    CPUState in{};
    // Each register gets its own value, such as 0x02020202 for r2, so a register stored in the
    // wrong place would show.
    for (uint32_t r = 0; r < 32; ++r) in.gpr[r] = r * 0x01010101u;
    in.hi = 0xAAAA;
    in.lo = 0x5555;
    // Thirty-two general registers, then hi at index 32 and lo at 33.
    uint32_t snapshot[34];
    overlay_regs_snap(snapshot, &in);
    CPUState out = in;
    out.gpr[2] = 0xCAFE;
    // Logged with a segment address, yet the file below shows "0x00103000": the top bits are
    // masked off.
    const uint32_t crc = overlay_fp_log(0x80103000, snapshot, &out, 1);
    EXPECT_EQ(crc, overlay_regs_crc(&out));
    EXPECT_NE(overlay_regs_crc(&in), crc);
    CPUState other_r0 = in;
    other_r0.gpr[0] = 0x1234;
    EXPECT_EQ(overlay_regs_crc(&other_r0), overlay_regs_crc(&in)) << "r0 is not part of the CRC";
    overlay_fp_log(0x00103000, snapshot, &in, 0);

    const std::string path = (tmp_.path() / "fp.json").string();
    // The result is the number of records written, or -1 when the file cannot be opened, as in the
    // missing folder at the end.
    ASSERT_EQ(overlay_loader_write_fp_file(path.c_str()), 2);
    const nlohmann::json records = nlohmann::json::parse(read_file(path));
    ASSERT_EQ(records.size(), 2u);
    const nlohmann::json& first = records[0];
    EXPECT_EQ(first["seq"], 1);
    EXPECT_EQ(first["addr"], "0x00103000");
    EXPECT_EQ(first["native"], 1);
    EXPECT_EQ(first["out_regs"][2], "0x0000CAFE");
    EXPECT_EQ(first["in_regs"][32], "0x0000AAAA");
    EXPECT_EQ(first["in_regs"].size(), 34u);
    EXPECT_EQ(records[1]["native"], 0);

    EXPECT_EQ(overlay_loader_write_fp_file((tmp_.path() / "missing" / "fp.json").string().c_str()), -1);
}

TEST_F(OverlayLoaderDiag, LastMessageAndQueries) {
    const std::string path = add("gcc", "", "00098000_00C0FFEE.so", OVL_DISPATCH_FIXTURE,
                                 ovl_manifest(fixture_fns(), nullptr, kDispatchPairId));
    ASSERT_EQ(init(), 0);

    // Every report replaces the last, at most 255 characters.
    overlay_loader_report("%s", std::string(300, 'x').c_str());
    EXPECT_EQ(std::string(overlay_loader_last_msg()), std::string(255, 'x'));
    overlay_loader_report("short");
    EXPECT_EQ(std::string(overlay_loader_last_msg()), "short");

    EXPECT_EQ(overlay_loader_has_cached_crc(0x98000, 0xC0FFEE), 1);
    EXPECT_EQ(overlay_loader_has_cached_crc(0x98000, 0xC0FFEF), 0);
    // The cached file is unchanged; altering one word of RAM is enough to turn the answer to 0,
    // since the query also compares the functions with what is in memory.
    ovl_put_word(0x100004, 0);
    EXPECT_EQ(overlay_loader_has_cached_crc(0x98000, 0xC0FFEE), 0) << "a function no longer matches";
    // Puts the word back, so the dispatch below finds matching code again.
    ovl_put_word(0x100004, 0x24420001);

    ASSERT_EQ(overlay_loader_dispatch(&ctx_, kProbeFn), 1) << "loaded on demand";
    uint32_t word = 0xFFFFFFFF;
    // A value unlike the unit's own 0xC0FFEE, to show that the query answers from this statistic.
    g_overlay_loader_stats.last_crc = 0x1234ABCD;
    EXPECT_EQ(psx_overlay_resident_crc_at(kProbeFn, &word), 0x1234ABCDu);
    EXPECT_EQ(word, 0u);

    int active = 0, copied = 0, found = 0;
    uint32_t valid = 0, tried = 0, regions[4] = {}, crc = 0;
    char root[8], game[64];
    overlay_loader_get_status(&active, &valid, &tried, root, sizeof root, game, sizeof game, regions, 4, &copied, &crc,
                              &found);
    EXPECT_EQ(active, 1);
    EXPECT_EQ(valid, 5u);
    EXPECT_EQ(tried, 1u);
    EXPECT_EQ(copied, 1);
    EXPECT_EQ(regions[0], 0x98000u);
    // Eight bytes hold seven characters and the terminator.
    EXPECT_EQ(std::string(root), root_.substr(0, 7)) << "cut to the buffer";
    EXPECT_EQ(std::string(game), game_);
    EXPECT_EQ(found, 1);

    uint64_t main[10], kernel[10];
    // A miss at this low address lands in the kernel array and not in main.
    overlay_loader_dispatch(&ctx_, 0x80008000);
    overlay_loader_get_miss_reasons(main, kernel);
    EXPECT_EQ(kernel[OVERLAY_MISS_NO_UNIT], 1u);
    EXPECT_EQ(main[OVERLAY_MISS_RANK] + kernel[OVERLAY_MISS_RANK], 0u) << "never counted";
    EXPECT_STREQ(overlay_miss_reason_name(OVERLAY_MISS_STALE_BYTES), "stale_bytes");
    EXPECT_STREQ(overlay_miss_reason_name(OVERLAY_MISS_MOD_ENTRY_HOOK), "mod_entry_hook");
}
