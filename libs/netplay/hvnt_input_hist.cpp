// hvnt_input_hist.cpp — the rollback input history (see hvnt_input_hist.h).
#include "libs/netplay/hvnt_input_hist.h"

#include <cstring>

#include "vessik_assert.h"

namespace {

// The right stick rests at 0x80 on the pad's wire, so that is its neutral value: a zero would
// predict an idle analog pad with its right stick pushed fully up-left.
constexpr uint8_t kStickCentre = 0x80;

// Tests against the seats in use, not the array size: after a reset to 2 seats, seat 2 is refused
// although its storage exists. hvnt_ih_set_neutral alone checks the array bound instead.
bool seat_ok(const HvntInputHistory* h, int seat) { return h && seat >= 0 && seat < h->seats; }

// Gives the slot without looking at what it holds: ticks 2 and 2050 both land on index 2. Readers
// must compare the stored tick; writers simply displace the older frame.
HvntInputFrame& slot(HvntInputHistory* h, int seat, uint32_t tick) {
    return h->frames[seat][tick % HVNT_IH_TICKS];
}

// How far back hold-last prediction looks for a seat's last input: a seat silent for longer is
// predicted idle. Independent of the depth kept for resimulation.
constexpr uint32_t kHoldLastReach = 127;

// The seat's newest frame among the 127 ticks before `tick`, or null.
const HvntInputFrame* last_known(const HvntInputHistory* h, int seat, uint32_t tick) {
    // The `back <= tick` bound keeps the subtraction from wrapping: tick 3 looks at 2, 1 and 0,
    // and tick 0 looks at nothing.
    for (uint32_t back = 1; back <= kHoldLastReach && back <= tick; ++back) {
        const uint32_t t = tick - back;
        const HvntInputFrame& f = h->frames[seat][t % HVNT_IH_TICKS];
        // A cleared slot carries tick 0, so the tick match alone would take it for a real frame of
        // tick 0; `present` tells them apart.
        if (f.present && f.tick == t) return &f;
    }
    return nullptr;
}

// last_known does not ask whether a frame was predicted, so inventing tick 11 right after tick 10
// repeats the frame invented for 10.
int invent(HvntInputHistory* h, int seat, uint32_t tick, HvntInputFrame* out, bool idle) {
    if (!seat_ok(h, seat)) return 0;
    const HvntInputFrame& neutral = h->neutral[seat];
    const HvntInputFrame* last = last_known(h, seat, tick);
    const HvntInputFrame& from = (last && !idle) ? *last : neutral;
    HvntInputFrame f{};
    f.tick = tick;
    f.buttons = from.buttons;
    f.lx = from.lx;
    f.ly = from.ly;
    f.rx = from.rx;
    f.ry = from.ry;
    // Taken from the last frame even for an idle one, so going idle does not switch the pad
    // between digital and analog.
    f.mode = last ? last->mode : neutral.mode;
    f.predicted = 1;
    f.present = 1;
    slot(h, seat, tick) = f;
    ++h->invented_count;
    if (out) *out = f;
    return 1;
}

}  // namespace

extern "C" {

void hvnt_ih_reset(HvntInputHistory* h, int seats) {
    if (!h) return;
    std::memset(h, 0, sizeof(*h));
    h->seats = seats <= 0 ? 1 : (seats > HVNT_IH_SEATS ? HVNT_IH_SEATS : seats);
    // Covers all eight seats, also those not in use. Buttons are active low, so the zeros left by
    // the memset would mean everything pressed.
    for (HvntInputFrame& n : h->neutral) {
        n.buttons = 0xFFFF;
        n.rx = n.ry = kStickCentre;
    }
}

// Must follow hvnt_ih_reset, which overwrites the neutral frames. Tick and flags of the given
// frame are dropped, since invent sets its own.
int hvnt_ih_set_neutral(HvntInputHistory* h, int seat, const HvntInputFrame* frame) {
    if (!h || !frame || seat < 0 || seat >= HVNT_IH_SEATS) return 0;
    HvntInputFrame n{};
    n.buttons = frame->buttons;
    n.lx = frame->lx;
    n.ly = frame->ly;
    n.mode = frame->mode;
    n.rx = frame->rx;
    n.ry = frame->ry;
    h->neutral[seat] = n;
    return 1;
}

// Keeps the frame's `predicted` flag, unlike hvnt_ih_promote, which forces it to 0, and touches no
// counter.
int hvnt_ih_put(HvntInputHistory* h, int seat, const HvntInputFrame* frame) {
    if (!seat_ok(h, seat) || !frame || !frame->present) return 0;
    HvntInputFrame& s = slot(h, seat, frame->tick);
    s = *frame;
    s.present = 1;
    return 1;
}

int hvnt_ih_get(const HvntInputHistory* h, int seat, uint32_t tick, HvntInputFrame* out) {
    if (!seat_ok(h, seat) || !out) return 0;
    const HvntInputFrame& s = h->frames[seat][tick % HVNT_IH_TICKS];
    if (!s.present || s.tick != tick) return 0;
    *out = s;
    return 1;
}

// Does not look at what the slot held before, so promoted_count rises on each successful call.
int hvnt_ih_promote(HvntInputHistory* h, int seat, const HvntInputFrame* frame) {
    if (!seat_ok(h, seat) || !frame || !frame->present) return 0;
    HvntInputFrame& s = slot(h, seat, frame->tick);
    s.tick = frame->tick;
    s.buttons = frame->buttons;
    s.lx = frame->lx;
    s.ly = frame->ly;
    s.mode = frame->mode;
    s.rx = frame->rx;
    s.ry = frame->ry;
    s.predicted = 0;
    s.present = 1;
    ++h->promoted_count;
    return 1;
}

int hvnt_ih_invent_hold_last(HvntInputHistory* h, int seat, uint32_t tick, HvntInputFrame* out) {
    return invent(h, seat, tick, out, false);
}

int hvnt_ih_invent_idle(HvntInputHistory* h, int seat, uint32_t tick, HvntInputFrame* out) {
    return invent(h, seat, tick, out, true);
}

int hvnt_ih_first_predicted(const HvntInputHistory* h, uint32_t seat_mask, uint32_t lo,
                            uint32_t hi, uint32_t* out_tick, int* out_seat) {
    if (!h || lo >= hi) return 0;
    bool found = false;
    uint32_t best_tick = 0;
    int best_seat = 0;
    // Each slot answers for exactly one tick, so scanning the slots covers every tick held.
    for (int seat = 0; seat < h->seats; ++seat) {
        if (!(seat_mask & (1u << seat))) continue;
        for (uint32_t i = 0; i < HVNT_IH_TICKS; ++i) {
            const HvntInputFrame& f = h->frames[seat][i];
            VESSIK_ASSERT(!f.present || f.tick % HVNT_IH_TICKS == i, "a held frame sits in its own tick's slot");
            if (!f.present || !f.predicted || f.tick < lo || f.tick >= hi) continue;
            // Slot order is not tick order (tick 2048 sits in slot 0, tick 2047 in the last), so
            // the scan cannot stop at its first hit. The strict comparison leaves equal ticks with
            // the lower seat, which is scanned first.
            if (!found || f.tick < best_tick) {
                found = true;
                best_tick = f.tick;
                best_seat = seat;
            }
        }
    }
    if (!found) return 0;
    if (out_tick) *out_tick = best_tick;
    if (out_seat) *out_seat = best_seat;
    return 1;
}

int hvnt_ih_frame_to_contract(const HvntInputFrame* frame, HvntInputContractFrame* out) {
    if (!out) return 0;
    *out = HvntInputContractFrame{};
    if (!frame) return 1;
    out->tick = frame->tick;
    out->buttons = frame->buttons;
    out->lx = frame->lx;
    out->ly = frame->ly;
    out->predicted = frame->predicted ? 1 : 0;
    return 1;
}

}  // extern "C"
