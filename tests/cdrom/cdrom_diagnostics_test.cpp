// The drive's diagnostics: the trace ring's wrap, the timing-record window, silent reads, read
// bursts, the statistics fragment, the last-run report's drive member and the last-sector copy.
#include <nlohmann/json.hpp>

#include <string>

#include "runtime/debug/crash_trace.h"
#include "runtime/host/host_frame.h"
#include "tests/cdrom/cdrom_fixture.h"
#include "tests/support/test_files.h"

namespace cdrom_test {
namespace {

using CdromDiagnostics = CdromHarness;

// Setmode, Setloc, then ReadN, each checked for its INT3. Setloc takes BCD minute, second and
// frame: 00:02:16 is 2 * 75 + 16 = 166 frames, less the 150-frame lead-in, so LBA 16, the volume
// descriptor. It returns with the read under way and no sector taken. A failed ASSERT leaves only
// this helper; the calling test carries on.
void start_at_pvd(uint8_t mode) {
    ASSERT_EQ(CdromHarness::exchange(0x0E, {mode}).irq, 3);
    ASSERT_EQ(CdromHarness::exchange(0x02, {0x00, 0x02, 0x16}).irq, 3);
    ASSERT_EQ(CdromHarness::exchange(0x06).irq, 3);
}

TEST_F(CdromDiagnostics, TraceRingWrapsAfter65536Events) {
    boot_iso();
    cdrom_debug_clear_trace();
    // Calls the controller directly, not through the fixture's read(), so no clock is charged and
    // these reads are the only events. They number 0 to 65536: the last lands on slot 0 again, and
    // slot 1 still holds event 1.
    for (int i = 0; i < 65537; ++i) (void)cdrom_read(kReg1);
    const CdromTraceRecord* t = nullptr;
    EXPECT_EQ(cdrom_debug_get_trace(&t), 65537u);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t[0].seq, 65536u);
    EXPECT_EQ(t[0].kind, 'R');
    EXPECT_EQ(t[0].a, int32_t(kReg1));
    EXPECT_EQ(t[1].seq, 1u);
    cdrom_debug_clear_trace();
    EXPECT_EQ(cdrom_debug_get_trace(nullptr), 0u);
}

TEST_F(CdromDiagnostics, TimingRecordsAreHeldFor4096Sectors) {
    boot_iso();
    // These settings must follow boot_iso(), which puts the speed back to 1 and the rate to 32.
    cdrom_set_speed(0);
    cdrom_set_instant_rate(4096);
    const uint64_t seq0 = cdrom_timing_total();
    start_at_pvd(0xA0);  // whole sectors: the drive does not wait for the guest
    while (cdrom_timing_total() < seq0 + 4100) run(50000);  // INT1 never acknowledged
    // At least 4100 records were made since seq0, so total - 4097 did exist and a 0 for it means
    // overwritten. With a total of 5000, records 904 to 4999 are held and 903 is gone.
    const uint64_t total = cdrom_timing_total();
    CdromTimingRecord r{};
    EXPECT_EQ(cdrom_timing_record(total - 1, &r), 1);
    EXPECT_EQ(r.seq, total - 1);
    EXPECT_EQ(cdrom_timing_record(total - 4096, &r), 1);
    EXPECT_EQ(cdrom_timing_record(total - 4097, &r), 0);
    EXPECT_EQ(cdrom_timing_record(total, &r), 0);
    EXPECT_EQ(cdrom_timing_record(total - 1, nullptr), 0);
    // r was last filled by the lookup of total - 4096, so this relies on the failed lookups
    // leaving it alone. The newest record would not do, as no later sector has replaced it yet.
    EXPECT_EQ(r.flags & 0x08, 0x08) << "a held sector replaced by the next is marked lost";
}

TEST_F(CdromDiagnostics, ReadThenPauseBeforeASectorIsSilent) {
    boot_iso();
    uint32_t starts0, silent0, longest0;
    // The counts are compared with these starting values, not with zero, so earlier reads in the
    // same process do not matter.
    cdrom_silent_read_stats(&starts0, &silent0, &longest0);
    start_at_pvd(0x80);
    // Pause answers twice, INT3 then INT2. A sector arriving in between would show as INT1 and
    // fail the next check.
    ASSERT_EQ(exchange(0x09).irq, 3);
    ASSERT_EQ(next_answer().irq, 2);
    uint32_t starts, silent, longest;
    cdrom_silent_read_stats(&starts, &silent, &longest);
    EXPECT_EQ(starts, starts0 + 1);
    EXPECT_EQ(silent, silent0 + 1);
    EXPECT_GE(longest, 1u);
    // A stream that reads a sector is not silent.
    start_at_pvd(0x80);
    ASSERT_EQ(next_answer().irq, 1);
    ASSERT_EQ(exchange(0x09).irq, 3);
    cdrom_silent_read_stats(&starts, &silent, nullptr);
    EXPECT_EQ(starts, starts0 + 2);
    EXPECT_EQ(silent, silent0 + 1);
}

// The last-run report carries the drive's silent-read counts, as the drive keeps them.
TEST_F(CdromDiagnostics, TheLastRunReportCarriesTheSilentReads) {
    boot_iso();
    start_at_pvd(0x80);
    ASSERT_EQ(exchange(0x09).irq, 3);
    ASSERT_EQ(next_answer().irq, 2);
    uint32_t starts, silent, longest;
    cdrom_silent_read_stats(&starts, &silent, &longest);
    ASSERT_GT(silent, 0u);
    const TempDir dir("vessik-cdrom-report");
    // The report is written to the current folder. The old folder is restored before the next
    // ASSERT, which could otherwise return and leave the whole process in the temporary one.
    const std::filesystem::path was = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    psx_crash_trace_dump("cdrom test", nullptr);
    std::filesystem::current_path(was);
    // Parsing without exceptions turns bad JSON into a discarded value, so the failure message can
    // print the file's text.
    const nlohmann::json report =
        nlohmann::json::parse(read_file(dir / "psx_last_run_report.json"), nullptr, false);
    ASSERT_FALSE(report.is_discarded()) << read_file(dir / "psx_last_run_report.json");
    EXPECT_EQ(report["cdrom"]["read_starts"], starts);
    EXPECT_EQ(report["cdrom"]["silent_reads"], silent);
    EXPECT_EQ(report["cdrom"]["silent_run_max"], longest);
}

// One sector read at native speed, then Pause (answered before the next sector is due).
void load_one_sector() {
    start_at_pvd(0x00);
    ASSERT_EQ(CdromHarness::next_answer().irq, 1);
    ASSERT_EQ(CdromHarness::exchange(0x09).irq, 3);
    ASSERT_EQ(CdromHarness::next_answer().irq, 2);
}

TEST_F(CdromDiagnostics, BurstsSplitAfterThirtyFrames) {
    boot_iso();
    // The frame counter is set by hand and stays put while the clock runs, so each load falls on a
    // known frame.
    s_frame_count = 1000;
    const uint32_t bursts0 = cdrom_get_burst_total();
    load_one_sector();
    EXPECT_EQ(cdrom_load_in_progress(), 1) << "the burst ended no more than 30 frames ago";
    s_frame_count = 1030;
    EXPECT_EQ(cdrom_load_in_progress(), 1);
    load_one_sector();
    EXPECT_EQ(cdrom_get_burst_total(), bursts0 + 1) << "30 frames apart: one burst";
    // The gap counts from the burst's last sector, not its first: 1061 - 1030 = 31, one past the
    // limit.
    s_frame_count = 1061;
    EXPECT_EQ(cdrom_load_in_progress(), 0);
    load_one_sector();
    EXPECT_EQ(cdrom_get_burst_total(), bursts0 + 2) << "31 frames apart: two";
    CdromBurst b[3] = {};
    // The result is limited by both the room given and the bursts recorded, which may be just the
    // two made here.
    ASSERT_EQ(cdrom_get_bursts(b, 3), int(std::min<uint32_t>(3, bursts0 + 2)));
    EXPECT_EQ(b[0].first_frame, 1061u) << "newest first";
    EXPECT_EQ(b[0].sectors, 1u);
    EXPECT_EQ(b[1].first_frame, 1000u);
    EXPECT_EQ(b[1].last_frame, 1030u);
    EXPECT_EQ(b[1].sectors, 2u);
    EXPECT_EQ(b[1].divisor, 1u);
    EXPECT_EQ(b[1].rate, 32u);
    EXPECT_GE(b[1].last_tick_ms, b[1].first_tick_ms);
    EXPECT_EQ(cdrom_get_bursts(b, 0), 0);
    // The counter is a global that boot() does not reset, so it goes back to 0 for later tests.
    s_frame_count = 0;
}

TEST_F(CdromDiagnostics, StatisticsFragmentIsJsonOnceWrapped) {
    boot_iso();
    // Clearing the statistics lets the later checks use exact counts.
    cdrom_timing_reset();
    char buf[2048];
    ASSERT_GT(cdrom_timing_stats_json(buf, sizeof buf), 0);
    // The fragment is a bare list of members, so braces are added to parse it.
    nlohmann::json idle = nlohmann::json::parse("{" + std::string(buf) + "}");
    EXPECT_EQ(idle["late_bins"], nlohmann::json::parse("[0,0,0,0,0]"));
    EXPECT_EQ(idle["records"], 0);
    const uint64_t window0 = idle["window_cycles"];
    run(100000);
    ASSERT_GT(cdrom_timing_stats_json(buf, sizeof buf), 0);
    EXPECT_EQ(nlohmann::json::parse("{" + std::string(buf) + "}")["window_cycles"].get<uint64_t>(), window0 + 100000);

    start_at_pvd(0x00);
    for (int i = 0; i < 3; ++i) ASSERT_EQ(next_answer().irq, 1);
    ASSERT_EQ(exchange(0x09).irq, 3);
    ASSERT_GT(cdrom_timing_stats_json(buf, sizeof buf), 0);
    const nlohmann::json s = nlohmann::json::parse("{" + std::string(buf) + "}");
    const char* keys[] = {"stream_starts", "records", "dropped", "data_sectors", "schedule_exact", "schedule_early",
                          "schedule_late", "late_cycles_avg", "late_cycles_max", "late_bins", "irq_armed",
                          "arm_delay_avg", "arm_delay_max", "intc_exposed", "exposure_delay_avg",
                          "exposure_delay_max", "exposure_over_1x_sector", "pended", "lost", "dma_refills",
                          "data_span_cycles", "window_cycles", "read_start_count", "read_start_cycles",
                          "pause_count", "pause_cycles", "seek_count", "seek_cycles", "motor_count",
                          "motor_cycles", "stop_count", "stop_cycles", "latency_upper_cycles"};
    // Each key is searched from the start with its quotes and colon, so it cannot match part of a
    // longer name; its position may not precede the previous key's.
    size_t at = 0;
    for (const char* k : keys) {
        const size_t pos = std::string(buf).find("\"" + std::string(k) + "\":");
        ASSERT_NE(pos, std::string::npos) << k;
        EXPECT_GE(pos, at) << k << " in order";
        at = pos;
    }
    EXPECT_EQ(s["stream_starts"], 1);
    EXPECT_EQ(s["records"], 3);
    EXPECT_EQ(s["data_sectors"], 3);
    EXPECT_EQ(s["schedule_exact"], 3) << "native speed: every sector on time";
    EXPECT_EQ(s["irq_armed"], 3);
    EXPECT_EQ(s["intc_exposed"], 3);
    EXPECT_EQ(s["exposure_delay_avg"], 5000);
    EXPECT_EQ(s["read_start_count"], 1);
    EXPECT_EQ(s["read_start_cycles"], 903168);
    EXPECT_EQ(s["pause_count"], 1);
    // Three sectors have two gaps between them, each one single-speed sector period of 33868800 /
    // 75 = 451584 cycles.
    EXPECT_EQ(s["data_span_cycles"], 2 * 451584);
    EXPECT_EQ(s["latency_upper_cycles"], s["read_start_cycles"].get<uint64_t>() + s["pause_cycles"].get<uint64_t>());
    EXPECT_EQ(cdrom_timing_stats_json(nullptr, 10), 0);
    // A zero size must also leave buf untouched, as the short-buffer check below compares against
    // it.
    EXPECT_EQ(cdrom_timing_stats_json(buf, 0), 0);
    // A short buffer is cut, terminated, and the full length reported.
    char small[16];
    // A result above the buffer's size tells the caller the text was cut; 16 bytes hold 15
    // characters and the terminator.
    EXPECT_GT(cdrom_timing_stats_json(small, sizeof small), 16);
    EXPECT_EQ(std::string(small), std::string(buf).substr(0, 15));
}

TEST_F(CdromDiagnostics, LastSectorCopyAndDebugRecord) {
    boot_iso();
    start_at_pvd(0x00);
    ASSERT_EQ(next_answer().irq, 1);
    uint8_t out[2340];
    CdromLastSectorInfo info{};
    EXPECT_EQ(cdrom_debug_copy_last_sector(0, sizeof out, out, &info), 2048u);
    EXPECT_EQ(info.lba, 16);
    EXPECT_EQ(info.size, 2048);
    // Byte 0 of a volume descriptor is its type; the identifier CD001 fills bytes 1 to 5.
    EXPECT_EQ(std::string(out + 1, out + 6), "CD001");
    // The copy stops at the sector's end: 2048 - 2000 leaves 48 of the 100 bytes asked for.
    EXPECT_EQ(cdrom_debug_copy_last_sector(2000, 100, out, nullptr), 48u);
    EXPECT_EQ(cdrom_debug_copy_last_sector(2048, 100, out, nullptr), 0u) << "offset at the size";
    EXPECT_EQ(cdrom_debug_copy_last_sector(0, 100, nullptr, &info), 0u);
    CdromDebugSnapshot s;
    cdrom_debug_snapshot(&s);
    EXPECT_EQ(s.reading, 1);
    EXPECT_EQ(s.read_cmd, 0x06);
    EXPECT_EQ(s.last_sector_lba, 16);
    EXPECT_EQ(s.disc_ready, 1);
    EXPECT_EQ(s.pending_armed, 0);
    EXPECT_GE(cdrom_get_dataready_fires(), 1u);
    const CdromSectorRecord* h = nullptr;
    const uint64_t n = cdrom_debug_get_sector_history(&h);
    ASSERT_EQ(n, 1u);
    EXPECT_EQ(h[0].lba, 16);
    EXPECT_EQ(h[0].to_ring, 1);
    EXPECT_EQ(std::string(h[0].preview + 1, h[0].preview + 6), "CD001");
    const CdromCommandRecord* c = nullptr;
    const uint64_t nc = cdrom_debug_get_command_history(&c);
    // Each command is answered before the next is sent, so the records pair up: 0 and 1 Setmode, 2
    // and 3 Setloc, 4 and 5 ReadN. Record 3 is Setloc as issued, with BCD 0x16 decoded to sector
    // 16.
    ASSERT_EQ(nc, 6u) << "three commands, each queued and issued";
    EXPECT_EQ(c[3].kind, 'C');
    EXPECT_EQ(c[3].cmd, 0x02);
    EXPECT_EQ(c[3].param_count, 3);
    EXPECT_EQ(c[3].seek_sect, 16);
    EXPECT_EQ(c[3].response_count, 1);
}

}  // namespace
}  // namespace cdrom_test
