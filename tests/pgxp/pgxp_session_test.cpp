// The session arming as it stands: the configured precision settings switch geometry correction,
// texture correction (and with either PGXP), the CPU mode, the tolerance and the position fallback.
#include <gtest/gtest.h>

#include "runtime/devices/gte_precision.h"
#include "runtime/devices/pgxp.h"
#include "runtime/devices/pgxp_session.h"
#include "runtime/gpu/gpu_diag.h"

namespace {

class PgxpSession : public ::testing::Test {
protected:
    void TearDown() override {
        const PgxpSessionConfig off{};
        psx_pgxp_session_arm(nullptr, &off, nullptr);
    }
};

TEST_F(PgxpSession, TheConfiguredSettingsSwitchTheCorrections) {
    struct Case {
        int geometry, texture, cpu;
        float tolerance;
        int tolerance_set, fallback, fallback_set;
        float want_tolerance;
        int want_fallback;
    };
    const Case cases[] = {
        {1, 0, 0, 0.8f, 1, 0, 1, 0.8f, 0},  // set values stand
        {0, 1, 1, 0.8f, 0, 0, 0, 0.5f, 1},  // unset: half a pixel, fallback on
        {0, 0, 0, 0.0f, 0, 1, 0, 0.5f, 1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.geometry << k.texture << k.cpu);
        PgxpSessionConfig c{};
        c.geometry_correction = k.geometry;
        c.perspective_texturing = k.texture;
        c.cpu_mode = k.cpu;
        c.tolerance = k.tolerance;
        c.tolerance_set = k.tolerance_set;
        c.position_fallback = k.fallback;
        c.position_fallback_set = k.fallback_set;
        c.preserve_projection = 1;
        PgxpSessionResult r{-1, -1, -1, -1};
        int decision[19];
        EXPECT_EQ(psx_pgxp_session_arm(&r, &c, decision), &r);
        EXPECT_EQ(r.geometry_correction, k.geometry);
        EXPECT_EQ(r.texture_correction, k.texture);
        EXPECT_EQ(r.cpu_mode, k.cpu);
        EXPECT_EQ(r.culling, 0);
        EXPECT_EQ(gte_geometry_correction_enabled(), k.geometry);
        EXPECT_EQ(gpu_texture_correction_enabled(), k.texture);
        EXPECT_EQ(pgxp_enabled(), k.geometry || k.texture) << "PGXP runs for either correction";
        EXPECT_EQ(pgxp_cpu_mode(), k.cpu);
        EXPECT_FLOAT_EQ(pgxp_tolerance(), k.want_tolerance);
        EXPECT_EQ(pgxp_position_fallback(), k.want_fallback);
        EXPECT_EQ(pgxp_preserve_projection(), 1);
        EXPECT_EQ(decision[0], k.geometry);
        EXPECT_EQ(decision[3], -1) << "no environment value";
    }
}

}  // namespace
