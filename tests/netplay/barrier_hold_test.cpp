// NetplayAdmit (the host's barrier): when the window keeps showing the last picture while the
// barrier waits: through a rollback tip hold, a media keyframe not yet received, and a movie
// playing during an episode that is not replaying.
#include <gtest/gtest.h>

#include "libs/netplay/hvnt_rollback.h"
#include "runtime/host/netplay_admission.h"
#include "runtime/netplay/psx_netplay_rb_state.h"
#include "tests/netplay/rb_fixture.h"

namespace {

using NetplayAdmit = rb_test::RbFixture;

}  // namespace

TEST_F(NetplayAdmit, BarrierHoldsTheLastPictureThroughTipHoldKeyframesAndLiveMovies) {
    bind_and_start();
    EXPECT_EQ(netplay_barrier_holds_last_picture(), 0) << "live play between frames";
    m().media = true;
    EXPECT_EQ(netplay_barrier_holds_last_picture(), 0) << "a movie without an episode presents as it runs";

    begin_episode(16, 18, HVNT_RB_SEALING);
    EXPECT_EQ(netplay_barrier_holds_last_picture(), 1) << "a movie while the episode seals";
    hvnt_rb_set_phase(psx_rb::g_rb, HVNT_RB_REPLAY);
    EXPECT_EQ(netplay_barrier_holds_last_picture(), 0) << "replayed movie frames are presented by the frame loop";
    psx_rb::g_wire.media_kf_episode = 1;
    psx_rb::g_wire.media_kf_ready = 0;
    EXPECT_EQ(netplay_barrier_holds_last_picture(), 1) << "waiting for the media keyframe";
    psx_rb::g_wire.media_kf_ready = 1;
    EXPECT_EQ(netplay_barrier_holds_last_picture(), 0);
    m().media = false;
    hvnt_rb_set_phase(psx_rb::g_rb, HVNT_RB_TIP_HOLD);
    EXPECT_EQ(netplay_barrier_holds_last_picture(), 1) << "the tip is held";
    psx_rb::g_wire.media_kf_episode = 0;
}
