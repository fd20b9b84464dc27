// audio_shadow.cpp — the shadow mix's verifier (see audio_shadow.h).
//
// Each frame moves four smoothed envelopes; every 64th frame they enter a history of 1,024
// entries, and a full history (one window, 65,536 frames) is judged and emptied: the mean levels
// give the ratio of shadow to console loudness, and the best Pearson correlation over lags of
// 0..28 history steps (the shadow may lag behind the console mix) says whether the two move alike.
#include "runtime/devices/audio_shadow.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// Judges from loudness envelopes whether the shadow mix follows the console mix.
// shadow_verifier_init must run first; then shadow_verifier_judge takes one frame per call and
// reaches a decision only when a history is full. channel_correlation measures likeness, and
// calibration_step handles windows before a gain is settled. All state lives in the caller's
// ShadowVerifier. The judge sets gain but does not apply it to its inputs.
constexpr float kSmoothing = 0.0075f;
constexpr double kQuietLevel = 0.002;
constexpr double kFlatVariance = 1e-10;
// Compared with a sum of squares over the compared entries, whereas kFlatVariance is compared with
// a mean per entry.
constexpr double kFlatChannel = 1e-12;
constexpr int kMaxLag = 28;
// At lag 28 the shadow index starts at 56 - 2 × 28 = 0. Every lag compares 968 pairs, so the
// results are comparable.
constexpr int kCorrStart = 56;  // = 2 × kMaxLag, so every lag stays inside the history
constexpr float kRatioLow = 0.55f, kRatioHigh = 1.6f;

bool ratio_in_range(float r) { return r >= kRatioLow && r <= kRatioHigh; }

// Pearson correlation of canonical channel ch (entries 56..1023) with the shadow channel shifted
// back by 2 × lag; false when either side is flat.
bool channel_correlation(const ShadowVerifier& v, int ch, int lag, double& out) {
    const int n = int(kShadowHistory) - kCorrStart;
    double mc = 0, ms = 0;
    for (int i = 0; i < n; ++i) {
        mc += v.canon_hist[kCorrStart + i][ch];
        ms += v.shadow_hist[kCorrStart - 2 * lag + i][ch];
    }
    mc /= n;
    ms /= n;
    double scc = 0, sss = 0, scs = 0;
    for (int i = 0; i < n; ++i) {
        const double c = v.canon_hist[kCorrStart + i][ch] - mc;
        const double s = v.shadow_hist[kCorrStart - 2 * lag + i][ch] - ms;
        scc += c * c;
        sss += s * s;
        scs += c * s;
    }
    // Keeps the division below away from a zero root; out is not written then.
    if (scc <= kFlatChannel || sss <= kFlatChannel) return false;
    out = scs / std::sqrt(scc * sss);
    return true;
}

enum Outcome { kNone, kGood, kBad };

// Ratios near 1 pass without calibration and extreme ones fail. Those between are collected until
// the last three agree, which fixes the gain; after six without agreement the ordinary range
// decides.
Outcome calibration_step(ShadowVerifier& v, float ratio) {
    if (ratio >= 0.85f && ratio <= 1.15f) return kGood;
    if (ratio < 0.2f || ratio > 5.0f) return kBad;
    if (v.cal_count >= 6) return ratio_in_range(ratio) ? kGood : kBad;
    v.cal_ratios[v.cal_count % 3] = ratio;
    ++v.cal_count;
    if (v.cal_count >= 3) {
        const float m = (v.cal_ratios[0] + v.cal_ratios[1] + v.cal_ratios[2]) / 3.0f;
        bool close = m > 0;
        // Example: 1.5, 1.6 and 1.7 have mean 1.6 and lie within 0.16 of it, so a gain of 1
        // becomes 1 / 1.6 = 0.625.
        for (float r : v.cal_ratios) close = close && std::fabs(r - m) <= 0.1f * m;
        if (close) {
            v.calibrated = 1;
            v.strikes = 0;
            v.gain = std::clamp(v.gain / m, 0.25f, 4.0f);
        }
    }
    return kNone;
}

}  // namespace

void shadow_verifier_init(ShadowVerifier* v) {
    if (!v) return;
    std::memset(v, 0, sizeof *v);
    v->gain = 1.0f;
    // One good window is enough for the first proof. It must not be 0, since the doubling after a
    // revert would leave it there.
    v->required_good = 1;
}

int shadow_verifier_judge(ShadowVerifier* v, float canon_l, float canon_r, float shadow_l, float shadow_r) {
    const float x[4] = {canon_l, canon_r, shadow_l, shadow_r};
    for (int k = 0; k < 4; ++k) v->env[k] += (std::fabs(x[k]) - v->env[k]) * kSmoothing;
    if (++v->decimation < kShadowDecimation) return SHADOW_NO_VERDICT;
    v->decimation = 0;
    v->canon_hist[v->fill][0] = v->env[0];
    v->canon_hist[v->fill][1] = v->env[1];
    v->shadow_hist[v->fill][0] = v->env[2];
    v->shadow_hist[v->fill][1] = v->env[3];
    if (++v->fill < kShadowHistory) return SHADOW_NO_VERDICT;
    // Reset before judging, so each early return below still starts a fresh window. The envelopes
    // carry on.
    v->fill = 0;

    double mean[4] = {};
    for (uint32_t i = 0; i < kShadowHistory; ++i) {
        mean[0] += v->canon_hist[i][0];
        mean[1] += v->canon_hist[i][1];
        mean[2] += v->shadow_hist[i][0];
        mean[3] += v->shadow_hist[i][1];
    }
    for (double& m : mean) m /= kShadowHistory;
    const double level = (mean[0] + mean[1]) / 2;
    // Avoids dividing by a level near 0; good windows and strikes stay as they were.
    if (level < kQuietLevel) return SHADOW_NO_VERDICT;
    const float ratio = float(((mean[2] + mean[3]) / 2) / level);

    double variance = 0;
    for (uint32_t i = 0; i < kShadowHistory; ++i) {
        const double a = v->canon_hist[i][0] - mean[0], b = v->canon_hist[i][1] - mean[1];
        variance += a * a + b * b;
    }
    variance /= kShadowHistory;
    const bool flat = variance <= kFlatVariance;
    bool has_corr = false;
    double corr = 0;
    if (flat) {
        // A constant console level has no usable correlation, so 1.0 leaves the decision to the
        // level ratio.
        has_corr = true;
        corr = 1.0;
    } else {
        for (int lag = 0; lag <= kMaxLag; ++lag) {
            double sum = 0;
            int channels = 0;
            for (int ch = 0; ch < 2; ++ch) {
                double c;
                if (channel_correlation(*v, ch, lag, c)) {
                    sum += c;
                    ++channels;
                }
            }
            // With one flat channel the other decides alone; with two, this lag yields nothing.
            if (!channels) continue;
            const double value = sum / channels;
            // The first value is taken even if negative; comparing with the initial 0 would hide
            // it.
            if (!has_corr || value > corr) corr = value;
            has_corr = true;
        }
    }
    v->correlation = has_corr ? float(corr) : 0.0f;
    v->level_ratio = ratio;

    Outcome outcome;
    if (flat) {
        outcome = !v->calibrated ? calibration_step(*v, ratio) : ratio_in_range(ratio) ? kGood : kBad;
    } else if (has_corr) {
        // Only a clear match may influence the gain; weaker windows are judged by the normal
        // limits.
        if (!v->calibrated && corr >= 0.7)
            outcome = calibration_step(*v, ratio);
        else if (!ratio_in_range(ratio))
            outcome = kBad;
        else
            outcome = corr >= 0.5 ? kGood : kBad;  // weak counts as bad
    } else {
        outcome = kBad;  // out of range or weak
    }

    // A window spent on calibration changes neither the good count nor the strikes.
    if (outcome == kNone) return SHADOW_NO_VERDICT;
    if (outcome == kGood) {
        if (!v->proven) {
            if (++v->good >= v->required_good) {
                v->proven = 1;
                v->strikes = 0;
            }
        } else if (v->strikes > 0) {
            // Good windows work off strikes, so bad, bad, good, bad leaves two and no revert.
            --v->strikes;
        }
        return SHADOW_GOOD;
    }
    if (!v->proven) {
        // Good windows must follow each other without a bad one between; windows without a verdict
        // do not break the run.
        v->good = 0;
    } else if (++v->strikes >= 3) {
        std::snprintf(v->revert_reason, sizeof v->revert_reason,
                      "shadow/canon correlation %.2f, level ratio %.2f (driver variant or unsupported feature)",
                      double(v->correlation), double(v->level_ratio));
        // Successive reverts ask for 2, 4, 8, 16 and then 16 good windows. The calibration and its
        // gain are kept.
        v->required_good = std::min(2 * v->required_good, 16u);
        v->proven = 0;
        v->good = 0;
        v->strikes = 0;
        ++v->reverts;
    }
    return SHADOW_BAD;
}
