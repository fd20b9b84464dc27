// The driver's ICE branches of a start: STUN-only refused unless allowed, TURN from the settings,
// TURN forced (and refused without a relay), under a host profile rule that does not restrict play
// to loopback endpoints. The agents are real; their STUN server is a silent port on 127.0.0.1.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "runtime/devices/sio.h"
#include "runtime/netplay/netplay_hooks.h"
#include "runtime/netplay/netplay_ice.h"
#include "runtime/netplay/netplay_session.h"
#include "tests/netplay/host_fixture.h"
#include "tests/netplay/loopback.h"

namespace {

using hvnt_test::ScopedEnv;

// Every setting an ICE start reads, cleared or pointed at 127.0.0.1.
struct IceSettings {
    // Declared ahead of the guards because members are initialised in order and the STUN port
    // guard reads this string.
    std::string stun_port = std::to_string(hvnt_test::free_port());
    ScopedEnv stun_host{"PSX_NET_STUN_HOST", "127.0.0.1"};
    ScopedEnv stun{"PSX_NET_STUN_PORT", stun_port.c_str()};
    ScopedEnv turn_host{"PSX_NET_TURN_HOST", nullptr};
    ScopedEnv turn_port{"PSX_NET_TURN_PORT", nullptr};
    ScopedEnv turn_user{"PSX_NET_TURN_USER", nullptr};
    ScopedEnv turn_pass{"PSX_NET_TURN_PASS", nullptr};
    ScopedEnv stun_only{"PSX_NET_ALLOW_STUN_ONLY", nullptr};
    ScopedEnv force{"PSX_NET_FORCE_TURN", nullptr};
};

// The defaults are filled in first, since they would otherwise overwrite the fields set here.
// Transport 1 is the one the tests see reported as "ice"; each test changes its own copy.
PsxNetplayConfig ice_config() {
    PsxNetplayConfig c;
    psx_netplay_config_defaults(&c);
    c.enabled = 1;
    c.host_profile_started = 1;
    c.transport = 1;
    return c;
}

// The start's result and what it printed.
struct Started {
    int result;
    std::string log;
};

Started start(const PsxNetplayConfig& c) {
    testing::internal::CaptureStderr();
    // The result is stored before the capture is read, so the log holds everything the start
    // printed. Refusals are returned rather than asserted, letting callers compare the codes.
    const int r = psx_netplay_start(&c);
    return {r, testing::internal::GetCapturedStderr()};
}

bool has(const std::string& log, const char* text) { return log.find(text) != std::string::npos; }

// Shutdown in TearDown also covers a test that leaves early through a failed ASSERT or ends with a
// session running. It runs after the test body's locals, including its environment guards, are
// destroyed.
class NetplayIceMatch : public ::testing::Test {
protected:
    void SetUp() override { sio_init(); }
    void TearDown() override { psx_netplay_shutdown(); }
};

// Walks the permission through unset, "0" and "1": the first two starts return -4 and only the
// last returns 0. It then adds forced TURN while the permission stays on.
TEST_F(NetplayIceMatch, StunOnlyStartsOnlyWhenAllowed) {
    host_test::Registered reg;
    ASSERT_TRUE(reg.registered);
    IceSettings env;
    Started s = start(ice_config());
    EXPECT_EQ(s.result, -4);
    EXPECT_TRUE(has(s.log, "ICE runs STUN-only")) << s.log;
    EXPECT_EQ(psx_netplay_active(), 0);

    // Must come after env, whose constructor clears this same variable.
    ScopedEnv allow("PSX_NET_ALLOW_STUN_ONLY", "0");
    EXPECT_EQ(start(ice_config()).result, -4) << "0 does not allow it";
    ScopedEnv allow_on("PSX_NET_ALLOW_STUN_ONLY", "1");
    s = start(ice_config());
    ASSERT_EQ(s.result, 0) << s.log;
    EXPECT_STREQ(psx_netplay_transport_name(), "ice");
    EXPECT_TRUE(has(s.log, "started transport=ice")) << s.log;
    EXPECT_TRUE(has(s.log, "peer=(ice)")) << s.log;
    EXPECT_EQ(psx_netplay_ice_failed(), 0);
    // Ends the running session so that the next start is judged from an idle state.
    psx_netplay_shutdown();
    EXPECT_STREQ(psx_netplay_transport_name(), "none");

    PsxNetplayConfig forced = ice_config();
    forced.force_turn = 1;
    // STUN-only play is still allowed here, so the refusal can only stem from the forced relay.
    // The code is -4 in both cases, which is why the log text is checked too.
    s = start(forced);
    EXPECT_EQ(s.result, -4);
    EXPECT_TRUE(has(s.log, "psx_netplay: FORCE_TURN requires Coturn credentials")) << s.log;
    ScopedEnv not_forced("PSX_NET_FORCE_TURN", "0");  // the setting overrides the configuration
    // With forcing switched off by the setting, this is again an allowed STUN-only start, although
    // the configuration still carries force_turn = 1.
    EXPECT_EQ(start(forced).result, 0);
}

// Outside a lobby room nothing carries the candidates: the start says ICE cannot reach the other
// player, and that the peer's address given is not what ICE dials.
TEST_F(NetplayIceMatch, OutsideARoomTheStartSaysItCannotLink) {
    host_test::Registered reg;
    ASSERT_TRUE(reg.registered);
    IceSettings env;
    ScopedEnv allow_on("PSX_NET_ALLOW_STUN_ONLY", "1");
    PsxNetplayConfig c = ice_config();
    std::snprintf(c.peer, sizeof c.peer, "%s", "127.0.0.1:7777");
    const Started s = start(c);
    ASSERT_EQ(s.result, 0) << s.log;
    EXPECT_TRUE(has(s.log, "psx_netplay: ICE outside a lobby room cannot reach the other player")) << s.log;
    EXPECT_TRUE(has(s.log, "psx_netplay: --net-peer 127.0.0.1:7777 is not used by ICE")) << s.log;
}

TEST_F(NetplayIceMatch, TurnFromTheSettingsAndForcedRelay) {
    host_test::Registered reg;
    ASSERT_TRUE(reg.registered);
    IceSettings env;
    const std::string turn_port = std::to_string(hvnt_test::free_port());
    // These guards follow env because it clears the same TURN variables when constructed.
    ScopedEnv host("PSX_NET_TURN_HOST", "127.0.0.1");
    ScopedEnv user("PSX_NET_TURN_USER", "vessik");
    ScopedEnv pass("PSX_NET_TURN_PASS", "not-in-the-log");
    ScopedEnv port("PSX_NET_TURN_PORT", turn_port.c_str());
    // The STUN-only permission is unset in this test, so a result of 0 shows that the TURN
    // settings alone satisfy the start. No TURN server is launched; the start succeeds without
    // one.
    Started s = start(ice_config());
    ASSERT_EQ(s.result, 0) << s.log;
    const std::string turn_line = "turn=127.0.0.1:" + turn_port + " user=vessik";
    EXPECT_TRUE(has(s.log, turn_line.c_str())) << s.log;
    EXPECT_TRUE(has(s.log, ("stun=127.0.0.1:" + env.stun_port).c_str())) << s.log;
    EXPECT_FALSE(has(s.log, "FORCE_TURN")) << s.log;
    psx_netplay_shutdown();

    ScopedEnv forced("PSX_NET_FORCE_TURN", "1");
    // Forcing comes from the environment alone this time. The configuration's flag remains 0,
    // hence the force_turn=0 expected in the log beside the relay-only message.
    s = start(ice_config());
    ASSERT_EQ(s.result, 0) << s.log;
    EXPECT_TRUE(has(s.log, "FORCE_TURN — ICE will use relay-only candidates")) << s.log;
    EXPECT_TRUE(has(s.log, "force_turn=0")) << "the configuration's flag is logged as given";
    // The password was given a recognisable value so that its appearance anywhere in the output
    // fails the test.
    EXPECT_FALSE(has(s.log, "not-in-the-log")) << s.log;
    psx_netplay_shutdown();

    // Only a complete set of TURN settings counts.
    ScopedEnv no_pass("PSX_NET_TURN_PASS", nullptr);
    // Host, user, port and the forced setting are all still in place; only the password is gone.
    // The log names the STUN-only refusal, not the forced-relay one seen when STUN-only was
    // allowed.
    s = start(ice_config());
    EXPECT_EQ(s.result, -4);
    EXPECT_TRUE(has(s.log, "ICE runs STUN-only")) << s.log;
}

TEST_F(NetplayIceMatch, HostRelayWithoutHandedOverAgentsIsRefused) {
    host_test::Registered reg;
    ASSERT_TRUE(reg.registered);
    PsxNetplayConfig c = ice_config();
    // Transport 0 with the host-relay flag takes a different route from the tests above: it
    // expects agents handed over beforehand, and none were, so the code is -5 instead of -4.
    c.transport = 0;
    c.ice_host_relay = 1;
    Started s = start(c);
    EXPECT_EQ(s.result, -5);
    EXPECT_STREQ(psx_netplay_last_error(), "no ICE connection was handed over for this launch");
    // The same configuration is reused with the relay flag still set. The spectator refusal shares
    // the code -5, so the log message is what tells the two apart.
    c.spectator = 1;
    c.spectator_slot = 2;
    s = start(c);
    EXPECT_EQ(s.result, -5);
    EXPECT_TRUE(has(s.log, "host relay over ICE refused: spectators are not on the ICE host-relay path"))
        << s.log;
    // Neither refused start may leave a connection held for a later launch.
    EXPECT_EQ(psx_netplay_ice_stash_held(), 0);
    EXPECT_EQ(psx_netplay_ice_stash_from_lobby(), 0);
}

}  // namespace
