// widescreen_gpu_least.cpp — LEAST FORM of the widescreen engine's render-pass state and wide
// packet roles (see widescreen_gpu.h), until they are written: no packet is wide by role. Render-pass
// checkpoints already carry the backdrop detector, every tag table and the native 4:3 scene state.
#include "runtime/gpu/widescreen/widescreen_gpu.h"

#include <cstring>

#include "runtime/gpu/widescreen/widescreen.h"
#include "runtime/gpu/widescreen/ws_native43.h"

extern "C" {

int32_t ws_fb_base[4] = {};
int32_t ws_fb_n = 0;
uint32_t clear_frame[512] = {};
uint32_t clear_generation[512] = {};

// A pass puts back the backdrop detector, every primitive tag table and the native 4:3 scene state.
uint32_t ws_pass_state_bytes(void) { return sizeof ws_bdx + ws_tags_state_bytes() + ws_native43_state_bytes(); }
void ws_pass_state_save(uint8_t* out) {
    std::memcpy(out, &ws_bdx, sizeof ws_bdx);
    ws_tags_state_save(out + sizeof ws_bdx);
    ws_native43_state_save(out + sizeof ws_bdx + ws_tags_state_bytes());
}
void ws_pass_state_restore(const uint8_t* in) {
    std::memcpy(&ws_bdx, in, sizeof ws_bdx);
    ws_tags_state_restore(in + sizeof ws_bdx);
    ws_native43_state_restore(in + sizeof ws_bdx + ws_tags_state_bytes());
}
void gpu_pass_scene_transfer(void) {}

int ws_role_is_wide_packet(uint32_t) { return 0; }

}  // extern "C"
