// NetplayStart: the start's refusals, clamps and seat arithmetic. NetplayAdmit: the pump, frame
// admission and the driver's budgets, alone and between two processes on 127.0.0.1.
// NetplayLocalInput: local staging, publishing onto the ports and the local view.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <new>
#include <string>

#include "libs/netplay/hvnt_session.h"
#include "runtime/devices/sio.h"
#include "runtime/netplay/netplay_barrier.h"
#include "runtime/netplay/netplay_content.h"
#include "runtime/netplay/netplay_diag.h"
#include "runtime/netplay/netplay_driver_state.h"
#include "runtime/netplay/netplay_hooks.h"
#include "runtime/netplay/netplay_session.h"
#include "runtime/netplay/psx_netplay_rb.h"
#include "tests/netplay/host_fixture.h"
#include "tests/netplay/loopback.h"
#include "tests/support/fresh_process.h"
#include "tests/support/switches.h"

using hvnt_test::ScopedEnv;

namespace {

using host_test::Registered;

PsxNetplayConfig config(int port, const char* peer = "") {
    PsxNetplayConfig c;
    psx_netplay_config_defaults(&c);
    c.enabled = 1;
    c.host_profile_started = 1;
    std::snprintf(c.bind, sizeof c.bind, "127.0.0.1:%d", port);
    std::snprintf(c.peer, sizeof c.peer, "%s", peer);
    return c;
}

class NetplayDriver : public ::testing::Test {
protected:
    void SetUp() override { sio_init(); }
    void TearDown() override { psx_netplay_shutdown(); }
};

using NetplayStart = NetplayDriver;
using NetplayAdmit = NetplayDriver;
using NetplayLocalInput = NetplayDriver;

}  // namespace

TEST_F(NetplayStart, RefusesBeforeAnythingElse) {
    PsxNetplayConfig c = config(hvnt_test::free_port());
    EXPECT_EQ(psx_netplay_start(nullptr), -1);
    c.enabled = 0;
    EXPECT_EQ(psx_netplay_start(&c), -1);
    c.enabled = 1;
    c.host_profile_started = 0;
    c.content_hex[0] = 'g';  // would be -5, but the profile check comes first
    EXPECT_EQ(psx_netplay_start(&c), -6);
    EXPECT_STREQ(psx_netplay_last_error(), "Host simulation profile startup is required.");
    c.host_profile_started = 1;
    c.content_hex[0] = '\0';
    EXPECT_EQ(psx_netplay_start(&c), -6) << "no registration";
    EXPECT_STREQ(psx_netplay_last_error(), "host_profile_startup_missing");
    EXPECT_EQ(psx_netplay_active(), 0);
}

TEST_F(NetplayStart, DelayClampsAndConfigurationRefusals) {
    Registered reg;
    struct Case {
        int rollback, delay, prediction, want_delay, want_prediction;
    };
    const Case cases[] = {{1, 3, 4, 5, 4}, {1, 0, 1, 0, 2}, {0, 25, 30, 20, 16}, {0, -4, 3, 0, 3}, {0, 3, 4, 3, 4}};
    for (const Case& k : cases) {
        PsxNetplayConfig c = config(hvnt_test::free_port());
        c.rollback = k.rollback;
        c.delay = k.delay;
        c.prediction = k.prediction;
        ASSERT_EQ(psx_netplay_start(&c), 0);
        EXPECT_EQ(psx_netplay_effective_delay(), k.want_delay) << k.delay;
        EXPECT_EQ(psx_netplay_effective_prediction(), k.want_prediction);
        EXPECT_EQ(psx_netplay_rollback_mode(), k.rollback);
        psx_netplay_shutdown();
    }
    PsxNetplayConfig c = config(hvnt_test::free_port());
    std::memset(c.content_hex, 'a', 63);
    c.content_hex[63] = '\0';
    EXPECT_EQ(psx_netplay_start(&c), -5) << "63 digits";
    std::memset(c.content_hex, 'a', 64);
    c.content_hex[10] = 'g';
    EXPECT_EQ(psx_netplay_start(&c), -5) << "not hex";
    std::memset(c.content_hex, 'A', 64);
    c.content_hex[64] = '\0';
    EXPECT_EQ(psx_netplay_start(&c), 0) << "either case";
    psx_netplay_shutdown();

    c = config(hvnt_test::free_port());
    c.spectator = 1;
    c.spectator_slot = 1;
    EXPECT_EQ(psx_netplay_start(&c), -1) << "a relay slot below the seat count";
    c.spectator_slot = 256;
    EXPECT_EQ(psx_netplay_start(&c), -1);

    c = config(hvnt_test::free_port());
    c.transport = 1;
    EXPECT_EQ(psx_netplay_start(&c), -4) << "ICE without a TURN relay";
    c.transport = 0;
    c.ice_host_relay = 1;
    EXPECT_EQ(psx_netplay_start(&c), -5) << "nothing handed over for an ICE hub";
    c.ice_host_relay = 0;
    c.server_relay = 1;
    EXPECT_EQ(psx_netplay_start(&c), -4) << "a relay without a peer";
    c.server_relay = 0;
    std::snprintf(c.bind, sizeof c.bind, "not-an-address");
    EXPECT_EQ(psx_netplay_start(&c), -3);
    EXPECT_EQ(psx_netplay_active(), 0);
}

TEST_F(NetplayStart, SeatsMasksAndPorts) {
    Registered reg;
    PsxNetplayConfig c = config(hvnt_test::free_port());
    c.occupied_mask = 0x2;
    ASSERT_EQ(psx_netplay_start(&c), 0);
    EXPECT_EQ(psx_netplay_occupied_mask(), 0x3u) << "the local seat's bit is added";
    EXPECT_EQ(psx_netplay_peer_seats(), 0x2u);
    EXPECT_EQ(psx_netplay_is_host(), 1);
    EXPECT_EQ(psx_netplay_local_slot(), 0);
    EXPECT_EQ(psx_netplay_local_port(), 0);
    EXPECT_EQ(psx_netplay_seat_count(), 2);
    EXPECT_STREQ(psx_netplay_transport_name(), "lan");
    psx_netplay_shutdown();
    EXPECT_EQ(psx_netplay_peer_seats(), 0x2u) << "kept after shutdown";
    EXPECT_STREQ(psx_netplay_transport_name(), "none");

    c = config(hvnt_test::free_port());
    c.host_spectates = 1;
    c.slots = 3;
    c.occupied_mask = 0x4;
    ASSERT_EQ(psx_netplay_start(&c), 0);
    EXPECT_EQ(psx_netplay_seat_count(), 3);
    EXPECT_EQ(psx_netplay_occupied_mask(), 0x5u) << "sparse: seat 1 is empty";
    EXPECT_EQ(psx_netplay_peer_seats(), 0x4u);
    EXPECT_EQ(psx_netplay_host_spectates(), 1);
    EXPECT_EQ(psx_netplay_local_port(), -1) << "the muted host drives no port";
    EXPECT_EQ(np_seat_port(1), 0);
    EXPECT_EQ(np_seat_port(2), 1);
    psx_netplay_shutdown();

    c = config(hvnt_test::free_port(), hvnt_test::loopback(hvnt_test::free_port()).c_str());
    c.host_spectates = 1;
    c.slots = 9;
    c.slot = 2;
    ASSERT_EQ(psx_netplay_start(&c), 0);
    EXPECT_EQ(psx_netplay_seat_count(), 3) << "slots clamp to 3";
    EXPECT_EQ(psx_netplay_local_port(), 1) << "seat 2 drives the second port";
    EXPECT_EQ(psx_netplay_is_host(), 0);
    psx_netplay_shutdown();

    c = config(hvnt_test::free_port(), hvnt_test::loopback(hvnt_test::free_port()).c_str());
    c.slot = 5;
    c.input_player = 1;
    ASSERT_EQ(psx_netplay_start(&c), 0);
    EXPECT_EQ(psx_netplay_local_slot(), 1) << "clamped to the seat count";
    EXPECT_EQ(psx_netplay_input_player(), 1);
}

TEST_F(NetplayStart, LoopbackOnlyProfile) {
    Registered reg(true);
    PsxNetplayConfig c = config(hvnt_test::free_port());
    ASSERT_EQ(psx_netplay_start(&c), 0);
    psx_netplay_shutdown();
    const int port = hvnt_test::free_port();
    c = config(port);
    std::snprintf(c.bind, sizeof c.bind, "localhost:%d", port);
    EXPECT_EQ(psx_netplay_start(&c), -6);
    EXPECT_STREQ(psx_netplay_last_error(), "This qualified profile requires direct numeric loopback endpoints.");
    c = config(port, "10.0.0.2:7777");
    EXPECT_EQ(psx_netplay_start(&c), -6) << "a peer that is not loopback";
    c = config(port);
    c.force_turn = 1;
    EXPECT_EQ(psx_netplay_start(&c), -6);
}

// The diagnostics file says how the match was arranged. The switch is read once a process, so the
// run is a child's of its own, in a folder of its own.
TEST_F(NetplayStart, TheDiagnosticsSummaryTellsHowTheMatchWasArranged) {
    RUN_IN_FRESH_PROCESS();  // the diagnostics switch is read once per process, and a fork keeps it
    const std::string dir = ::testing::TempDir() + "/np_diag_summary_" + std::to_string(getpid());
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (chdir(dir.c_str()) != 0) _exit(2);
        set_switch("PSX_NET_DIAG", "1");
        Registered reg;
        PsxNetplayConfig c = config(hvnt_test::free_port(), hvnt_test::loopback(hvnt_test::free_port()).c_str());
        c.server_relay = 1;
        if (psx_netplay_start(&c) != 0) _exit(3);
        psx_netplay_diag_tick();
        psx_netplay_shutdown();
        _exit(0);
    }
    int status = -1;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    std::ifstream f(dir + "/saves/netplay/net_diag.jsonl");
    std::string summary;
    std::getline(f, summary);
    std::filesystem::remove_all(dir);
    EXPECT_EQ(summary.find("\"type\":\"summary\""), 1u) << summary;
    EXPECT_NE(summary.find("\"match\":\"direct_ip\",\"lobby_server\":\"\",\"lobby_id\":\"\",\"is_host\":1"),
              std::string::npos)
        << summary;
    EXPECT_NE(summary.find("\"force_input_relay\":1,\"transport\":\"lan\""), std::string::npos) << summary;
}

TEST_F(NetplayAdmit, WithoutASessionEverythingAnswersNone) {
    EXPECT_EQ(psx_netplay_poll_admit(), 1);
    EXPECT_EQ(psx_netplay_active(), 0);
    EXPECT_EQ(psx_netplay_is_running(), 0);
    EXPECT_EQ(psx_netplay_is_host(), 0);
    EXPECT_EQ(psx_netplay_local_slot(), -1);
    EXPECT_EQ(psx_netplay_local_port(), -1);
    EXPECT_EQ(psx_netplay_sim_tick(), 0u);
    EXPECT_EQ(psx_netplay_remote_lead(), 0);
    EXPECT_EQ(psx_netplay_input_delay(), 2);
    EXPECT_EQ(psx_netplay_catchup_budget(), 0);
    EXPECT_EQ(psx_netplay_running_liveness_timeout_ms(), 1500u);
    EXPECT_EQ(psx_netplay_wait_recv(1), 0);
    EXPECT_EQ(psx_netplay_needs_local_sample(), 0);
    EXPECT_EQ(psx_netplay_is_resimulating(), 0);
    psx_netplay_finish_frame();
    psx_netplay_pump();
}

TEST_F(NetplayAdmit, WaitsUntilThePeerRuns) {
    Registered reg;
    PsxNetplayConfig c = config(hvnt_test::free_port());
    ASSERT_EQ(psx_netplay_start(&c), 0);
    EXPECT_EQ(psx_netplay_is_running(), 0);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(psx_netplay_poll_admit(), 0);
    EXPECT_EQ(psx_netplay_needs_local_sample(), 1) << "not running yet";
    EXPECT_EQ(psx_netplay_running_liveness_timeout_ms(), 0u) << "before tick 48 there is no timeout";
    EXPECT_EQ(psx_netplay_catchup_budget(), 0);
}

TEST_F(NetplayAdmit, CatchUpCapParsing) {
    Registered reg;
    PsxNetplayConfig c = config(hvnt_test::free_port());
    ASSERT_EQ(psx_netplay_start(&c), 0);
    // Without remote input the lead is 0, so even a good cap gives 0; bad caps give 0 in any case.
    for (const char* v : {"0", "65", "8x", "", "8"}) {
        ScopedEnv e("PSX_NET_CATCHUP_CAP", v);
        EXPECT_EQ(psx_netplay_catchup_budget(), 0) << v;
    }
}

namespace {

// One side of a two-process match: stage `buttons`, admit and finish `frames` frames; the FNV of
// what both ports showed at each admitted frame. 0 when the bounded loop ran out. With `finished`
// (a count both processes share), this side counts itself finished and keeps serving the peer's
// resends until the peer has finished too: over a lossy link a side that leaves at once can take
// with it the resend of an input the peer still waits for.
uint32_t play(const PsxNetplayConfig& c, uint16_t buttons, int frames, int* admitted_out,
              std::atomic<int>* finished = nullptr) {
    if (psx_netplay_start(&c) != 0) return 0;
    uint32_t h = 2166136261u;
    int admitted = 0;
    for (int step = 0; step < 200000 && admitted < frames; ++step) {
        if (psx_netplay_needs_local_sample()) {
            const uint16_t b = uint16_t(buttons ^ (psx_netplay_sim_tick() & 0xF));
            const PsxNetPad p{b, {0x80, 0x80, 0x80, 0x80}, 0, 1};
            psx_netplay_stage_local(&p);
        }
        if (!psx_netplay_poll_admit()) {
            psx_netplay_wait_recv(1);
            continue;
        }
        EXPECT_EQ(psx_netplay_poll_admit(), 1) << "a second poll in the frame admits at once";
        const uint32_t row[3] = {psx_netplay_sim_tick(), sio_get_pad_buttons_slot(0) & 0xFFFF,
                                 sio_get_pad_buttons_slot(1) & 0xFFFF};
        for (uint32_t v : row)
            for (int i = 0; i < 4; ++i) h = (h ^ ((v >> (8 * i)) & 0xFF)) * 16777619u;
        ++admitted;
        psx_netplay_finish_frame();
    }
    if (admitted_out) *admitted_out = admitted;
    // Let the last inputs reach the peer before the farewell. Waiting for the peer, this side stays in
    // the exchange (frames past the last counted one are played, not counted): a peer still short of a
    // tick gets its inputs and confirmations from the exchange's repeats, which a pump alone does not
    // make, so a lost last confirmation would leave it waiting for good.
    if (finished) finished->fetch_add(1);
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (int i = 0; i < 50 || (finished && finished->load() < 2 && std::chrono::steady_clock::now() < give_up);
         ++i) {
        if (!finished) {
            psx_netplay_pump();
        } else {
            if (psx_netplay_needs_local_sample()) {
                const PsxNetPad p{buttons, {0x80, 0x80, 0x80, 0x80}, 0, 1};
                psx_netplay_stage_local(&p);
            }
            if (psx_netplay_poll_admit()) {
                psx_netplay_finish_frame();
                continue;
            }
        }
        psx_netplay_wait_recv(1);
    }
    psx_netplay_shutdown();
    return admitted == frames ? h : 0;
}

// Plays the guest seat (slot 1, dialling the host's port) in a forked child, which reports what
// `guest` returns through a pipe. False when the child could not start; `finish_forked_guest`
// reads the report once the host side has played.
template <class Result, class Guest>
bool fork_guest(Guest guest, int* host_port_out, pid_t* child_out, int* read_fd) {
    const int host_port = hvnt_test::free_port(), guest_port = hvnt_test::free_port();
    *host_port_out = host_port;
    int fds[2] = {-1, -1};
    if (host_port <= 0 || pipe(fds) != 0) return false;
    const pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        PsxNetplayConfig g = config(guest_port, hvnt_test::loopback(host_port).c_str());
        g.slot = 1;
        const Result r = guest(g);
        (void)!write(fds[1], &r, sizeof r);
        _exit(0);
    }
    close(fds[1]);
    *child_out = child;
    *read_fd = fds[0];
    return child > 0;
}

// The guest's reported value; reaps the child.
template <class Result>
Result finish_forked_guest(pid_t child, int read_fd) {
    Result r{};
    EXPECT_EQ(read(read_fd, &r, sizeof r), ssize_t(sizeof r));
    close(read_fd);
    waitpid(child, nullptr, 0);
    return r;
}

}  // namespace

TEST_F(NetplayAdmit, TwoProcessesAdmitTheSameFramesInLockstep) {
    Registered reg;
    ScopedEnv latency("HVNT_SIM_LATENCY_MS", "20");
    ScopedEnv loss("HVNT_SIM_LOSS_PCT", "10");
    constexpr int kFrames = 90;
    // Shared with the forked guest, so each side stays until both have played every frame.
    void* shared = mmap(nullptr, sizeof(std::atomic<int>), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(shared, MAP_FAILED);
    struct Unmap {
        void* p;
        ~Unmap() { munmap(p, sizeof(std::atomic<int>)); }
    } unmap{shared};
    static_assert(std::atomic<int>::is_always_lock_free, "the count is shared between processes");
    std::atomic<int>* finished = new (shared) std::atomic<int>(0);
    int host_port = 0, fd = -1;
    pid_t child = -1;
    ASSERT_TRUE(fork_guest<uint32_t>(
        [finished](const PsxNetplayConfig& g) { return play(g, 0xFF0F, kFrames, nullptr, finished); }, &host_port,
        &child, &fd));
    int admitted = 0;
    const uint32_t host_hash = play(config(host_port), 0x0FFF, kFrames, &admitted, finished);
    const uint32_t guest_hash = finish_forked_guest<uint32_t>(child, fd);
    EXPECT_EQ(admitted, kFrames);
    EXPECT_NE(host_hash, 0u);
    EXPECT_EQ(host_hash, guest_hash) << "both sides applied the same pads to the same ticks";
}

// One side of a rollback match holding `buttons` still: frames admitted, and how many of them ran
// before the peer's input of the tick had arrived (a held remote input, since the remote lead was
// negative). False when the bounded loop ran out or no frame went through the realignment admission.
bool play_rollback(PsxNetplayConfig c, uint16_t buttons, int frames, int* ahead) {
    static CPUState cpu{};
    c.rollback = 1;
    psx_netplay_bind_cpu(&cpu);
    if (psx_netplay_start(&c) != 0) return false;
    const PsxNetPad p{buttons, {0x80, 0x80, 0x80, 0x80}, 0, 1};
    int admitted = 0, realigned = 0;
    *ahead = 0;
    for (int step = 0; step < 400000 && admitted < frames; ++step) {
        if (psx_netplay_needs_local_sample()) psx_netplay_stage_local(&p);
        // Now and then, between episodes, the frame is admitted as the resume after a live
        // realignment admits it.
        const bool realign = admitted % 16 == 8 && !psx_netplay_rb_active() && !psx_netplay_rb_load_pending();
        if (realign) psx_netplay_pump();
        if (!(realign ? psx_netplay_live_realign_admit() : psx_netplay_poll_admit())) {
            psx_netplay_wait_recv(1);
            continue;
        }
        if (realign) {
            // The realignment's admission is the frame's own: a later poll answers it at once.
            if (!g_np.admitted || psx_netplay_poll_admit() != 1) return false;
            ++realigned;
        }
        if (psx_netplay_remote_lead() < 0) ++*ahead;
        ++admitted;
        psx_netplay_finish_frame();
    }
    for (int i = 0; i < 50; ++i) {
        psx_netplay_pump();
        psx_netplay_wait_recv(1);
    }
    psx_netplay_shutdown();
    psx_netplay_bind_cpu(nullptr);
    return admitted == frames && realigned > 0;
}

// In rollback mode a frame never waits for every input: over a slow link each side runs ahead of
// the peer's inputs, holding the peer's last input, and both still play every frame.
TEST_F(NetplayAdmit, RollbackModeRunsAheadOfMissingInputs) {
    Registered reg;
    ScopedEnv latency("HVNT_SIM_LATENCY_MS", "120");
    ScopedEnv jitter("HVNT_SIM_JITTER_MS", "60");
    constexpr int kFrames = 150;
    struct Played {
        int all, ahead;
    };
    int host_port = 0, fd = -1;
    pid_t child = -1;
    ASSERT_TRUE(fork_guest<Played>(
        [](const PsxNetplayConfig& g) {
            Played p{0, 0};
            p.all = play_rollback(g, 0xFFEF, kFrames, &p.ahead) ? 1 : 0;
            return p;
        },
        &host_port, &child, &fd));
    int ahead = 0;
    EXPECT_TRUE(play_rollback(config(host_port), 0xBFFF, kFrames, &ahead));
    const Played guest = finish_forked_guest<Played>(child, fd);
    EXPECT_EQ(guest.all, 1) << "the guest played every frame";
    EXPECT_GT(ahead + guest.ahead, 0) << "some frame ran on a held remote input";
}

// The peer runs ahead while this side holds its admitted tick 0: the lead it builds up is what
// the frame loop may catch up on, less the input delay, up to the cap.
TEST_F(NetplayAdmit, CatchUpBudgetFollowsTheRemoteLead) {
    Registered reg;
    const int host_port = hvnt_test::free_port(), guest_port = hvnt_test::free_port();
    ASSERT_GT(host_port, 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        PsxNetplayConfig g = config(guest_port, hvnt_test::loopback(host_port).c_str());
        g.slot = 1;
        play(g, 0xFFFF, 4, nullptr);  // stalls at tick 3, which needs this side's later input
        _exit(0);
    }
    struct Reap {
        pid_t pid;
        ~Reap() {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    } reap{child};
    PsxNetplayConfig c = config(host_port);
    ASSERT_EQ(psx_netplay_start(&c), 0);
    const PsxNetPad p{0xFFFF, {0x80, 0x80, 0x80, 0x80}, 0, 1};
    bool admitted = false;
    for (int i = 0; i < 60000 && !(admitted && psx_netplay_remote_lead() >= 4); ++i) {
        if (psx_netplay_needs_local_sample()) psx_netplay_stage_local(&p);
        if (!admitted) admitted = psx_netplay_poll_admit() != 0;
        else psx_netplay_pump();
        psx_netplay_wait_recv(1);
    }
    ASSERT_TRUE(admitted);
    ASSERT_EQ(psx_netplay_sim_tick(), 0u);
    // Nothing pumps from here on, so the lead stays what it is.
    const int lead = psx_netplay_remote_lead();
    ASSERT_GE(lead, 4) << "the peer ran ahead on this side's first inputs";
    ASSERT_EQ(psx_netplay_input_delay(), 2);
    const struct {
        const char* cap;
        int budget;
    } cases[] = {{"8", lead - 2}, {"1", 1}, {"64", lead - 2}, {"65", 0}, {"0", 0}, {"8x", 0}, {"", 0}};
    for (const auto& k : cases) {
        ScopedEnv e("PSX_NET_CATCHUP_CAP", k.cap);
        EXPECT_EQ(psx_netplay_catchup_budget(), k.budget) << "cap '" << k.cap << "'";
    }
}

namespace {

// A save store whose load is staged and waits for its frame boundary; nothing else happens in it.
const NpStateStore kLoadWaitingStore = {
    [] { return 0; }, [] { return 1; },  // pending
    [](int) { return 0; }, [](int) { return 0; }, [](const uint8_t*, size_t) { return 0; },
    [] { return 0; }, [] { return 0; }, [] { return 0; }, [] { return 0u; },
    [](int) { return 0; }, [](int, char*, size_t) { return 0; }, [](int, uint8_t**, size_t*) { return 0; },
    [](int, const uint8_t*, size_t) { return 0; }, [](const uint8_t*, size_t, char*, size_t) { return 0; },
    [](int) { return 0; }, [](int, uint8_t*) { return -1; }, [](int, const uint8_t*) { return -1; },
    [] { return 0; },
};

}  // namespace

// While a load waits for the boundary that applies it, the whole admission poll admits every frame
// up to there on the inputs at hand: the peer stopped sending after its fourth frame, and this side
// still plays on, the peer's port holding the last input that came (a delay-sync match keeps no
// input history, so the hold is what the port last showed, not a neutral pad).
TEST_F(NetplayAdmit, APendingLoadAdmitsEveryFrameTowardItsBoundary) {
    Registered reg;
    const int host_port = hvnt_test::free_port(), guest_port = hvnt_test::free_port();
    ASSERT_GT(host_port, 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        PsxNetplayConfig g = config(guest_port, hvnt_test::loopback(host_port).c_str());
        g.slot = 1;
        if (psx_netplay_start(&g) != 0) _exit(1);
        const PsxNetPad pad{0xFF00, {0x80, 0x80, 0x80, 0x80}, 0, 1};
        for (int i = 0, played = 0; i < 200000 && played < 4; ++i) {
            if (psx_netplay_needs_local_sample()) psx_netplay_stage_local(&pad);
            if (psx_netplay_poll_admit()) {
                psx_netplay_finish_frame();
                ++played;
            } else {
                psx_netplay_wait_recv(1);
            }
        }
        // Alive, but no input past its fourth frame.
        for (int i = 0; i < 120000; ++i) {
            psx_netplay_pump();
            psx_netplay_wait_recv(1);
        }
        _exit(0);
    }
    struct Reap {
        pid_t pid;
        ~Reap() {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    } reap{child};
    PsxNetplayConfig c = config(host_port);
    ASSERT_EQ(psx_netplay_start(&c), 0);
    const PsxNetPad p{0xFFFF, {0x80, 0x80, 0x80, 0x80}, 0, 1};
    const auto stage = [&p] {
        if (psx_netplay_needs_local_sample()) psx_netplay_stage_local(&p);
    };
    // Lockstep through tick 3: ticks 2 and 3 are the first to carry the peer's own pad (the two
    // before it are the input delay's cushion), so its input has arrived.
    int played = 0;
    for (int i = 0; i < 60000 && played < 4; ++i) {
        stage();
        if (psx_netplay_poll_admit()) {
            psx_netplay_finish_frame();
            ++played;
        } else {
            psx_netplay_wait_recv(1);
        }
    }
    ASSERT_EQ(played, 4) << "the match did not start";
    ASSERT_EQ(sio_get_pad_buttons_slot(1) & 0xFFFF, 0xFF00u) << "the peer's pad at tick 3";
    struct Store {
        Store() { np_barrier_set_store(&kLoadWaitingStore); }
        ~Store() { np_barrier_set_store(nullptr); }
    } store;
    g_np.barrier_state = kNpLoadApplying;
    for (int frame = 0; frame < 16; ++frame) {
        stage();
        ASSERT_EQ(psx_netplay_poll_admit(), 1) << "stalled at tick " << psx_netplay_sim_tick();
        psx_netplay_finish_frame();
    }
    EXPECT_GE(psx_netplay_sim_tick(), 20u) << "well past the peer's last input (tick 5)";
    EXPECT_EQ(sio_get_pad_buttons_slot(1) & 0xFFFF, 0xFF00u) << "the peer's last input, held";
    EXPECT_EQ(g_np.barrier_state, kNpLoadApplying) << "the load still waits for its boundary";
    g_np.barrier_state = kNpBarrierIdle;
}

TEST_F(NetplayLocalInput, StagingLatchesTheFirstSampleOfATick) {
    const PsxNetPad a{0xFFFE, {0x80, 0x80, 0x80, 0x80}, 1, 1}, b{0xFFFD, {0x80, 0x80, 0x80, 0x80}, 1, 1};
    psx_netplay_stage_local(&a);
    uint16_t live = 0;
    EXPECT_EQ(psx_netplay_live_pad_buttons(&live), 1);
    EXPECT_EQ(live, 0xFFFE);
    psx_netplay_stage_local(nullptr);
    EXPECT_EQ(psx_netplay_live_pad_buttons(&live), 0);
    EXPECT_EQ(live, 0xFFFF);

    Registered reg;
    PsxNetplayConfig c = config(hvnt_test::free_port());
    ASSERT_EQ(psx_netplay_start(&c), 0);
    psx_netplay_stage_local(&a);
    psx_netplay_stage_local(&b);
    HvntInputPacket out;
    host_sample_local(4, &out, nullptr);
    EXPECT_EQ(out.tick, 4u);
    EXPECT_EQ(out.len, 8);
    EXPECT_EQ(out.valid, 1);
    EXPECT_EQ(out.data[0] | out.data[1] << 8, 0xFFFD) << "not running: every sample replaces the latch";
    EXPECT_EQ(psx_netplay_live_pad_buttons(&live), 1);
    EXPECT_EQ(live, 0xFFFD);
    psx_netplay_stage_local(nullptr);
    host_sample_local(5, &out, nullptr);
    EXPECT_EQ(out.data[0] | out.data[1] << 8, 0xFFFF) << "nothing staged: the neutral pad";
    EXPECT_EQ(out.data[6], 1);
    EXPECT_EQ(out.data[7], 1);
    psx_netplay_shutdown();

    c = config(hvnt_test::free_port());
    c.host_spectates = 1;
    ASSERT_EQ(psx_netplay_start(&c), 0);
    psx_netplay_stage_local(&a);
    EXPECT_EQ(psx_netplay_live_pad_buttons(&live), 1);
    EXPECT_EQ(live, 0xFFFF) << "a spectating host stages the quiet pad";
    host_sample_local(0, &out, nullptr);
    EXPECT_EQ(out.data[6], 0) << "quiet pad: digital";
}

TEST_F(NetplayLocalInput, PublishAppliesEachSeatToItsPort) {
    Registered reg;
    PsxNetplayConfig c = config(hvnt_test::free_port());
    c.host_spectates = 1;
    c.slots = 3;
    ASSERT_EQ(psx_netplay_start(&c), 0);
    HvntInputPacket row[3] = {};
    const uint16_t words[3] = {0x1111, 0x2222, 0x3333};
    for (int i = 0; i < 3; ++i) {
        row[i].valid = 1;
        row[i].len = 8;
        row[i].data[0] = uint8_t(words[i]);
        row[i].data[1] = uint8_t(words[i] >> 8);
        std::memset(row[i].data + 2, 0x80, 4);
        row[i].data[6] = 9;  // an unknown type is applied as digital
    }
    host_publish(0, row, 3, nullptr);
    EXPECT_EQ(sio_get_pad_buttons_slot(0) & 0xFFFF, 0x2222u) << "seat 1 drives port 0 when the host spectates";
    EXPECT_EQ(sio_get_pad_buttons_slot(1) & 0xFFFF, 0x3333u);
    uint64_t applied = 0;
    EXPECT_EQ(psx_netplay_sim_pad(1, &applied), 1);
    PsxNetPad p;
    std::memcpy(&p, &applied, sizeof p);
    EXPECT_EQ(p.buttons, 0x2222);
    EXPECT_EQ(p.pad_type, 0);
    EXPECT_EQ(psx_netplay_sim_pad(3, &applied), 0);
    row[1].len = 4;  // too short: the neutral pad
    host_publish(0, row, 3, nullptr);
    EXPECT_EQ(sio_get_pad_buttons_slot(0) & 0xFFFF, 0xFFFFu);
    host_publish(0, nullptr, 3, nullptr);
    host_publish(0, row, 0, nullptr);
}

TEST_F(NetplayLocalInput, LocalView) {
    int x, y, w, h;
    EXPECT_EQ(psx_netplay_present_local_view(0, 0, 10, 10), 0u) << "no session";
    Registered reg;
    PsxNetplayConfig c = config(hvnt_test::free_port());
    ASSERT_EQ(psx_netplay_start(&c), 0);
    psx_netplay_present_local_view(1000, 0, 24, 512);
    ASSERT_EQ(psx_netplay_local_view(1024, 512, &x, &y, &w, &h), 1);
    EXPECT_EQ(x, 1000);
    EXPECT_EQ(w, 24);
    psx_netplay_present_local_view(1000, 0, 25, 1);
    ASSERT_EQ(psx_netplay_local_view(1024, 512, &x, &y, &w, &h), 1);
    EXPECT_EQ(w, 24) << "a rectangle beyond VRAM is refused and the old view kept";
    EXPECT_EQ(psx_netplay_local_view(1023, 512, &x, &y, &w, &h), 0) << "does not fit the caller's limit";
    psx_netplay_local_view_clear();
    EXPECT_EQ(psx_netplay_local_view(1024, 512, &x, &y, &w, &h), 0);
    EXPECT_EQ(psx_netplay_local_view_shed(), 0) << "no lag without remote input";
}

// A resume after a live realignment: always without a session, never while the start gate is closed.
TEST_F(NetplayAdmit, LiveRealignWaitsForTheStartGate) {
    EXPECT_EQ(psx_netplay_live_realign_admit(), 1) << "no match";
    Registered reg;
    PsxNetplayConfig c = config(hvnt_test::free_port());
    c.rollback = 1;
    ASSERT_EQ(psx_netplay_start(&c), 0);
    EXPECT_EQ(psx_netplay_live_realign_admit(), 0) << "no peer has agreed on a host profile yet";
}

// The controller's replayed frame of one seat reaches the seat's port and the input history, which
// answers for it; pad modes above 3 are digital.
TEST_F(NetplayLocalInput, RollbackFrameSlotGoesToThePortAndTheHistory) {
    Registered reg;
    PsxNetplayConfig c = config(hvnt_test::free_port());
    c.rollback = 1;
    ASSERT_EQ(psx_netplay_start(&c), 0);
    EXPECT_EQ(np_rb_apply_frame_slot(1, 7, 0xFFF0, 0, 0, 6, 0x80, 0x80, 0), 1);
    EXPECT_EQ(sio_get_pad_buttons_slot(1) & 0xFFFF, 0xFFF0u);
    HvntInputFrame f{};
    ASSERT_EQ(hvnt_ih_get(&g_np.input_history, 1, 7, &f), 1);
    EXPECT_EQ(f.buttons, 0xFFF0);
    EXPECT_EQ(f.mode, 0);
    EXPECT_EQ(f.predicted, 1) << "not confirmed";
    EXPECT_EQ(np_rb_apply_frame_slot(0, 7, 0xFFFE, 0, 0, 1, 0x80, 0x80, 1), 1);
    ASSERT_EQ(hvnt_ih_get(&g_np.input_history, 0, 7, &f), 1);
    EXPECT_EQ(f.predicted, 0);
    EXPECT_EQ(np_rb_apply_frame_slot(HVNT_IH_SEATS, 7, 0xFFFE, 0, 0, 1, 0x80, 0x80, 1), 0) << "no such seat";
    EXPECT_EQ(sio_get_pad_buttons_slot(0) & 0xFFFF, 0xFFFEu) << "the seat beyond the history touched no port";
}

// The driver's entries for the rollback controller: confirmation through a tick and the start gate's
// held sync messages.
TEST_F(NetplayAdmit, DriverEntriesForTheController) {
    EXPECT_EQ(psx_netplay_hash_confirm_through(0), 0) << "no match";
    const PsxNetplayState saved = g_np;
    g_np.active = 1;
    hvnt_hc_set_peer_mask(&g_np.hash_confirm, 0);
    hvnt_hc_prime_after(&g_np.hash_confirm, 7);
    EXPECT_EQ(psx_netplay_hash_confirm_through(7), 1);
    EXPECT_EQ(psx_netplay_hash_confirm_through(8), 0);
    hvnt_hc_reset(&g_np.hash_confirm);
    g_np = saved;

    uint32_t w[4];
    uint8_t seat, kind, index;
    int from = -1;
    EXPECT_EQ(psx_netplay_take_deferred_rb_sync(&w[0], &w[1], &w[2], &w[3], &seat, &kind, &index, nullptr), 0);
    EXPECT_EQ(psx_netplay_take_deferred_rb_sync(&w[0], &w[1], &w[2], &w[3], &seat, &kind, &index, &from), 0)
        << "nothing held";
    EXPECT_EQ(from, -1) << "outputs untouched";
}
