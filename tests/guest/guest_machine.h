// guest_machine.h — test helper: a guest CPU context over the runtime's guest RAM and bus that loads
// a guest program image (built by vessik_add_guest_program) and runs it through the dispatcher.
//
// Test programs bring no BIOS, so every PC misses the (empty) generated table and takes the RAM path
// into the interpreter. A program starts at its entry with ra = 0 and ends when control returns
// through it; a PC nothing can run ends in the unmapped-PC trap, which halts the test process.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "psx_cpu.h"

namespace guest_test {

inline constexpr uint32_t kGuestLoadAddress = 0x80010000;

struct GuestMachine {
    CPUState cpu{};

    // Zeroes guest RAM and the context, makes the interpreter forget the previous RAM, and installs
    // the flat bus.
    GuestMachine();

    // Copy code into RAM and mark its pages executable, as a code loader does; load_file is false
    // when the file cannot be read or does not fit.
    bool load_file(const std::string& path, uint32_t address = kGuestLoadAddress);
    void load_words(uint32_t address, const std::vector<uint32_t>& words);

    // Straight from and into RAM, behind the bus (a write reports itself to write tracking, as the
    // host's writers behind the bus do).
    uint32_t read_word(uint32_t address) const;
    void write_word(uint32_t address, uint32_t value);

    // Runs from `entry` with a0 = `arg` and ra = 0 until the program returns; gives v0.
    uint32_t run(uint32_t entry, uint32_t arg);
};

}  // namespace guest_test
