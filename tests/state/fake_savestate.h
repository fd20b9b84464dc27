// fake_savestate.h — the save-state calls of the fake machine (tests/state/fake_machine.h) for the
// tests of the save-state store, the poll and rewind: a clock the test sets, resume-PC candidates and
// rules, netplay and mod-runtime answers, disc mounts, a display whose pixels are a function of
// their place, memory cards, residency blobs, and every notice, mount and resume recorded.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "runtime/state/machine_image.h"

namespace fake_savestate {

struct Notice {
    int kind, slot, ok;
    bool operator==(const Notice&) const = default;
};
struct Refusal {
    int kind, slot;
    std::string text;
};

struct Calls {
    double now = 1000.0;
    uint32_t irq_site = 0, irq_pc = 0, compiled = 0, last = 0, sticky = 0;
    bool safe = true;
    std::set<uint32_t> not_dispatchable;
    int mod_entry = 0, host_depth = 0, override_active = 0, frozen = 0, hle = 1;
    int netplay = 0, netplay_host = 0, netplay_savestates = 1;
    int mount_ok = 1;
    std::vector<int> mounts, mount_ends;
    MachineImageDisplay display{320, 240, 0};
    int depth24 = 0, mdec = 0;
    int cards_present = 0x3;  // bit per exported card
    int cards_replayable = 1;
    std::vector<uint8_t> residency;  // the blob a save takes (empty: none)
    std::vector<std::vector<uint8_t>> residency_loads;
    std::vector<uint32_t> resumed;
    std::vector<Notice> notices;
    std::vector<Refusal> refusals;
    int loaded = 0, slots_changed = 0;
    std::vector<std::string> osd;
};

Calls& calls();
// fake_machine::install, then these calls in a record of its own; fresh values.
void install();
// The display's pixel at (x, y): 0x00XXXYYY, so a thumbnail shows where it sampled.
uint32_t pixel_at(uint32_t x, uint32_t y);

// A rewind history over the fake machine for the overlay's tests: on, a point every frame, 50 deep
// (its configuration line swallowed).
void configure_rewind();
// `n` presented frames, the machine moved on in each and captured at its safe point.
void rewind_frames(CPUState& cpu, int n);

}  // namespace fake_savestate
