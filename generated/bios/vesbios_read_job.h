// vesbios_read_job.h — the hand-written native form of the ROM's CD-ROM sector read (guest
// 0x1FC03A78), which takes the place of its generated body in the dispatch table and in the
// routine's continuation stubs.
//
// It performs the routine's calls and loop heads directly and, when a wait loop finds none of its
// events and nothing could change them before the next device event, advances guest time straight
// to that event instead of polling again. Guest memory, the registers callers and callees rely on,
// the service calls (other than the repeated event tests) and the result are those of the ROM code.
// Every entry it does not handle itself goes to the generated body, psx_lle_VesBIOS_func_1FC03A78.
//
// Main (emulation) thread only.
#pragma once

#include <cstdint>

#include "psx_cpu.h"

extern "C" {

// Counters for inspection in a debugger; only ever incremented, zero at start.
struct PsxVesbiosReadJobs {
    uint64_t jobs;         // entries handled by the entry fast path
    uint64_t returns;      // returns from the routine made here (successful or not)
    uint64_t failed;       // of those, the ones with the result -1
    uint64_t idle_waits;   // waits that skipped guest time
    uint64_t idle_cycles;  // the cycles those waits skipped
};
extern PsxVesbiosReadJobs g_psx_vesbios_read_jobs;

void VesBIOS_func_1FC03A78(CPUState* ctx);
// The generated body of the same routine (the recompiler's name for a hand-written function).
void psx_lle_VesBIOS_func_1FC03A78(CPUState* ctx);

}  // extern "C"
