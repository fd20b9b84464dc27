// guest_machine.h — test helper: a guest CPU context over guest RAM that loads a guest program
// image (built by vessik_add_guest_program) and runs it through the interpreter's entry.
//
// The context's bus callbacks are a flat bus over the runtime's RAM array (RAM with its mirrors, the
// scratchpad; every other address reads 0 and ignores writes), so tests see plain memory and no
// device. Programs start at their entry with ra = 0 and end when control returns through it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "psx_cpu.h"

namespace guest_test {

inline constexpr uint32_t kGuestLoadAddress = 0x80010000;

struct GuestMachine {
    CPUState cpu{};

    // Zeroes guest RAM and the context and installs the flat bus.
    GuestMachine();

    // Copies an image into RAM at `address`; false when the file cannot be read or does not fit.
    bool load_file(const std::string& path, uint32_t address = kGuestLoadAddress);
    void load_words(uint32_t address, const std::vector<uint32_t>& words);

    uint32_t read_word(uint32_t address) const;
    void write_word(uint32_t address, uint32_t value);

    // Runs from `entry` with a0 = `arg` and ra = 0 until the next PC is 0, re-entering the
    // interpreter for every PC it hands back. Returns v0; `ok` is false when the interpreter refused
    // a PC or `max_entries` entries did not reach the end.
    uint32_t run(uint32_t entry, uint32_t arg, bool* ok, uint64_t max_entries = 100000000);
};

}  // namespace guest_test
