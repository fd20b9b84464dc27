// fixture_runtime.h — a small stand-in for the runtime side of the generated-code contract, for the
// recompiler's tests. It defines every service the generated BIOS code calls, over a 2 MiB RAM and
// the fixture image, records what the code asked for (block charges, interrupt checks, syscalls,
// traps) and runs a minimal dispatch loop over the generated dispatch_table, so that the tests see
// the generated code exactly as the dispatcher would drive it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "psx_cpu.h"

struct FixtureTrap {
    std::string kind;  // "overflow", "unaligned", "break"
    uint32_t address = 0, pc = 0, code = 0;
};

struct FixtureLog {
    std::vector<uint32_t> charges;       // every block charge, in order
    std::vector<uint32_t> checks;        // every interrupt-check PC, in order
    std::vector<uint32_t> syscalls;      // next_pc at each psx_syscall
    std::vector<uint32_t> muldiv_sets;   // latencies passed to psx_muldiv_set
    std::vector<std::pair<uint32_t, uint32_t>> unknown;  // psx_unknown_dispatch (pc, key)
    int rfe_marks = 0, restore_escapes = 0, stalls = 0;
    uint32_t last_store_pc = 0;
    // Called at every interrupt check with the context, as a service that looks at or changes the
    // guest registers would be.
    void (*on_check)(CPUState* ctx) = nullptr;
};

extern FixtureLog g_fixture_log;
extern uint8_t g_fixture_ram[2 * 1024 * 1024];

// Loads the image file as ROM, clears RAM, copies the payload and kernel regions to their RAM
// addresses, resets the log and returns a zeroed context with the standard bus callbacks.
void fixture_reset(CPUState& ctx, const std::string& image_path);
void fixture_poke32(uint32_t address, uint32_t value);
uint32_t fixture_peek32(uint32_t address);
// Runs one table function for `pc` (folded as the dispatcher folds it) with next_pc preset to
// `resume` and returns the next_pc it left. Throws FixtureTrap for the halting traps.
uint32_t fixture_call_row(CPUState& ctx, uint32_t key, uint32_t resume = 0);
// Dispatches from pc until next_pc is 0 or equals stop; at most `limit` dispatches.
void fixture_run(CPUState& ctx, uint32_t pc, uint32_t stop, int limit = 1000);
// The dispatch-table key of a running PC, folded as the dispatcher folds it.
uint32_t fixture_key(uint32_t pc);
