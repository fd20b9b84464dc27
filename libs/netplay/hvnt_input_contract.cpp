// hvnt_input_contract.cpp — the stick tolerance rules (see hvnt_input_contract.h).
#include "libs/netplay/hvnt_input_contract.h"

#include <cstdlib>

namespace {

int mag(int v) { return v < 0 ? -v : v; }
int larger_mag(const HvntInputContractFrame& f) { return mag(f.lx) > mag(f.ly) ? mag(f.lx) : mag(f.ly); }
bool within(const HvntInputContractFrame& f, int zone) { return mag(f.lx) <= zone && mag(f.ly) <= zone; }

HvntInputContractParams defaults() {
    HvntInputContractParams p;
    hvnt_input_contract_params_init_defaults(&p);
    return p;
}

// The held stick was out of the zone and the incoming one is (nearly) back at the centre.
bool is_release(const HvntInputContractFrame& held, const HvntInputContractFrame& in, int zone) {
    if (within(held, zone)) return false;
    return within(in, zone) || larger_mag(held) > larger_mag(in) + zone;
}

bool is_digital_axis(int v, int d) { return d != 0 && mag(v) == mag(d); }

bool looks_analog(int x, int y, const HvntInputContractParams& p) {
    if (mag(x) <= p.analog_zone && mag(y) <= p.analog_zone) return false;
    return !is_digital_axis(x, p.digital_value) && !is_digital_axis(y, p.digital_value);
}

bool opposite(int a, int b) { return (a < 0) != (b < 0); }

bool same_intent(int x1, int y1, int x2, int y2, const HvntInputContractParams& p) {
    if (!looks_analog(x1, y1, p) || !looks_analog(x2, y2, p)) return false;
    if (mag(x1) >= p.intent_zone && mag(x2) >= p.intent_zone && opposite(x1, x2)) return false;
    if (mag(y1) >= p.intent_zone && mag(y2) >= p.intent_zone && opposite(y1, y2)) return false;
    return true;
}

bool dash_disagree(int x1, int x2, const HvntInputContractParams& p) {
    if (p.dash_gate <= 0) return false;
    const bool a = mag(x1) >= p.dash_gate, b = mag(x2) >= p.dash_gate;
    if (a != b) return true;
    return a && opposite(x1, x2);
}

bool significant(const HvntInputContractFrame* held, const HvntInputContractFrame* in, bool hint,
                 const HvntInputContractParams& p) {
    if (!held || !in || held->buttons != in->buttons) return true;
    const int t = hint ? p.release_zone_hint : p.release_zone;
    const int d = p.digital_value;
    if (hint && d != 0) {
        // A digital direction giving way to a small analog wobble on the same axis.
        if (is_digital_axis(held->ly, d) && !is_digital_axis(in->ly, d) && mag(held->lx) <= 14 &&
            mag(in->lx) <= 14 && mag(in->ly) <= 25)
            return false;
        if (is_digital_axis(held->lx, d) && !is_digital_axis(in->lx, d) && mag(held->ly) <= 14 &&
            mag(in->ly) <= 14 && mag(in->lx) <= 25)
            return false;
    }
    if (within(*held, t) && !within(*in, t)) return true;
    if (mag(held->lx) > p.sign_zone && mag(in->lx) > p.sign_zone && opposite(held->lx, in->lx))
        return true;
    const int dx = mag(held->lx - in->lx), dy = mag(held->ly - in->ly);
    if (dx > p.max_axis_delta || dy > p.max_axis_delta) return true;
    return (dx > dy ? dx : dy) > t;
}

}  // namespace

extern "C" {

void hvnt_input_contract_params_init_defaults(HvntInputContractParams* p) {
    if (!p) return;
    p->release_zone = 12;
    p->release_zone_hint = 14;
    p->tiny_delta = 3;
    p->small_delta = 12;
    p->analog_zone = 12;
    p->intent_zone = 8;
    p->reserved_zone = 14;
    p->sign_zone = 4;
    p->max_axis_delta = 40;
    p->dash_gate = 56;
    p->digital_value = 85;
}

int hvnt_input_contract_stick_replace_decide(const HvntInputContractFrame* held,
                                             const HvntInputContractFrame* in, int mode,
                                             const HvntInputContractParams* params,
                                             const HvntInputContractHooks* hooks) {
    if (!held || !in) return HVNT_IC_SIGNIFICANT;
    const HvntInputContractParams p = params ? *params : defaults();
    const bool same_tick = held->tick == in->tick;
    const bool same_buttons = held->buttons == in->buttons;
    const bool same_sticks = held->lx == in->lx && held->ly == in->ly;

    if (same_tick && same_buttons && same_sticks) {
        if (held->predicted && hooks && hooks->identical_veto &&
            hooks->identical_veto(hooks->user, in, mode, &p))
            return HVNT_IC_IDENTICAL_VETOED;
        return HVNT_IC_IDENTICAL;
    }
    if (hooks && same_buttons && hooks->accept_equal_buttons &&
        hooks->accept_equal_buttons(hooks->user, in, mode, 1))
        return HVNT_IC_EQUAL_BUTTONS_ACCEPTED;

    if (mode != 1) {
        if (is_release(*held, *in, p.release_zone)) return HVNT_IC_SIGNIFICANT;
        if (hooks && hooks->accept_release && hooks->accept_release(hooks->user, in))
            return HVNT_IC_RELEASE_ACCEPTED;
        return significant(held, in, false, p) ? HVNT_IC_SIGNIFICANT : HVNT_IC_NOT_SIGNIFICANT;
    }

    // Analog adjustment rules: a button change is never an adjustment.
    if (!same_buttons) return HVNT_IC_SIGNIFICANT;
    if (is_release(*held, *in, p.release_zone)) return HVNT_IC_SIGNIFICANT;
    if (!looks_analog(held->lx, held->ly, p) || !looks_analog(in->lx, in->ly, p))
        return HVNT_IC_SIGNIFICANT;
    if (!same_intent(held->lx, held->ly, in->lx, in->ly, p)) return HVNT_IC_SIGNIFICANT;
    if (dash_disagree(held->lx, in->lx, p)) return HVNT_IC_SIGNIFICANT;
    const int dx = mag(held->lx - in->lx), dy = mag(held->ly - in->ly);
    if (hooks) {
        if (hooks->accept_deltas && hooks->accept_deltas(hooks->user, dx, dy, p.tiny_delta, held->predicted))
            return HVNT_IC_DELTAS_ACCEPTED;
        if (hooks->veto && hooks->veto(hooks->user)) return HVNT_IC_SIGNIFICANT;
        if (held->predicted) {
            const int m = dx > dy ? dx : dy;
            if (m <= p.small_delta && hooks->accept_predicted && hooks->accept_predicted(hooks->user))
                return HVNT_IC_PREDICTED_ACCEPTED;
            return HVNT_IC_SIGNIFICANT;
        }
    } else if (held->predicted) {
        return HVNT_IC_SIGNIFICANT;
    }
    if (p.tiny_delta != 0 && dx <= p.tiny_delta && dy <= p.tiny_delta) return HVNT_IC_TINY_ADJUST;
    if (p.tiny_delta < p.small_delta && dx <= p.small_delta && dy <= p.small_delta)
        return HVNT_IC_SMALL_ADJUST;
    return HVNT_IC_SIGNIFICANT;
}

bool hvnt_input_contract_correction_is_significant(const HvntInputContractFrame* held,
                                                   const HvntInputContractFrame* in, bool hint,
                                                   const HvntInputContractParams* params) {
    return significant(held, in, hint, params ? *params : defaults());
}

int hvnt_input_contract_classify_correction(const HvntInputContractFrame* held,
                                            const HvntInputContractFrame* in,
                                            const HvntInputContractParams* params) {
    if (!held || !in || held->buttons != in->buttons) return 0;
    const HvntInputContractParams p = params ? *params : defaults();
    if (is_release(*held, *in, p.release_zone)) return 1;
    if (within(*held, p.release_zone_hint) && !within(*in, p.release_zone_hint)) return 2;
    if (!looks_analog(held->lx, held->ly, p) || !looks_analog(in->lx, in->ly, p) ||
        !same_intent(held->lx, held->ly, in->lx, in->ly, p))
        return 5;
    const int dx = mag(held->lx - in->lx), dy = mag(held->ly - in->ly);
    if (p.tiny_delta != 0 && dx <= p.tiny_delta && dy <= p.tiny_delta) return 3;
    if (p.tiny_delta < p.small_delta && dx <= p.small_delta && dy <= p.small_delta) return 4;
    return 5;
}

bool hvnt_input_contract_stick_looks_analog(int x, int y, const HvntInputContractParams* params) {
    return looks_analog(x, y, params ? *params : defaults());
}

bool hvnt_input_contract_stick_same_analog_intent(int x1, int y1, int x2, int y2,
                                                  const HvntInputContractParams* params) {
    return same_intent(x1, y1, x2, y2, params ? *params : defaults());
}

bool hvnt_input_contract_stick_dash_gate_disagree_x(int x1, int x2,
                                                    const HvntInputContractParams* params) {
    return dash_disagree(x1, x2, params ? *params : defaults());
}

bool hvnt_input_contract_stick_replace_is_release(const HvntInputContractFrame* held,
                                                  const HvntInputContractFrame* in,
                                                  const HvntInputContractParams* params) {
    if (!held || !in) return false;
    return is_release(*held, *in, (params ? *params : defaults()).release_zone);
}

}  // extern "C"
