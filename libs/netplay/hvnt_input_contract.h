// hvnt_input_contract.h — whether a late real input may replace the predicted or held one.
//
// When a remote seat's real input arrives for a tick that already ran with another input, the
// rollback driver asks here whether the difference matters. Buttons always matter (unless a hook
// accepts them); stick differences inside dead zones, tiny adjustments of a stick held in the same
// direction and differences the game cannot tell apart do not; releases, direction reversals and
// crossings of the game's dash threshold do. A tolerated correction replaces the frame without a
// rollback, and the state digests catch any divergence later. Pure functions over two frames, a
// parameter record and an optional hook table through which the caller may accept or veto.
#pragma once

#include <cstdint>

#include "libs/netplay/hvnt_input_hist.h"

extern "C" {

typedef struct HvntInputContractParams {
    int32_t release_zone;       // a stick within this on both axes counts as centred
    int32_t release_zone_hint;  // the same for a frame flagged as an analog hint
    int32_t tiny_delta;         // both deltas within this: tiny adjustment (0 disables)
    int32_t small_delta;        // both deltas within this: small adjustment
    int32_t analog_zone;        // a stick is analog only when some axis exceeds this
    int32_t intent_zone;        // magnitudes from which the directions must agree
    int32_t reserved_zone;      // not read by any rule
    int32_t sign_zone;          // x magnitudes above which opposite x signs matter
    int32_t max_axis_delta;     // a larger delta on either axis always matters
    int32_t dash_gate;          // x magnitude of the game's dash threshold (0 or less: off)
    int8_t digital_value;       // the axis value of a digitally driven stick (0: off)
} HvntInputContractParams;

// Every slot may be null. `user` is handed to each hook.
typedef struct HvntInputContractHooks {
    void* user;
    bool (*identical_veto)(void* user, const HvntInputContractFrame* incoming, int mode,
                           const HvntInputContractParams* params);
    bool (*accept_equal_buttons)(void* user, const HvntInputContractFrame* incoming, int mode,
                                 int flag);
    bool (*accept_deltas)(void* user, int dx, int dy, int tiny_delta, int held_predicted);
    bool (*veto)(void* user);
    bool (*accept_predicted)(void* user);
    bool (*accept_release)(void* user, const HvntInputContractFrame* incoming);
} HvntInputContractHooks;

// Verdicts of hvnt_input_contract_stick_replace_decide: below 2 the correction is a
// misprediction; from 2 the incoming frame may replace the held one without a rollback.
enum HvntInputContractVerdict {
    HVNT_IC_SIGNIFICANT = 0,
    HVNT_IC_IDENTICAL_VETOED = 1,
    HVNT_IC_IDENTICAL = 2,
    HVNT_IC_EQUAL_BUTTONS_ACCEPTED = 3,
    HVNT_IC_DELTAS_ACCEPTED = 4,
    HVNT_IC_TINY_ADJUST = 5,
    HVNT_IC_SMALL_ADJUST = 6,
    HVNT_IC_PREDICTED_ACCEPTED = 7,
    HVNT_IC_RELEASE_ACCEPTED = 8,
    HVNT_IC_NOT_SIGNIFICANT = 9,
};

void hvnt_input_contract_params_init_defaults(HvntInputContractParams* params);
// `mode` 0 applies the release rules, 1 the analog-adjustment rules; `hooks` may be null.
int hvnt_input_contract_stick_replace_decide(const HvntInputContractFrame* held,
                                             const HvntInputContractFrame* incoming, int mode,
                                             const HvntInputContractParams* params,
                                             const HvntInputContractHooks* hooks);
// True when the correction matters; `hint` widens the centre zone and allows the digital-stick
// exceptions. Null frames always matter.
bool hvnt_input_contract_correction_is_significant(const HvntInputContractFrame* held,
                                                   const HvntInputContractFrame* incoming,
                                                   bool hint,
                                                   const HvntInputContractParams* params);
// 0 buttons differ, 1 release, 2 press from near centre, 3 tiny analog adjustment, 4 small analog
// adjustment, 5 anything else.
int hvnt_input_contract_classify_correction(const HvntInputContractFrame* held,
                                            const HvntInputContractFrame* incoming,
                                            const HvntInputContractParams* params);
bool hvnt_input_contract_stick_looks_analog(int x, int y, const HvntInputContractParams* params);
bool hvnt_input_contract_stick_same_analog_intent(int x1, int y1, int x2, int y2,
                                                  const HvntInputContractParams* params);
bool hvnt_input_contract_stick_dash_gate_disagree_x(int x1, int x2,
                                                    const HvntInputContractParams* params);
bool hvnt_input_contract_stick_replace_is_release(const HvntInputContractFrame* held,
                                                  const HvntInputContractFrame* incoming,
                                                  const HvntInputContractParams* params);

}  // extern "C"
