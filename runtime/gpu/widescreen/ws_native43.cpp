// ws_native43.cpp — whether the frame being drawn steps out of widescreen and is drawn and presented
// at native 4:3 (title screens, menus, loading and 2D scenes, movies), see ws_native43.h.
//
// The decision is asked per primitive, so everything after the first question of a frame (the
// display mode and the movie decoder) is a handful of comparisons on frame stamps. It reads the GPU
// only through the engine's GPU port: the execution core links it without the GPU.
#include "runtime/gpu/widescreen/ws_native43.h"

#include <cstring>

#include "runtime/core/frame_count.h"
#include "runtime/devices/gpu_services.h"
#include "runtime/gpu/gpu_display.h"
#include "runtime/gpu/widescreen/widescreen_gpu.h"
#include "runtime/gpu/widescreen/ws_config.h"
#include "runtime/gpu/widescreen/ws_split.h"

extern "C" {

constexpr uint32_t kStampsAgo = 1000;

uint32_t ws_sust_ovh_stamp = 0u - kStampsAgo, ws_last_ovh_stamp = 0u - kStampsAgo;
int32_t ws_ovh_count = 0;
uint32_t ws_ovh_prev = 0;
WsSceneLatch ws_scene_latch = {};
WsSceneHold s_ws_scene_hold = {};
uint32_t s_ws_fmv_frame_cache = 0xFFFFFFFFu;
int32_t s_ws_fmv_cached = 0;

}  // extern "C"

namespace {

// A 24-bit display (as movies use) or the movie decoder busy lately; once per frame number.
bool video_playing(uint32_t f) {
    if (f != s_ws_fmv_frame_cache) {
        s_ws_fmv_frame_cache = f;
        GpuDisplayInfo info;
        ws_display_info(&info);
        s_ws_fmv_cached = info.depth24 ? 1 : ws_movie_recent() != 0;
    }
    return s_ws_fmv_cached != 0;
}

void reset_stamps(uint32_t stamp) {
    ws_world_scale.last = ws_world_scale.sustained = stamp;
    ws_sust_ovh_stamp = ws_last_ovh_stamp = stamp;
    ws_sust_world3d_stamp = ws_last_world3d_stamp = stamp;
}

// Sustained overhanging geometry switches the latch on, recent world-3D projection keeps it on, and
// without either the decision survives six more frames.
bool latch_evidence(uint32_t f) {
    WsSceneLatch& l = ws_scene_latch;
    if (l.armed && int32_t(f - l.last_seen) < 0) l.on = 0;
    l.armed = 1;
    l.last_seen = f;
    if (f - ws_sust_ovh_stamp <= 6) {
        l.on = 1;
        l.last_hit = f;
        return true;
    }
    if (f - ws_last_world3d_stamp <= 2) {
        if (!l.on) return false;
        l.last_hit = f;
        return true;
    }
    if (l.on && f - l.last_hit <= 6) return true;
    l.on = 0;
    return false;
}

bool evidence_3d(uint32_t f) {
    if (ws_mode == 2 && s_ws_world_scene_predicate != nullptr && s_ws_world_scene_predicate() != 0) return true;
    if (ws_local_viewport_cfg && ws_local_viewport_native && ws_split_recent() && ws_split_state_gate()) return true;
    if (ws_gte_game_mode_enabled() || ws_full_2d_enabled() || ws_force_2d()) return true;
    // A 4:3 backdrop seen again and again vetoes widescreen unless overhanging geometry and heavy
    // projection say a 3D scene is drawn over it.
    const WsBackdropDetector& b = ws_bdx;
    if (b.sustained && b.sustained_frame == b.last_hit_frame && f - b.last_hit_frame <= 6) {
        WsSceneLatch& l = ws_scene_latch;
        if (f - ws_sust_ovh_stamp <= 6 && f - ws_world_scale.sustained <= 2) {
            l = {f, f, 1, 1};
            return true;
        }
        l.on = 0;
        return false;
    }
    return latch_evidence(f);
}

void hold(uint32_t result, uint32_t keyed, uint32_t key) { s_ws_scene_hold = {1, result, keyed, key}; }

// The first decision made while the game asks to retain the scene is kept.
int settle(int r, int k, uint32_t key) {
    WsSceneHold& h = s_ws_scene_hold;
    if (k == 1) {
        h.key = key;
        h.keyed = 1;
        if (!h.valid) {
            h.valid = 1;
            h.result = uint32_t(r);
            return r;
        }
        return int(h.result);
    }
    if (k == 2 && h.keyed && h.key == key) {
        if (h.valid) return int(h.result);
        h.valid = 1;
        h.result = uint32_t(r);
        return r;
    }
    hold(uint32_t(r), 0, 0);
    return r;
}

// Outside the retained mode: r; inside: a playing video holds 4:3 unkeyed, else settle(r).
int decide(bool retained, int r, int k, uint32_t key, uint32_t f) {
    if (!retained) return r;
    if (video_playing(f)) {
        hold(1, 0, 0);
        return 1;
    }
    return settle(r, k, key);
}

}  // namespace

extern "C" {

int ws_native43_heuristic(void) {
    const uint32_t f = uint32_t(s_frame_count);
    const bool retained = ws_mode == 2 && s_ws_retained_scene_predicate != nullptr;
    const int k = retained ? s_ws_retained_scene_predicate() : 0;
    uint32_t key = 0;
    if (retained) {
        GpuDisplayInfo info;
        ws_display_info(&info);
        key = (uint32_t(info.display_y) << 10) | uint32_t(info.display_x);
    }
    WsSceneHold& h = s_ws_scene_hold;
    // Leaving a retained 4:3 scene: old 3D evidence must not switch the next scene to widescreen.
    if (retained && h.valid && h.result && h.keyed && k != 1 && !(k == 2 && key == h.key)) {
        ws_scene_latch.on = 0;
        ws_ovh_count = 0;
        reset_stamps(f - kStampsAgo);
    }
    if (!ws_game_mode()) {
        ws_scene_latch.on = 0;
        return decide(retained, 1, k, key, f);
    }
    if (evidence_3d(f)) {
        if (!retained) return video_playing(f) ? 1 : 0;
        return decide(retained, 0, k, key, f);
    }
    return decide(retained, 1, k, key, f);
}

int gpu_ws_present_native_43(void) {
    if (ws_mode == 0) return 0;
    if (s_ws_native_scene_predicate != nullptr && s_ws_native_scene_predicate() != 0) return 1;
    return ws_native43_heuristic();
}

void ws_gpu_reset_scene_tracking(uint32_t stamp) {
    ws_config_reset_stamps(stamp);
    ws_sust_ovh_stamp = ws_last_ovh_stamp = stamp;
    ws_ovh_count = 0;
    ws_scene_latch = WsSceneLatch{};
}

void ws_gpu_reset_scene_hold(void) {
    s_ws_scene_hold = {0, 1, 0, 0};
    s_ws_fmv_frame_cache = 0xFFFFFFFFu;
    s_ws_fmv_cached = 0;
}

void ws_note_overhang(uint32_t frame) {
    static uint32_t counted_frame = 0xFFFFFFFFu;
    if (counted_frame != frame) {
        ws_ovh_prev = counted_frame + 1 == frame ? uint32_t(ws_ovh_count) : 0;
        counted_frame = frame;
        ws_ovh_count = 0;
    }
    if (++ws_ovh_count == 4) {
        if (ws_last_ovh_stamp + 1 == frame) ws_sust_ovh_stamp = frame;
        ws_last_ovh_stamp = frame;
    }
}

// The decision's state travels with render-pass checkpoints: the latch, the hold, the six activity
// stamps and this frame's overhang count, the GTE frame markers and counters, and the video cache.
namespace {
struct Native43State {
    WsSceneLatch latch;
    WsSceneHold hold;
    WsWorldScale world_scale;
    uint32_t sust_ovh, last_ovh, sust_world3d, last_world3d;
    int32_t ovh_count;
    uint32_t gte_frame, gte_count, gte_prev_verts, last_gte;
    uint32_t fmv_frame;
    int32_t fmv_cached;
};
}  // namespace

uint32_t ws_native43_state_bytes(void) { return sizeof(Native43State); }

void ws_native43_state_save(uint8_t* out) {
    const Native43State s = {ws_scene_latch,    s_ws_scene_hold,       ws_world_scale,        ws_sust_ovh_stamp,
                             ws_last_ovh_stamp, ws_sust_world3d_stamp, ws_last_world3d_stamp, ws_ovh_count,
                             ws_gte_frame,      ws_gte_count,          ws_gte_prev_verts,     ws_last_gte_stamp,
                             s_ws_fmv_frame_cache, s_ws_fmv_cached};
    std::memcpy(out, &s, sizeof s);
}

void ws_native43_state_restore(const uint8_t* in) {
    Native43State s;
    std::memcpy(&s, in, sizeof s);
    ws_scene_latch = s.latch;
    s_ws_scene_hold = s.hold;
    ws_world_scale = s.world_scale;
    ws_sust_ovh_stamp = s.sust_ovh;
    ws_last_ovh_stamp = s.last_ovh;
    ws_sust_world3d_stamp = s.sust_world3d;
    ws_last_world3d_stamp = s.last_world3d;
    ws_ovh_count = s.ovh_count;
    ws_gte_frame = s.gte_frame;
    ws_gte_count = s.gte_count;
    ws_gte_prev_verts = s.gte_prev_verts;
    ws_last_gte_stamp = s.last_gte;
    s_ws_fmv_frame_cache = s.fmv_frame;
    s_ws_fmv_cached = s.fmv_cached;
}

}  // extern "C"

namespace {
// The native 4:3 answer the GTE's projection asks for, through the devices' record, in place before main runs.
[[maybe_unused]] const bool s_device_services_registered = [] {
    DeviceGpuServices s{};
    s.ws_present_native_43 = gpu_ws_present_native_43;
    device_gpu_services_register(&s);
    return true;
}();
}  // namespace
