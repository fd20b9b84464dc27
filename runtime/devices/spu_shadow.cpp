// spu_shadow.cpp — the audio shadow's switch, tap, float mix and hand-over (see spu_shadow.h).
//
// Life of the shadow: off (switch off) → collecting (windows judged, calibration first) → proven
// (the shadow's samples replace the console's) → reverted after three net bad windows (collecting
// again, with twice the good windows to prove). While CD audio flows the console mix stands and
// the verifier starts over, because the shadow mixes voices only.
#include "runtime/devices/spu_shadow.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/config/env/env_record.h"
#include "runtime/devices/audio_shadow.h"
#include "runtime/devices/spu_internal.h"

using namespace spu_internal;

namespace {

// One block of tap frames, filled through spu_shadow_tap_buffer between spu_shadow_tap_begin and
// spu_shadow_tap_commit, then read by spu_shadow_process.
SpuShadowTapFrame s_tap[kBlockMax];
bool s_shadow_tap_on;
uint32_t s_shadow_tap_frame;

ShadowVerifier s_verifier;
SpuShadowInfo s_info;
// Caches the resolved switch, so the environment record is consulted only while this is negative.
int s_enabled = -1;  // -1 not decided yet
int s_cfg;
uint64_t s_cd_consumed;
// Set while the CD bypass lasts, so the verifier restart and the log line happen once on entry,
// not on every block.
uint32_t s_cd_bypass;

float s_shadow_l[kBlockMax], s_shadow_r[kBlockMax];

void set_reason(const char* text) { std::snprintf(s_info.reason, sizeof s_info.reason, "%s", text); }

// Catmull-Rom curve in Horner form: t = 0 gives p1 and t = 1 gives p2. It can overshoot its
// inputs: p = 0, 100, 100, 0 at t = 0.5 gives 112.5, one reason the final output is clamped.
float cubic(const SpuShadowVoiceTap& e) {
    const float p0 = e.p[0], p1 = e.p[1], p2 = e.p[2], p3 = e.p[3], t = e.t;
    const float v = (((1.5f * p1 - 0.5f * p0 - 1.5f * p2 + 0.5f * p3) * t + (p0 - 2.5f * p1 + 2.0f * p2 - 0.5f * p3)) * t +
                     (0.5f * p2 - 0.5f * p0)) * t + p1;
    return v * float(e.env) / 32768.0f;
}

// True while CD audio flows: the console block stands.
bool cd_stand_down() {
    // Frames that have left the queue so far. A change since the last call reveals CD audio even
    // when the queue has just drained to empty.
    const uint64_t consumed = cd_pushed_frames() - cd_queued_frames();
    const bool changed = consumed != s_cd_consumed;
    // Stored before the enable test, so frames consumed while CD input is disabled do not count as
    // a change later.
    s_cd_consumed = consumed;
    if ((reg(kRegCtrl) & kCtrlCdEnable) && (cd_queued_frames() != 0 || changed)) {
        if (!s_cd_bypass) {
            shadow_verifier_init(&s_verifier);
            s_info.proven = 0;
            s_info.correlation = 0;
            s_info.level_ratio = 0;
            s_info.gain = 1.0f;
            set_reason("CD/XA input uses the complete canonical mix");
            std::fprintf(stderr, "[spu_shadow] CD/XA input: canonical mix immediately\n");
        }
        s_cd_bypass = 1;
        return true;
    }
    s_cd_bypass = 0;
    return false;
}

}  // namespace

extern "C" {

void spu_shadow_set_enabled(int on) {
    s_cfg = on ? 1 : 0;
    // Forces the next query to decide again; a set environment variable still wins over this
    // setting.
    s_enabled = -1;
}

int spu_shadow_enabled(void) {
    if (s_enabled < 0) {
        const EnvFlag& v = vessik_env_record().devices.audio_shadow;
        s_enabled = v.set() ? (v.on ? 1 : 0) : s_cfg;
    }
    return s_enabled;
}

void spu_shadow_reset(void) {
    s_cd_bypass = 0;
    s_cd_consumed = 0;
    shadow_verifier_init(&s_verifier);
    s_info = SpuShadowInfo{};
    s_info.enabled = spu_shadow_enabled();
    s_info.gain = 1.0f;
    s_shadow_tap_on = false;
    s_shadow_tap_frame = 0;
}

void spu_shadow_tap_begin(uint32_t frames) {
    if (frames > kBlockMax) frames = kBlockMax;
    // Zeroed voices are inactive and zeroed frames are not enabled, so whatever the generator
    // leaves unfilled mixes as silence.
    std::memset(s_tap, 0, sizeof(SpuShadowTapFrame) * frames);
    s_shadow_tap_on = true;
    // Until the commit the count stays 0, so processing would find no frames to mix.
    s_shadow_tap_frame = 0;
}

void spu_shadow_tap_commit(uint32_t frames) { s_shadow_tap_frame = frames > kBlockMax ? kBlockMax : frames; }

SpuShadowTapFrame* spu_shadow_tap_buffer(void) { return s_tap; }
uint32_t spu_shadow_tap_count(void) { return s_shadow_tap_frame; }

void spu_shadow_get_info(SpuShadowInfo* out) {
    if (out) *out = s_info;
}

void spu_shadow_process(int16_t* block, uint32_t frames) {
    if (!spu_shadow_enabled() || frames == 0 || !block) return;
    if (cd_stand_down()) return;
    const int was_proven = s_verifier.proven;
    // Samples past the recorded frames are neither judged nor replaced.
    const uint32_t n = frames < s_shadow_tap_frame ? frames : s_shadow_tap_frame;
    for (uint32_t i = 0; i < n; ++i) {
        const SpuShadowTapFrame& f = s_tap[i];
        float left = 0, right = 0;
        if (f.enabled) {
            float sum_l = 0, sum_r = 0;
            for (const SpuShadowVoiceTap& e : f.voices) {
                if (!e.active) continue;
                const float v = cubic(e);
                // The volumes are halved, so 16384 stands for unity: a half volume of 8192 scales
                // by 0.5.
                sum_l += float(e.vol_l_half) * v / 16384.0f;
                sum_r += float(e.vol_r_half) * v / 16384.0f;
            }
            left = float(f.main_l_half) / 16384.0f * sum_l;
            right = float(f.main_r_half) / 16384.0f * sum_r;
        }
        s_shadow_l[i] = left * s_verifier.gain / 32768.0f;
        s_shadow_r[i] = right * s_verifier.gain / 32768.0f;
        // Judging needs the console's samples, so the block is not overwritten until this loop has
        // finished; otherwise the shadow would be compared with itself.
        shadow_verifier_judge(&s_verifier, block[2 * i] / 32768.0f, block[2 * i + 1] / 32768.0f, s_shadow_l[i],
                              s_shadow_r[i]);
    }
    s_info.enabled = 1;
    s_info.proven = s_verifier.proven;
    s_info.reverts = s_verifier.reverts;
    s_info.correlation = s_verifier.correlation;
    s_info.level_ratio = s_verifier.level_ratio;
    s_info.gain = s_verifier.gain;
    if (was_proven && !s_verifier.proven && s_verifier.revert_reason[0]) {
        set_reason(s_verifier.revert_reason);
        std::fprintf(stderr, "[spu_shadow] DEGRADED: reverting to canon SPU mix — %s\n", s_verifier.revert_reason);
        s_verifier.revert_reason[0] = '\0';
    }
    // Tested after the whole block is judged: a block that ends reverted stays entirely the
    // console's, while one that ends proven is replaced from its first sample.
    if (!s_verifier.proven) return;
    for (uint32_t i = 0; i < n; ++i) {
        // Clamped before the cast, because converting an out-of-range float to int16_t is
        // undefined: 1.25 scales to 40960 and becomes 32767.
        const float l = std::fmax(-32768.0f, std::fmin(32767.0f, s_shadow_l[i] * 32768.0f));
        const float r = std::fmax(-32768.0f, std::fmin(32767.0f, s_shadow_r[i] * 32768.0f));
        block[2 * i] = int16_t(l);  // truncated toward zero
        block[2 * i + 1] = int16_t(r);
    }
}

}  // extern "C"
