// The match's save and load barrier and its memory-card sync between two real sessions on
// 127.0.0.1. Both sides live in this process: the driver record is swapped in and out for each
// side's step, and each side has its own fake save states and cards. A side's "machine" is a text
// of its salt and the tick it last saved at or loaded, so a written slot shows the tick it holds.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <utility>
#include <unistd.h>
#include <string>
#include <vector>

#include "libs/netplay/hvnt_input_hist.h"
#include "libs/netplay/hvnt_session.h"
#include "runtime/devices/memcard.h"
#include "runtime/devices/sio.h"
#include "runtime/netplay/netplay_barrier.h"
#include "runtime/netplay/netplay_cards.h"
#include "runtime/netplay/netplay_driver_state.h"
#include "runtime/netplay/psx_netplay_rb_wire.h"
#include "runtime/state/savestate_store.h"
#include "tests/netplay/session_fixture.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct Side {
    PsxNetplayState np{};
    std::string salt;
    std::string machine;
    std::map<int, Bytes> slots;
    std::array<Bytes, 2> cards{Bytes(MEMCARD_BYTES, 0x11), Bytes(MEMCARD_BYTES, 0x22)};
    std::array<bool, 2> card_in{true, true};
    int pending_save = -1, pending_load = -1;
    Bytes pending_blob;
    bool save_failed = false, load_failed = false, load_completed = false;
    bool import_fails = false;
    std::string still;  // when set, what every save writes: a machine that stood still
    // A rollback episode still running: its frames hold admission, and it only moves on (one step
    // a frame) while the barrier lets the controller's pump run, on this side and, for an episode
    // that needs the peer to follow it, on that side too.
    int episode_steps = 0;
    Side* episode_needs = nullptr;
    int saves = 0, loads_of_slot = 0, blob_loads = 0, imports = 0;
    std::vector<int> refused_images;  // sizes the image check refused
};

Side* g_side;

Bytes text_bytes(const std::string& t) { return Bytes(t.begin(), t.end()); }
// What a loadable image of this build looks like here: it starts with "IMG".
bool image_ok(const uint8_t* d, size_t n) { return n >= 3 && std::memcmp(d, "IMG", 3) == 0; }

const NpStateStore kFakeStore = {
    [] { return 0; },
    [] { return g_side->pending_save >= 0 || g_side->pending_load >= 0 || !g_side->pending_blob.empty() ? 1 : 0; },
    [](int slot) {
        g_side->pending_save = slot;
        ++g_side->saves;
        return 1;
    },
    [](int slot) {
        g_side->pending_load = slot;
        ++g_side->loads_of_slot;
        return 1;
    },
    [](const uint8_t* d, size_t n) {
        g_side->pending_blob.assign(d, d + n);
        ++g_side->blob_loads;
        return 1;
    },
    [] { return std::exchange(g_side->save_failed, false) ? 1 : 0; },
    [] { return std::exchange(g_side->load_failed, false) ? 1 : 0; },
    [] { return std::exchange(g_side->load_completed, false) ? 1 : 0; },
    [] { return 0x80010000u; },
    [](int slot) { return g_side->slots.count(slot) ? 1 : 0; },
    [](int slot, char* reason, size_t size) {
        auto it = g_side->slots.find(slot);
        const bool ok = it != g_side->slots.end() && image_ok(it->second.data(), it->second.size());
        if (!ok) std::snprintf(reason, size, "%s", it == g_side->slots.end() ? "missing" : "foreign image");
        return ok ? 1 : 0;
    },
    [](int slot, uint8_t** data, size_t* length) {
        auto it = g_side->slots.find(slot);
        if (it == g_side->slots.end()) return 0;
        *data = static_cast<uint8_t*>(std::malloc(it->second.size()));
        std::memcpy(*data, it->second.data(), it->second.size());
        *length = it->second.size();
        return 1;
    },
    [](int slot, const uint8_t* data, size_t length) {
        g_side->slots[slot].assign(data, data + length);
        return 1;
    },
    [](const uint8_t* d, size_t n, char* reason, size_t size) {
        if (image_ok(d, n)) return 1;
        g_side->refused_images.push_back(int(n));
        std::snprintf(reason, size, "not a state of this build");
        return 0;
    },
    [](int slot) { return g_side->card_in[size_t(slot)] ? 1 : 0; },
    [](int slot, uint8_t* out) {
        std::memcpy(out, g_side->cards[size_t(slot)].data(), MEMCARD_BYTES);
        return 0;
    },
    [](int slot, const uint8_t* image) {
        if (g_side->import_fails) return -1;
        g_side->cards[size_t(slot)].assign(image, image + MEMCARD_BYTES);
        ++g_side->imports;
        return 0;
    },
    [] { return g_side->episode_steps > 0 ? 1 : 0; },
};

class BarrierPair : public ::testing::Test {
protected:
    hvnt_test::NoSimulator no_sim;
    hvnt_test::Pair pair;
    Side host, guest;

    void SetUp() override {
        ASSERT_TRUE(pair.open(2, 2));
        ASSERT_TRUE(pair.handshake());
        init(host, pair.host.s, 0, "host");
        init(guest, pair.guest.s, 1, "host");  // same salt: both machines run the same game
        np_barrier_set_store(&kFakeStore);
        np_barrier_reset();  // no load or arm remembered from another test
    }
    void TearDown() override {
        np_barrier_set_store(nullptr);
        std::memset(&g_np, 0, sizeof g_np);
        g_side = nullptr;
    }

    static void init(Side& side, HvntSession* s, int seat, const char* salt) {
        side.np.session = s;
        side.np.active = 1;
        side.np.seats = 2;
        side.np.local_seat = seat;
        side.np.is_host = seat == 0;
        side.np.cards_synced = 1;
        side.np.hashed_slot = -1;
        side.salt = salt;
        side.machine = std::string(salt) + "@0";
    }

    // Runs `fn` as `side`: its driver record and its fake store are the process's meanwhile.
    template <class Fn>
    auto as(Side& side, Fn fn) {
        g_np = side.np;
        g_side = &side;
        struct Restore {
            Side& s;
            ~Restore() { s.np = g_np; }
        } restore{side};
        return fn();
    }

    // The safe point of a frame: a pending save writes the machine, a pending load replaces it.
    static void serve(Side& side, uint32_t tick) {
        if (side.pending_save >= 0) {
            side.slots[side.pending_save] =
                text_bytes(side.still.empty() ? "IMG " + side.salt + "@" + std::to_string(tick) : side.still);
            side.pending_save = -1;
        }
        if (side.pending_load >= 0 || !side.pending_blob.empty()) {
            const Bytes image = side.pending_blob.empty() ? side.slots[side.pending_load] : side.pending_blob;
            side.machine = std::string(image.begin(), image.end());
            side.pending_load = -1;
            side.pending_blob.clear();
            side.load_completed = true;
        }
    }

    // Whether `side`'s barrier stops its rollback controller's pump now.
    bool pump_held(Side& side) {
        return as(side, [] { return psx_rb::psx_netplay_barrier_holds_pump() != 0; });
    }

    // One step of a side: the session pump with the barrier, then the admission and the frame.
    void step(Side& side) {
        const bool episode_moves = side.episode_steps > 0 && !pump_held(side) &&
                                   !(side.episode_needs && pump_held(*side.episode_needs));
        as(side, [&] {
            hvnt_session_pump(g_np.session);
            if (side.episode_steps > 0) {
                if (episode_moves) --side.episode_steps;
                np_barrier_pump();
                return;
            }
            np_barrier_pump();
            int admit = 0;
            if (!np_barrier_admit(&admit) && !g_np.admitted) {
                const uint32_t tick = hvnt_session_sim_tick(g_np.session);
                hvnt_session_prepare_local_tip(g_np.session, tick);
                admit = hvnt_session_try_admit(g_np.session, tick);
            }
            if (admit || g_np.admitted) {
                serve(side, hvnt_session_sim_tick(g_np.session));
                hvnt_session_advance(g_np.session);
                g_np.admitted = 0;
            }
        });
    }

    // Steps both until `done` holds (true) or the step budget runs out (false).
    template <class Done>
    bool run_until(Done done, int steps = 20000) {
        for (int i = 0; i < steps; ++i) {
            if (done()) return true;
            step(host);
            step(guest);
            pair.clock.ms += 1;
        }
        return done();
    }
    uint32_t tick(Side& side) { return hvnt_session_sim_tick(side.np.session); }
    bool idle(const Side& side) { return side.np.barrier_state == kNpBarrierIdle; }
    bool armed(const Side& side) { return side.np.barrier_state == kNpSaveArmed; }

    // Both sides hold `file` in slot 3, and a coordinated load of it runs to its end.
    void finish_load_of_slot_3(const Bytes& file) {
        host.slots[3] = guest.slots[3] = file;
        ASSERT_TRUE(run_until([&] { return tick(host) >= 20 && tick(guest) >= 20; }));
        ASSERT_EQ(as(host, [] { return psx_netplay_request_load(3); }), 1);
        ASSERT_TRUE(run_until([&] { return idle(host) && idle(guest) && tick(host) > 5 && tick(guest) > 5; }));
        ASSERT_EQ(guest.loads_of_slot, 1);
    }
    // One copy of the host's hash probe of the load of `file` into slot 3 goes on the wire.
    void send_late_copy_of_slot_3_load(const Bytes& file) {
        ASSERT_EQ(hvnt_session_state_probe(pair.host.s, kNpKindLoad, 3, uint32_t(file.size()),
                                           hvnt_checksum(file.data(), file.size())),
                  0);
        hvnt_session_state_probe_finish(pair.host.s);
    }

    // A coordinated save of `slot` runs to its end; both sides hold the same file.
    void finish_save(int slot) {
        ASSERT_EQ(as(host, [&] { return psx_netplay_request_save(slot); }), 1);
        const uint32_t target = host.np.save_target_tick;
        ASSERT_TRUE(run_until([&] {
            return idle(host) && idle(guest) && guest.slots.count(slot) && guest.slots[slot] == host.slots[slot] &&
                   tick(host) > target + 2;
        })) << "host state " << host.np.barrier_state << ", guest state " << guest.np.barrier_state;
    }

    // A save of slot 0 is done (its file goes to `previous`) and the host arms the next one; the
    // sides step until `reached` holds. What the guest answered so far is then lost to the host's
    // barrier, and a late copy of the finished save's hash probe or arm reaches the guest. The host
    // then asks the arm again; `left_armed` says whether the guest was still armed after the copy.
    template <class Reached>
    void late_copy_after_the_next_arm(Reached reached, bool copy_the_arm, Bytes* previous,
                                      bool* left_armed = nullptr) {
        ASSERT_TRUE(run_until([&] { return tick(host) >= 10 && tick(guest) >= 10; }));
        ASSERT_NO_FATAL_FAILURE(finish_save(0));
        const uint32_t previous_target = host.np.save_target_tick;
        *previous = host.slots[0];
        ASSERT_EQ(as(host, [] { return psx_netplay_request_save(0); }), 1);
        const uint32_t target = host.np.save_target_tick;
        ASSERT_TRUE(run_until(reached, 2000)) << "guest state " << guest.np.barrier_state;
        hvnt_session_pump(pair.host.s);
        hvnt_session_state_probe_finish(pair.host.s);
        const uint32_t size = copy_the_arm ? 0 : uint32_t(previous->size());
        const uint32_t hash = copy_the_arm ? previous_target : hvnt_checksum(previous->data(), previous->size());
        ASSERT_EQ(hvnt_session_state_probe(pair.host.s, kNpKindSave, 0, size, hash), 0);
        hvnt_session_state_probe_finish(pair.host.s);
        for (int i = 0; i < 3; ++i) step(guest);
        if (left_armed) *left_armed = armed(guest);
        ASSERT_EQ(hvnt_session_state_probe(pair.host.s, kNpKindSave, 0, 0, target), 0);
    }

    // The late copy must leave the guest armed, and the new save end on both sides with the new file.
    template <class Reached>
    void late_copy_of_the_previous_save(Reached reached, bool copy_the_arm) {
        Bytes previous;
        bool left_armed = false;
        ASSERT_NO_FATAL_FAILURE(late_copy_after_the_next_arm(reached, copy_the_arm, &previous, &left_armed));
        EXPECT_TRUE(left_armed) << "the late copy ended the new save on the guest";
        EXPECT_TRUE(run_until([&] {
            return idle(host) && idle(guest) && guest.slots[0] == host.slots[0] && host.slots[0] != previous;
        })) << "host state " << host.np.barrier_state << ", guest state " << guest.np.barrier_state;
    }
};

using NetplayBarrier = BarrierPair;

TEST_F(NetplayBarrier, SaveAtTickHundredIsWrittenAtHundredFourByBothSides) {
    ASSERT_TRUE(run_until([&] { return tick(host) >= 100 && tick(guest) >= 100; }));
    // Hold the host at exactly tick 100 while it asks.
    ASSERT_EQ(tick(host), 100u);
    ASSERT_EQ(as(host, [] { return psx_netplay_request_save(3); }), 1);
    EXPECT_EQ(host.np.save_target_tick, 104u) << "tick 100 + delay 2 + 2";
    ASSERT_TRUE(run_until([&] { return idle(host) && idle(guest) && guest.slots.count(3) && tick(host) > 106; }));
    EXPECT_EQ(std::string(host.slots[3].begin(), host.slots[3].end()), "IMG host@104");
    EXPECT_EQ(guest.slots[3], host.slots[3]);
    HvntSessionStats st{};
    hvnt_session_get_stats(pair.guest.s, &st);
    EXPECT_EQ(st.xfer_total, 0u) << "the guest wrote the same tick itself: no transfer";
}

TEST_F(NetplayBarrier, AGuestFinishesItsRollbackEpisodeBeforeItArmsTheSave) {
    host.np.rollback = guest.np.rollback = 1;
    ASSERT_TRUE(run_until([&] { return tick(host) >= 100 && tick(guest) >= 100; }));
    // The host's controller is idle, the guest's is still in an episode when the arm arrives.
    guest.episode_steps = 200;
    ASSERT_EQ(as(host, [] { return psx_netplay_request_save(1); }), 1);
    const uint32_t target = host.np.save_target_tick;
    ASSERT_TRUE(run_until([&] { return guest.episode_steps == 100; }, 300)) << "the episode stalled";
    EXPECT_TRUE(idle(guest)) << "no arm while the episode runs";
    ASSERT_TRUE(run_until([&] { return idle(host) && idle(guest) && guest.slots.count(1) && tick(host) > target + 2; }))
        << "host state " << host.np.barrier_state << ", guest state " << guest.np.barrier_state;
    const std::string written = "IMG host@" + std::to_string(target);
    EXPECT_EQ(std::string(host.slots[1].begin(), host.slots[1].end()), written);
    EXPECT_EQ(guest.slots[1], host.slots[1]) << "both wrote the target tick";
}

// A guest can begin an episode just as the host arms a save. The host's controller follows it
// until a guest answers the arm, and the save staged before the follow replayed its tick is taken
// again once the follow is over.
TEST_F(NetplayBarrier, AHostWithAnUnansweredArmFollowsTheGuestsEpisodeAndSavesAgainAfterIt) {
    host.np.rollback = guest.np.rollback = 1;
    ASSERT_TRUE(run_until([&] { return tick(host) >= 30 && tick(guest) >= 30; }));
    guest.episode_steps = 400;  // led by the guest: it moves only while the host's pump runs
    guest.episode_needs = &host;
    // The arm of a tick both sides have run, so the host stages its save at once (in a rollback
    // match it reaches the target on predictions while the guest's episode runs).
    as(host, [&] {
        g_np.barrier_slot = 1;
        g_np.save_target_tick = 25;
        g_np.barrier_state = kNpSaveArmed;
        return hvnt_session_state_probe(g_np.session, kNpKindSave, 1, 0, 25);
    });
    ASSERT_TRUE(run_until([&] { return host.np.save_staged && host.slots.count(1); }, 300));
    EXPECT_EQ(host.saves, 1);
    host.episode_steps = 100;  // the host follows, replaying the target tick
    ASSERT_TRUE(run_until([&] { return idle(host) && idle(guest) && guest.slots.count(1) && guest.episode_steps == 0; }))
        << "host state " << host.np.barrier_state << " (episode " << host.episode_steps << "), guest state "
        << guest.np.barrier_state << " (episode " << guest.episode_steps << ")";
    EXPECT_EQ(host.saves, 2) << "the save taken before the follow is taken again after it";
    EXPECT_EQ(guest.slots[1], host.slots[1]);
}

TEST_F(NetplayBarrier, ADifferingGuestReceivesTheHostsSave) {
    guest.salt = "guest";  // the guest's machine writes different bytes
    ASSERT_TRUE(run_until([&] { return tick(host) >= 10 && tick(guest) >= 10; }));
    ASSERT_EQ(as(host, [] { return psx_netplay_request_save(0); }), 1);
    ASSERT_TRUE(run_until([&] { return idle(host) && idle(guest) && guest.slots.count(0) && tick(host) > 20; }));
    EXPECT_EQ(guest.slots[0], host.slots[0]) << "the host's file replaces the guest's";
}

// After the host's file reached a differing guest, a copy of the host's hash probe can still
// arrive (the host repeats an open probe until its reply comes). Taken as a save, the guest's
// session waited for an end of that probe that never came, and sent no inputs meanwhile.
TEST_F(NetplayBarrier, ALateCopyOfASentSavesHashProbeDoesNotStopTheGuest) {
    guest.salt = "guest";  // the guest's machine writes different bytes: the host's file is sent
    ASSERT_TRUE(run_until([&] { return tick(host) >= 10 && tick(guest) >= 10; }));
    ASSERT_EQ(as(host, [] { return psx_netplay_request_save(0); }), 1);
    ASSERT_TRUE(run_until([&] { return idle(host) && idle(guest) && guest.slots[0] == host.slots[0] && tick(host) > 20; }));
    const Bytes& file = host.slots[0];
    ASSERT_EQ(hvnt_session_state_probe(pair.host.s, kNpKindSave, 0, uint32_t(file.size()),
                                       hvnt_checksum(file.data(), file.size())),
              0);
    hvnt_session_state_probe_finish(pair.host.s);
    const uint32_t from = tick(host);
    EXPECT_TRUE(run_until([&] { return tick(host) > from + 30; }, 4000))
        << "the host waits for the guest's inputs (guest session busy: " << hvnt_session_state_busy(pair.guest.s) << ")";
    EXPECT_EQ(hvnt_session_state_busy(pair.guest.s), 0);
    EXPECT_TRUE(idle(guest));
}

// A guest that wrote the host's bytes itself answers the hash probe with a match and is done; when
// that answer is lost, the host's next copy of the probe must still get one.
TEST_F(NetplayBarrier, AGuestWhoseSaveMatchedAnswersAgainWhenItsAnswerWasLost) {
    ASSERT_TRUE(run_until([&] { return tick(host) >= 10 && tick(guest) >= 10; }));
    ASSERT_EQ(as(host, [] { return psx_netplay_request_save(0); }), 1);
    ASSERT_TRUE(run_until([&] { return idle(host) && idle(guest) && guest.slots.count(0) && tick(host) > 20; }));
    ASSERT_EQ(guest.slots[0], host.slots[0]);
    // The host's probe again, as if the guest's match had not reached it.
    const Bytes& file = host.slots[0];
    ASSERT_EQ(hvnt_session_state_probe(pair.host.s, kNpKindSave, 0, uint32_t(file.size()),
                                       hvnt_checksum(file.data(), file.size())),
              0);
    int match = 0;
    EXPECT_TRUE(run_until([&] { return hvnt_session_state_probe_take_reply(pair.host.s, &match) != 0; }, 2000));
    EXPECT_EQ(match, 1);
    hvnt_session_state_probe_finish(pair.host.s);
    EXPECT_TRUE(run_until([&] { return hvnt_session_state_busy(pair.guest.s) == 0; }, 2000));
    EXPECT_TRUE(idle(guest));
}

// The host repeats an open probe until its reply comes, so a copy of one save's hash probe can
// reach the guest after the host armed the next save. It names the previous save's file, which the
// guest still holds (or has just replaced with the new save's); taken as the new save's probe, the
// guest left its save early or waited for a file the host never sends.
TEST_F(NetplayBarrier, ALateCopyOfThePreviousSavesHashProbeBeforeTheArmIsAnsweredIsIgnored) {
    late_copy_of_the_previous_save([&] { return armed(guest) && !guest.np.save_staged; }, false);
}

// Once the guest told the host its new save is written, the copy could also be the new save's own
// probe; answered from the slot it keeps the guest armed, and the host's repeat of the arm, whose
// answer the copy took the place of, is answered again.
TEST_F(NetplayBarrier, ALateCopyOfThePreviousSavesHashProbeAfterTheArmIsAnsweredKeepsTheGuestArmed) {
    late_copy_of_the_previous_save([&] { return armed(guest) && guest.np.save_done_acked; }, false);
}

// A copy of the previous arm once the guest has written the new save took the new arm's place and
// was answered as it; the host's repeat of the real arm was then left unanswered.
TEST_F(NetplayBarrier, ALateCopyOfThePreviousArmLeavesNoRepeatOfTheNewOneUnanswered) {
    late_copy_of_the_previous_save(
        [&] { return armed(guest) && guest.np.save_staged && guest.pending_save < 0 && !guest.np.save_done_acked; }, true);
}

// A machine that stood still writes the same bytes at the next save: its real hash probe names the
// previous save's file and must be answered, or the host waits for the guest forever.
TEST_F(NetplayBarrier, ASecondSaveOfAnUnchangedMachineEnds) {
    host.still = guest.still = "IMG still";
    ASSERT_TRUE(run_until([&] { return tick(host) >= 10 && tick(guest) >= 10; }));
    ASSERT_NO_FATAL_FAILURE(finish_save(0));
    ASSERT_NO_FATAL_FAILURE(finish_save(0));
    HvntSessionStats st{};
    hvnt_session_get_stats(pair.guest.s, &st);
    EXPECT_EQ(st.xfer_total, 0u) << "both sides wrote the same file";
}

// A machine that stood still wrote the previous save's bytes again: once its new save is written,
// a late copy of the previous save's probe matches it and ends the save on the guest, as the real
// probe would. When the host has not yet taken the guest's answer to the arm, its repeat of the
// arm must still hear that the save is written; told otherwise, the host gave up a save both sides
// had written.
TEST_F(NetplayBarrier, AMatchingLateCopyBeforeTheHostHeardTheArmsAnswerLetsTheSaveEnd) {
    host.still = guest.still = "IMG still";
    Bytes previous;
    ASSERT_NO_FATAL_FAILURE(
        late_copy_after_the_next_arm([&] { return armed(guest) && guest.np.save_done_acked; }, false, &previous));
    EXPECT_TRUE(idle(guest)) << "the copy named the guest's new file: the save is done on its side";
    bool host_probed = false;
    EXPECT_TRUE(run_until([&] {
        host_probed = host_probed || host.np.barrier_state == kNpSaveProbeSent;
        return idle(host) && idle(guest);
    })) << "host state " << host.np.barrier_state << ", guest state " << guest.np.barrier_state;
    EXPECT_TRUE(host_probed) << "the host aborted the save instead of comparing the files";
    EXPECT_EQ(guest.slots[0], host.slots[0]);
}

TEST_F(NetplayBarrier, ALateCopyOfAFinishedArmDoesNotFreezeTheGuest) {
    ASSERT_TRUE(run_until([&] { return tick(host) >= 10 && tick(guest) >= 10; }));
    ASSERT_EQ(as(host, [] { return psx_netplay_request_save(2); }), 1);
    const uint32_t target = host.np.save_target_tick;
    ASSERT_TRUE(run_until([&] { return idle(host) && idle(guest) && guest.slots.count(2) && tick(guest) > target + 16; }));
    // A copy of that arm, as a jittery link can deliver it long after the save: first right after
    // it, then once another save has followed it.
    for (const char* when : {"after its save", "after the next save"}) {
        guest.slots.erase(2);
        ASSERT_EQ(hvnt_session_state_probe(pair.host.s, kNpKindSave, 2, 0, target), 0);
        const uint32_t from = tick(guest);
        ASSERT_TRUE(run_until([&] { return tick(guest) > from + 20; })) << when;
        EXPECT_TRUE(idle(guest)) << when;
        EXPECT_EQ(guest.slots.count(2), 0u) << "no save was staged " << when;
        hvnt_session_state_probe_finish(pair.host.s);
        ASSERT_NO_FATAL_FAILURE(finish_save(0));
    }
}

// In rollback a guest runs ahead of the host's inputs, so an arm can reach it after its tick; the
// save still happens.
TEST_F(NetplayBarrier, ALiveArmForATickTheGuestPassedIsStillSaved) {
    ASSERT_TRUE(run_until([&] { return tick(host) >= 30 && tick(guest) >= 30; }));
    as(host, [&] {
        g_np.barrier_slot = 2;
        g_np.save_target_tick = 12;
        g_np.barrier_state = kNpSaveArmed;
        return hvnt_session_state_probe(g_np.session, kNpKindSave, 2, 0, 12);
    });
    ASSERT_TRUE(run_until([&] { return idle(host) && idle(guest) && guest.slots.count(2) && host.slots.count(2); }))
        << "host state " << host.np.barrier_state << ", guest state " << guest.np.barrier_state;
    EXPECT_EQ(guest.slots[2], host.slots[2]) << "both hold the same file (written alike or sent)";
    EXPECT_NE(std::string(host.slots[2].begin(), host.slots[2].end()), "IMG host@12") << "written when armed, not earlier";
}

TEST_F(NetplayBarrier, RequestsAnswerZeroWhenDroppedOrRefused) {
    ASSERT_TRUE(run_until([&] { return tick(host) >= 5; }));
    host.slots[4] = text_bytes("IMG host@1");
    host.slots[5] = text_bytes("OLD format");
    EXPECT_EQ(as(guest, [] { return psx_netplay_request_save(1); }), 0) << "a guest's request is dropped";
    EXPECT_EQ(as(guest, [] { return psx_netplay_request_load(4); }), 0);
    EXPECT_TRUE(idle(guest));
    EXPECT_EQ(as(host, [] { return psx_netplay_request_load(5); }), 0) << "incompatible slot";
    EXPECT_EQ(as(host, [] { return psx_netplay_request_load(6); }), 0) << "missing slot";
    host.np.cards_synced = 0;
    EXPECT_EQ(as(host, [] { return psx_netplay_request_save(1); }), 0) << "cards not synced";
    host.np.cards_synced = 1;
    EXPECT_TRUE(idle(host));
    ASSERT_EQ(as(host, [] { return psx_netplay_request_load(4); }), 1);
    EXPECT_EQ(as(host, [] { return psx_netplay_request_save(1); }), 0) << "a barrier is under way";
    EXPECT_EQ(host.np.barrier_state, kNpLoadProbeSent);
    std::memset(&g_np, 0, sizeof g_np);
    EXPECT_EQ(psx_netplay_request_save(1), 0) << "no session";
}

TEST_F(NetplayBarrier, SlotsOutsideTheNumberedOnesAreRefusedAndAGuestHoldingTheFileLoadsWithoutTransfer) {
    const Bytes file = text_bytes("IMG host@42");
    host.slots[11] = guest.slots[11] = file;
    host.slots[0] = text_bytes("IMG host@7");
    ASSERT_TRUE(run_until([&] { return tick(host) >= 20 && tick(guest) >= 20; }));
    // Neither the nearest slot's file is written or loaded, nor a probe sent.
    for (const int slot : {-1, 12, 13}) {
        for (const bool save : {true, false}) {
            SCOPED_TRACE(testing::Message() << (save ? "save " : "load ") << slot);
            testing::internal::CaptureStdout();
            EXPECT_EQ(as(host, [&] { return save ? psx_netplay_request_save(slot) : psx_netplay_request_load(slot); }),
                      0);
            const std::string out = testing::internal::GetCapturedStdout();
            EXPECT_NE(out.find("refused — netplay uses slots 0..11"), std::string::npos) << out;
            EXPECT_TRUE(idle(host));
        }
    }
    EXPECT_EQ(host.slots[0], text_bytes("IMG host@7"));

    ASSERT_EQ(as(host, [] { return psx_netplay_request_load(11); }), 1);
    EXPECT_EQ(host.np.barrier_slot, 11u);
    ASSERT_TRUE(run_until([&] { return idle(host) && idle(guest) && host.machine == "IMG host@42" &&
                                       guest.machine == "IMG host@42" && tick(host) > 10 && tick(guest) > 10; }));
    EXPECT_EQ(guest.blob_loads, 0) << "no transfer: the guest loaded its own slot";
    EXPECT_EQ(guest.loads_of_slot, 1);
}

// The host repeats its load probe until the reply reaches it, so a jittery link can deliver a copy
// after the load is over. The guest must not load again on its own: its timeline would restart
// alone and the match would never link again. A real second load of the same file still happens.
TEST_F(NetplayBarrier, ALateCopyOfAFinishedLoadsProbeDoesNotLoadAgain) {
    const Bytes file = text_bytes("IMG host@42");
    ASSERT_NO_FATAL_FAILURE(finish_load_of_slot_3(file));

    // One copy on the wire: the host sends it and has long taken its reply.
    ASSERT_NO_FATAL_FAILURE(send_late_copy_of_slot_3_load(file));
    const uint32_t from = tick(guest);
    ASSERT_TRUE(run_until([&] { return tick(guest) > from + 20 && tick(host) > from + 20; }))
        << "guest state " << guest.np.barrier_state;
    EXPECT_TRUE(idle(guest));
    EXPECT_EQ(guest.loads_of_slot, 1) << "the late copy loaded the guest's slot again";

    guest.machine = "IMG guest@moved";
    host.machine = "IMG host@moved";
    ASSERT_EQ(as(host, [] { return psx_netplay_request_load(3); }), 1);
    ASSERT_TRUE(run_until([&] { return idle(host) && idle(guest) && guest.machine == "IMG host@42" &&
                                       host.machine == "IMG host@42" && tick(guest) > 5; }))
        << "host state " << host.np.barrier_state << ", guest state " << guest.np.barrier_state;
    EXPECT_EQ(guest.loads_of_slot, 2);
}

// A late copy can also overtake the arm of a save the host asks right after the load: the guest
// must neither load again nor drop the save.
TEST_F(NetplayBarrier, ALateCopyOfAFinishedLoadsProbeDoesNotBreakTheNextSave) {
    const Bytes file = text_bytes("IMG host@42");
    ASSERT_NO_FATAL_FAILURE(finish_load_of_slot_3(file));
    ASSERT_EQ(as(host, [] { return psx_netplay_request_save(1); }), 1);
    const uint32_t target = host.np.save_target_tick;
    ASSERT_TRUE(run_until([&] { return guest.np.barrier_state == kNpSaveArmed; }));

    // The copy reaches the guest after the arm; the host's arm probe goes on as before.
    hvnt_session_state_probe_finish(pair.host.s);
    ASSERT_NO_FATAL_FAILURE(send_late_copy_of_slot_3_load(file));
    for (int i = 0; i < 3; ++i) step(guest);
    ASSERT_EQ(hvnt_session_state_probe(pair.host.s, kNpKindSave, 1, 0, target), 0);
    ASSERT_TRUE(run_until([&] { return idle(host) && idle(guest) && guest.slots.count(1) && tick(host) > target + 2; }))
        << "host state " << host.np.barrier_state << ", guest state " << guest.np.barrier_state;
    EXPECT_EQ(guest.loads_of_slot, 1) << "the late copy loaded the guest's slot again";
    EXPECT_EQ(guest.slots[1], host.slots[1]);
}

TEST_F(NetplayBarrier, AGuestWithADifferentFileStagesTheHostsAndMirrorsIt) {
    host.slots[2] = text_bytes("IMG host@99");
    guest.slots[2] = text_bytes("IMG guest@5");
    ASSERT_TRUE(run_until([&] { return tick(host) >= 20 && tick(guest) >= 20; }));
    ASSERT_EQ(as(host, [] { return psx_netplay_request_load(2); }), 1);
    ASSERT_TRUE(run_until([&] { return idle(host) && idle(guest) && guest.machine == "IMG host@99" &&
                                       host.machine == "IMG host@99" && tick(guest) > 10; }));
    EXPECT_EQ(guest.blob_loads, 1) << "staged from memory";
    EXPECT_EQ(guest.slots[2], host.slots[2]) << "mirrored into the guest's sandbox slot";
}

TEST_F(NetplayBarrier, ABlobThatFailsTheImageCheckIsNeverStaged) {
    // The host's slot passes its own check but a peer's copy is checked again before it is loaded.
    host.slots[1] = text_bytes("IMG host@3");
    ASSERT_TRUE(run_until([&] { return tick(host) >= 10 && tick(guest) >= 10; }));
    ASSERT_EQ(as(host, [] { return psx_netplay_request_load(1); }), 1);
    // The host's file is replaced behind the barrier's back by one of another build.
    ASSERT_TRUE(run_until([&] { return host.np.barrier_state == kNpLoadProbeSent; }));
    host.slots[1] = text_bytes("XXX tampered");
    ASSERT_TRUE(run_until([&] { return !guest.refused_images.empty(); }));
    EXPECT_EQ(guest.blob_loads, 0);
    EXPECT_TRUE(idle(guest));
    EXPECT_EQ(as(guest, [] { return psx_netplay_consume_load_apply_failed(); }), 1) << "the match ends";
    EXPECT_EQ(as(guest, [] { return psx_netplay_consume_load_apply_failed(); }), 0) << "consumed once";
}

TEST_F(NetplayBarrier, ACoordinatedLoadResumesWithReleasedPadsOnEverySide) {
    for (int port = 0; port < 2; ++port) {
        sio_set_pad_state_slot(port, 0xBFFF);  // what this side applied last
        sio_set_pad_sticks(port, 0x10, 0x20, 0x30, 0x40);
    }
    as(host, [] {
        psx_netplay_on_state_loaded();  // an ordinary load outside a coordinated one
        return 0;
    });
    EXPECT_EQ(sio_get_pad_buttons_slot(0) & 0xFFFF, 0xBFFFu);
    as(guest, [] {
        g_np.barrier_state = kNpLoadApplying;
        psx_netplay_on_state_loaded();
        return 0;
    });
    for (int port = 0; port < 2; ++port) {
        EXPECT_EQ(sio_get_pad_buttons_slot(port) & 0xFFFF, 0xFFFFu) << port;
        uint8_t sticks[4];
        sio_get_pad_sticks(port, sticks);
        EXPECT_EQ(sticks[0], 0x80) << port;
        EXPECT_EQ(sticks[3], 0x80) << port;
    }
}

// After a snapshot load the ports hold the loaded tick's inputs from the history, whatever this
// side holds live: a peer's loaded machine cannot see this side's live pad.
TEST_F(NetplayBarrier, ASnapshotLoadLeavesTheLoadedTicksPadsOnThePorts) {
    as(host, [] {
        hvnt_ih_reset(&g_np.input_history, 2);
        for (int seat = 0; seat < 2; ++seat) {
            HvntInputFrame f{};
            f.tick = 40;
            f.present = 1;
            f.buttons = seat == 0 ? 0xBFFF : 0xFFFF;  // seat 0 held Cross at tick 40
            f.lx = f.ly = 0;
            f.rx = f.ry = 0x80;
            hvnt_ih_put(&g_np.input_history, seat, &f);
        }
        sio_set_pad_state_slot(0, 0xFFFF);
        sio_set_pad_state_slot(1, 0xFFEF);  // left on the port by this side's later live frames
        g_np.latched_pad = PsxNetPad{0xFF7F, {0x80, 0x80, 0x80, 0x80}, 0, 1};  // Left held live now
        g_np.latched_valid = 1;
        np_restore_pads_from_history(40);
        EXPECT_EQ(sio_get_pad_buttons_slot(0) & 0xFFFF, 0xBFFFu);
        EXPECT_EQ(sio_get_pad_buttons_slot(1) & 0xFFFF, 0xFFFFu);
        EXPECT_EQ(psx_netplay_on_rb_snap_loaded(), 0);
        EXPECT_EQ(sio_get_pad_buttons_slot(0) & 0xFFFF, 0xBFFFu) << "the live pad is not merged in";
        return 0;
    });
}

// ---- memory cards ----

class NetplayCards : public BarrierPair {
protected:
    void SetUp() override {
        BarrierPair::SetUp();
        for (Side* s : {&host, &guest}) {
            s->np.cards_synced = 0;
            s->np.cards_check_needed = 1;
        }
    }
    bool synced() { return host.np.cards_synced && guest.np.cards_synced && idle(host) && idle(guest); }
};

TEST_F(NetplayCards, IdenticalCardsNeedNoTransfer) {
    guest.cards = host.cards;
    ASSERT_TRUE(run_until([&] { return synced(); }));
    EXPECT_EQ(guest.imports, 0);
    HvntSessionStats st{};
    hvnt_session_get_stats(pair.guest.s, &st);
    EXPECT_EQ(st.xfer_total, 0u);
}

TEST_F(NetplayCards, DifferingCardsAreReplacedByTheHosts) {
    guest.card_in[1] = false;
    ASSERT_TRUE(run_until([&] { return synced(); }));
    EXPECT_EQ(guest.cards, host.cards);
    EXPECT_EQ(guest.imports, 2);
}

// The card counterpart of a late save hash probe: a copy of the host's card check that arrives
// after its cards were sent must not hold the guest's session busy (and its inputs) for good.
TEST_F(NetplayCards, ALateCopyOfTheCardCheckDoesNotStopTheGuest) {
    guest.card_in[1] = false;
    ASSERT_TRUE(run_until([&] { return synced() && tick(host) > 10; }));
    uint32_t size = 0, crc = 0;
    ASSERT_EQ(as(host, [&] { return np_mc_blob_crc(&size, &crc); }), 0);
    ASSERT_EQ(hvnt_session_state_probe(pair.host.s, kNpKindCards, 0, size, crc), 0);
    hvnt_session_state_probe_finish(pair.host.s);
    const uint32_t from = tick(host);
    EXPECT_TRUE(run_until([&] { return tick(host) > from + 30; }, 4000))
        << "the host waits for the guest's inputs (guest session busy: " << hvnt_session_state_busy(pair.guest.s) << ")";
    EXPECT_EQ(hvnt_session_state_busy(pair.guest.s), 0);
}

TEST_F(NetplayCards, AGuestThatCannotInstallTheHostsCardsEndsTheMatch) {
    guest.cards[0].assign(MEMCARD_BYTES, 0x33);
    guest.import_fails = true;
    ASSERT_TRUE(run_until([&] { return guest.np.cards_sync_failed != 0; }));
    EXPECT_FALSE(guest.np.cards_synced);
    EXPECT_TRUE(idle(guest));
    EXPECT_EQ(as(guest, [] { return psx_netplay_consume_cards_sync_failed(); }), 1);
    int admit = 1;
    EXPECT_EQ(as(guest, [&] { return np_barrier_admit(&admit); }), 1);
    EXPECT_EQ(admit, 0) << "an unsynced guest never runs a frame";
}

TEST_F(NetplayCards, AnEmptyUploadLeavesTheHostsCardTwoAndStillChecks) {
    for (Side* s : {&host, &guest}) {
        s->np.guest_memcard = 1;
        s->np.cards_check_needed = 0;
    }
    guest.card_in[0] = false;  // nothing to upload: 4 zero bytes go
    const Bytes host_card2 = host.cards[1];
    testing::internal::CaptureStdout();
    ASSERT_TRUE(run_until([&] { return synced(); }));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("sending local slot-1 card to host (4 bytes)"), std::string::npos) << out;
    EXPECT_NE(out.find("seat 1 has no card; using host cards"), std::string::npos) << out;
    EXPECT_EQ(host.cards[1], host_card2);
    EXPECT_TRUE(host.np.cards_probe_sent) << "the card check still ran";
    EXPECT_EQ(guest.cards, host.cards);
}

TEST_F(NetplayCards, AnUploadFromAnotherSeatIsIgnored) {
    // Seat 2 drives port 2, so seat 1's card is not the match's card 2.
    for (Side* s : {&host, &guest}) {
        s->np.guest_memcard = 1;
        s->np.cards_check_needed = 0;
        s->np.port_map_valid = 1;
        s->np.port_of_slot[0] = 0;
        s->np.port_of_slot[1] = 0;
        s->np.port_of_slot[2] = 1;
    }
    const Bytes host_card2 = host.cards[1];
    Bytes blob(kNpCardUploadBytes, 0x5A);
    blob[0] = 1;
    blob[1] = blob[2] = blob[3] = 0;
    ASSERT_EQ(hvnt_session_state_begin(pair.guest.s, kNpKindCardUpload, 1, blob.data(), uint32_t(blob.size())), 0);
    testing::internal::CaptureStdout();
    const bool seen = run_until([&] { return !hvnt_session_state_busy(pair.guest.s) && !hvnt_session_state_busy(pair.host.s); });
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(seen);
    EXPECT_NE(out.find("ignoring MEMCARD upload from seat 1 (guest_memcard=1)"), std::string::npos) << out;
    EXPECT_EQ(host.cards[1], host_card2);
    EXPECT_FALSE(host.np.host_card_sandbox_active);
}

TEST_F(NetplayCards, FolderHasNoDoubledSeparator) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"saves/states/", "saves/states/netplay"}, {"saves/states", "saves/states/netplay"},
        {"C:\\games\\\\", "C:\\games/netplay"},   {"", "saves/netplay"},
        {nullptr, "saves/netplay"},               {"/", "/netplay"},
    };
    for (const Case& c : cases) {
        char dir[64];
        ASSERT_EQ(np_sandbox_dir(c.in, dir, sizeof dir), 1) << (c.in ? c.in : "(null)");
        EXPECT_STREQ(dir, c.out) << (c.in ? c.in : "(null)");
    }
    char tiny[8];
    EXPECT_EQ(np_sandbox_dir("saves", tiny, sizeof tiny), 0) << "cut short is refused";
}

TEST_F(NetplayCards, AGuestPlaysInTheSandboxAndGetsItsOwnFilesBack) {
    namespace fs = std::filesystem;
    const fs::path root = fs::temp_directory_path() / ("vessik_sandbox_" + std::to_string(::getpid()));
    fs::remove_all(root);
    fs::create_directories(root / "cards");
    const std::string states = (root / "states").string() + "/";
    ASSERT_EQ(memcard_init((root / "cards").string().c_str()), 0);
    savestate_configure(states.c_str(), 0x1234, 0x80010000u, nullptr, 0);
    const char* own_card = nullptr;
    ASSERT_EQ(memcard_debug_info(0, &own_card, nullptr, nullptr, nullptr), 0);
    const std::string own1 = own_card;
    const std::string own_root = savestate_root_dir();

    std::memset(&g_np, 0, sizeof g_np);
    g_np.active = 1;
    g_np.local_seat = 1;
    psx_netplay_bind_guest_saves();
    ASSERT_EQ(g_np.guest_sandbox_active, 1);
    const std::string sandbox = (root / "states").string() + "/netplay";
    EXPECT_EQ(std::string(savestate_dir()).rfind(sandbox, 0), 0u) << savestate_dir();
    EXPECT_EQ(std::string(savestate_dir()).find("//"), std::string::npos) << savestate_dir();
    const char* card = nullptr;
    memcard_debug_info(0, &card, nullptr, nullptr, nullptr);
    EXPECT_EQ(std::string(card), sandbox + "/card1.mcd");
    memcard_debug_info(1, &card, nullptr, nullptr, nullptr);
    EXPECT_EQ(std::string(card), sandbox + "/card2.mcd");

    np_leave_sandboxes();
    EXPECT_EQ(g_np.guest_sandbox_active, 0);
    memcard_debug_info(0, &card, nullptr, nullptr, nullptr);
    EXPECT_EQ(std::string(card), own1);
    EXPECT_EQ(std::string(savestate_root_dir()), own_root);
    std::memset(&g_np, 0, sizeof g_np);
    fs::remove_all(root);
}

}  // namespace
