// audio_shadow.h — the verifier that decides whether the audio shadow's mix (spu_shadow.h) may
// replace the console mix. It compares smoothed loudness envelopes of the two mixes over windows of
// 65,536 samples (decimated by 64): level ratio and best lagged correlation. A window is good, bad
// or too quiet to judge; the first windows calibrate the shadow's gain; enough good windows prove
// the shadow, three net bad windows revert it and double the good windows the next proof needs
// (at most 16). Used by spu_shadow.cpp on the emulation thread; tests call it directly.
#pragma once

#include <cstdint>

inline constexpr uint32_t kShadowHistory = 1024;
inline constexpr uint32_t kShadowDecimation = 64;

struct ShadowVerifier {
    float env[4];  // |canonical L|, |canonical R|, |shadow L|, |shadow R|
    float canon_hist[kShadowHistory][2];
    float shadow_hist[kShadowHistory][2];
    uint32_t fill;
    uint32_t decimation;
    float gain;
    int calibrated;
    float cal_ratios[3];
    uint32_t cal_count;
    int proven;
    uint32_t required_good;
    uint32_t good;
    uint32_t strikes;
    uint64_t reverts;
    char revert_reason[160];  // waiting reason of the last revert ("" when none waits)
    float correlation;
    float level_ratio;
};

enum ShadowVerdict { SHADOW_NO_VERDICT = 0, SHADOW_GOOD = 1, SHADOW_BAD = 2 };

void shadow_verifier_init(ShadowVerifier* v);
// One frame: canonical left/right and shadow left/right, each in -1..1.
int shadow_verifier_judge(ShadowVerifier* v, float canon_l, float canon_r, float shadow_l, float shadow_r);
