// NetplayConfig: the start record's defaults and environment layer, the transport decision and the
// ICE hub's seat mapping. NetplayExitText: the player's sentences and the two boot decisions.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "runtime/netplay/netplay_config.h"
#include "runtime/netplay/netplay_exit_text.h"
#include "tests/netplay/loopback.h"

using hvnt_test::ScopedEnv;

namespace {

// Applies one variable on top of the defaults. The defaults have to run first, because the
// environment step writes only the fields whose variable holds a usable value. `e` stays alive
// until the return, so the variable is in place while the environment is read, and the record
// leaves by value.
PsxNetplayConfig with_env(const char* name, const char* value) {
    ScopedEnv e(name, value);
    PsxNetplayConfig c;
    psx_netplay_config_defaults(&c);
    psx_netplay_apply_env(&c);
    return c;
}

}  // namespace

TEST(NetplayConfig, DefaultsAndNull) {
    PsxNetplayConfig c;
    // Fills the record with a non-zero pattern, so a field the defaults forget to write shows up
    // as garbage instead of passing by chance as 0 or an empty string.
    std::memset(&c, 0x5A, sizeof c);
    psx_netplay_config_defaults(&c);
    EXPECT_EQ(c.enabled, 0);
    EXPECT_EQ(c.slots, 2);
    EXPECT_EQ(c.input_player, -1);
    EXPECT_EQ(c.delay, 2);
    EXPECT_EQ(c.prediction, 4);
    EXPECT_EQ(c.session_id, 1u);
    EXPECT_STREQ(c.bind, "0.0.0.0:7777");
    EXPECT_STREQ(c.peer, "");
    EXPECT_EQ(c.rollback, 0);
    EXPECT_EQ(c.host_profile_started, 0);
    // Both entry points have to accept null. There is no result to compare, so returning at all is
    // the check.
    psx_netplay_config_defaults(nullptr);
    psx_netplay_apply_env(nullptr);
}

TEST(NetplayConfig, EnvironmentLayer) {
    EXPECT_EQ(with_env("PSX_NET_MODE", "rb").rollback, 1);
    EXPECT_EQ(with_env("PSX_NET_MODE", "rollback").rollback, 1);
    EXPECT_EQ(with_env("PSX_NET_MODE", "lockstep").rollback, 0) << "an unknown mode leaves it";
    {
        // `with_env` can't show this one: rollback is already 0 by default, so "delay" would look
        // the same as an ignored value. Setting the field to 1 between the two calls proves that
        // the mode really writes 0.
        ScopedEnv e("PSX_NET_MODE", "delay");
        PsxNetplayConfig c;
        psx_netplay_config_defaults(&c);
        c.rollback = 1;
        psx_netplay_apply_env(&c);
        EXPECT_EQ(c.rollback, 0);
    }
    {
        ScopedEnv e("PSX_NET_GUEST_MEMCARD", "0");
        PsxNetplayConfig c;
        psx_netplay_config_defaults(&c);
        c.guest_memcard = 1;
        psx_netplay_apply_env(&c);
        EXPECT_EQ(c.guest_memcard, 0) << "0 clears the flag";
    }
    {
        // Pairs with the "0" block above: the flag starts at 1 in both, "0" turns it off and an
        // empty string leaves it on.
        ScopedEnv e("PSX_NET_GUEST_MEMCARD", "");
        PsxNetplayConfig c;
        psx_netplay_config_defaults(&c);
        c.guest_memcard = 1;
        psx_netplay_apply_env(&c);
        EXPECT_EQ(c.guest_memcard, 1) << "an empty value counts as absent";
    }
    // Upper case is accepted here, and the names map to the numbers that the transport decision
    // takes as its first argument.
    EXPECT_EQ(with_env("PSX_NET_TRANSPORT", "ICE").transport, 1);
    EXPECT_EQ(with_env("PSX_NET_TRANSPORT", "lan").transport, 2);
    EXPECT_EQ(with_env("PSX_NET_TRANSPORT", "udp").transport, 0);
    EXPECT_EQ(with_env("PSX_NETPLAY", "0").enabled, 0);
    EXPECT_EQ(with_env("PSX_NETPLAY", "yes").enabled, 1);
    EXPECT_EQ(with_env("PSX_NET_FORCE_TURN", "1").force_turn, 1);
    EXPECT_EQ(with_env("PSX_NET_HOST_SPECTATES", "1").host_spectates, 1);
    EXPECT_EQ(with_env("PSX_NET_DELAY", "25").delay, 25) << "start clamps, not the environment";
    // The value is above 2147483647, so it survives only if the session id is parsed as unsigned.
    EXPECT_EQ(with_env("PSX_NET_SESSION_ID", "4000000000").session_id, 4000000000u);
    EXPECT_EQ(with_env("PSX_NET_DELAY", "-3").delay, -3);
    // A number that does not parse leaves the default in place.
    for (const char* bad : {"3x", "x3", " 3", "3 ", "-", "99999999999"}) {
        // The whole string has to be a number in range. "3x" must not be read as 3, spaces on
        // either side are refused, and 99999999999 doesn't fit in 32 bits.
        EXPECT_EQ(with_env("PSX_NET_DELAY", bad).delay, 2) << bad;
        EXPECT_EQ(with_env("PSX_NET_SLOT", bad).slot, 0) << bad;
    }
    EXPECT_EQ(with_env("PSX_NET_SESSION_ID", "-1").session_id, 1u) << "an unsigned switch";
    // This is 2 to the power of 32, one past the largest 32-bit value. Plain truncation would give
    // 0, so getting 1 shows that the default was kept.
    EXPECT_EQ(with_env("PSX_NET_SESSION_ID", "4294967296").session_id, 1u);
    EXPECT_EQ(with_env("PSX_NET_INPUT_PLAYER", "1x").input_player, -1);
    // A peer text that is too long is cut, not refused: 80 characters go in and the first 63 come
    // out.
    const std::string long_peer(80, 'p');
    EXPECT_EQ(std::string(with_env("PSX_NET_PEER", long_peer.c_str()).peer), std::string(63, 'p'));
    EXPECT_STREQ(with_env("PSX_NET_BIND", "127.0.0.1:7778").bind, "127.0.0.1:7778");
}

TEST(NetplayConfig, TransportDecision) {
    // One row per decision. In `want`, 2 is the hub, 1 is ICE, 0 is the plain path and -1 is a
    // refusal. For example, a hub with ICE available gives 2, but the same hub gives -1 when ICE
    // is missing or transport 2 is forced. Asking for transport 1 without ICE falls back to 0
    // instead of failing. A server relay without a peer is refused under transport 0 and accepted
    // under transport 2.
    struct Case {
        int transport, ice_hub, host_relay, server_relay, room, peer, ice, want;
    };
    const Case cases[] = {
        {0, 1, 0, 0, 0, 0, 1, 2},  {2, 1, 0, 0, 0, 0, 1, -1}, {0, 1, 0, 0, 0, 0, 0, -1},
        {0, 0, 1, 0, 0, 0, 1, 0},  {2, 0, 0, 1, 0, 0, 1, 0},  {0, 0, 0, 1, 0, 1, 1, 0},
        {0, 0, 0, 1, 0, 0, 1, -1}, {0, 0, 0, 0, 1, 0, 1, -1}, {1, 0, 0, 0, 0, 0, 1, 1},
        {1, 0, 0, 0, 0, 0, 0, 0},  {0, 0, 0, 0, 0, 1, 1, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(psx_transport_decide(c.transport, c.ice_hub, c.host_relay, c.server_relay, c.room, c.peer, c.ice),
                  c.want)
            << c.transport << c.ice_hub << c.host_relay << c.server_relay << c.room << c.peer << c.ice;

    PsxNetplayConfig cfg;
    psx_netplay_config_defaults(&cfg);
    EXPECT_EQ(resolve_transport(&cfg), 0);
    // `resolve_transport` takes its inputs from the record. This flag together with transport 2
    // has to give the same refusal as the hub row {2, 1, ...} in the table.
    cfg.ice_host_relay = 1;
    cfg.transport = 2;
    EXPECT_EQ(resolve_transport(&cfg), -1);
    cfg.ice_host_relay = 0;
    cfg.transport = 1;
    EXPECT_EQ(resolve_transport(&cfg), 1);
    EXPECT_EQ(resolve_transport(nullptr), -1);
}

TEST(NetplayConfig, HubSeatMap) {
    // `lobby` holds one lobby seat per connection, and `slots[g]` is the session slot found for
    // connection g. With a valid map, the slot is the index at which the seat appears: in {0, 4,
    // 3}, seat 3 is at index 2 and seat 4 at index 1, so lobby {3, 4} gives slots {2, 1}. Without
    // a map the seat number is itself the slot, unless the host spectates.
    struct Case {
        int map_valid, map[3], seats, host_spectates, guests, lobby[3], want, err, slots[3];
    };
    const Case cases[] = {
        {0, {0, 0, 0}, 2, 0, 1, {1}, 0, 0, {1}},
        {0, {0, 0, 0}, 2, 0, 1, {0}, -1, 2, {0}},      // lobby seat 0 is the host's own slot
        {0, {0, 0, 0}, 2, 1, 1, {0}, 0, 0, {1}},       // with the host spectating it serves slot 1
        {0, {0, 0, 0}, 3, 0, 1, {1}, -1, 4, {1}},      // slot 2 has no connection
        {0, {0, 0, 0}, 3, 0, 2, {1, 1}, -1, 3, {1}},   // two connections for one seat
        {0, {0, 0, 0}, 3, 0, 2, {2, 1}, 0, 0, {2, 1}},
        {0, {0, 0, 0}, 2, 0, 1, {-1}, -1, 2, {0}},
        {0, {0, 0, 0}, 2, 0, 1, {5}, -1, 2, {0}},      // beyond the seat count
        {1, {0, 4, 3}, 3, 0, 2, {3, 4}, 0, 0, {2, 1}}, // through the port map
        {1, {0, 4, 3}, 3, 0, 2, {3, 7}, -1, 2, {2}},   // no slot has port 7
        {0, {0, 0, 0}, 1, 0, 1, {1}, -1, 1, {0}},
        {0, {0, 0, 0}, 2, 0, 0, {1}, -1, 1, {0}},
    };
    for (const Case& c : cases) {
        int slots[8] = {};
        // Starts at a value that no row expects, so a successful call must write 0 here and can't
        // just leave it alone.
        int err = -1;
        EXPECT_EQ(psx_ice_hub_map_seats(c.map, c.map_valid, c.seats, c.host_spectates, c.lobby, c.guests, slots, &err),
                  c.want);
        EXPECT_EQ(err, c.err) << psx_ice_hub_map_error_text(err);
        // Slots are compared on success only. The `slots` column of a failing row is not checked.
        if (c.want == 0) {
            for (int g = 0; g < c.guests; ++g) EXPECT_EQ(slots[g], c.slots[g]);
        }
    }
    int slots[2];
    const int lobby[1] = {1};
    // These two calls also pass null for the error output, which must be optional.
    EXPECT_EQ(psx_ice_hub_map_seats(nullptr, 1, 2, 0, lobby, 1, slots, nullptr), -1) << "a valid map that is missing";
    EXPECT_EQ(psx_ice_hub_map_seats(nullptr, 0, 2, 0, nullptr, 1, slots, nullptr), -1);
    const char* texts[] = {"ok", "bad arguments", "a connected seat holds no session slot", "two connections for one seat",
                           "a session slot has no connection", "unknown"};
    // The index is the error code from the table above, so the order of `texts` matters. Code 5 is
    // the first past the known ones and, like -1, gets the fallback text.
    for (int i = 0; i < 6; ++i) EXPECT_STREQ(psx_ice_hub_map_error_text(i), texts[i]);
    EXPECT_STREQ(psx_ice_hub_map_error_text(-1), "unknown");
}

TEST(NetplayExitText, ReasonTexts) {
    EXPECT_STREQ(netplay_exit_reason_text("netplay_peer_disconnect"),
                 "The match ended: the other player left or stopped responding.");
    EXPECT_STREQ(netplay_exit_reason_text("netplay_admit_stall"),
                 "The match ended: the players' games stopped running in step.");
    EXPECT_STREQ(netplay_exit_reason_text("netplay_boot_mismatch"),
                 "The match ended: the players' consoles started differently (different BIOS image or boot settings).");
    // Only the presence of a sentence is checked for these keys, so their wording can change
    // without touching this test.
    for (const char* k : {"netplay_load_failed", "netplay_load_stall", "netplay_link_stall"})
        EXPECT_NE(netplay_exit_reason_text(k), nullptr) << k;
    // A key without a sentence gives null, not an empty string, so callers have to test the
    // pointer before printing.
    EXPECT_EQ(netplay_exit_reason_text("menu_quit"), nullptr);
    EXPECT_EQ(netplay_exit_reason_text(nullptr), nullptr);
}

TEST(NetplayExitText, StartFailureSentences) {
    // `kind` picks the failed step and `err` picks the explanation. Under kind 1, codes 10048, 13
    // and 99 each get their own advice, while 5 has none and shows the system's text if it is a
    // single line. An endpoint without a host, such as ":7777", is shown as 0.0.0.0. With `has` at
    // 0 the build sentence wins over every other field, as the last row shows.
    struct Case {
        int code, has, kind, err;
        const char *ep, *peer, *sys, *want;
    };
    const Case cases[] = {
        {-3, 1, 1, 10048, ":7777", "", "",
         "Netplay could not open UDP port 7777 on 0.0.0.0 (system error 10048). Another program or the operating "
         "system holds that port. Choose another port and start again."},
        {-3, 1, 1, 13, "10.0.0.1:80", "", "",
         "Netplay could not open UDP port 80 on 10.0.0.1 (system error 13). The operating system does not allow this "
         "port. Choose another port and start again."},
        {-3, 1, 1, 99, "10.9.9.9:7777", "", "",
         "Netplay could not listen on 10.9.9.9 (system error 99). That address is not one of this computer's "
         "addresses. Check the listen address and start again."},
        {-3, 1, 1, 5, "1.2.3.4:9", "", "I/O error", "Netplay could not open UDP port 9 on 1.2.3.4 (system error 5: I/O error)."},
        {-3, 1, 1, 5, "1.2.3.4:9", "", "two\nlines", "Netplay could not open UDP port 9 on 1.2.3.4 (system error 5)."},
        {-3, 1, 3, 24, "1.2.3.4:9", "", "", "Netplay could not open a network socket (system error 24)."},
        {-3, 1, 2, 0, "nonsense", "", "",
         "Netplay could not start: \"nonsense\" is not an address and a port to listen on."},
        {-3, 1, 4, 0, "0.0.0.0:7777", "bad peer", "",
         "Netplay could not start: the other player's address \"bad peer\" could not be used."},
        {-3, 1, 0, 0, "0.0.0.0:7777", "", "", "Netplay could not start its connection on 0.0.0.0:7777."},
        {-4, 1, 0, 0, "", "", "", "Netplay could not start the online connection."},
        {-6, 1, 0, 0, "", "", "", "Netplay could not start (code -6)."},
        {-3, 0, 1, 98, "", "", "", "This build has no netplay: it was built without the netplay library."},
    };
    for (const Case& c : cases) {
        char out[512];
        // The argument order differs from the column order in `Case`: both addresses come before
        // `kind` and `err`.
        netplay_start_failure_text(c.code, c.has, c.ep, c.peer, c.kind, c.err, c.sys, out, sizeof out);
        EXPECT_STREQ(out, c.want);
    }
    // One character over the limit. The text is dropped whole, along with its colon, not
    // shortened.
    const std::string long_text(81, 'x');
    char out[256];
    netplay_start_failure_text(-3, 1, "1.2.3.4:9", "", 1, 5, long_text.c_str(), out, sizeof out);
    EXPECT_STREQ(out, "Netplay could not open UDP port 9 on 1.2.3.4 (system error 5).") << "texts over 80 chars are left out";
    // Eight bytes hold the seven letters of "Netplay" and the terminator.
    char small[8] = "unset";
    netplay_start_failure_text(-6, 1, "", "", 0, 0, "", small, sizeof small);
    EXPECT_STREQ(small, "Netplay") << "cut to the buffer and terminated";
    netplay_start_failure_text(-6, 1, "", "", 0, 0, "", nullptr, 10);
    // With size 0 not even a terminator may be written; one stray zero byte would turn "abc" into
    // an empty string.
    char untouched[4] = "abc";
    netplay_start_failure_text(-6, 1, "", "", 0, 0, "", untouched, 0);
    EXPECT_STREQ(untouched, "abc");
}

TEST(NetplayExitText, BootDecisions) {
    // A first argument of 0 means that no mismatch is being timed, so the answer stays 0 however
    // late the clock is.
    EXPECT_EQ(netplay_boot_mismatch_final(0, 999999, 3000), 0);
    EXPECT_EQ(netplay_boot_mismatch_final(1000, 3999, 3000), 0);
    // The limit is inclusive: 3999 - 1000 = 2999 is still waiting, 4000 - 1000 = 3000 is final.
    EXPECT_EQ(netplay_boot_mismatch_final(1000, 4000, 3000), 1);
    // Unsigned subtraction gives 256 + 3000 = 3256 elapsed, which is past 3000. A signed or wider
    // difference would come out negative or huge.
    EXPECT_EQ(netplay_boot_mismatch_final(0xFFFFFF00u, 3000, 3000), 1) << "across the clock's wrap";
    // The first field counts as on or off here: 2 and 1 agree, so the result is 0 and the player's
    // record stays as it was.
    NetplayBootMode game{2, 0, 1}, player{1, 0, 1};
    EXPECT_EQ(netplay_boot_mode_settle(&game, &player), 0);
    EXPECT_EQ(player.kernel_hle, 1);
    EXPECT_EQ(player.third, 1);
    NetplayBootMode other{0, 1, 0};
    // A real difference returns 1 and overwrites the second record with the game's choice.
    // `kernel_hle` becomes 1, not the game's raw 2.
    EXPECT_EQ(netplay_boot_mode_settle(&game, &other), 1);
    EXPECT_EQ(other.kernel_hle, 1);
    EXPECT_EQ(other.keep_intro, 0);
    EXPECT_EQ(netplay_boot_mode_settle(nullptr, &other), 0);
}
