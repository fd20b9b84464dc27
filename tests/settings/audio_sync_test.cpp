// Audio sync settings.
#include "runtime/config/audio_sync.h"

#include <gtest/gtest.h>

// Drives the global audio sync state through its setters and reads it back, so each step depends
// on the state left by the step before.
TEST(AudioSync, TargetsDiagnosticsAndSwitchingOff) {
    psx_audio_sync_set_enabled(1);
    ASSERT_EQ(psx_audio_sync_set_target(100), 1);
    // A refused value returns 0 and leaves the earlier 100 in place; 72 is refused although it
    // lies between the accepted 20 and 180.
    for (unsigned refused : {15u, 185u, 72u, 0u, 4000000000u}) {
        EXPECT_EQ(psx_audio_sync_set_target(refused), 0) << refused;
        EXPECT_EQ(psx_audio_sync_target(-1), 100) << refused;
    }
    for (unsigned accepted : {20u, 75u, 180u}) {
        EXPECT_EQ(psx_audio_sync_set_target(accepted), 1);
        EXPECT_EQ(psx_audio_sync_target(-1), static_cast<int>(accepted));
    }
    EXPECT_EQ(psx_audio_sync_set_diagnostics(5), 1);
    EXPECT_EQ(psx_audio_sync_diagnostics(), 1);

    psx_audio_sync_set_enabled(0);
    EXPECT_EQ(psx_audio_sync_enabled(), 0);
    EXPECT_EQ(psx_audio_sync_diagnostics(), 0);
    ASSERT_EQ(psx_audio_sync_set_target(120), 1); // stored while off
    // While sync is off, the argument comes back as the fallback.
    EXPECT_EQ(psx_audio_sync_target(33), 33);
    EXPECT_EQ(psx_audio_sync_set_diagnostics(1), 1);
    EXPECT_EQ(psx_audio_sync_diagnostics(), 0);

    psx_audio_sync_set_enabled(0); // switching off restores the target
    psx_audio_sync_set_enabled(7);
    EXPECT_EQ(psx_audio_sync_enabled(), 1);
    // The stored 120 is gone: switching off reset it to 70.
    EXPECT_EQ(psx_audio_sync_target(33), 70);
    EXPECT_EQ(psx_audio_sync_diagnostics(), 0);
    psx_audio_sync_set_enabled(0);
}
