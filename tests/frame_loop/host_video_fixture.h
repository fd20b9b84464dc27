// The host-video fixture shared by the live-apply and the status tests: a headless frame loop's
// video state at known values, settings.toml in a fresh folder, and the apply call with its printed
// lines captured.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "runtime/config/user_settings.h"
#include "runtime/host/player_choices.h"
#include "runtime/host/resolution.h"
#include "runtime/host/video_live.h"
#include "runtime/netplay/netplay_hooks.h"
#include "tests/support/test_files.h"

struct HostVideo : ::testing::Test {
    TempDir dir;
    std::string path = (dir.path() / "settings.toml").string();
    PsxHostVideoSettings now{};
    void SetUp() override {
        player_renderer_from_settings(-1, 0, false);
        g_video_internal_res = 1;
        g_video_dynres = 0;
        g_video_ss_milli = 1000;
        g_video_vsync = 1;
        g_psx_netplay_session_active = 0;
        psx_video_set_persisted(path.c_str(), 0, 0, 0);
        psx_video_current(&now);
    }
    void TearDown() override { g_psx_netplay_session_active = 0; }
    int apply(const PsxHostVideoSettings& w) {
        testing::internal::CaptureStdout();
        const int bits = psx_video_apply_live(&w);
        out = testing::internal::GetCapturedStdout();
        return bits;
    }
    VessikV4::UserSettings saved() const { return VessikV4::load_user_settings(path); }
    std::string out;
};

