// ws_native43.h — native 4:3 presentation outside gameplay: whether the widescreen engine steps
// aside for the frame being drawn (gpu_ws_present_native_43, declared in widescreen_gpu.h), from the
// game's scene predicates, the gameplay-mode decision, a once-per-frame video test, evidence that the
// frame draws a widened 3D scene (a latch on overhanging geometry) and an optional hold that keeps a
// decision while the game says the scene is unchanged.
//
// Frame stamps are the low 32 bits of `s_frame_count`, compared as unsigned differences, and start
// 1000 frames in the past. Emulation thread only; nothing blocks or allocates.
#pragma once

#include <cstdint>

extern "C" {

struct WsSceneLatch {
    uint32_t last_seen, last_hit, armed, on;
};
struct WsSceneHold {
    uint32_t valid, result, keyed, key;  // key: display start y << 10 | x
};

// Frames with more than three overhanging primitives (untagged, reaching more than 24 pixels past
// the 4:3 display), the sustained one set when the frame before was one too; this frame's count.
extern uint32_t ws_sust_ovh_stamp, ws_last_ovh_stamp;
extern int32_t ws_ovh_count;
// Overhanging primitives of the frame before the last counted one (0 when that was not the frame before).
extern uint32_t ws_ovh_prev;
extern WsSceneLatch ws_scene_latch;
extern WsSceneHold s_ws_scene_hold;
// The movie test's frame number (0xFFFFFFFF: none yet) and answer.
extern uint32_t s_ws_fmv_frame_cache;
extern int32_t s_ws_fmv_cached;

// The decision without the game's native-scene predicate (callers that asked it already).
int ws_native43_heuristic(void);
// The drawing path saw one overhanging primitive in `frame`.
void ws_note_overhang(uint32_t frame);

// Render-pass checkpoints: the latch, the hold, the activity stamps, the GTE frame markers and
// counters, and the video cache.
uint32_t ws_native43_state_bytes(void);
void ws_native43_state_save(uint8_t* out);
void ws_native43_state_restore(const uint8_t* in);

}  // extern "C"
