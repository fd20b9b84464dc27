// bios_phase_report.h — one line on standard output telling how the BIOS boot ended and how much of
// it ran in the interpreter, by the places BIOS code runs from RAM (kernel, shell, the shell's tail,
// other), with the ROM range the interpreted shell code came from:
//   "vessik: bios phase: end=game_entry frame=... disp_interp=... kernel=... shell=... ..."
// Printed when the game is first entered, or at process exit when it never was. Installed by
// start-up right after the crash handlers; at most one line per process.
#pragma once

#include <cstdint>

struct DirtyRamPcEntry;

struct BiosPhaseSummary {
    uint64_t hits[4];
    uint32_t distinct[4];
    uint32_t lowest[4];
    uint32_t highest[4];
};

extern "C" {

int bios_phase_report_install(void);
void bios_phase_on_game_entry(void);
void bios_phase_on_exit(void);
// 0 kernel (below 0x10000), 1 shell (0x30000..0x5AFFF), 2 shell_tail (0x5B000..0x97FEF), 3 other;
// the ranges apply to the value as given.
int bios_phase_place(uint32_t pc);
void bios_phase_count_table(const DirtyRamPcEntry* table, uint32_t count, BiosPhaseSummary* out);
// Formats a line (without counts when `summary` is null); the length, or -1 with an empty buffer
// when the buffer is null or empty or the line does not fit.
int bios_phase_format(char* buf, uint32_t size, const char* end_name, uint64_t frame, const BiosPhaseSummary* summary);
int bios_phase_report_lines(void);

}  // extern "C"
