// mod_controller_source.cpp — the controller-source registry and its per-frame sample cache.
#include "runtime/core/mod_controller_source.h"

#include <cstdio>

namespace {

// Keeps one input source and one cached result per player, so repeated samples within a frame
// reuse the first answer instead of calling the source again. Beginning a frame drops the caches;
// the next sample delivers an owed neutral frame, the source's own state, or neutral in place of
// an unusable one, and stores it. Installing, removing or resetting a source drops the cache too,
// while a release still owed survives a reset until a sample pays it.
struct SourceSlot {
    PsxModControllerSourceFn source = nullptr;
    uint8_t connected = 0;
    uint8_t release = 0;  // one released neutral frame is owed
    VUDEdeControllerState cache{};
    uint8_t cache_valid = 0;
    uint8_t cache_released = 0;
    uint32_t bad_count = 0;
};

SourceSlot s_slot[2];

// The fields can hold more than the pad values they carry, hence the upper bounds; a struct_size
// that differs from this build's layout rejects the state.
bool state_valid(const VUDEdeControllerState& s) {
    return s.struct_size == sizeof(VUDEdeControllerState) && s.buttons <= 0xFFFF && s.lx <= 255 && s.ly <= 255 &&
           s.rx <= 255 && s.ry <= 255 && s.analog <= 1;
}

// Stores the state before returning it, so later samples in the frame repeat both the state and
// the released flag. The constant 1 lets the sampler return the call directly.
int deliver(SourceSlot& slot, const VUDEdeControllerState& s, int released, VUDEdeControllerState* out,
            int* released_out) {
    slot.cache = s;
    slot.cache_valid = 1;
    slot.cache_released = uint8_t(released);
    *out = s;
    *released_out = released;
    return 1;
}

}  // namespace

extern "C" {

int psx_mod_set_controller_source(uint32_t player, PsxModControllerSourceFn fn) {
    if (player > 1) return 0;
    SourceSlot& slot = s_slot[player];
    // Swapping one source for another cancels an owed release. Installing into an empty slot
    // leaves it, so the new source starts behind that neutral frame.
    if (slot.source && fn) slot.release = 0;
    if (slot.source && !fn) slot.release = 1;
    slot.source = fn;
    slot.connected = fn ? 1 : 0;
    slot.cache_valid = 0;
    slot.bad_count = 0;
    return 1;
}

int psx_mod_set_controller_source_connected(uint32_t player, uint32_t connected) {
    if (player > 1 || !s_slot[player].source || connected > 1) return 0;
    // Sampling does not look at this flag; a disconnected source is still called.
    s_slot[player].connected = uint8_t(connected);
    return 1;
}

int mod_controller_source_present(uint32_t player) { return player <= 1 && s_slot[player].source ? 1 : 0; }

int mod_controller_source_connected(uint32_t player) {
    return player <= 1 && s_slot[player].source && s_slot[player].connected ? 1 : 0;
}

void mod_controller_source_begin_frame(void) {
    for (SourceSlot& slot : s_slot) slot.cache_valid = 0;
}

void mod_controller_source_reset(void) {
    for (SourceSlot& slot : s_slot) {
        // Raised but not cleared here: a slot emptied earlier and not sampled since still owes its
        // frame.
        if (slot.source) slot.release = 1;
        slot.source = nullptr;
        slot.connected = 0;
        slot.cache_valid = 0;
        slot.cache_released = 0;
        slot.bad_count = 0;
    }
}

int mod_controller_source_sample(uint32_t player, VUDEdeControllerState* state, int* released) {
    int ignored = 0;
    if (!released) released = &ignored;
    *released = 0;
    if (!state || player > 1) return 0;
    SourceSlot& slot = s_slot[player];
    if (slot.cache_valid) {
        *state = slot.cache;
        *released = slot.cache_released;
        return 1;
    }
    const VUDEdeControllerState neutral = kVudedeNeutralControllerState;
    if (!slot.source) {
        if (!slot.release) return 0;
        slot.release = 0;
        return deliver(slot, neutral, 1, state, released);
    }
    *state = neutral;
    if (slot.release) {
        slot.release = 0;
        return deliver(slot, neutral, 1, state, released);
    }
    // A zero return discards whatever the source wrote. The player still gets a state and a result
    // of 1, not the fallback to the own pad.
    if (slot.source(player, state) == 0) return deliver(slot, neutral, 0, state, released);
    if (!state_valid(*state)) {
        const uint32_t before = slot.bad_count++;
        // Logs the 1st, 601st and 1201st bad state since installation, so a source failing each
        // frame does not flood stderr.
        if (before % 600 == 0)
            std::fprintf(stderr,
                         "vessik: mod controller source (player %u) returned an invalid state (struct_size %u, "
                         "expected %u; buttons 0x%x lx %u ly %u rx %u ry %u analog %u); delivering neutral (%u so "
                         "far)\n",
                         player, state->struct_size, unsigned(sizeof(VUDEdeControllerState)), state->buttons,
                         state->lx, state->ly, state->rx, state->ry, state->analog, slot.bad_count);
        return deliver(slot, neutral, 0, state, released);
    }
    VUDEdeControllerState good = *state;
    // With analog off, an lx of 200 becomes 0x80, and the cache holds the centred sticks.
    if (good.analog == 0) good.lx = good.ly = good.rx = good.ry = 0x80;
    return deliver(slot, good, 0, state, released);
}

}  // extern "C"
