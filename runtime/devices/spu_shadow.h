// spu_shadow.h — the audio shadow: a floating-point mix of the SPU's voices with a cubic
// interpolator, run beside the console-exact mix. The verifier (audio_shadow.h) compares the
// loudness envelopes of the two mixes; only once it has accepted the shadow does the shadow replace
// the console output, and it hands back (a revert) as soon as the two drift apart, or at once while
// CD audio flows.
//
// The switch is the host setting (`spu_shadow_set_enabled`, from start-up) unless the environment
// variable PSX_AUDIO_SHADOW is set: then it is on exactly when its value begins with 1, y, Y, t, T,
// o or O. Callers: the SPU's sample generator (the tap, `spu_shadow_process` after each block),
// `spu_init` (reset), start-up and the debug server (info). Emulation thread only.
#pragma once

#include <cstdint>

// One voice's inputs for one output sample: the decoded samples at positions n-1..n+2 of its block,
// the pitch fraction, the envelope and half its current volumes.
struct SpuShadowVoiceTap {
    int16_t p[4];
    float t;
    uint16_t env;
    int16_t vol_l_half, vol_r_half;
    uint8_t active;  // 1 when the voice produced a sample in this frame
};
struct SpuShadowTapFrame {
    SpuShadowVoiceTap voices[48];
    int16_t main_l_half, main_r_half;
    uint32_t enabled;  // SPU enable (ctrl bit 15) for this sample
};

struct SpuShadowInfo {
    int32_t enabled;
    int32_t proven;
    uint64_t reverts;
    float correlation;
    float level_ratio;
    float gain;
    char reason[160];
};

extern "C" {

void spu_shadow_set_enabled(int on);
int spu_shadow_enabled(void);
void spu_shadow_reset(void);
void spu_shadow_process(int16_t* block, uint32_t frames);
void spu_shadow_get_info(SpuShadowInfo* out);
SpuShadowTapFrame* spu_shadow_tap_buffer(void);
uint32_t spu_shadow_tap_count(void);

// The sample generator's side of the tap: a block of `frames` begins (the frames are zeroed), and
// the block's frames are recorded.
void spu_shadow_tap_begin(uint32_t frames);
void spu_shadow_tap_commit(uint32_t frames);

}  // extern "C"
