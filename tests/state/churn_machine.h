// churn_machine.h — the real machine (bus, interpreter, GPU with the software renderer, DMA, MDEC,
// root counters, interrupt controller, SIO, SPU, an empty CD-ROM drive) running the guest program
// tests/guest/programs/state_churn.c, with the machine-state image wired to it. Shared by the
// whole-machine image test and the state benchmark.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/guest/guest_machine.h"

namespace churn_machine {

inline constexpr uint32_t kBios = 0x5EED0001;
inline constexpr uint32_t kEntry = guest_test::kGuestLoadAddress;

// Guest memory with a test BIOS, once per process.
void init_memory();

class ChurnMachine {
public:
    // Fresh devices and the program loaded, the drive empty or holding `disc`; false when the
    // program's image cannot be read.
    bool start(const std::string& program, const char* disc = nullptr);
    // Runs `frames` more frames with pad 1 holding `buttons` (active-low); the program's state word.
    uint32_t run(uint32_t frames, uint16_t buttons);
    std::vector<uint8_t> capture_raw();
    bool load(const std::vector<uint8_t>& image);
    CPUState& cpu() { return machine_.cpu; }

private:
    guest_test::GuestMachine machine_;
};

}  // namespace churn_machine
