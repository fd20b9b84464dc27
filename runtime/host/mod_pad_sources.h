// mod_pad_sources.h — the host callback table of the external-pad resolver: how mods' controller
// sources, pad transforms and the local mouse policy combine with the host's own pad each frame,
// and the save-state input guard that holds local pads neutral right after a menu closes.
#pragma once

#include <cstdint>

#include "runtime/core/pad_external_input.h"
#include "runtime/host/menu_loops.h"  // the input guard

extern "C" {

int pad_ext_guard_active(void* user);
int pad_ext_capture_local(void* user, uint32_t port, PsxNetPad* frame, int neutral);
int pad_ext_host_pad(void* user, uint32_t port, uint16_t* buttons, uint8_t axes[4]);
int pad_ext_source_sample(void* user, uint32_t port, VUDEdeControllerState* state, int* released);
void pad_ext_source_release(void* user, uint32_t port, PsxNetPad* frame);
void pad_ext_source_resolve(void* user, uint32_t port, const VUDEdeControllerState* state, int neutral, PsxNetPad* frame);
void pad_ext_mouse_reset(void* user);
void pad_ext_mouse_fold(void* user, uint8_t valid, uint8_t analog, uint16_t buttons, uint8_t* x, uint8_t* y);
void pad_ext_host_extras(void* user, uint32_t port, uint32_t* flags, uint32_t* l2, uint32_t* r2);
int pad_ext_pad_transform(void* user, uint32_t port, const VUDEdePadFrame* frame, const VUDEdePadOutput* previous,
                          VUDEdePadOutput* out);
// The table, user pointer null.
PadExtOps pad_ext_host_ops(void);

}  // extern "C"
