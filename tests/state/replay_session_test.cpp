// The replay session and front end over a fake host: recordings stop where they should and keep what
// their last checkpoint covers, a played file gives the machine its recorded input and the verdict
// the run earned, and the front end starts, fast-forwards and ends replay runs with their exit codes.
// The fake machine is a function of the input it is given: its RAM and cycle counter follow every
// frame's buttons, so that a playback of a recording ends where the recording did.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "runtime/state/replay_file.h"
#include "runtime/state/replay_frontend.h"
#include "runtime/state/replay_session.h"
#include "tests/state/fake_replay_host.h"
#include "tests/state/replay_fixtures.h"
#include "tests/support/file_faults.h"
#include "tests/support/killed_writer.h"
#include "tests/support/test_files.h"

namespace {

using fake_replay::host;

// The tests make the calls a running program would make at its frame boundaries, then look at the
// shared fake host() for messages, counters and exits, and at the replay or verdict file that was
// written. Recording runs the machine before the session sees the frame, while playback asks the
// session first and runs the machine with its answer. fake_replay::install() gives a fresh host
// and is called again between cases inside a test, because the counts and shown messages would
// otherwise add up. The front-end tests do the same one layer higher, through frontend_frame().
const uint8_t kCentred[4] = {0x80, 0x80, 0x80, 0x80};

// The fake machine runs one frame with these buttons.
void machine_frame(uint16_t buttons) {
    // The cycle picks the byte to change and the buttons set how far the cycle moves, so one
    // different frame shifts the writes after it. From cycle 1000, buttons 0xBFFF flip byte 1000
    // with 0xFF and move on to 2255; 0xFFF7 would move on to 2247.
    host().ram[host().cycle % 4096] ^= uint8_t(buttons);
    host().cycle += 1000 + (buttons & 0xFF);
}

// One recorded frame: before it the session prepares, after it the frame's input is recorded.
void record_frame(uint16_t buttons, const uint8_t* sticks = kCentred) {
    replay_session_prepare_record_boundary();
    machine_frame(buttons);
    replay_session_boundary(buttons, sticks, nullptr, nullptr);
}

// One played frame with the player's live input; the machine runs with what the replay gave (or
// the live input when the replay gave nothing). Returns the buttons the machine got.
uint16_t play_frame(uint16_t live = 0xFFFF, uint8_t* sticks_out = nullptr) {
    uint16_t b = 0xFFFF;
    uint8_t s[4] = {0x80, 0x80, 0x80, 0x80};
    const int given = replay_session_boundary(live, kCentred, &b, s);
    if (sticks_out) std::memcpy(sticks_out, s, 4);
    // A session that ended in this call, or was idle already, leaves the machine standing, so its
    // RAM and cycle stay those of the last played frame. The 0 returned then means that no frame
    // ran.
    if (replay_session_state() == 0 && !given) return 0;
    machine_frame(given ? b : live);
    return given ? b : live;
}

replay_fixtures::Bytes file_bytes(const std::filesystem::path& p) { return read_bytes(p); }

ReplayFileInfo info_of(const std::filesystem::path& p, std::vector<ReplayStep>* steps = nullptr) {
    ReplayFileInfo info{};
    std::vector<ReplayStep> local;
    // EXPECT is used because a gtest ASSERT can stand only in a function returning void; on a bad
    // file the caller still gets whatever the reader left in info.
    const char* bad = replay_fixtures::read(file_bytes(p), &info, steps ? steps : &local);
    EXPECT_EQ(bad, nullptr) << (bad ? bad : "");
    return info;
}

// Records `frames` frames from power-on with buttons from `input`, then stops.
void record(const std::string& path, uint32_t frames, uint16_t (*input)(uint32_t)) {
    // A failed ASSERT leaves this function but not the test that called it.
    ASSERT_EQ(replay_session_record_power_on(path.c_str()), 1);
    for (uint32_t f = 0; f < frames; ++f) record_frame(input(f));
    // The stop takes effect at the next boundary, hence the extra pair of calls. No machine frame
    // runs between them, so the end checkpoint has the cycle of the last recorded frame.
    replay_session_stop_record();
    replay_session_prepare_record_boundary();
    replay_session_boundary(0xFFFF, kCentred, nullptr, nullptr);
    ASSERT_EQ(replay_session_state(), 0);
}

// Frames 3, 10 and 17 press START (bit 3 low), and frames 0, 11 and 22 clear bit 14 instead. Where
// both rules fit, first at frame 66, the first one wins. The changes make a playback that is off
// by a frame show up.
uint16_t some_input(uint32_t f) { return f % 7 == 3 ? 0xFFF7 : f % 11 == 0 ? 0xBFFF : 0xFFFF; }

class ReplaySession : public ::testing::Test {
protected:
    void SetUp() override { fake_replay::install(); }
    void TearDown() override {
        // The session lives outside the fixture, so whatever a test leaves running is ended here.
        // This comes before the verdict path is cleared, because ending a playback writes its
        // verdict.
        replay_session_shutdown();
        replay_session_set_verdict_path(nullptr);
    }
    TempDir dir_{"vessik-replay-session"};
    std::string path(const char* name) const { return (dir_ / name).string(); }
};

TEST_F(ReplaySession, AStopAfter59Or60FramesKeepsThemAndTakesTheEndCheckpointOnce) {
    for (uint32_t frames : {59u, 60u}) {
        fake_replay::install();
        const std::string file = path(("r" + std::to_string(frames) + ".psxrpl").c_str());
        record(file, frames, some_input);
        const ReplayFileInfo info = info_of(file);
        EXPECT_EQ(info.frame_count, frames);
        EXPECT_EQ(info.end.frame, frames);
        EXPECT_EQ(info.end.cycle, host().cycle);
        // Checkpoints at frame 1 and at the end, never twice at 60.
        EXPECT_EQ(host().ram_reads, 2) << frames;
        // Digests at 0 and, for 60 frames, at 60.
        EXPECT_EQ(info.digest_count, frames == 60 ? 2u : 1u);
        EXPECT_TRUE(host().shown("Recording replay from power-on"));
        EXPECT_TRUE(host().shown("Replay saved"));
        EXPECT_EQ(info.power_on, 1u);
        EXPECT_EQ(info.card_mask, 3u);
        EXPECT_STREQ(info.settings, "cd_speed=1\n");
    }
}

TEST_F(ReplaySession, The65537thRunEndsTheRecordingWithThe65536Before) {
    const std::string file = path("long.psxrpl");
    ASSERT_EQ(replay_session_record_power_on(file.c_str()), 1);
    // Checkpoints of the 2 MiB RAM are slow: only the first and the last are taken.
    for (uint32_t f = 0; f < 65537; ++f) {
        host().ram_present = f < 2;
        if (f == 65536) host().ram_present = true;
        // The buttons alternate, so no two neighbouring frames can share a step and 65536 frames
        // need 65536 steps. The frame at f = 65536 would need one more and ends the recording.
        // That count is also the default capacity of replay_fixtures::read().
        record_frame(f & 1 ? 0xFFFE : 0xFFFF);
        if (replay_session_state() == 0) break;
    }
    EXPECT_EQ(replay_session_state(), 0);
    EXPECT_TRUE(host().shown("Replay stopped: length limit reached"));
    std::vector<ReplayStep> steps;
    const ReplayFileInfo info = info_of(file, &steps);
    EXPECT_EQ(info.frame_count, 65536u);
    EXPECT_EQ(info.step_count, 65536u);
}

TEST_F(ReplaySession, ARejectedCodeEventEndsTheRecordingAtItsLastCheckpoint) {
    // The units present at the start become the S lines of the log, at frame 0.
    host().code_set = "gcc/linux-x64/a.so\ngcc/linux-x64/b.so\n";
    const std::string file = path("code.psxrpl");
    ASSERT_EQ(replay_session_record_power_on(file.c_str()), 1);
    ASSERT_NE(host().observer, nullptr);
    // Events are sent before record_frame(f), when f frames are complete, so the one sent at f =
    // 30 is logged as frame 30. The path outside the cache at f = 65 is rejected; the last
    // checkpoint before it is at 60, so 60 frames are kept.
    for (uint32_t f = 0; f < 70 && replay_session_state() == 2; ++f) {
        if (f == 30) host().observer('L', "gcc/linux-x64/c.so");
        if (f == 40) host().observer('C', nullptr);
        if (f == 45) host().observer('R', "gcc/linux-x64/c.so");  // R stands alone: its unit is dropped
        if (f == 65) host().observer('L', "../outside.so");
        record_frame(0xFFFF);
    }
    EXPECT_EQ(replay_session_state(), 0);
    EXPECT_EQ(host().observer, nullptr);
    EXPECT_TRUE(host().shown("Replay recording stopped: native code log is full"));
    const replay_fixtures::Bytes bytes = file_bytes(file);
    const ReplayFileInfo info = info_of(file);
    EXPECT_EQ(info.frame_count, 60u);
    const std::string log(reinterpret_cast<const char*>(&bytes[info.code_log_offset]), info.code_log_length);
    EXPECT_EQ(log, "0 S gcc/linux-x64/a.so\n0 S gcc/linux-x64/b.so\n0 A -\n0 K -\n30 L gcc/linux-x64/c.so\n40 C -\n45 R -\n");
    char count[16], digest[72];
    replay_code_set_values(info.code_set, count, digest);
    // The set counts the two units from the start; c.so, loaded at frame 30, appears in the log
    // alone.
    EXPECT_STREQ(count, "2");
    EXPECT_EQ(std::strlen(digest), 64u);
    EXPECT_NE(std::strstr(info.code_set, "unit=gcc/linux-x64/a.so\nunit=gcc/linux-x64/b.so\n"), nullptr);
}

TEST_F(ReplaySession, RecordingStartsAreRefusedWithTheirReasons) {
    const std::string existing = dir_.write("there.psxrpl", "x").string();
    struct Case {
        const char* what;
        std::function<void()> set;
        std::string path;
        bool power_on;
        const char* shown;
    };
    const Case cases[] = {
        {"no name", [] {}, "", true, "Replay not recorded: no file name"},
        {"exists", [] {}, existing, true, "Replay not recorded: the file already exists"},
        {"not at boot", [] { host().at_power_on = 0; }, path("a.psxrpl"), true,
         "Replay not recorded: a replay from power-on must start at boot"},
        {"multitap", [] { host().can_record = 0; }, path("a.psxrpl"), false, "Replay not recorded: a multitap is attached"},
        {"player 2", [] { host().contract_reason = "Player 2 input is not recorded"; }, path("a.psxrpl"), true,
         "Replay not recorded: Player 2 input is not recorded"},
        {"identity", [] { host().identity_ok = 0; }, path("a.psxrpl"), false, "Replay not recorded: no identity here"},
    };
    for (const Case& c : cases) {
        // A fresh host undoes the condition set by the case before and drops its messages, so a
        // match on the shown text belongs to this case.
        fake_replay::install();
        c.set();
        const int ok = c.power_on ? replay_session_record_power_on(c.path.c_str()) : replay_session_record_to(c.path.c_str());
        EXPECT_EQ(ok, 0) << c.what;
        EXPECT_EQ(replay_session_state(), 0) << c.what;
        EXPECT_TRUE(host().shown(c.shown)) << c.what;
        // The refusal has to come before an anchor state is asked for.
        EXPECT_EQ(host().anchor_requests, 0) << c.what;
    }
}

TEST_F(ReplaySession, AControllerChangeOrARestoredStateEndsARecordingButNotAnArmedOne) {
    const std::string a = path("a.psxrpl");
    ASSERT_EQ(replay_session_record_power_on(a.c_str()), 1);
    for (int f = 0; f < 10; ++f) record_frame(0xFFFF);
    // The profile changes after ten complete frames. The eleventh is dropped and the ten are kept,
    // unlike after a restored state further down, where the recording falls back to its last
    // checkpoint.
    host().profile = 0x11;
    record_frame(0xFFFF);
    EXPECT_EQ(replay_session_state(), 0);
    EXPECT_TRUE(host().shown("Replay recording stopped: the controller configuration changed"));
    EXPECT_EQ(info_of(a).frame_count, 10u);

    fake_replay::install();
    // With result 0 the anchor is still pending: the session stays armed (state 1) and records
    // nothing. Result 1 delivers it and state 2, recording, follows.
    host().anchor_result = 0;
    const std::string b = path("b.psxrpl");
    ASSERT_EQ(replay_session_record_to(b.c_str()), 1);
    EXPECT_EQ(host().anchor_requests, 1);
    record_frame(0xFFFF);
    EXPECT_EQ(replay_session_state(), 1);
    replay_session_on_state_restore();  // the anchor's own reload, say
    EXPECT_EQ(replay_session_state(), 1);
    host().anchor_result = 1;
    for (int f = 0; f < 5; ++f) record_frame(0xFFFF);
    EXPECT_EQ(replay_session_state(), 2);
    EXPECT_TRUE(host().shown("Recording replay"));
    replay_session_on_state_restore();
    EXPECT_EQ(replay_session_state(), 0);
    EXPECT_TRUE(host().shown("Replay recording stopped: a save state was restored"));
    const ReplayFileInfo info = info_of(b);
    EXPECT_EQ(info.anchor_present, 1u);
    EXPECT_EQ(info.anchor_length, 3u);
    EXPECT_EQ(info.card_mask, 1u);
    EXPECT_EQ(info.frame_count, 1u);  // frames after the last checkpoint (frame 1) are not kept

    // A file that appeared meanwhile is someone else's: the save fails and leaves it.
    fake_replay::install();
    // The name is free when the recording starts, so the start is accepted; the file appears
    // before the save, which shutdown makes. The save must check for it again and not replace it.
    const std::string c = path("c.psxrpl");
    ASSERT_EQ(replay_session_record_power_on(c.c_str()), 1);
    for (int f = 0; f < 3; ++f) record_frame(0xFFFF);
    dir_.write("c.psxrpl", "theirs");
    replay_session_shutdown();
    EXPECT_TRUE(host().shown("Replay not saved: the file already exists"));
    EXPECT_EQ(read_file(c), "theirs");
}

// A recording of `frames` frames into `file` with the machine back at its start for playback.
void recorded(const std::string& file, uint32_t frames) {
    record(file, frames, some_input);
    const std::vector<uint8_t> ram(2097152, 0);
    // Playback must begin from the RAM and cycle the recording began with, since the cycle decides
    // which byte a frame changes. From another start the run could not reach the recorded end.
    host().ram = ram;
    host().cycle = 1000;
    host().ram_reads = 0;
}

std::string verdict_value(const std::string& json, const std::string& key) {
    const size_t at = json.find("\"" + key + "\": ");
    if (at == std::string::npos) return "(missing)";
    // The search text is the key with two quotes, a colon and a space, so the value starts
    // key.size() + 4 further on and runs to the end of its line. Strings keep their quotes, which
    // is why callers compare with "\"in_sync\"" and the like.
    const size_t start = at + key.size() + 4, end = json.find('\n', start);
    std::string v = json.substr(start, end - start);
    if (!v.empty() && v.back() == ',') v.pop_back();
    return v;
}

TEST_F(ReplaySession, APlaybackGivesTheRecordedInputAndEndsInSync) {
    const std::string file = path("p.psxrpl"), verdict = path("v.json");
    recorded(file, 130);
    replay_session_set_verdict_path(verdict.c_str());
    ASSERT_EQ(replay_session_play_file(file.c_str()), 1);
    EXPECT_EQ(replay_session_state(), 4);
    EXPECT_EQ(replay_session_owns_p1(), 1);
    EXPECT_EQ(host().settings_applied, 1);
    EXPECT_EQ(host().cards_installed, 1);
    EXPECT_TRUE(host().shown("Replay playing"));
    for (uint32_t f = 0; f < 130; ++f) ASSERT_EQ(play_frame(), some_input(f)) << f;
    // The end is found at the boundary after the 130th frame. This call gives no input and
    // play_frame() runs no frame, so the machine is judged exactly where the recording stopped.
    play_frame();
    EXPECT_EQ(replay_session_state(), 0);
    EXPECT_EQ(replay_session_last_result(), REPLAY_IN_SYNC);
    // Digests fall every 60 frames, so 130 frames have them at 0, 60 and 120.
    EXPECT_EQ(replay_session_digests_checked(), 3);
    EXPECT_TRUE(host().shown("Replay finished (in sync)"));
    EXPECT_EQ(host().settings_restored, 1);
    EXPECT_EQ(host().cards_restored, 1);
    const std::string json = read_file(verdict);
    // rfind from position 0 can match only at the very start, so this fixes the opening of the
    // file, with schema first and result second.
    EXPECT_EQ(json.rfind("{\n  \"schema\": \"vessik-replay-verdict/1\",\n  \"result\": \"in_sync\",\n", 0), 0u) << json;
    EXPECT_EQ(verdict_value(json, "frames_played"), "130");
    EXPECT_EQ(verdict_value(json, "first_divergence_frame"), "null");
    EXPECT_EQ(verdict_value(json, "differing_ram_pages"), "0");
    EXPECT_EQ(verdict_value(json, "power_on"), "true");
    EXPECT_EQ(verdict_value(json, "code_set_match"), "true");
    EXPECT_EQ(verdict_value(json, "player_platform"), "\"linux-x64\"");
    EXPECT_EQ(verdict_value(json, "reason"), "\"Replay finished (in sync)\"");
}

TEST_F(ReplaySession, StickBytesAreStoredPairwiseBigEndianAndPlayBackAsGiven) {
    const std::string file = path("s.psxrpl");
    const uint8_t sticks[4] = {0x11, 0x22, 0x33, 0x44};
    ASSERT_EQ(replay_session_record_power_on(file.c_str()), 1);
    for (int f = 0; f < 70; ++f) record_frame(0xFFFF, sticks);
    replay_session_stop_record();
    replay_session_prepare_record_boundary();
    replay_session_boundary(0xFFFF, kCentred, nullptr, nullptr);
    ASSERT_EQ(replay_session_state(), 0);
    std::vector<ReplayStep> steps;
    info_of(file, &steps);
    ASSERT_FALSE(steps.empty());
    // The sticks 11 22 33 44 make two pairs: 0x1122 goes into the low half and 0x3344 into the
    // high half.
    EXPECT_EQ(uint32_t{steps[0].sticks}, 0x33441122u) << "s1 s0 s3 s2 from the low byte up";
    // The machine is not put back to its start, because only the input of the first played frame
    // is looked at; TearDown ends the playback.
    ASSERT_EQ(replay_session_play_file(file.c_str()), 1);
    uint8_t out[4] = {};
    play_frame(0xFFFF, out);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 4), std::vector<uint8_t>(sticks, sticks + 4));
}

TEST_F(ReplaySession, OnlyAnAvDifferenceStaysInSyncAndAnyOtherDiverges) {
    // The part is an index into the host's digest, 1 for av and 0 for core. The divergence mask
    // has the bit of that index, so av gives 2 and core gives 1.
    for (int part : {1, 0}) {
        fake_replay::install();
        const std::string file = path(part ? "av.psxrpl" : "core.psxrpl"), verdict = path("v.json");
        recorded(file, 130);
        replay_session_set_verdict_path(verdict.c_str());
        ASSERT_EQ(replay_session_play_file(file.c_str()), 1);
        for (uint32_t f = 0; f <= 130; ++f) {
            // Changed before the boundary call at f = 60, when 60 frames have run and the second
            // recorded digest is due. The digest at frame 0 has already matched, so 60 is the
            // first divergence.
            if (f == 60) host().digest[part] ^= 1;
            play_frame();
        }
        uint32_t frame = 0, parts = 0;
        ASSERT_EQ(replay_session_first_divergence(&frame, &parts), 1);
        EXPECT_EQ(frame, 60u);
        EXPECT_EQ(parts, 1u << part);
        const std::string json = read_file(verdict);
        // An av difference is still reported with its frame and part, but it does not change the
        // result.
        EXPECT_EQ(verdict_value(json, "result"), part ? "\"in_sync\"" : "\"diverged\"");
        EXPECT_EQ(verdict_value(json, "first_divergence_frame"), "60");
        EXPECT_EQ(verdict_value(json, "divergence_parts_seen"), part ? "\"av\"" : "\"core\"");
    }
}

TEST_F(ReplaySession, AHeldButtonTakesOverOnlyAfterEverythingWasLetGo) {
    const std::string file = path("t.psxrpl"), verdict = path("v.json");
    recorded(file, 100);
    replay_session_set_verdict_path(verdict.c_str());
    ASSERT_EQ(replay_session_play_file(file.c_str()), 1);
    for (int f = 0; f < 20; ++f) play_frame(0xFFBF);  // still held from before the replay
    EXPECT_EQ(replay_session_state(), 4);
    play_frame(0xFFFF);
    play_frame(0xFFFF);
    EXPECT_EQ(replay_session_state(), 4);
    // The two released frames before this let the session treat a press as new. The press then
    // ends the playback in the same call, whereas 20 frames of the button held from the start did
    // not.
    play_frame(0xFFEF);
    EXPECT_EQ(replay_session_state(), 0);
    EXPECT_EQ(replay_session_last_result(), REPLAY_STOPPED_BY_INPUT);
    EXPECT_TRUE(host().shown("Playback stopped: you have control"));
    EXPECT_EQ(verdict_value(read_file(verdict), "result"), "\"stopped_by_input\"");
}

TEST_F(ReplaySession, PlaybackRefusalsWriteAFailedVerdict) {
    const std::string good = path("good.psxrpl"), verdict = path("v.json");
    recorded(good, 10);
    const replay_fixtures::Bytes bytes = read_bytes(good);
    auto with_log = [&](const char* log) {
        replay_fixtures::RecordParts parts = replay_fixtures::sample(10);
        // The file carries the identity of the current host, so the identity check passes and the
        // log is what decides. It therefore has to be called after install().
        parts.identity = host().identity;
        parts.code_log = log;
        // The hash serves to give each log its own file name.
        return dir_.write_bytes(std::string("log") + std::to_string(std::hash<std::string>()(log)) + ".psxrpl",
                                replay_fixtures::write(parts))
            .string();
    };
    struct Case {
        const char* what;
        // A function rather than a path, because it runs after install() and may change the host
        // before the file is played.
        std::function<std::string()> file;
        const char* reason;
    };
    // The log rows fix these rules: A comes before other events such as C, K directly follows A,
    // frame numbers do not go down, the last line ends in a newline, a unit path is not absolute,
    // and the units on S lines must load.
    const Case cases[] = {
        {"missing", [&] { return path("none.psxrpl"); }, "Replay not played: cannot open the file"},
        {"truncated", [&] { return dir_.write_bytes("cut.psxrpl", {bytes.begin(), bytes.end() - 1}).string(); },
         "Replay not played: file size"},
        {"not at boot", [&] { host().at_power_on = 0; return good; },
         "Replay not played: it starts at power-on: play it from startup"},
        {"other mode", [&] { std::strcpy(host().identity.boot_mode, "lle"); return good; },
         "Replay not played: it was recorded with a different boot mode"},
        {"C before A", [&] { return with_log("0 C -\n0 A -\n"); }, "Replay not played: its code log is damaged"},
        {"K not after A", [&] { return with_log("0 A -\n0 R -\n0 K -\n"); }, "Replay not played: its code log is damaged"},
        {"frames out of order", [&] { return with_log("0 A -\n5 R -\n4 R -\n"); }, "Replay not played: its code log is damaged"},
        {"no last newline", [&] { return with_log("0 A -\n0 K -"); }, "Replay not played: its code log is damaged"},
        {"bad unit", [&] { return with_log("0 A -\n3 L /abs.so\n"); }, "Replay not played: its code log is damaged"},
        {"missing start unit", [&] { return with_log("0 S gcc/a.so\n0 A -\n0 K -\n"); },
         "Replay not played: a native unit from before the first capture is missing from the cache"},
    };
    for (const Case& c : cases) {
        fake_replay::install();
        const std::string file = c.file();
        replay_session_set_verdict_path(verdict.c_str());
        // Without the old verdict, the one read below can only come from this refusal.
        std::remove(verdict.c_str());
        EXPECT_EQ(replay_session_play_file(file.c_str()), 0) << c.what;
        EXPECT_EQ(replay_session_state(), 0) << c.what;
        EXPECT_EQ(replay_session_last_result(), REPLAY_FAILED) << c.what;
        EXPECT_TRUE(host().shown(c.reason)) << c.what;
        const std::string json = read_file(verdict);
        EXPECT_EQ(verdict_value(json, "result"), "\"failed\"") << c.what;
        EXPECT_EQ(verdict_value(json, "reason"), "\"" + std::string(c.reason) + "\"") << c.what;
        EXPECT_EQ(host().admitting, 0) << c.what;
        // Equal counts hold both when the settings were not touched and when they were applied and
        // then given back.
        EXPECT_EQ(host().settings_applied, host().settings_restored) << c.what;
    }
    // A unit the log names that loads: playback goes on.
    fake_replay::install();
    host().units["gcc/a.so"] = 1;
    const std::string ok = with_log("0 S gcc/a.so\n0 A -\n0 K -\n");
    EXPECT_EQ(replay_session_play_file(ok.c_str()), 1);
    EXPECT_EQ(host().admitting, 1);
    EXPECT_EQ(host().schedule, 2);
}

TEST_F(ReplaySession, ShutdownDuringPlaybackIsIncompleteWithAnEmptyReason) {
    const std::string file = path("s.psxrpl"), verdict = path("v.json");
    recorded(file, 50);
    replay_session_set_verdict_path(verdict.c_str());
    ASSERT_EQ(replay_session_play_file(file.c_str()), 1);
    // Stops at 5 of 50 frames, so the verdict counts 5 and has no end_cycle field, since the end
    // was not reached.
    for (int f = 0; f < 5; ++f) play_frame();
    replay_session_shutdown();
    const std::string json = read_file(verdict);
    EXPECT_EQ(verdict_value(json, "result"), "\"incomplete\"");
    EXPECT_EQ(verdict_value(json, "reason"), "\"\"");
    EXPECT_EQ(verdict_value(json, "frames_played"), "5");
    EXPECT_EQ(verdict_value(json, "end_cycle"), "(missing)");
}

TEST_F(ReplaySession, VerdictStringsAreValidJsonWhateverTheirBytes) {
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {"plain", "\"plain\""},
        {"a\"b\\c", "\"a\\\"b\\\\c\""},
        {"tab\there\n", "\"tab\\u0009here\\u000a\""},
        {"caf\xC3\xA9", "\"caf\xC3\xA9\""},
        {"bad\xFF", "\"bad\\ufffd\""},
        {"cut\xC3", "\"cut\\ufffd\""},
        {"overlong\xC0\xAF", "\"overlong\\ufffd\\ufffd\""},
        {"surrogate\xED\xA0\x80", "\"surrogate\\ufffd\\ufffd\\ufffd\""},
        {"\xF0\x9F\x8E\xAE", "\"\xF0\x9F\x8E\xAE\""},
    };
    for (const Case& c : cases) EXPECT_EQ(replay_verdict_json_string(c.in), c.out) << c.in;
}

class ReplayFrontend : public ReplaySession {};

// One frame through the front end with released pads; the machine runs with what the ports get.
void frontend_frame(uint16_t live = 0xFFFF) {
    uint16_t b = 0xFFFF;
    uint8_t s[4] = {0x80, 0x80, 0x80, 0x80};
    // The front end decides first, then the machine runs, and observe gets the buttons that were
    // really used. The sticks stay centred when the front end gives nothing.
    const uint16_t given = replay_frontend_prepare(live, kCentred, &b, s) ? b : live;
    machine_frame(given);
    replay_frontend_observe(given, s);
}

ReplayFrontendConfig config() {
    ReplayFrontendConfig c{};
    // Zero is a valid frame number, so -1 stands for no recording at a frame. The path fields are
    // plain pointers, and the strings behind them must live as long as the front end uses them.
    c.record_at = -1;
    return c;
}

TEST_F(ReplayFrontend, ARecordingFromBootStopsAtItsLimitAndEndsTheRunWithCodeZero) {
    const std::string file = path("boot.psxrpl");
    ReplayFrontendConfig c = config();
    c.record_path = file.c_str();
    c.record_on = 1;
    c.exit_at_end = 1;
    c.record_limit = 90;
    replay_frontend_configure(&c);
    // Ten frames more than the limit leave room for the stop and the save; the loop ends at the
    // first exit.
    for (int f = 0; f < 100 && host().exits.empty(); ++f) frontend_frame();
    ASSERT_EQ(host().exits.size(), 1u);
    EXPECT_EQ(host().exits[0], (std::pair<int, std::string>(0, "replay_end")));
    EXPECT_EQ(info_of(file).frame_count, 90u);
}

TEST_F(ReplayFrontend, PlaybackWinsFastForwardsAndEndsWithTheResultsCode) {
    const std::string file = path("r.psxrpl"), never = path("never.psxrpl");
    recorded(file, 70);
    for (bool diverge : {false, true}) {
        fake_replay::install();
        host().fast_forward = 0;
        ReplayFrontendConfig c = config();
        c.play_path = file.c_str();
        c.record_on = 1;  // a recording is asked for too: playback wins
        c.record_path = never.c_str();
        c.record_at = 10;  // and one at a frame while the replay plays: playback wins again
        c.exit_at_end = 1;
        c.fast = 1;
        replay_frontend_configure(&c);
        frontend_frame();
        EXPECT_EQ(replay_session_state(), 4);
        EXPECT_EQ(host().fast_forward, 1);
        for (int f = 0; f < 80 && host().exits.empty(); ++f) {
            // One flipped RAM bit, which the recorded input would not have caused, is enough to
            // end the run with 3 instead of 0.
            if (diverge && f == 30) host().ram[5] ^= 1;
            frontend_frame();
        }
        ASSERT_EQ(host().exits.size(), 1u);
        EXPECT_EQ(host().exits[0].first, diverge ? 3 : 0);
        // Fast-forward was off before the replay and must be off again after either result.
        EXPECT_EQ(host().fast_forward, 0) << "the latch is given back";
        EXPECT_FALSE(std::filesystem::exists(never));
    }
    // A playback that does not start ends the run with 4; a recording that does not, with 5.
    fake_replay::install();
    ReplayFrontendConfig c = config();
    // Exit codes tell the two failures apart: 4 for a playback that did not start, here for want
    // of a file, and 5 for a recording that did not.
    c.play_path = "/nonexistent.psxrpl";
    c.exit_at_end = 1;
    replay_frontend_configure(&c);
    frontend_frame();
    ASSERT_EQ(host().exits.size(), 1u);
    EXPECT_EQ(host().exits[0], (std::pair<int, std::string>(4, "replay_not_played")));
    fake_replay::install();
    c = config();
    c.record_on = 1;
    c.exit_at_end = 1;  // no record path and no save folder
    replay_frontend_configure(&c);
    frontend_frame();
    EXPECT_TRUE(host().shown("Replay not recorded: no save folder for this game"));
    ASSERT_EQ(host().exits.size(), 1u);
    EXPECT_EQ(host().exits[0], (std::pair<int, std::string>(5, "replay_not_recorded")));
}

TEST_F(ReplayFrontend, AnAnchoredRecordingStartsAtItsFrameAndRecordOffStartsNothing) {
    const std::string file = path("at.psxrpl");
    ReplayFrontendConfig c = config();
    c.record_path = file.c_str();
    c.record_on = 1;
    // With a frame given, record_on does not start a recording from boot as well: no anchor is
    // asked for in frames 0 to 29, and the file made later holds one.
    c.record_at = 30;
    c.record_limit = 70;
    replay_frontend_configure(&c);
    for (int f = 0; f < 30; ++f) frontend_frame();
    EXPECT_EQ(host().anchor_requests, 0);
    // The 31st call is frame 30, as counting starts at 0, and the anchor is requested in it.
    frontend_frame();
    EXPECT_EQ(replay_frontend_frame(), 30);
    EXPECT_EQ(host().anchor_requests, 1);
    for (int f = 0; f < 80; ++f) frontend_frame();
    EXPECT_EQ(replay_session_state(), 0);
    EXPECT_EQ(info_of(file).anchor_present, 1u);

    // An anchor that takes a few frames to arrive: the limit counts the frames recorded after it.
    fake_replay::install();
    const std::string late = path("late.psxrpl");
    c = config();
    c.record_path = late.c_str();
    // The frame alone starts a recording here, without record_on.
    c.record_at = 5;
    c.record_limit = 20;
    replay_frontend_configure(&c);
    host().anchor_result = 0;
    // The request goes out at frame 5 and is still pending after frame 7. If the limit of 20
    // counted from the request, the file would hold fewer than 20 frames.
    for (int f = 0; f < 8; ++f) frontend_frame();
    EXPECT_EQ(replay_session_state(), 1);
    host().anchor_result = 1;
    for (int f = 0; f < 40; ++f) frontend_frame();
    EXPECT_EQ(replay_session_state(), 0);
    EXPECT_EQ(info_of(late).frame_count, 20u);

    fake_replay::install();
    const std::string off = path("off.psxrpl");
    c = config();
    c.record_path = off.c_str();
    replay_frontend_configure(&c);  // record-on 0: what PSX_REPLAY_RECORD_BOOT=0 gives
    for (int f = 0; f < 5; ++f) frontend_frame();
    EXPECT_EQ(replay_session_state(), 0);
    EXPECT_FALSE(std::filesystem::exists(path("off.psxrpl")));
    replay_recording_request(1);
    EXPECT_EQ(replay_recording_requested(), 1);
    // No frame runs between the request and this call, so the request is withdrawn before it can
    // start a recording.
    replay_off();
    EXPECT_EQ(replay_recording_requested(), 0);
}

}  // namespace

// A recording is saved whole or not at all: a save that fails midway leaves nothing at the name (and
// a later recording to it works), a save killed at any moment leaves either no file or a whole one,
// and the killed saves' temporaries go at the next recording.
using ReplayAtomic = ReplaySession;

TEST_F(ReplayAtomic, AnInterruptedSaveLeavesNoFileAtTheName) {
    const std::string file = path("cut.psxrpl");
    {
        // The fault lasts as long as this block, so the later recording writes normally.
        FileFault full(PLATFORM_FILE_WRITE, ENOSPC, -1);
        record(file, 3000, some_input);
    }
    EXPECT_TRUE(host().shown("Replay not saved: No space left on device"));
    EXPECT_FALSE(std::filesystem::exists(file));
    // Starting a recording on a name that exists is refused, so this works only because the failed
    // save left nothing there.
    record(file, 120, some_input);
    EXPECT_EQ(info_of(file).frame_count, 120u);

    // Long recordings whose frames are quick to record (only the first and last checkpoints read
    // the RAM), so that the kills land in their saves.
    auto record_long = [&](const std::string& name) {
        if (replay_session_record_power_on(name.c_str()) != 1) return;
        for (uint32_t f = 0; f < 60000; ++f) {
            host().ram_present = f < 2;
            record_frame(some_input(f));
        }
        // The RAM has to be back before the stop, because the closing checkpoint reads it.
        host().ram_present = true;
        replay_session_stop_record();
        replay_session_prepare_record_boundary();
        replay_session_boundary(0xFFFF, kCentred, nullptr, nullptr);
    };
    // The seed differs from run to run, so the kills land at different moments of the save.
    std::mt19937 rng(std::random_device{}());
    for (int trial = 0; trial < 8; ++trial) {
        ASSERT_TRUE(run_writer_killed_at_random(rng, 1, 3, 3000, [&](int n) {
            record_long(path(("k" + std::to_string(n) + ".psxrpl").c_str()));
            return true;
        })) << "trial " << trial;
        for (const auto& e : std::filesystem::directory_iterator(dir_.path())) {
            const std::string name = e.path().filename().string();
            // Temporaries of killed writers may be incomplete and are passed over; a file under
            // its final name must read back without a message.
            if (name.rfind("k", 0) != 0 || name.find(".tmp-") != std::string::npos) continue;
            ReplayFileInfo info{};
            std::vector<ReplayStep> steps;
            EXPECT_EQ(replay_fixtures::read(file_bytes(e.path()), &info, &steps), nullptr)
                << "trial " << trial << ": a torn " << name << " of " << std::filesystem::file_size(e.path()) << " bytes";
            // Frees the name for the next trial, whose recording would otherwise be refused.
            std::filesystem::remove(e.path());
        }
    }
    // The trials pass over the temporaries without removing them, so the search below passes only
    // if recording itself has cleared them away.
    record(path("after.psxrpl"), 60, some_input);
    for (const auto& e : std::filesystem::directory_iterator(dir_.path()))
        EXPECT_EQ(e.path().filename().string().find(".tmp-"), std::string::npos) << e.path();
}
