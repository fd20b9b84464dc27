// ws_pass_state.cpp — what a render pass must put back of the widescreen engine (see
// widescreen_gpu.h): the backdrop grid and phase, every tag table with its roles, the auto-UI
// prepass, and the native 4:3 decision's state; and the scene classification handed back after a
// pass.
#include <cstring>
#include <vector>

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

// The scene classification (the backdrop report and the native 4:3 decision's state) as the last
// checkpoint took it. Restoring the pass puts it back with everything else; the GPU hands it back
// once more after re-syncing the wide target, since that sync asks the decision again and so moves
// its latch, hold and video cache on to the current frame.
struct SceneCopy {
    WsBackdropDetector bdx;
    std::vector<uint8_t> native43;  // sized at the first checkpoint, reused after
    bool held = false;
};
SceneCopy s_scene;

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
    s_scene.bdx = ws_bdx;
    s_scene.native43.resize(ws_native43_state_bytes());
    ws_native43_state_save(s_scene.native43.data());
    s_scene.held = true;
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

void gpu_pass_scene_transfer(void) {
    if (!s_scene.held) return;
    ws_bdx = s_scene.bdx;
    ws_native43_state_restore(s_scene.native43.data());
}

}  // extern "C"
