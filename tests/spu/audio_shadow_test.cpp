// The audio shadow: its switch, the verifier's calibration, proof and revert on synthetic
// envelopes, and the shadow taking over a playing tone, reverting when the console mix gains a
// sound the shadow does not model, and standing down for CD audio.
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "runtime/devices/audio_shadow.h"
#include "runtime/devices/spu_shadow.h"
#include "tests/spu/spu_fixture.h"
#include "tests/support/switches.h"

namespace {

using namespace spu_test;

constexpr uint32_t kWindow = kShadowHistory * kShadowDecimation;  // 65,536 frames

// One window of a slowly swelling canonical level and a shadow at `ratio` of it; the verdict of
// the window's last frame.
int judge_window(ShadowVerifier* v, float ratio, float level = 0.3f) {
    int verdict = 0;
    for (uint32_t i = 0; i < kWindow; ++i) {
        const float a = level * (1.0f + 0.5f * std::sin(float(i) * 2.0f * 3.14159265f / 8192.0f));
        verdict = shadow_verifier_judge(v, a, a, a * ratio, a * ratio);
        if (i + 1 < kWindow) {
            EXPECT_EQ(verdict, SHADOW_NO_VERDICT);
        }
    }
    return verdict;
}

TEST(AudioShadow, SwitchFollowsTheEnvironmentFirst) {
    struct Case {
        const char* env;  // null: unset
        int setting;
        int on;
    };
    for (const Case c : {Case{"false", 1, 0}, Case{"yes", 0, 1}, Case{"0", 1, 0}, Case{"On", 0, 1}, Case{"", 1, 0},
                         Case{nullptr, 1, 1}, Case{nullptr, 0, 0}}) {
        SCOPED_TRACE(c.env ? c.env : "(unset)");
        if (c.env)
            set_switch("PSX_AUDIO_SHADOW", c.env);
        else
            set_switch("PSX_AUDIO_SHADOW", nullptr);
        spu_shadow_set_enabled(c.setting);
        EXPECT_EQ(spu_shadow_enabled(), c.on);
    }
    set_switch("PSX_AUDIO_SHADOW", nullptr);
    spu_shadow_set_enabled(0);
}

TEST(AudioShadow, VerifierCalibratesProvesAndReverts) {
    auto v = std::make_unique<ShadowVerifier>();
    shadow_verifier_init(v.get());
    // Three correlated windows at about half the level calibrate the gain without a verdict.
    for (const float r : {0.5f, 0.52f, 0.51f}) EXPECT_EQ(judge_window(v.get(), r), SHADOW_NO_VERDICT);
    EXPECT_EQ(v->calibrated, 1);
    EXPECT_NEAR(v->gain, 1.0f / 0.51f, 0.01f);
    EXPECT_GT(v->correlation, 0.9f);
    // A window at the same level is good and, with one window required, proves the shadow.
    EXPECT_EQ(judge_window(v.get(), 1.0f), SHADOW_GOOD);
    EXPECT_EQ(v->proven, 1);
    // Three bad windows in a row revert it; the next proof needs twice the good windows.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(judge_window(v.get(), 0.3f), SHADOW_BAD);
    EXPECT_EQ(v->proven, 0);
    EXPECT_EQ(v->reverts, 1u);
    EXPECT_EQ(v->required_good, 2u);
    EXPECT_NE(std::string(v->revert_reason).find("level ratio 0.30"), std::string::npos);
    // A good window between bad ones takes a strike back.
    EXPECT_EQ(judge_window(v.get(), 1.0f), SHADOW_GOOD);
    EXPECT_EQ(v->proven, 0);
    EXPECT_EQ(judge_window(v.get(), 1.0f), SHADOW_GOOD);
    EXPECT_EQ(v->proven, 1);
    for (const float r : {0.3f, 0.3f, 1.0f, 0.3f}) judge_window(v.get(), r);
    EXPECT_EQ(v->proven, 1);  // net two strikes
    judge_window(v.get(), 0.3f);
    EXPECT_EQ(v->proven, 0);
    EXPECT_EQ(v->required_good, 4u);
}

TEST(AudioShadow, FirstGoodWindowProvesAndSilenceNeverJudges) {
    auto v = std::make_unique<ShadowVerifier>();
    shadow_verifier_init(v.get());
    for (int i = 0; i < 3; ++i) EXPECT_EQ(judge_window(v.get(), 1.0f, 0.0f), SHADOW_NO_VERDICT);
    EXPECT_EQ(v->proven, 0);
    EXPECT_EQ(judge_window(v.get(), 1.0f), SHADOW_GOOD);
    EXPECT_EQ(v->proven, 1);
    EXPECT_FLOAT_EQ(v->gain, 1.0f);
    EXPECT_EQ(v->calibrated, 0);
}

class AudioShadowMix : public SpuFixture {
  protected:
    void SetUp() override {
        set_switch("PSX_AUDIO_SHADOW", "1");
        spu_shadow_set_enabled(0);
        SpuFixture::SetUp();
    }
    void TearDown() override {
        set_switch("PSX_AUDIO_SHADOW", nullptr);
        spu_shadow_set_enabled(0);
        SpuFixture::TearDown();
    }
    static SpuShadowInfo info() {
        SpuShadowInfo i;
        spu_shadow_get_info(&i);
        return i;
    }
};

TEST_F(AudioShadowMix, TakesOverATuneRevertsAndStandsDownForCd) {
    ASSERT_EQ(info().enabled, 1);
    // Voice 0: a quiet swelling tone; voice 1: a silent loop that will later play noise.
    std::vector<int16_t> pcm(28 * 40);
    for (size_t i = 0; i < pcm.size(); ++i)
        pcm[i] = int16_t(12000 * std::sin(i * 2 * M_PI * 7 / 280) * (0.6 + 0.4 * std::sin(i * 2 * M_PI / pcm.size())));
    upload_port(0x1000, adpcm_encode(pcm, true));
    upload_port(0x4000, adpcm_encode(std::vector<int16_t>(28, 0), true));
    setup_voice(0, 0x1000, 0x0400, 0x000F, 0x1FC0);
    setup_voice(1, 0x4000, 0x1000, 0x000F, 0x1FC0);
    voice_w(0, 0, 0x1000);
    voice_w(0, 1, 0x1000);
    w(kCtrl, kCtrlEnable | 0x3C00);  // noise on every sample
    key_on(0x3);
    render(kWindow + 100);
    EXPECT_EQ(info().proven, 1);
    EXPECT_NEAR(info().level_ratio, 1.0f, 0.1f);
    EXPECT_GT(info().correlation, 0.9f);

    // Loud noise joins the console mix only: the shadow drifts apart and reverts once.
    w(kNonLo, 0x2);
    testing::internal::CaptureStderr();
    render(3 * kWindow);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(info().proven, 0);
    EXPECT_EQ(info().reverts, 1u);
    EXPECT_NE(std::string(info().reason).find("level ratio"), std::string::npos);
    size_t lines = 0;
    for (size_t at = err.find("DEGRADED"); at != std::string::npos; at = err.find("DEGRADED", at + 1)) ++lines;
    EXPECT_EQ(lines, 1u);

    // CD audio: the console mix stands at once, the verifier starts over, the line is printed once.
    w(kNonLo, 0);
    w(kCtrl, kCtrlEnable | kCtrlCd);
    std::vector<int16_t> cd(2000, 100);
    testing::internal::CaptureStderr();
    spu_cd_audio_push(cd.data(), 1000);
    render(3000);
    const std::string cd_err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(cd_err, "[spu_shadow] CD/XA input: canonical mix immediately\n");
    EXPECT_EQ(std::string(info().reason), "CD/XA input uses the complete canonical mix");
    EXPECT_EQ(info().proven, 0);
    EXPECT_FLOAT_EQ(info().gain, 1.0f);
}

}  // namespace
