// The netplay diagnostics: status interval, JSON escapes and field caps, the NAT class, the wait
// text's order, the summary and status lines, and the answers without a session.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "libs/netplay/hvnt_session.h"
#include "runtime/netplay/netplay_diag.h"
#include "tests/support/switches.h"

namespace {

// Rates from 1 to 30 give 1000 / hz in whole milliseconds, so 4 gives 250 and 30 gives 33. Past
// the ends the rate is clamped: 0 counts as 1 and 100 as 30. An unset, empty or non-numeric value
// gives 500 instead, which keeps "abc" apart from a real "0".
TEST(NetplayDiag, IntervalFromRate) {
    const struct { const char* hz; uint32_t ms; } cases[] = {
        {nullptr, 500}, {"", 500}, {"abc", 500}, {"0", 1000}, {"1", 1000}, {"4", 250}, {"30", 33}, {"100", 33},
    };
    for (const auto& c : cases)
        EXPECT_EQ(np_diag_interval_ms(switches_from({{"PSX_NET_DIAG_HZ", c.hz}}).netplay.net_diag_hz), c.ms)
            << (c.hz ? c.hz : "(unset)");
}

TEST(NetplayDiag, EscapesQuotesDropsControlsAndCutsPairs) {
    char out[64];
    EXPECT_EQ(np_diag_escape(out, 63, "http://a\"b\tc\\d"), 15u);
    EXPECT_STREQ(out, "http://a\\\"bc\\\\d");
    // A pair that does not fit ends the text rather than leaving a lone backslash.
    EXPECT_EQ(np_diag_escape(out, 4, "abc\"d"), 3u);
    // One more character would have fitted, but the d after the quote must not slide into its
    // place: the text stops at the first thing that does not fit.
    EXPECT_STREQ(out, "abc");
    EXPECT_EQ(np_diag_escape(out, 3, "abcdef"), 3u);
    EXPECT_STREQ(out, "abc");
    EXPECT_EQ(np_diag_escape(out, 10, nullptr), 0u);
}

// Without ICE the answer is "lan" whatever path is given, even "relay". With ICE, a null or empty
// path counts as pending, while an unlisted one is "unknown".
TEST(NetplayDiag, NatClassOfPath) {
    const struct { int ice; const char* path; const char* nat; } cases[] = {
        {0, "relay", "lan"},    {1, "", "pending"},     {1, "pending", "pending"}, {1, "failed", "failed"},
        {1, "relay", "turn"},   {1, "srflx", "stun"},   {1, "prflx", "stun"},      {1, "host", "host"},
        {1, "weird", "unknown"}, {1, nullptr, "pending"},
    };
    for (const auto& c : cases) EXPECT_STREQ(np_diag_nat_class(c.ice, c.path), c.nat) << (c.path ? c.path : "null");
}

TEST(NetplayDiag, PhaseNamesFollowTheEngine) {
    char buf[24];
    const char* names[] = {"rb_live",   "rb_seal",     "rb_baseline", "rb_replay",
                           "rb_verify", "rb_tip_hold", "rb_commit",   "rb_abort"};
    for (uint32_t p = 0; p < 8; ++p) EXPECT_STREQ(np_diag_rb_phase_name(p, buf, sizeof buf), names[p]);
    // 8 is one past the last named phase, so the text is built from the number.
    EXPECT_STREQ(np_diag_rb_phase_name(8, buf, sizeof buf), "rb_phase_8");
}

// A wait in which everything but the input stall is settled. Each test spoils single fields from
// here, so the text it gets comes from those fields.
NpDiagWait open_wait() {
    NpDiagWait w{};
    w.stall_name = "remote_input";
    w.content_on = 1;
    w.content_settled = 1;
    w.gate_open = 1;
    return w;
}

// `size` must not exceed the 96 bytes of `buf`. It includes the terminator, unlike the cap of
// np_diag_escape: 4 leaves room for three characters.
std::string wait_text(const NpDiagWait& w, size_t size = 96) {
    char buf[96];
    np_diag_compose_wait(&w, buf, size);
    return buf;
}

TEST(NetplayDiag, WaitTextFromBarrierState) {
    // A transfer total of 0 drops the count from the text. States 9 and 10 put the stall name
    // after their own text, and in state 10 `seen` outranks `applied`.
    const struct { uint32_t state, done, total; int pending, seen, applied; const char* text; } cases[] = {
        {1, 2, 5, 0, 0, 0, "mc_upload_2/5"},   {1, 0, 0, 0, 0, 0, "mc_upload"},
        {2, 0, 0, 0, 0, 0, "mc_probe"},         {3, 1, 3, 0, 0, 0, "mc_xfer_1/3"},
        {4, 0, 0, 0, 0, 0, "save_coord"},       {5, 0, 0, 0, 0, 0, "save_probe"},
        {6, 0, 0, 0, 0, 0, "save_xfer"},        {7, 0, 0, 0, 0, 0, "load_probe"},
        {8, 4, 9, 0, 0, 0, "load_xfer_4/9"},    {9, 0, 0, 1, 0, 0, "load_applying+remote_input"},
        {9, 0, 0, 0, 0, 0, "load_apply_done+remote_input"},
        {10, 0, 0, 0, 1, 1, "load_ready_admit+remote_input"},
        {10, 0, 0, 0, 0, 1, "load_ready_wait_peer+remote_input"},
        {10, 0, 0, 0, 0, 0, "load_ready+remote_input"},
        {0, 0, 0, 0, 0, 0, "remote_input"},
    };
    for (const auto& c : cases) {
        NpDiagWait w = open_wait();
        w.barrier_state = c.state;
        w.xfer_done = c.done;
        w.xfer_total = c.total;
        w.savestate_pending = c.pending;
        w.ready_seen = c.seen;
        w.load_applied = c.applied;
        EXPECT_EQ(wait_text(w), c.text) << c.state;
    }
    NpDiagWait guest = open_wait();
    guest.guest_memcard = 1;
    EXPECT_EQ(wait_text(guest), "mc_guest_wait");
    guest.xfer_done = 1;
    guest.xfer_total = 2;
    EXPECT_EQ(wait_text(guest), "mc_guest_recv_1/2");
    // The 1/2 count is still set here; once the cards are synced it no longer matters and the
    // stall name shows again.
    guest.cards_synced = 1;
    EXPECT_EQ(wait_text(guest), "remote_input");
}

TEST(NetplayDiag, WaitTextOrder) {
    // The fields pile up on one wait: barrier state 6, which alone reads save_xfer, stays set
    // throughout, and content is still unsettled when the gate closes. Each text therefore proves
    // that its cause outranks those left in place.
    NpDiagWait w = open_wait();
    w.barrier_state = 6;
    w.content_mismatch = 1;
    EXPECT_EQ(wait_text(w), "content_mismatch");
    w.content_mismatch = 0;
    w.content_settled = 0;
    EXPECT_EQ(wait_text(w), "content_agreement");
    w.gate_open = 0;
    w.gate_text = nullptr;
    EXPECT_EQ(wait_text(w), "host_profile_agreement");
    w.gate_text = "host_profile_mismatch";
    EXPECT_EQ(wait_text(w), "host_profile_mismatch");

    // Rollback: the episode's phase, else the scheduler's tag while the barrier is idle.
    NpDiagWait rb = open_wait();
    rb.rollback = 1;
    rb.sched_tag = "pace_hold";
    EXPECT_EQ(wait_text(rb), "pace_hold");
    // The scheduler's tag is still set, so this shows the episode's phase winning over it.
    rb.rb_episode_active = 1;
    rb.rb_phase = 5;
    EXPECT_EQ(wait_text(rb), "rb_tip_hold");
    rb.rb_episode_active = 0;
    rb.stall_name = nullptr;
    rb.sched_tag = "";
    EXPECT_EQ(wait_text(rb), "unknown");
    // The text is cut to the caller's buffer.
    EXPECT_EQ(wait_text(rb, 4), "unk");
}

std::string read_back(FILE* f) {
    // The stream was just written, and C requires a flush or a reposition before it may be read.
    std::fflush(f);
    std::rewind(f);
    std::string all;
    char chunk[512];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) all.append(chunk, n);
    return all;
}

TEST(NetplayDiag, SummaryAndStatusLines) {
    FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    NpDiagLine line{};
    line.t_ms = 42;
    line.active = 1;
    line.ice = 1;
    line.slot = 1;
    line.lobby_server = "http://lobby\"x\t";
    line.bind = "0.0.0.0:7777";
    line.turn_host = "turn.example";
    HvntSessionStats st{};
    st.ice_state = 3;
    std::snprintf(st.path, sizeof st.path, "relay");
    std::snprintf(st.local_addr, sizeof st.local_addr, "127.0.0.1:5000");
    st.sim_tick = 77;
    st.remote_lead = -2;
    // The summary must be written first, since the text is split at its first newline below.
    np_diag_write_summary(f, &line, &st);
    np_diag_write_status(f, &line, &st);
    const std::string text = read_back(f);
    std::fclose(f);
    const size_t nl = text.find('\n');
    ASSERT_NE(nl, std::string::npos);
    const std::string summary = text.substr(0, nl), status = text.substr(nl + 1);
    // rfind from position 0 can match only at the start, which makes this a prefix test. The match
    // was left unset, hence "unknown".
    EXPECT_EQ(summary.rfind("{\"type\":\"summary\",\"t_ms\":42,\"match\":\"unknown\",", 0), 0u) << summary;
    // The closing quote directly after x shows that the tab was dropped.
    EXPECT_NE(summary.find("\"lobby_server\":\"http://lobby\\\"x\""), std::string::npos) << summary;
    EXPECT_NE(summary.find("\"transport\":\"ice\""), std::string::npos);
    EXPECT_NE(summary.find("\"ice_nat\":\"turn\""), std::string::npos);
    EXPECT_EQ(summary.find("pass"), std::string::npos);
    EXPECT_NE(status.find("\"turn\":1"), std::string::npos) << status;
    EXPECT_NE(status.find("\"ice_state\":\"connected\""), std::string::npos);
    EXPECT_NE(status.find("\"sim_tick\":77"), std::string::npos);
    EXPECT_NE(status.find("\"remote_lead\":-2"), std::string::npos);
    // The remote address was never filled in; its key is still written, with an empty value.
    EXPECT_NE(status.find("\"ice_remote\":\"\""), std::string::npos);
    EXPECT_EQ(status.back(), '\n');
    // The first newline is also the last character, so the status is exactly one line.
    EXPECT_EQ(status.find('\n'), status.size() - 1);
}

TEST(NetplayDiag, AnswersWithoutSession) {
    char buf[32] = "x";
    // Nonzero starting values show that the call really writes zeros.
    uint32_t tick = 9, lead = 9;
    psx_netplay_admit_wait_info(buf, sizeof buf, &tick, &lead);
    EXPECT_STREQ(buf, "inactive");
    EXPECT_EQ(tick, 0u);
    EXPECT_EQ(lead, 0u);
    psx_netplay_admit_wait_info(nullptr, 0, nullptr, nullptr);
    psx_netplay_link_diag(buf, sizeof buf);
    EXPECT_STREQ(buf, "inactive");
    psx_netplay_link_diag(nullptr, 0);
    psx_netplay_diag_tick();  // nothing to write without a session
    psx_netplay_diag_set_topology("lan", 1, 2, 3);
    int maxp = 0, players = 0;
    // The setter takes the player count before the maximum, the snapshot hands back the maximum
    // first. Size 3 cuts "lan" to two characters and the terminator.
    EXPECT_EQ(psx_netplay_diag_snapshot(buf, 3, &maxp, &players), 1);
    EXPECT_STREQ(buf, "la");
    EXPECT_EQ(maxp, 3);
    EXPECT_EQ(players, 2);
    // The topology outlives the call that set it, so this also puts it back to "off" for whatever
    // runs next in the process.
    psx_netplay_diag_set_topology(nullptr, 0, 0, 0);
    EXPECT_EQ(psx_netplay_diag_snapshot(buf, sizeof buf, nullptr, nullptr), 0);
    EXPECT_STREQ(buf, "off");
}

}  // namespace
