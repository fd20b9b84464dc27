// pad_external_input.h — resolves one player's pad for the frame (and for netplay) from the host's
// own input, a mod controller source and a mod pad transform, by calling the host's callback table in
// a fixed order; and the local-mouse gate.
//
// Callers: the frame loop's pad sampling, which fills `PadExtOps` with its pad_ext_* routines.
// Main thread only.
#pragma once

#include <cstdint>

#include "psx_net_pad.h"
#include "vudede_pad.h"

extern "C" {

// The host's callbacks, in this order. capture_local, source_release, source_resolve, mouse_reset
// and mouse_fold must be set; the others may be null.
struct PadExtOps {
    void* user;
    int (*guard_active)(void* user);  // input is held neutral (a pause, for example)
    int (*capture_local)(void* user, uint32_t player, PsxNetPad* pad, int guard);
    int (*source_sample)(void* user, uint32_t player, VUDEdeControllerState* state, int* disconnected);
    void (*source_release)(void* user, uint32_t player, PsxNetPad* pad);
    void (*source_resolve)(void* user, uint32_t player, const VUDEdeControllerState* state, int guard, PsxNetPad* pad);
    void (*mouse_reset)(void* user);
    void (*mouse_fold)(void* user, uint8_t valid, uint8_t pad_type, uint16_t buttons, uint8_t* axis2, uint8_t* axis3);
    void (*host_extras)(void* user, uint32_t player, uint32_t* extra_flags, uint32_t* extra1, uint32_t* extra2);
    int (*pad_transform)(void* user, uint32_t player, const VUDEdePadFrame* frame, const VUDEdePadOutput* previous,
                         VUDEdePadOutput* out);
    int (*host_pad)(void* user, uint32_t player, uint16_t* buttons, uint8_t axes[4]);
};

// 1 when pad holds this frame's input for the player; 0 when the host had none.
int pad_ext_resolve(const PadExtOps* ops, uint32_t player, PsxNetPad* pad);

// A mod pad transform's records for `pad` as it stands: the frame it reads and the output it starts
// from (the pad unchanged).
void pad_ext_transform_records(uint32_t player, const PsxNetPad* pad, VUDEdePadFrame* frame,
                               VUDEdePadOutput* previous);
// Takes a transform's output into `pad`: its buttons, its pad type and the axes that type carries.
void pad_ext_take_output(const VUDEdePadOutput* out, PsxNetPad* pad);

// The eleven conditions that keep the local mouse from driving a pad; all filled by the host.
struct PadExtLiveConditions {
    uint32_t player_negative;
    uint32_t local_mouse_suppressed;
    uint32_t netplay_active;
    uint32_t resimulating;
    uint32_t selfcheck_input_lock;
    uint32_t selfcheck_resimulating;
    uint32_t suppressed_a;
    uint32_t suppressed_b;
    uint32_t rewind_open;
    uint32_t savestate_input_guard;
    uint32_t ui_capture;
};

// 1 only when all eleven conditions are 0 (a null record gives 0).
int pad_ext_live(const PadExtLiveConditions* conditions);

}  // extern "C"
