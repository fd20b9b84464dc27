// Dispatch by guest address: what runs natively and why a PC is left to the interpreter, the miss
// cache, resume points, blacklisting by self-modification, and the interpreted-session seal.
#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <string>

#include "runtime/core/memory.h"
#include "runtime/native/overlay_cache.h"
#include "runtime/native/overlay_callbacks.h"
#include "tests/overlay/overlay_dispatch_tree.h"
#include "tests/support/switches.h"

// Drives the overlay dispatcher with a compiled fixture module and checks both its answer and its
// books. A test typically calls setup to put functions and a module in place, dispatches a guest
// PC, where 1 means it ran natively and 0 leaves it to the interpreter, then reads the effects
// from ctx_ and the global counters. Candidates, switches and counters outlive a single dispatch,
// so the table-driven loops call fresh() before each case, while the seal test deliberately
// carries state from step to step.
TEST_F(OverlayDispatch, WhatRunsAndWhyNot) {
    struct Case {
        const char* what;
        uint32_t pc;
        // Runs after setup, so it can look up a loaded candidate or overwrite installed bytes;
        // null leaves the fixture as setup made it.
        std::function<void()> prepare;
        int ran;
        int reason;          // counted when declined (-1: none)
        // Misses are counted in two blocks chosen by physical address: 0x80008000 masks to 0x8000,
        // below 0x10000, and so lands in the kernel block.
        bool kernel = false; // the reason's block
    } cases[] = {
        {"an exact entry runs", kProbeFn, nullptr, 1, -1},
        {"a KUSEG alias of a KSEG0 function is another segment", 0x00100000, nullptr, 0, OVERLAY_MISS_NO_UNIT},
        {"KSEG2 is declined before any lookup", 0xC0100000, nullptr, 0, OVERLAY_MISS_OUTSIDE_WINDOW},
        {"a kernel-area PC counts in the second block", 0x80008000, nullptr, 0, OVERLAY_MISS_NO_UNIT, true},
        {"native execution off", kProbeFn, [] { overlay_loader_set_native_exec(0); }, 0, OVERLAY_MISS_NATIVE_OFF},
        {"an entry on the block list", kProbeFn, [] { overlay_loader_native_block_add(0xA0100000); }, 0,
         OVERLAY_MISS_NATIVE_OFF},
        {"taken out by the shadow comparison", kProbeFn, [] { overlay_candidate(candidate_of(kProbeFn))->device_touch = 1; },
         0, OVERLAY_MISS_DEVICE_TOUCH},
        {"a bad entry reported by the module", kBadEntryFn, nullptr, 0, OVERLAY_MISS_BAD_ENTRY},
        {"changed bytes", kProbeFn, [] { psx_write_word(kProbeFn + 8, 0); }, 0, OVERLAY_MISS_STALE_BYTES},
        {"changed bytes in the game's own text", kProbeFn,
         [] {
             // The floor is above the probe's physical address 0x100000, which makes the probe
             // part of the game's own text. The same changed word that gave STALE_BYTES in the
             // case before must now be reported as OUTSIDE_WINDOW.
             g_overlay_region_floor = 0x400000;
             psx_write_word(kProbeFn + 8, 0);
         },
         0, OVERLAY_MISS_OUTSIDE_WINDOW},
        {"no function in the game's own text", 0x80180000, [] { g_overlay_region_floor = 0x400000; }, 0,
         OVERLAY_MISS_OUTSIDE_WINDOW},
    };
    for (const Case& c : cases) {
        fresh();
        setup(fixture_fns());
        if (c.prepare) c.prepare();
        // Taken after setup and prepare, so that only work done by the dispatch itself can move
        // these two counters.
        const uint64_t fast = g_overlay_loader_stats.gen_fastpath, rehashes = g_overlay_loader_stats.rehashes;
        // A marker the probe copies into v0: finding 0x1234 there shows that the dispatcher did
        // not overwrite next_pc on an exact entry.
        ctx_.next_pc = 0x1234;
        ctx_.gpr[3] = 0;
        EXPECT_EQ(overlay_loader_dispatch(&ctx_, c.pc), c.ran) << c.what;
        const OverlayDispatchStats& s = g_overlay_dispatch_stats;
        // Exactly one of native and interpreted goes up per dispatch. The bad-entry function does
        // get entered, yet it counts as interpreted because its report withdraws the run.
        EXPECT_EQ(s.native, uint64_t(c.ran)) << c.what;
        EXPECT_EQ(s.interpreted, uint64_t(1 - c.ran)) << c.what;
        if (c.reason >= 0) {
            EXPECT_EQ(miss(c.reason, c.kernel), 1u) << c.what;
        }
        if (c.ran) {
            EXPECT_EQ(ctx_.gpr[2], 0x1234u) << c.what << ": an exact entry leaves next_pc alone";
            EXPECT_EQ(ctx_.gpr[3], 1u) << c.what;
        }
        // No fast-path check and no rehash may happen here: a KSEG2 PC has to be refused by its
        // segment alone, before candidates are validated.
        if (c.pc >= 0xC0000000u) {
            EXPECT_EQ(g_overlay_loader_stats.gen_fastpath, fast) << c.what;
            EXPECT_EQ(g_overlay_loader_stats.rehashes, rehashes) << c.what;
            EXPECT_EQ(s.segment_interp, 1u) << c.what;
        }
    }
}

TEST_F(OverlayDispatch, NativeOffCountsWouldRunThenRunsWhenSwitchedOn) {
    setup(fixture_fns());
    overlay_loader_set_native_exec(0);
    // Switching native execution off does not skip the lookup: the valid candidate is still found
    // and counted in would_run, which tells how much would have run natively.
    EXPECT_EQ(overlay_loader_dispatch(&ctx_, kProbeFn), 0);
    EXPECT_EQ(g_overlay_dispatch_stats.would_run, 1u);
    EXPECT_EQ(overlay_loader_set_native_exec(1), 1);
    EXPECT_EQ(overlay_loader_dispatch(&ctx_, kProbeFn), 1);
    // Had the declined dispatch been stored in the miss cache, the PC would still be refused after
    // the switch came back on.
    EXPECT_EQ(g_overlay_dispatch_stats.miss[0][OVERLAY_MISS_CACHED], 0u) << "a declined valid candidate is not a miss";

    overlay_loader_native_block_add(kProbeFn);
    EXPECT_EQ(overlay_loader_native_block_add(kProbeFn), 1) << "present: the count unchanged";
    EXPECT_EQ(overlay_loader_dispatch(&ctx_, kProbeFn), 0);
    EXPECT_EQ(overlay_loader_native_block_hits(), 1u);
    // A block-list refusal also counts as would_run, so the total is one from the switch and one
    // from the list.
    EXPECT_EQ(g_overlay_dispatch_stats.would_run, 2u);
    // Clearing drops the entries and the hit count together, and the next dispatch runs natively
    // again without a reload.
    overlay_loader_native_block_clear();
    EXPECT_EQ(overlay_loader_native_block_hits(), 0u);
    EXPECT_EQ(overlay_loader_dispatch(&ctx_, kProbeFn), 1);
}

TEST_F(OverlayDispatch, OnlyABadEntryReportedDuringTheRunDeclinesIt) {
    // The dispatcher must tell a report made during its own run from one left over from earlier,
    // since a declined PC is handed to the interpreter and its effects would then happen twice.
    setup(fixture_fns());
    // A report outside any native run (a BIOS module shares the callback record) is not this run's.
    psx_native_bad_entry(&ctx_, 0xB105, 0x80001000);
    ctx_.gpr[3] = 0;
    EXPECT_EQ(overlay_loader_dispatch(&ctx_, kProbeFn), 1) << "the function ran: declining it would run it twice";
    EXPECT_EQ(ctx_.gpr[3], 1u);
    EXPECT_EQ(miss(OVERLAY_MISS_BAD_ENTRY), 0u);
    // A function that reports one itself is declined.
    EXPECT_EQ(overlay_loader_dispatch(&ctx_, kBadEntryFn), 0);
    EXPECT_EQ(miss(OVERLAY_MISS_BAD_ENTRY), 1u);
    uint32_t owner = 0, pc = 0, count = 0;
    overlay_loader_bad_entry_stats(&owner, &pc, &count);
    EXPECT_EQ(owner, 0x100100u);
    // The statistics cover both reports, the one made outside a run and the one from the module,
    // while owner holds the latest; only the second report caused a miss.
    EXPECT_EQ(count, 2u);
}

TEST_F(OverlayDispatch, StartUpSwitches) {
    struct Case {
        const char* what;
        const char* name;
        const char* value;
        const char* message;
        // Expected physical addresses. In the first case 0x80100000 and 0x00100000 both mask to
        // 0x100000 and give one entry, decimal 1052672 is 0x101000, and the zero and the word are
        // dropped, which leaves two.
        std::vector<uint32_t> blocked;
        int native_exec;
    } cases[] = {
        {"block list: masked, duplicates and zeros dropped, no number skipped", "PSX_NATIVE_BLOCK",
         "0x80100000, 0x00100000\t1052672,0 junk", "PSX_NATIVE_BLOCK seeded 2 native-block entries from "
         "'0x80100000, 0x00100000\t1052672,0 junk'", {0x100000, 0x101000}, 1},
        {"one entry", "PSX_NATIVE_BLOCK", "0xA0102000", "PSX_NATIVE_BLOCK seeded 1 native-block entry from '0xA0102000'",
         {0x102000}, 1},
        {"native execution off", "PSX_OVERLAY_NATIVE_OFF", "yes",
         "PSX_OVERLAY_NATIVE_OFF set: native overlay exec OFF from boot", {}, 0},
        {"native execution not off", "PSX_OVERLAY_NATIVE_OFF", "0", "", {}, 1},
    };
    for (const Case& c : cases) {
        fresh();
        // The switch must be set before setup, and it is removed right after so that it cannot
        // reach the next case.
        set_switch(c.name, c.value);
        setup(fixture_fns(), false);  // initialisation reads the switches
        set_switch(c.name, nullptr);
        // An empty message means the text is not checked for this case, not that it must be empty.
        if (*c.message) {
            EXPECT_EQ(std::string(overlay_loader_last_msg()), c.message) << c.what;
        }
        uint32_t list[64];
        const int n = overlay_loader_native_block_list(list, 64);
        EXPECT_EQ(std::vector<uint32_t>(list, list + n), c.blocked) << c.what;
        EXPECT_EQ(overlay_loader_get_native_exec(), c.native_exec) << c.what;
    }
}

TEST_F(OverlayDispatch, ARunKeepsItsBookkeepingInOrder) {
    setup(fixture_fns());
    // A value the probe cannot produce here, so the 0 read back must have been written by the
    // probe from the module's flush count.
    ctx_.gpr[8] = 0xFFFF;
    ASSERT_EQ(overlay_loader_dispatch(&ctx_, kProbeFn), 1);
    // The probe saw the flush of the module called once on entry (none was pending before).
    EXPECT_EQ(ctx_.gpr[8], 0u);
    EXPECT_EQ(g_overlay_flush_pending_cycles, nullptr) << "the previous pending flush is back";
    EXPECT_EQ(overlay_loader_native_inprogress(), 0u);
    int depth = -1;
    overlay_loader_native_nesting(&depth, nullptr);
    EXPECT_EQ(depth, 0);
    uint32_t position = 0;
    const OverlayNativeCall* ring = overlay_native_ring(&position);
    // The position advances once per native call, so the first call sits in entry 0 with sequence
    // number 1; returned is 1 because control came back from the module.
    ASSERT_EQ(position, 1u);
    EXPECT_EQ(ring[0].pc, kProbeFn);
    EXPECT_EQ(ring[0].seq, 1u);
    EXPECT_EQ(ring[0].returned, 1u);
    EXPECT_EQ(ring[0].crc, overlay_candidate(candidate_of(kProbeFn))->crc);
    EXPECT_EQ(g_overlay_dispatch_stats.calls_started, 1u);
    // The first run's flush on the way out: nothing was pending at the second run's entry.
    ASSERT_EQ(overlay_loader_dispatch(&ctx_, kProbeFn), 1);
    EXPECT_EQ(ctx_.gpr[8], 1u);
}

TEST_F(OverlayDispatch, LoadsAModuleOnDemand) {
    const std::string path = setup(fixture_fns(), false);
    // Passing false to setup leaves the module on disk with no candidate known, so the dispatch
    // itself has to find and load it.
    ASSERT_EQ(overlay_candidate_count(), 0);
    EXPECT_EQ(overlay_loader_dispatch(&ctx_, kProbeFn), 1);
    EXPECT_TRUE(overlay_loader_path_loaded(path.c_str()));
    EXPECT_EQ(g_overlay_dispatch_stats.last_file_found, 1);
    int regions = 0;
    const uint32_t* tried = overlay_dispatch_regions(&regions);
    ASSERT_EQ(regions, 1);
    EXPECT_EQ(tried[0], 0x98000u);

    // Frozen, nothing is loaded.
    fresh();
    setup(fixture_fns(), false);
    // The fresh() above dropped the module loaded by the first half; with loading frozen the same
    // PC therefore has no candidate and counts as an ordinary NO_UNIT miss.
    overlay_loader_set_load_freeze(1);
    EXPECT_EQ(overlay_loader_dispatch(&ctx_, kProbeFn), 0);
    EXPECT_EQ(overlay_candidate_count(), 0);
    EXPECT_EQ(miss(OVERLAY_MISS_NO_UNIT), 1u);
}

TEST_F(OverlayDispatch, ResyncMakesTheNextValidationReadTheBytes) {
    setup(fixture_fns());
    // This first run settles the candidate's validation, so that the rehash measured below can
    // come only from the resync.
    ASSERT_EQ(overlay_loader_dispatch(&ctx_, kProbeFn), 1);
    const uint64_t fast = g_overlay_loader_stats.gen_fastpath, rehashes = g_overlay_loader_stats.rehashes;
    overlay_loader_resync_validation_after_restore();
    ASSERT_EQ(overlay_loader_dispatch(&ctx_, kProbeFn), 1);
    EXPECT_EQ(g_overlay_loader_stats.gen_fastpath, fast);
    // Exactly one rehash: the resync discards the shortcut, the bytes are hashed again, and that
    // result makes the shortcut usable for the dispatch after it.
    EXPECT_EQ(g_overlay_loader_stats.rehashes, rehashes + 1);
    ASSERT_EQ(overlay_loader_dispatch(&ctx_, kProbeFn), 1);
    EXPECT_EQ(g_overlay_loader_stats.gen_fastpath, fast + 1) << "then the fast path again";
}

TEST_F(OverlayDispatch, SegmentsOutsideKseg0AreCounted) {
    // The manifest places the functions in segment 0x00000000, so the candidate answers to
    // 0x00100000 and not to the KSEG0 or KSEG1 address of the same physical memory.
    add("gcc", "seg-kuseg", module_name().c_str(), OVL_FIXTURE_KUSEG,
        ovl_manifest(ovl_fixture_fns(0x00000000), "00000000"));
    ASSERT_EQ(init(), 0);
    EXPECT_EQ(overlay_loader_dispatch(&ctx_, 0x00100000), 1) << "loaded on demand for its segment";
    EXPECT_EQ(overlay_loader_dispatch(&ctx_, 0x80100000), 0);
    EXPECT_EQ(overlay_loader_dispatch(&ctx_, 0xA0100000), 0);
    EXPECT_EQ(overlay_loader_segment_native(), 1u);
    // Two aliases were declined but only one is counted: the KSEG0 address is the usual segment,
    // and the counter is for PCs outside it.
    EXPECT_EQ(overlay_loader_segment_alias_interp(), 1u);
}

TEST_F(OverlayMissCache, RepeatedMissesAndWhatEndsThem) {
    struct Case {
        const char* what;
        std::function<void()> move;  // null: nothing moves, the miss is answered by the cache
        uint32_t pc = 0x80180000;
    } cases[] = {
        {"nothing moved", nullptr},
        {"a kernel-area PC is remembered too", nullptr, 0x80008000},
        {"written-RAM code generation", [] { dirty_ram_mark_executable_range(0x1F0000, 4); }},
        {"watched-code generation", [] { overlay_loader_note_code_write(); }},
        {"loader generation", [] { overlay_loader_clear_lazy_miss(); }},
        {"watched-code generation wrapping clears it",
         [] {
             // One more write takes the generation from 0xFFFFFFFF round to 1, which equals the
             // stored miss's generation. Comparing generations alone would accept the old miss, so
             // the wrap has to empty the cache.
             overlay_dispatch_test_set_watch_generation(0xFFFFFFFFu);
             overlay_loader_note_code_write();  // back at 1, the generation the miss was stored at
         }},
    };
    for (const Case& c : cases) {
        fresh();
        setup(fixture_fns());
        const bool kernel = (c.pc & 0x1FFFFFFF) < 0x10000;
        EXPECT_EQ(overlay_loader_dispatch(&ctx_, c.pc), 0) << c.what;
        EXPECT_EQ(miss(OVERLAY_MISS_NO_UNIT, kernel), 1u) << c.what;
        // Moving a generation between two identical dispatches must force a full lookup the second
        // time; otherwise a PC whose code has since appeared would stay refused.
        if (c.move) c.move();
        EXPECT_EQ(overlay_loader_dispatch(&ctx_, c.pc), 0) << c.what;
        EXPECT_EQ(miss(OVERLAY_MISS_CACHED, kernel), c.move ? 0u : 1u) << c.what;
    }
}

TEST_F(OverlayMissCache, GameTextIsNeverRemembered) {
    setup(fixture_fns());
    // With this floor, physical 0x180000 counts as the game's own text, so each of the three
    // dispatches must be judged anew and none answered from the cache.
    g_overlay_region_floor = 0x400000;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(overlay_loader_dispatch(&ctx_, 0x80180000), 0);
    EXPECT_EQ(miss(OVERLAY_MISS_OUTSIDE_WINDOW), 3u);
    EXPECT_EQ(miss(OVERLAY_MISS_CACHED), 0u);
}

TEST_F(OverlayResumePoint, OnlyFunctionsThatStartAtTheirEntry) {
    struct Case {
        const char* what;
        // Each range is a start and a size with the end excluded: 0x40 bytes from the probe's
        // entry cover offset 0x10 but not offset 0x40. The range from 0x800FFFC0 also covers
        // offset 0x10, yet is refused because it begins before the entry.
        std::vector<OvlFn> fns;
        uint32_t pc;
        int ran;
        bool cps = true;
    } cases[] = {
        {"inside a function that starts at its entry", {{kProbeFn, {{kProbeFn, 0x40}}}}, kProbeFn + 0x10, 1},
        {"in a later range of it", {{kProbeFn, {{kProbeFn, 0x20}, {0x80100080, 0x20}}}}, 0x80100088, 1},
        {"resume points off", {{kProbeFn, {{kProbeFn, 0x40}}}}, kProbeFn + 0x10, 0, false},
        {"a function whose lowest range starts below its entry", {{kProbeFn, {{0x800FFFC0, 0x80}}}}, kProbeFn + 0x10, 0},
        {"past the function's ranges", {{kProbeFn, {{kProbeFn, 0x40}}}}, kProbeFn + 0x40, 0},
    };
    for (const Case& c : cases) {
        fresh();
        // Puts a body below the probe's entry for the case whose range starts at 0x800FFFC0,
        // before setup describes that range to the loader.
        ovl_put_function(0xFFFC0, 16);
        setup(c.fns);
        g_psx_cps_mode = c.cps ? 1 : 0;
        // Cleared so that the PC found in v0 can only have come from the dispatcher, which sets
        // next_pc for a resume point but not for an exact entry.
        ctx_.next_pc = 0;
        overlay_loader_cps_probe_set(c.pc);
        EXPECT_EQ(overlay_loader_dispatch(&ctx_, c.pc), c.ran) << c.what;
        uint32_t reached = 0;
        // The -3 start values match no expected answer, so a field the probe left unwritten fails
        // the checks.
        int candidate = -3, outcome = -3, containing = -3;
        overlay_loader_cps_probe_get(nullptr, &reached, nullptr, &candidate, nullptr, nullptr, &outcome, &containing);
        EXPECT_EQ(reached, 1u) << c.what;
        if (c.ran) {
            EXPECT_EQ(ctx_.gpr[2], c.pc) << c.what << ": entered with next_pc at the requested PC";
            EXPECT_EQ(candidate, candidate_of(kProbeFn)) << c.what;
            EXPECT_EQ(outcome, 2) << c.what;
            EXPECT_EQ(containing, 1) << c.what;
            uint32_t position = 0;
            EXPECT_EQ(overlay_native_ring(&position)[0].pc, c.pc) << c.what << ": the ring holds the requested PC";
        } else {
            EXPECT_EQ(outcome, 0) << c.what;
        }
    }
}

TEST_F(OverlayResumePoint, NeverABlacklistedCandidateOrAnotherSegment) {
    setup(fixture_fns());
    const int g = candidate_of(kProbeFn);
    // The segment and the physical address are passed separately; 0x100010 lies inside the probe's
    // range, not at its entry.
    EXPECT_EQ(overlay_find_by_range(0x80000000, 0x100010), g);
    // The answer is kept: a blacklisted candidate is never given again, even from the cache.
    overlay_candidate(g)->state = OVERLAY_CAND_BLACKLISTED;
    EXPECT_EQ(overlay_find_by_range(0x80000000, 0x100010), -1);
    EXPECT_EQ(overlay_find_by_range(0x00000000, 0x100010), -1) << "another segment";
}

TEST_F(OverlaySelfModify, AStoreIntoARunningFunctionBlacklistsIt) {
    setup(fixture_fns());
    const int c = candidate_of(kSelfModFn);
    const int32_t valid = g_overlay_loader_stats.valid;
    // The store hits the function while it is on the active stack. The run still finishes and
    // returns 1; the blacklisting only affects later dispatches.
    ASSERT_EQ(overlay_loader_dispatch(&ctx_, kSelfModFn), 1);
    EXPECT_EQ(overlay_candidate(c)->state, OVERLAY_CAND_BLACKLISTED);
    EXPECT_EQ(g_overlay_loader_stats.valid, valid - 1);
    EXPECT_EQ(std::string(overlay_loader_last_msg()), "blacklist self-mod entry 0x00101000 (write 0x00101004)");
    const OverlayDispatchStats& s = g_overlay_dispatch_stats;
    EXPECT_EQ(s.selfmod_blacklisted, 1u);
    // The PC is the one the module wrote to g_debug_last_store_pc just before storing, whereas the
    // stored-to address is kept in physical form.
    EXPECT_EQ(s.selfmod_pc, 0x80101010u);
    EXPECT_EQ(s.selfmod_address, 0x101004u);
    EXPECT_EQ(s.selfmod_size, 4u);

    // From then on the PC is interpreted, even once its bytes are what they were.
    psx_write_word(0x80101004, 0x24420001);
    EXPECT_EQ(overlay_loader_dispatch(&ctx_, kSelfModFn), 0);
    EXPECT_EQ(s.native, 1u);
    EXPECT_EQ(overlay_candidate(c)->state, OVERLAY_CAND_BLACKLISTED);

    // A store into a function that is not running only makes it stale.
    psx_write_word(kProbeFn + 4, 0);
    // The write does not touch the candidate's state. The next dispatch validates the bytes, finds
    // them different and marks it stale, which unlike blacklisting is not counted as
    // self-modification.
    EXPECT_EQ(overlay_candidate(candidate_of(kProbeFn))->state, OVERLAY_CAND_VALID) << "until its next validation";
    EXPECT_EQ(overlay_loader_dispatch(&ctx_, kProbeFn), 0);
    EXPECT_EQ(overlay_candidate(candidate_of(kProbeFn))->state, OVERLAY_CAND_STALE);
    EXPECT_EQ(s.selfmod_blacklisted, 1u);
}

TEST_F(OverlaySeal, SealAndUnseal) {
    struct Step {
        const char* what;
        std::function<int()> act;
        int expect;
    };
    // The order matters, as each step starts from the state the previous one left. For example,
    // the hold must be released before the seal is accepted, and the dispatch comes last because
    // it rules out any later seal.
    const std::vector<Step> steps = {
        {"can seal before the first dispatch", [] { return overlay_loader_session_can_seal_interpreted(); }, 1},
        {"a hold in progress refuses the seal", [] { return overlay_session_seal_hold(); }, 1},
        {"seal during a hold", [] { return overlay_loader_session_set_interpreted(1); }, 0},
        {"hold released", [] { return overlay_session_seal_release(), overlay_loader_session_can_seal_interpreted(); }, 1},
        {"seal", [] { return overlay_loader_session_set_interpreted(1); }, 1},
        {"sealed twice", [] { return overlay_loader_session_set_interpreted(1); }, 1},
        {"no hold while sealed", [] { return overlay_session_seal_hold(); }, 0},
        {"sealed: nothing runs", [this] { return overlay_loader_dispatch(&ctx_, kProbeFn); }, 0},
        {"sealed: no call runs", [this] { return overlay_loader_call_native(&ctx_, kProbeFn); }, 0},
        {"sealed: nothing counted", [] { return int(g_overlay_dispatch_stats.interpreted + g_overlay_dispatch_stats.native); }, 0},
        {"sealed: the loader refuses to start", [this] { return init(); }, 1},
        {"unseal", [] { return overlay_loader_session_set_interpreted(0); }, 1},
        {"sealed again: the dispatch seen while sealed was forgotten", [] { return overlay_loader_session_set_interpreted(1); }, 1},
        {"unseal again", [] { return overlay_loader_session_set_interpreted(0); }, 1},
        {"unseal when not sealed", [] { return overlay_loader_session_set_interpreted(0); }, 1},
        {"a dispatch", [this] { return overlay_loader_dispatch(&ctx_, kProbeFn); }, 1},
        {"no seal after a dispatch", [] { return overlay_loader_session_set_interpreted(1); }, 0},
        {"cannot seal after a dispatch", [] { return overlay_loader_session_can_seal_interpreted(); }, 0},
    };
    setup(fixture_fns());
    // A dispatch seen earlier would refuse the very first seal, so that memory is wiped after
    // setup.
    overlay_loader_session_forget_dispatch_seen();
    for (const Step& s : steps) EXPECT_EQ(s.act(), s.expect) << s.what;
}

// A host call that throws out of compiled code (out of memory, say) leaves the dispatcher's books as
// they were before the run: nothing stays on the active stack, no run is in progress, the execution
// phase and the pending flush are back, and the next dispatch runs as usual.
using CompiledExceptionStack = OverlayDispatch;

TEST_F(CompiledExceptionStack, AThrowOutOfCompiledCodeLeavesNothingRaised) {
    setup(fixture_fns());
    // The module kept the pointer it was given in overlay_init, so changing the shared record in
    // place changes what its next charge call reaches.
    auto* table = const_cast<OverlayCallbacks*>(overlay_loader_callbacks());
    const auto charge = table->overlay_cpu_charge;
    table->overlay_cpu_charge = [](uint32_t) { throw std::bad_alloc(); };
    const int phase = g_exec_phase;
    ctx_.gpr[4] = 10;
    EXPECT_THROW(overlay_loader_dispatch(&ctx_, kChargeFn), std::bad_alloc);
    // Both ways into compiled code have to unwind their own bookkeeping, so the throw is repeated
    // through the direct call.
    EXPECT_THROW(overlay_loader_call_native(&ctx_, kChargeFn), std::bad_alloc);
    // The record is shared by the whole process; the original callback must be back before
    // anything else charges cycles.
    table->overlay_cpu_charge = charge;
    // Every field starts at a nonzero value, so the zeros checked below must have been written by
    // the save.
    OverlayDispatchNesting n{-1, -1, 1, -1};
    overlay_dispatch_nesting_save(&n);
    EXPECT_EQ(n.dispatch_depth, 0);
    EXPECT_EQ(n.active_depth, 0);
    EXPECT_EQ(n.inprogress, 0u);
    EXPECT_EQ(n.call_unit_depth, 0);
    EXPECT_EQ(overlay_dispatch_innermost(), -1);
    EXPECT_EQ(g_exec_phase, phase);
    EXPECT_EQ(g_overlay_flush_pending_cycles, nullptr);
    EXPECT_EQ(overlay_loader_dispatch(&ctx_, kProbeFn), 1);
}
