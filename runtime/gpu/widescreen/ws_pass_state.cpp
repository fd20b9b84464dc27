// ws_pass_state.cpp — what a render pass must put back of the widescreen engine (see
// widescreen_gpu.h): the backdrop grid and phase, every tag table with its roles, the auto-UI
// prepass, and the native 4:3 latch, hold and activity stamps.
#include <cstring>

#include "runtime/gpu/widescreen/widescreen_gpu.h"
#include "runtime/gpu/widescreen/ws_backdrop.h"
#include "runtime/gpu/widescreen/ws_native43.h"
#include "runtime/gpu/widescreen/ws_ui_prepass.h"

namespace {

struct BackdropPhase {
    uint32_t frame;
    int32_t over;
    uint32_t last_3d;
};

// Each module's part in one order: (bytes, save, restore).
struct Part {
    uint32_t (*bytes)(void);
    void (*save)(uint8_t*);
    void (*restore)(const uint8_t*);
};

uint32_t backdrop_bytes(void) { return sizeof ws_bdx + sizeof(BackdropPhase); }
void backdrop_save(uint8_t* out) {
    std::memcpy(out, &ws_bdx, sizeof ws_bdx);
    const BackdropPhase p{s_bg_phase_frame, s_bg_phase_over, ws_last_3d_stamp};
    std::memcpy(out + sizeof ws_bdx, &p, sizeof p);
}
void backdrop_restore(const uint8_t* in) {
    std::memcpy(&ws_bdx, in, sizeof ws_bdx);
    BackdropPhase p;
    std::memcpy(&p, in + sizeof ws_bdx, sizeof p);
    s_bg_phase_frame = p.frame;
    s_bg_phase_over = p.over;
    ws_last_3d_stamp = p.last_3d;
}

constexpr Part kParts[] = {
    {backdrop_bytes, backdrop_save, backdrop_restore},
    {ws_tags_state_bytes, ws_tags_state_save, ws_tags_state_restore},
    {ws_ui_prepass_state_bytes, ws_ui_prepass_state_save, ws_ui_prepass_state_restore},
    {ws_native43_state_bytes, ws_native43_state_save, ws_native43_state_restore},
};

}  // namespace

extern "C" {

uint32_t ws_pass_state_bytes(void) {
    uint32_t n = 0;
    for (const Part& p : kParts) n += p.bytes();
    return n;
}

void ws_pass_state_save(uint8_t* out) {
    for (const Part& p : kParts) {
        p.save(out);
        out += p.bytes();
    }
}

void ws_pass_state_restore(const uint8_t* in) {
    for (const Part& p : kParts) {
        p.restore(in);
        in += p.bytes();
    }
}

}  // extern "C"
