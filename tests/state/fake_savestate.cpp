// fake_savestate.cpp — the fake machine's save-state calls (see fake_savestate.h).
#include "tests/state/fake_savestate.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "runtime/state/rewind.h"
#include "tests/state/fake_machine.h"

namespace fake_savestate {

namespace {

// Adds save-state calls to the fake machine: they answer from one shared Calls record and list
// each mount, notice and resume in it. install() must run before a test sets fields or drives
// frames, since it replaces the record and registers the host. configure_rewind() and then
// rewind_frames() build a rewind history on top.
Calls s_calls;
// Static because machine_image_set_host is given its address, not a copy made here.
MachineImageHost s_host;

const MachineImageSaveStateCalls kCalls = {
    [] { return s_calls.now; },
    [] { return s_calls.irq_site; },
    [] { return s_calls.irq_pc; },
    [](uint32_t) { return s_calls.safe ? 1 : 0; },
    [] { return s_calls.compiled; },
    [] { return s_calls.last; },
    [] { return s_calls.sticky; },
    [](uint32_t pc) { return pc != 0 && !s_calls.not_dispatchable.count(pc) ? 1 : 0; },
    [] { return s_calls.mod_entry; },
    [] { return s_calls.host_depth; },
    [] { return s_calls.override_active; },
    [] { return s_calls.frozen; },
    [] { return s_calls.hle; },
    [](uint32_t pc) { s_calls.resumed.push_back(pc); },
    [] { return s_calls.netplay; },
    [] { return s_calls.netplay_host; },
    [] { return s_calls.netplay_savestates; },
    [] { return 77u; },
    [](CPUState*, uint32_t out[11]) {
        // Eleven different words, 0xD0 to 0xDA, so one stored in the wrong place shows.
        for (uint32_t i = 0; i < 11; ++i) out[i] = 0xD0 + i;
    },
    [](int position) {
        s_calls.mounts.push_back(position);
        return s_calls.mount_ok;
    },
    [](int loaded) {
        s_calls.mount_ends.push_back(loaded);
        return 1;
    },
    [](MachineImageDisplay* out) { *out = s_calls.display; },
    pixel_at,
    [] { return s_calls.depth24; },
    [](uint32_t) { return s_calls.mdec; },
    [](int card, uint8_t* out) {
        // Each card has its own bit: with cards_present 0x2, card 0 returns -1 and leaves the
        // buffer alone, while card 1 is filled with 0xC1.
        if (!(s_calls.cards_present & (1 << card))) return -1;
        std::memset(out, 0xC0 + card, 131072);
        return 0;
    },
    [] { return s_calls.cards_replayable; },
    [](uint8_t** blob, uint64_t* size) {
        *blob = nullptr;
        *size = 0;
        if (s_calls.residency.empty()) return 0;
        *blob = static_cast<uint8_t*>(std::malloc(s_calls.residency.size()));
        std::memcpy(*blob, s_calls.residency.data(), s_calls.residency.size());
        *size = s_calls.residency.size();
        return 1;
    },
    [](const uint8_t* blob, uint64_t size) {
        s_calls.residency_loads.emplace_back(blob, blob + size);
        return 1;
    },
    [](int kind, int slot, const char* text) { s_calls.refusals.push_back({kind, slot, text ? text : ""}); },
    [](int kind, int slot, int ok) { s_calls.notices.push_back({kind, slot, ok}); },
    [] { ++s_calls.loaded; },
    [] { ++s_calls.slots_changed; },
    [](const char* text, int) { s_calls.osd.push_back(text ? text : ""); },
};

}  // namespace

Calls& calls() { return s_calls; }

// Each coordinate keeps its low 12 bits, so (5, 3) gives 0x5003 and a coordinate of 4096 counts as
// 0.
uint32_t pixel_at(uint32_t x, uint32_t y) { return (x & 0xFFF) << 12 | (y & 0xFFF); }

void install() {
    fake_machine::install();
    s_calls = Calls{};
    // The copy is taken after fake_machine::install has registered its host, so the machine's
    // other calls are kept and only save_states is replaced.
    s_host = *machine_image_host();
    s_host.save_states = kCalls;
    machine_image_set_host(&s_host);
}

void configure_rewind() {
    psx_rewind_reset();
    psx_rewind_set_enabled(1);
    psx_rewind_set_interval(1);
    psx_rewind_set_depth(50);
    // The capture wraps this single call and is ended right after it, so a test can start a
    // capture of its own later.
    testing::internal::CaptureStderr();
    psx_rewind_configure(fake_machine::kBios, fake_machine::kEntry);
    testing::internal::GetCapturedStderr();
}

void rewind_frames(CPUState& cpu, int n) {
    for (int i = 0; i < n; ++i) {
        // The clock moves before the frame is noted and polled, so successive points lie 100
        // cycles apart.
        fake_machine::state().cycles += 100;
        psx_rewind_note_frame();
        psx_rewind_poll(&cpu, 0x80012340);
    }
}

}  // namespace fake_savestate
