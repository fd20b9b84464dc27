// fake_machine.h — a fake machine behind the machine-state image, for the image's own tests: small
// memories and byte-blob devices under their tags, recorded machine calls, and one counter of every
// change a load makes, so a test can tell that a refused image changed nothing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "runtime/state/machine_image.h"

namespace fake_machine {

inline constexpr uint32_t kBios = 0x1234ABCD;
inline constexpr uint32_t kEntry = 0x80010000;
inline constexpr uint32_t kRamBytes = 4096;  // the fake's main RAM (tag 24 reads 0x110 and 0x114)

struct Blob {
    std::vector<uint8_t> bytes;  // empty: an optional section left out
    bool refuse_read = false;
    int reads = 0;
};

struct State {
    Blob sections[32];  // by tag, for the tags a module provides
    uint64_t cycles = 1000000;
    int flushes = 0, services = 0;
    MachineImageIrq irq{};
    MachineImageTimers timers{};
    MachineImageLoadDelay load_delay{};
    std::vector<uint16_t> vram;
    bool vram_direct = true;
    bool tracking = false, verify = false;
    uint64_t dirty_mask[8] = {};
    int dirty_clears = 0;
    int ram_8mb = 0;
    uint32_t mod_memory_cookie = 0;
    int mod_ready = 1;
    uint32_t mod_layout_cookie = 0;
    std::vector<uint8_t> mod_blob;
    bool mod_capture_fails = false, mod_read_refuses = false;
    int mod_reads = 0, mod_notifies = 0;
    uint32_t return_tcb = 0;
    uint32_t memory_control[18] = {};
    MachineImageIrqTiming irq_timing{};
    int resyncs = 0;
    int changes = 0;  // every setter, read and restore a load calls
};

State& state();
// Fresh contents (seeded bytes in every section, a patterned VRAM) and the fake installed.
void install();
// Marks a VRAM row dirty (for the tracking of raw captures) and writes into it.
void touch_vram_row(uint32_t row, uint16_t value);

// A test CPU context with recognisable registers.
CPUState sample_cpu();

// One section of an image as a test reads it back.
struct Section {
    uint32_t tag, flag;
    uint64_t length;
    size_t offset;  // of the payload
};
std::vector<Section> sections_of(const std::vector<uint8_t>& image);
uint32_t word_at(const std::vector<uint8_t>& image, size_t offset);
void put_word(std::vector<uint8_t>& image, size_t offset, uint32_t value);
// The payload of the first section with `tag` (inflated when compressed); empty when absent.
std::vector<uint8_t> payload_of(const std::vector<uint8_t>& image, uint32_t tag);

std::vector<uint8_t> raw_image(CPUState& cpu);
std::vector<uint8_t> compressed_image(CPUState& cpu);

}  // namespace fake_machine
