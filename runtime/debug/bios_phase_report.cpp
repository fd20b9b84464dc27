// bios_phase_report.cpp — the BIOS phase line (see bios_phase_report.h).
#include "runtime/debug/bios_phase_report.h"

#include <cstdio>
#include <cstdlib>

#include "runtime/core/dirty_ram_interp.h"
#include "runtime/core/frame_count.h"
#include "runtime/debug/fntrace.h"

namespace {

bool s_installed;
// Counts lines that were really printed. Both the entry hook and the exit handler print only while
// it is 0, which keeps the report to one line per process.
int s_lines;
BiosPhaseSummary s_summary;  // static: the exit path may run with little stack left

// The shell runs at RAM 0x30000, which is BIOS ROM address 0x1FC18000.
constexpr uint32_t kShellRomDelta = 0x1FBE8000;

void print_line(const char* end_name, bool counts) {
    if (counts) bios_phase_count_table(g_dirty_ram_pc_table, kDirtyRamPcTableSize, &s_summary);
    char line[384];
    // A line that fails to format leaves s_lines at 0, so the exit handler can still try after a
    // failed game-entry line.
    if (bios_phase_format(line, sizeof line, end_name, s_frame_count, counts ? &s_summary : nullptr) < 0) return;
    std::printf("%s\n", line);
    std::fflush(stdout);
    ++s_lines;
}

}  // namespace

extern "C" {

// Callers strip the segment bits first: 0x00030000 gives 1, but 0x80030000 falls through to 3. The
// gap from 0x10000 to 0x2FFFF is 3 as well.
int bios_phase_place(uint32_t pc) {
    if (pc < 0x10000) return 0;
    if (pc >= 0x30000 && pc <= 0x5AFFF) return 1;
    if (pc >= 0x5B000 && pc <= 0x97FEF) return 2;
    return 3;
}

void bios_phase_count_table(const DirtyRamPcEntry* table, uint32_t count, BiosPhaseSummary* out) {
    if (!out) return;
    *out = BiosPhaseSummary{};
    // A null table leaves the summary zeroed instead of failing.
    for (uint32_t i = 0; table && i < count; ++i) {
        if (!table[i].pc || !table[i].hits) continue;
        const uint32_t pc = table[i].pc & 0x1FFFFFFF;
        const int place = bios_phase_place(pc);
        out->hits[place] += table[i].hits;
        // The first entry of a place seeds both bounds; compared against the zeroed summary,
        // lowest would stay 0.
        if (out->distinct[place]++ == 0) {
            out->lowest[place] = out->highest[place] = pc;
        } else {
            if (pc < out->lowest[place]) out->lowest[place] = pc;
            if (pc > out->highest[place]) out->highest[place] = pc;
        }
    }
}

int bios_phase_format(char* buf, uint32_t size, const char* end_name, uint64_t frame, const BiosPhaseSummary* s) {
    if (!buf || size == 0) return -1;
    const char* end = end_name ? end_name : "?";
    int n;
    if (!s) {
        n = std::snprintf(buf, size, "vessik: bios phase: end=%s frame=%llu", end, (unsigned long long)frame);
    } else {
        char rom[32] = "none";
        // Shell addresses are moved back to ROM: 0x30000 + 0x1FBE8000 gives 0x1FC18000. With no
        // shell entries the bounds are meaningless, so the text stays "none".
        if (s->distinct[1])
            std::snprintf(rom, sizeof rom, "0x%08X-0x%08X", s->lowest[1] + kShellRomDelta, s->highest[1] + kShellRomDelta);
        const uint64_t interp = s->hits[0] + s->hits[1] + s->hits[2] + s->hits[3];
        n = std::snprintf(buf, size,
                          "vessik: bios phase: end=%s frame=%llu disp_interp=%llu kernel=%llu shell=%llu shell_tail=%llu "
                          "other=%llu shell_pcs=%u shell_rom=%s",
                          end, (unsigned long long)frame, (unsigned long long)interp, (unsigned long long)s->hits[0],
                          (unsigned long long)s->hits[1], (unsigned long long)s->hits[2], (unsigned long long)s->hits[3],
                          s->distinct[1], rom);
    }
    // snprintf returns the length it needed, so n equal to size already means the last character
    // was cut.
    if (n < 0 || uint32_t(n) >= size) {
        buf[0] = '\0';
        return -1;
    }
    return n;
}

void bios_phase_on_game_entry(void) {
    if (s_lines == 0) print_line("game_entry", true);
}

void bios_phase_on_exit(void) {
    if (s_lines != 0) return;
    // The game counts as started, yet no line was printed at its entry; this line goes out without
    // counts.
    if (fntrace_is_game_started()) print_line("latch_without_entry", false);
    else print_line("exit_no_game_entry", true);
}

// Returns 0 on success or when already installed, otherwise atexit's nonzero result.
int bios_phase_report_install(void) {
    if (s_installed) return 0;
    s_installed = true;
    g_fntrace_game_entry_hook = bios_phase_on_game_entry;
    return std::atexit(bios_phase_on_exit);
}

int bios_phase_report_lines(void) { return s_lines; }

}  // extern "C"
