// console_lines.h — what the guest programs that report on the debug port print, as the console
// does (tests/guest/programs/cop_unusable.c, cop_undefined.c, fetch_bus_error.c, rtpt_saturate.c,
// gp1_accepted.c, resume_cop_word.c, cop_unusable_swc0.c, code_in_io.c, gpustat_tex_disable.c,
// gte_depth_wrap.c), so that every way of running them (booted from a disc, interpreted, compiled as
// game code or as BIOS code) is checked against the same lines; and the program's lines out of a
// terminal text that holds other lines too.
#pragma once

#include <algorithm>
#include <cstddef>
#include <sstream>
#include <string>
#include <vector>

namespace guest_test {

using ConsoleLines = std::vector<std::string>;

// main's argument that makes these programs return (DEBUG_PORT_RETURN of debug_port.h).
inline constexpr unsigned kProgramReturns = 0x52455455u;

// Coprocessor unusable (code 11, Cause 0x2C, the unit in bits 28-29, bit 31 in a delay slot) while
// the unit is disabled, at the instruction (+04; the branch for a delay slot), with the KU/IE stack
// pushed (04 -> 10) and popped by RFE (-> 14); nothing at all while it is enabled. COP0 is usable
// in kernel mode whatever its SR bit, except for SWC0, which needs the bit (Cause names unit 0).
inline const ConsoleLines kCopUnusableLines = {
    "mfc1 44020000 disabled: cause 1000002C epc +04 sr 10/14",
    "mfc1 44020000 enabled: no exception, registers and memory kept",
    "add.s 46000000 disabled: cause 1000002C epc +04 sr 10/14",
    "add.s 46000000 enabled: no exception, registers and memory kept",
    "mfc3 4C020000 disabled: cause 3000002C epc +04 sr 10/14",
    "mfc3 4C020000 enabled: no exception, registers and memory kept",
    "lwc1 C4820000 disabled: cause 1000002C epc +04 sr 10/14",
    "lwc1 C4820000 enabled: no exception, registers and memory kept",
    "swc1 E4820000 disabled: cause 1000002C epc +04 sr 10/14",
    "swc1 E4820000 enabled: no exception, registers and memory kept",
    "lwc3 CC820000 disabled: cause 3000002C epc +04 sr 10/14",
    "lwc3 CC820000 enabled: no exception, registers and memory kept",
    "swc3 EC820000 disabled: cause 3000002C epc +04 sr 10/14",
    "swc3 EC820000 enabled: no exception, registers and memory kept",
    "lwc0 C0820000 enabled: no exception, registers and memory kept",
    "lwc0 C0820000 in kernel mode: no exception, registers and memory kept",
    "swc0 E0820000 enabled: no exception, registers and memory kept",
    "swc0 E0820000 in kernel mode: cause 0000002C epc +04 sr 10/14",
    "mfc1 in a delay slot 44020000 disabled: cause 9000002C epc +04 sr 10/14",
    "mfc1 in a delay slot 44020000 enabled: no exception, registers and memory kept",
    "cop unusable: done",
};

// The undefined COP0 operations and the unassigned GTE opcodes change nothing (FLAG as it was).
inline const ConsoleLines kCopUndefinedLines = {
    "cop0 43E00000: no exception, registers kept",
    "tlbr 42000001: no exception, registers kept",
    "tlbwi 42000002: no exception, registers kept",
    "tlbwr 42000006: no exception, registers kept",
    "tlbp 42000008: no exception, registers kept",
    "cop0 rs 1 40220000: no exception, registers kept",
    "cop0 rs 5 40A20000: no exception, registers kept",
    "gte 4BE00000: registers kept, flag 81400000",
    "gte 4A000002: registers kept, flag 81400000",
    "gte 4A18041A: registers kept, flag 81400000",
    "gte 4A00002F: registers kept, flag 81400000",
    "gte 4A000031: registers kept, flag 81400000",
    "gte 4A08003C: registers kept, flag 81400000",
    "cop undefined: done",
};

// The lines of a program built with GUEST_WITHOUT_GTE: those of its GTE cases left out.
inline ConsoleLines without_gte(const ConsoleLines& lines) {
    ConsoleLines kept;
    for (const std::string& line : lines)
        if (line.rfind("gte ", 0) != 0) kept.push_back(line);
    return kept;
}

// A fetch from the scratchpad or the I/O ports: bus error on the fetch (code 6, Cause 0x18) at the
// address fetched; from RAM the code runs.
inline const ConsoleLines kFetchBusErrorLines = {
    "fetch 1F800000: cause 00000018 epc at the target sr 10",
    "fetch 9F800100: cause 00000018 epc at the target sr 10",
    "fetch 1F801000: cause 00000018 epc at the target sr 10",
    "fetch 1F801814: cause 00000018 epc at the target sr 10",
    "fetch BF801820: cause 00000018 epc at the target sr 10",
    "fetch BF801824: cause 00000018 epc at the target sr 10",
    "fetch from ram: ran, no exception",
    "fetch bus error: done",
};

// The depth comes from the 44-bit sum: where the depth row passes 2^43 (MAC3's bit 28) it reads as
// negative, SZ is 0 with bit 18 and the division overflows (bit 17; where IR1 and IR2 are large the
// screen position then saturates too: bits 16, 14 and 13); a depth beyond 16 bits that stays below
// 2^43 saturates at 0xFFFF with bit 18.
inline const ConsoleLines kRtptSaturateLines = {
    "rtpt depth row 1000 1000 1000, vertices (1, 1, 1): sz 0000 0000 0000 mac3 80000002 ir3 FFFF8000 flag 90460000",
    "rtpt depth row 7FFF 7FFF 7FFF, vertices (7FFF, 7FFF, 7FFF): sz 0000 0000 0000 mac3 800BFFCF ir3 FFFF8000 flag "
    "90476000",
    "rtpt depth row 0 0 1000, vertices (0, 0, 10): sz 0000 0000 0000 mac3 8000000F ir3 FFFF8000 flag 90460000",
    "rtpt depth row 0 0 1000, vertices (0, 0, -10): sz FFFF FFFF FFFF mac3 7FFFFFEF ir3 00007FFF flag 80440000",
    "rtpt plain depth: TRZ 1000, vertices (0, 0, 0): sz 03E8 03E8 03E8 mac3 000003E8 ir3 000003E8 flag 00000000",
    "rtpt saturate: done",
};

// GP1 09h allows the texture-disable bit; the others change neither GPUSTAT nor GPUREAD.
inline const ConsoleLines kGp1AcceptedLines = {
    "gp1 00000000 then e1 E1000800: texture disable bit 0",
    "gp1 09000001 then e1 E1000800: texture disable bit 1",
    "gp1 09000001 then e1 E1000000: texture disable bit 0",
    "gp1 09000000 then e1 E1000800: texture disable bit 0",
    "gp1 0A000001: status kept, gpuread 00000002",
    "gp1 0B000000: status kept, gpuread 00000002",
    "gp1 0C000000: status kept, gpuread 00000002",
    "gp1 0D0000FF: status kept, gpuread 00000002",
    "gp1 0E000000: status kept, gpuread 00000002",
    "gp1 0F000000: status kept, gpuread 00000002",
    "gp1 20000504: status kept, gpuread 00000002",
    "gp1 2A000000: status kept, gpuread 00000002",
    "gp1 3F000000: status kept, gpuread 00000002",
    "gp1 4A000000: status kept, gpuread 00000002",
    "gp1 FF000000: status kept, gpuread 00000002",
    "gp1 accepted: done",
};

// A handler that resumes at EPC + 4 after a coprocessor word raised coprocessor unusable in a JAL's
// delay slot (Cause bit 31, EPC at the JAL) resumes onto the word: it raises the exception again,
// now with EPC at the word, and the next EPC + 4 goes on past it. The JAL's target never runs.
inline const ConsoleLines kResumeOnCopWordLines = {
    "mfc1 44020000 resumed onto: cause 9000002C at the jal, then cause 1000002C at the word; the target did not "
    "run, memory kept",
    "add.s 46000000 resumed onto: cause 9000002C at the jal, then cause 1000002C at the word; the target did not "
    "run, memory kept",
    "mfc3 4C020000 resumed onto: cause B000002C at the jal, then cause 3000002C at the word; the target did not "
    "run, memory kept",
    "lwc1 C4820000 resumed onto: cause 9000002C at the jal, then cause 1000002C at the word; the target did not "
    "run, memory kept",
    "swc1 E4820000 resumed onto: cause 9000002C at the jal, then cause 1000002C at the word; the target did not "
    "run, memory kept",
    "lwc3 CC820000 resumed onto: cause B000002C at the jal, then cause 3000002C at the word; the target did not "
    "run, memory kept",
    "swc3 EC820000 resumed onto: cause B000002C at the jal, then cause 3000002C at the word; the target did not "
    "run, memory kept",
    "swc0 E0820000 resumed onto: cause 8000002C at the jal, then cause 0000002C at the word; the target did not "
    "run, memory kept",
    "resume on cop word: done",
};

// SWC0 with SR's COP0 bit clear raises coprocessor unusable for unit 0 in kernel mode too (at the
// branch, bit 31, in a delay slot); LWC0, MFC0, MTC0 and RFE stay usable there.
inline const ConsoleLines kCopUnusableSwc0Lines = {
    "swc0 E0820000 enabled: no exception, registers and memory kept",
    "swc0 E0820000 in kernel mode: cause 0000002C epc +04 sr 10/14",
    "swc0 in a delay slot E0820000 disabled: cause 8000002C epc +04 sr 10/14",
    "swc0 in a delay slot E0820000 enabled: no exception, registers and memory kept",
    "lwc0 C0820000 enabled: no exception, registers and memory kept",
    "lwc0 C0820000 in kernel mode: no exception, registers and memory kept",
    "mfc0 40096000 enabled: no exception, registers and memory kept",
    "mfc0 40096000 in kernel mode: no exception, registers and memory kept",
    "mtc0 40827000 enabled: no exception, registers and memory kept",
    "mtc0 40827000 in kernel mode: no exception, registers and memory kept",
    "rfe 42000010 in kernel mode: no exception, registers and memory kept",
    "cop unusable swc0: done",
};

// Code in the SPU and DMA registers runs as they hold it; the scratchpad, the interrupt registers
// and the MDEC raise a bus error on the fetch (code 6, Cause 0x18) at the address.
inline const ConsoleLines kCodeInIoRegistersLines = {
    "fetch 1F801C00 holding addiu v0, jr ra, nop: ran, v0 00001234",
    "fetch BF801C10 holding addiu v0, jr ra, nop: ran, v0 00001234",
    "fetch 1F801084 holding jr ra, nop: ran",
    "fetch 1F8010F0 holding jr ra, nop: ran",
    "fetch 1F800000 holding jr ra, nop: cause 00000018 epc at the target",
    "fetch 1F801070: cause 00000018 epc at the target",
    "fetch BF801074: cause 00000018 epc at the target",
    "fetch 1F801820: cause 00000018 epc at the target",
    "code in io registers: done",
};

// While GP1 09h allows it, a textured polygon's page sets or clears GPUSTAT bit 15 with bits 0-8;
// bits 9 and 10 stay E1h's. Without the permission bit 15 stays clear.
inline const ConsoleLines kGpuStatTexDisableLines = {
    "gp1 09000001 e1 E1000000 then a textured flat triangle with page 09FF: status 81FF",
    "gp1 09000001 e1 E1000E00 then a textured flat triangle with page 0000: status 0600",
    "gp1 09000001 e1 E1000000 then a textured shaded triangle with page 0900: status 8100",
    "gp1 09000001 e1 E1000800 then a textured flat quadrilateral with page 0005: status 0005",
    "gp1 09000000 e1 E1000000 then a textured flat triangle with page 09FF: status 01FF",
    "gpustat texture disable: done",
};

// RTPS and RTPT past the 44-bit range: the depth is the sum with each partial sum wrapped to 44
// bits, SZ = clamp(sum >> 12, 0, 0xFFFF). Worked out by hand from TRZ * 4096 = 2^43 - 4096 (or
// -2^43) and the products of 0x1000: 2^43 + 0x2000 wraps to -2^43 + 0x2000, so SZ 0 (bit 18), the
// division overflows (bit 17, q 0x1FFFF: MAC0 0x1FFFF, IR0 0x1F), MAC3 0x80000002 with sf (IR3
// -0x8000) or 0x2000 without, bit 28 from the partial sum past 2^43 - 1, bit 22 from the depth;
// -2^43 - 0x1000 wraps to 2^43 - 0x1000, so SZ 0xFFFF (bit 18), q = 1000 (MAC0 0x3E8, IR0 0), MAC3
// 0x7FFFFFFF (0x7FFFFFFE for -2^43 - 0x2000) with sf or the low word -0x1000 (-0x2000) without, bit
// 25; the plain depth 1000 gives q 0x10000 (MAC0 0x10000, IR0 0x10).
inline const ConsoleLines kGteDepthWrapLines = {
    "rtps sf, TRZ 7FFFFFFF, row 1000 1000 1000, (1, 1, 1): sz 0000 mac3 80000002 ir3 FFFF8000 flag 90460000 mac0 "
    "0001FFFF ir0 001F",
    "rtps, TRZ 7FFFFFFF, row 1000 1000 1000, (1, 1, 1): sz 0000 mac3 00002000 ir3 00002000 flag 90460000 mac0 "
    "0001FFFF ir0 001F",
    "rtps sf, TRZ 80000000, row 0 0 1000, (0, 0, -1): sz FFFF mac3 7FFFFFFF ir3 00007FFF flag 82440000 mac0 "
    "000003E8 ir0 0000",
    "rtps, TRZ 80000000, row 0 0 1000, (0, 0, -1): sz FFFF mac3 FFFFF000 ir3 FFFFF000 flag 82440000 mac0 000003E8 "
    "ir0 0000",
    "rtpt sf, TRZ 7FFFFFFF, row 1000 1000 1000, (1, 1, 1) (1, 2, 3) (3, 0, 0): sz 0000 0000 0000 mac3 80000002 ir3 "
    "FFFF8000 flag 90460000 mac0 0001FFFF ir0 001F",
    "rtpt, TRZ 7FFFFFFF, row 1000 1000 1000, (1, 1, 1) (1, 2, 3) (3, 0, 0): sz 0000 0000 0000 mac3 00002000 ir3 "
    "00002000 flag 90460000 mac0 0001FFFF ir0 001F",
    "rtpt sf, TRZ 80000000, row 1000 1000 1000, (0, 0, -1) (-1, 0, 0) (0, -1, -1): sz FFFF FFFF FFFF mac3 7FFFFFFE "
    "ir3 00007FFF flag 82440000 mac0 000003E8 ir0 0000",
    "rtpt, TRZ 80000000, row 1000 1000 1000, (0, 0, -1) (-1, 0, 0) (0, -1, -1): sz FFFF FFFF FFFF mac3 FFFFE000 "
    "ir3 FFFFE000 flag 82440000 mac0 000003E8 ir0 0000",
    "rtps sf, TRZ 1000 decimal, row 0 0 1000, (0, 0, 0): sz 03E8 mac3 000003E8 ir3 000003E8 flag 00000000 mac0 "
    "00010000 ir0 0010",
    "gte depth wrap: done",
};

// The last lines of `text` up to and including the program's last line (`expected`'s), as many as
// `expected` holds; `prefix` starts every terminal line in the text ("tty: " in a run's log, ""
// in the terminal ring). Empty when the last line is not there.
inline ConsoleLines program_lines(const std::string& text, const ConsoleLines& expected, const std::string& prefix) {
    std::istringstream in(text);
    ConsoleLines lines;
    for (std::string line; std::getline(in, line);)
        if (line.rfind(prefix, 0) == 0) lines.push_back(line.substr(prefix.size()));
    for (size_t end = lines.size(); end > 0; --end)
        if (lines[end - 1] == expected.back()) {
            const size_t n = std::min(expected.size(), end);
            return ConsoleLines(lines.begin() + std::ptrdiff_t(end - n), lines.begin() + std::ptrdiff_t(end));
        }
    return {};
}

}  // namespace guest_test
