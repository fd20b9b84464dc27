// The interpreter coverage report: places, the hottest list, the preload fold at the game's entry,
// and a buffer too small for the report.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/core/interp_report.h"

namespace {

// Places follow from these bounds: a PC below 0x10000 counts as kernel, one from there up to
// 0x98000 as text, and higher ones as overlay. The input keeps a bare pointer into the vector, so
// the table must outlive it and must not be resized in between.
PsxInterpReportInput base_input(std::vector<DirtyRamPcEntry>& table) {
    PsxInterpReportInput in{};
    in.kernel_end = 0x10000;
    in.text_lo = 0x10000;
    in.text_hi = 0x98000;
    in.counters = {10, 200, 1, 0, 3};
    in.table = table.data();
    in.table_size = static_cast<uint32_t>(table.size());
    // Shows up in the report as "no_unit": 7, which the preload test looks for.
    in.miss_above_kernel[1] = 7;
    return in;
}

// The returned length leaves out the terminator, so the string ends at the report's own last
// character. EXPECT_GT does not stop the helper, hence the second check that keeps a -1 from
// becoming a huge length.
std::string report(const PsxInterpReportInput& in) {
    std::vector<char> buf(1 << 16);
    const int n = psx_interp_report_json(buf.data(), static_cast<int>(buf.size()), &in);
    EXPECT_GT(n, 0);
    return std::string(buf.data(), n > 0 ? n : 0);
}

size_t count_of(const std::string& s, const std::string& what) {
    size_t n = 0;
    // Moves on by one character, not by the length of the match, so overlapping matches would
    // count too.
    for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) ++n;
    return n;
}

TEST(InterpReport, PlacesAndTheHottestList) {
    std::vector<DirtyRamPcEntry> table(64);
    table[0] = {0x00000500, 5, 50, 2, 0, 0, 0x80001000};  // kernel
    table[1] = {0x00020000, 9, 90, 4, 0xABCD, 1, 0};     // text
    table[2] = {0x000A0000, 9, 10, 1, 0, 0, 0};          // overlay, ties with the text entry
    table[3] = {0x000B0000, 0, 0, 0, 0, 0, 0};           // claimed but never hit: not counted
    const std::string r = report(base_input(table));
    EXPECT_NE(r.find("\"kernel\": {\"addresses\": 1, \"hits\": 5, \"entries\": 2}"), std::string::npos) << r;
    EXPECT_NE(r.find("\"text\": {\"addresses\": 1, \"hits\": 9, \"entries\": 4}"), std::string::npos);
    EXPECT_NE(r.find("\"overlay\": {\"addresses\": 1, \"hits\": 9, \"entries\": 1}"), std::string::npos);
    // The total over the three places; the row with zero hits would have made it 4.
    EXPECT_NE(r.find("\"addresses\": 3"), std::string::npos);
    // Equal hits: the lower PC first.
    const size_t text_at = r.find("\"pc\": \"0x00020000\""), overlay_at = r.find("\"pc\": \"0x000A0000\"");
    ASSERT_NE(text_at, std::string::npos);
    ASSERT_NE(overlay_at, std::string::npos);
    EXPECT_LT(text_at, overlay_at);
    // 5 hits against 9: the kernel row comes last although its PC is the lowest, so hits rank
    // before the PC.
    EXPECT_LT(overlay_at, r.find("\"pc\": \"0x00000500\""));
    EXPECT_NE(r.find("\"unit_crc\": \"0x0000ABCD\", \"unit_valid\": 1"), std::string::npos);
    EXPECT_EQ(r.front(), '{');
    EXPECT_EQ(r.substr(r.size() - 4), "\n  }");
}

TEST(InterpReport, HottestKeepsExactlyThirtyTwo) {
    std::vector<DirtyRamPcEntry> table(100);
    // Hits run from 100 to 139, so the 32 kept rows are i = 8 to 39, with hits 108 to 139. The
    // other 60 rows stay zero.
    for (uint32_t i = 0; i < 40; ++i) table[i] = {0x00100000 + 4 * i, 100 + i, 0, 1, 0, 0, 0};
    const std::string r = report(base_input(table));
    // Each listed row carries one "place" key, so counting the key counts the rows.
    EXPECT_EQ(count_of(r, "\"place\": "), 32u);
    EXPECT_NE(r.find("\"pc\": \"0x0010009C\""), std::string::npos); // hits 139, the hottest
    EXPECT_EQ(r.find("\"pc\": \"0x00100000\""), std::string::npos); // hits 100, dropped
}

TEST(InterpReport, BeforeTheGameEntryTheAfterFiguresAreZeroAndPreloadRepeatsCurrent) {
    std::vector<DirtyRamPcEntry> table(4);
    const std::string r = report(base_input(table));
    EXPECT_NE(r.find("\"interpreter_after_game_entry\": {\"blocks_run\": 0, \"insns_run\": 0, \"aborts\": 0, "
                     "\"guard_yields\": 0, \"native_handoffs\": 0}"),
              std::string::npos)
        << r;
    EXPECT_NE(r.find("\"game_started\": 0"), std::string::npos);
    EXPECT_NE(r.find("\"interpreter\": {\"blocks_run\": 10, \"insns_run\": 200, \"aborts\": 1, \"guard_yields\": 0, "
                     "\"native_handoffs\": 3}}, \"hottest_max\": 32"),
              std::string::npos);
    // The same miss figure also belongs to the current section, so the search below starts at the
    // preload section; a match before it proves nothing.
    const size_t preload = r.find("\"loader_miss_preload\"");
    ASSERT_NE(preload, std::string::npos);
    EXPECT_NE(r.find("\"no_unit\": 7", preload), std::string::npos);
}

TEST(InterpReport, PreloadFoldSumsByPlaceAndZeroesTheTable) {
    std::vector<DirtyRamPcEntry> table(4);
    table[0] = {0x00000800, 3, 30, 2, 1, 1, 0x1234};
    table[1] = {0x000C0000, 4, 40, 1, 0, 0, 0};
    PsxInterpPreload pre{};
    const PsxInterpCounters counters{1, 20, 0, 0, 0};
    // The counters must be handed over before the close, which freezes them.
    psx_interp_preload_counters(&pre, &counters, nullptr);
    psx_interp_preload_close(table.data(), 4, 0x10000, 0x10000, 0x98000, 77, &pre);
    EXPECT_EQ(pre.closed, 1);
    EXPECT_EQ(pre.frame, 77u);
    // Index 0 is the kernel and 2 the overlay: 0x800 lies below 0x10000, and 0xC0000 above
    // 0x98000.
    EXPECT_EQ(pre.addresses[0], 1u);
    EXPECT_EQ(pre.addresses[2], 1u);
    EXPECT_EQ(pre.hits[2], 4u);
    // The fold clears the figures but leaves the PC, so the row keeps its claim on the address.
    EXPECT_EQ(table[0].pc, 0x00000800u);
    EXPECT_EQ(table[0].hits, 0u);
    EXPECT_EQ(table[0].last_caller_ra, 0u);

    // Once closed, the counters are frozen and the report shows what came after.
    const PsxInterpCounters later{5, 90, 0, 0, 0};
    psx_interp_preload_counters(&pre, &later, nullptr);
    EXPECT_EQ(pre.counters.insns_run, 20u);
    std::vector<DirtyRamPcEntry> empty(1);
    PsxInterpReportInput in = base_input(empty);
    in.preload = pre;
    const std::string r = report(in);
    // Current minus preload: 10 - 1 = 9 blocks and 200 - 20 = 180 instructions.
    EXPECT_NE(r.find("\"interpreter_after_game_entry\": {\"blocks_run\": 9, \"insns_run\": 180"), std::string::npos) << r;
    EXPECT_NE(r.find("\"game_started\": 1, \"frame\": 77"), std::string::npos);
    // A current figure below the preload one gives 0; a plain unsigned 5 - 9 would wrap to a huge
    // number.
    EXPECT_EQ(psx_interp_after_entry(5, 9, 1), 0u);
}

TEST(InterpReport, TooSmallABufferGivesMinusOneAndAnEmptyBuffer) {
    std::vector<DirtyRamPcEntry> table(4);
    const PsxInterpReportInput in = base_input(table);
    char buf[64];
    EXPECT_EQ(psx_interp_report_json(buf, sizeof buf, &in), -1);
    // buf starts uninitialised, so the terminator can only come from the failed call.
    EXPECT_EQ(buf[0], '\0');
    EXPECT_EQ(psx_interp_report_json(buf, 0, &in), -1);
    EXPECT_EQ(psx_interp_report_json(nullptr, 64, &in), -1);
}

TEST(InterpReport, MissReasonNames) {
    EXPECT_STREQ(psx_interp_miss_reason_name(0), "miss_cached");
    EXPECT_STREQ(psx_interp_miss_reason_name(9), "mod_entry_hook");
    // 10 and -1 lie just outside the named range on either side; both must give a name, not read
    // past it.
    EXPECT_STREQ(psx_interp_miss_reason_name(10), "unknown");
    EXPECT_STREQ(psx_interp_miss_reason_name(-1), "unknown");
}

}  // namespace
