// The field-of-view scale gives way to H while a netplay session runs (both peers must project
// alike), saying so once. This executable stands in for the netplay session's hooks, so that the
// test can switch a session on.
#include <string>

#include <gtest/gtest.h>

#include "runtime/devices/gte.h"
#include "runtime/netplay/netplay_hooks.h"

namespace {
int s_session_active = 0;
}

extern "C" {
int psx_netplay_active(void) { return s_session_active; }
void psx_netplay_pump(void) {}
void psx_netplay_poll_snap(CPUState*, uint32_t) {}
int psx_netplay_rb_recover_null_pc(CPUState*, uint32_t*) { return 0; }
void psx_selfcheck_poll(CPUState*, uint32_t) {}
int psx_selfcheck_enabled(void) { return 0; }
}

namespace {

TEST(GteNetplay, FovScaleIgnoredDuringNetplayWithOneWarning) {
    gte_set_fov_scale(1000, 1250);
    EXPECT_EQ(Vessik::GTE::gte_scaled_h(1000), 800u);

    s_session_active = 1;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(Vessik::GTE::gte_scaled_h(1000), 1000u);
    EXPECT_EQ(Vessik::GTE::gte_scaled_h(500), 500u);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "vessik: fov_scale ignored while netplay is active\n");

    // Without a scale there is nothing to ignore and nothing to say.
    gte_set_fov_scale(1, 1);
    EXPECT_EQ(Vessik::GTE::gte_scaled_h(1000), 1000u);
    s_session_active = 0;
}

}  // namespace
