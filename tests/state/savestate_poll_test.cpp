// Save-state requests and the safe-point poll over the fake machine and its clock: waits and their
// reasons, the 2,000 ms limit of a save without a safe resume PC while a load waits on, the rollback
// of a failed load, loads of another disc's state, replay anchors, staged blobs, the guards and the
// resume-PC candidates.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "runtime/state/savestate_requests.h"
#include "runtime/state/savestate_store.h"
#include "tests/state/fake_machine.h"
#include "tests/state/fake_savestate.h"
#include "tests/support/file_faults.h"
#include "tests/support/forked_exit.h"
#include "tests/support/test_files.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;
using fake_machine::kBios;
using fake_machine::kEntry;
using fake_machine::raw_image;
using fake_machine::sample_cpu;
using fake_machine::state;
using fake_savestate::calls;
using fake_savestate::Notice;

// It is also the default hint of poll(), so hint and next PC agree unless a test sets them apart.
// The log lines checked below spell it as 0x80012340.
constexpr uint32_t kPc = 0x80012340;  // sample_cpu's next PC

// The save-state functions keep their settings and pending requests outside the fixture, so each
// test has to start from settings made here. A test makes a request, turns the knobs in calls()
// and state(), and then lets poll() serve or defer it. The suites near the end of the file are
// aliases of this class and get the same setup.
class SaveStatePoll : public ::testing::Test {
protected:
    // Also called directly by the guards test, once per case, so it must work when it is repeated
    // on the same object.
    void SetUp() override {
        fake_savestate::install();
        cancel_pending_states();
        savestate_set_title_blocked(0);
        savestate_set_content_scope(nullptr);
        savestate_set_disc_scope(0);
        savestate_set_disc_roster(nullptr, 0);
        savestate_set_cross_disc(1);
        savestate_configure(root.path().string().c_str(), kBios, kEntry, "vesbios", 0);
        // The results are dropped: taking the three flags here uses up what an earlier test left
        // behind, so that a later take reports this test's own save or load.
        savestate_take_save_failed();
        savestate_take_load_failed();
        savestate_take_load_completed();
        cpu = sample_cpu();
    }
    // Some tests end with a request still waiting, such as the accepted protocol save at the end
    // of the guards test. Cancelling keeps it from being served by the first poll of the next
    // test.
    void TearDown() override { cancel_pending_states(); }

    // Cuts the last three characters, the "pst", and appends `ext`, which names the picture and
    // residency files next to a state. The result depends on the disc scope in force at the call,
    // so a test that switches discs must set the scope first.
    std::string path(int slot, const char* ext = "pst") {
        char p[700];
        savestate_slot_path(slot, p, sizeof p);
        std::string s = p;
        return s.substr(0, s.size() - 3) + ext;
    }
    std::string json() {
        char text[256];
        savestate_status_json(text, sizeof text);
        return text;
    }
    // The poll with standard error captured.
    std::string poll(uint32_t hint = kPc) {
        // Only the poll is captured, so what a request prints is not in the returned text.
        // GoogleTest allows one capture of standard error at a time, so this must not be called
        // while a test holds its own.
        testing::internal::CaptureStderr();
        savestate_poll(&cpu, hint);
        return testing::internal::GetCapturedStderr();
    }
    // A state of the machine as it is now, resuming at `pc`, written as the slot's file for `disc`.
    void save_state_file(int slot, int disc, uint32_t pc) {
        // The scope stays at `disc` after the call. A test that wants the machine on another disc
        // must set the scope again afterwards.
        savestate_set_disc_scope(disc);
        CPUState c = sample_cpu();
        c.next_pc = pc;
        // The image is written directly here, not through a request and a poll, so the slot's
        // folder may not exist yet.
        fs::create_directories(fs::path(path(slot)).parent_path());
        testing::internal::CaptureStderr();
        ASSERT_EQ(boot_state_save(&c, kBios, kEntry, path(slot).c_str()), 1);
        testing::internal::GetCapturedStderr();
    }
    // Moves the fake machine away from what a saved state holds.
    void change_machine() {
        // XOR with a nonzero value changes a byte whatever it held, so the machine surely differs
        // from the file. A second call would put the XORed values back while the cycles keep
        // growing, so call it once between a save and its check.
        state().sections[2].bytes[0] ^= 0xFF;
        state().sections[9].bytes[5] ^= 0x5A;
        state().cycles += 5000;
        state().vram[100] ^= 0x1234;
        cpu.gpr[5] ^= 0xABCD;
    }

    TempDir root{"vessik-poll"};
    CPUState cpu{};
};

TEST_F(SaveStatePoll, ASaveWaitsForModCallbacksAndHostContinuationsThenWrites) {
    calls().residency = {'P', 'H', 'D', 'R', 1};
    // The generation is compared with this starting value, not with a fixed number, because
    // earlier tests in the same process may have raised it.
    SaveStateSlotStatus before{};
    savestate_get_status(&before);
    ASSERT_EQ(savestate_request_save(1), 1);
    EXPECT_NE(json().find("\"wait\":\"boundary\""), std::string::npos);
    struct Wait {
        int* flag;
        const char* reason;
    };
    // The fake's flag has the opposite sense, mod_ready, so this local stands in for it in the
    // table and the loop translates: not_ready 1 gives mod_ready 0.
    int not_ready = 0;
    const Wait waits[] = {{&calls().mod_entry, "mod_callback"},
                          {&not_ready, "mod_snapshot"},
                          {&calls().host_depth, "host_continuation"},
                          {&calls().override_active, "host_continuation"},
                          {&calls().frozen, "host_continuation"}};
    // One cause is raised at a time and polled once. The save must stay pending with no file
    // written, and lowering the flag again leaves the next cause as the only one.
    for (const Wait& w : waits) {
        *w.flag = 1;
        state().mod_ready = not_ready ? 0 : 1;
        poll();
        EXPECT_NE(json().find(std::string("\"wait\":\"") + w.reason + "\""), std::string::npos) << json();
        EXPECT_FALSE(fs::exists(path(1)));
        *w.flag = 0;
    }
    state().mod_ready = 1;

    const std::string err = poll();
    EXPECT_NE(err.find("savestate: SAVED slot 1 @ pc=0x80012340 -> " + path(1)), std::string::npos) << err;
    // The 6 polls are the five that had to wait plus the one that wrote, so deferred polls count
    // too. The generation rises by one for the finished save, and the wait reason is empty again.
    EXPECT_EQ(json(), "\"generation\":" + std::to_string(before.generation + 1) +
                          ",\"pending\":0,\"last_ok\":1,\"last_op\":\"save\",\"last_slot\":1,\"polls\":6,\"wait\":\"\","
                          "\"last_error\":\"\"");
    EXPECT_EQ(savestate_last_save_pc(), kPc);
    // A notice holds the operation (0 save, 1 load), the slot and the outcome: {0, 1, 1} is a
    // successful save of slot 1, and {1, 6, 0} further down a failed load of slot 6.
    EXPECT_EQ(calls().notices, (std::vector<Notice>{{0, 1, 1}}));
    EXPECT_EQ(savestate_slot_compatible(1, nullptr, 0), 1);
    EXPECT_EQ(fs::file_size(path(1, "thumb")), 49164u);
    EXPECT_EQ(read_bytes(path(1, "hdres")), calls().residency);

    // A save without a residency blob removes the old one.
    calls().residency.clear();
    ASSERT_EQ(savestate_request_save(1), 1);
    poll();
    EXPECT_FALSE(fs::exists(path(1, "hdres")));
    EXPECT_TRUE(fs::exists(path(1)));
}

TEST_F(SaveStatePoll, AQuietFileSaveWritesOnlyTheImage) {
    const std::string file = (root / "S.pst").string();
    ASSERT_EQ(savestate_request_save_file_quiet(file.c_str()), 1);
    // With a residency blob on offer, the missing hdres file below shows that a file save leaves
    // it out, not that there was nothing to write.
    calls().residency = {1, 2, 3};
    const std::string err = poll();
    // A file save is logged under slot 0, which is why the checks below make sure that nothing of
    // the real slot 0 was written.
    EXPECT_NE(err.find("SAVED slot 0 @ pc=0x80012340 -> " + file), std::string::npos) << err;
    EXPECT_EQ(savestate_request_load_file_quiet(file.c_str()), 1) << "the image of a slot save";
    EXPECT_TRUE(calls().notices.empty());
    EXPECT_FALSE(fs::exists(path(0)));
    EXPECT_FALSE(fs::exists(path(0, "thumb")));
    EXPECT_FALSE(fs::exists(path(0, "hdres")));
    EXPECT_EQ(savestate_request_save_file_quiet(""), 0);
}

// Without a usable resume PC a save is deferred and fails 2,000 ms after the deferral began; a load
// waiting for a safe PC waits on without a limit.
TEST_F(SaveStatePoll, AnUnsafeResumePcFailsASaveAfterTwoSecondsWhileALoadWaits) {
    struct Case {
        const char* name;
        bool safe;
        uint32_t hint, next_pc;
    };
    // The two ways to have no resume PC: the first has a good address at a point reported as
    // unsafe, the second a safe point where hint and next PC are both 0.
    const Case cases[] = {{"unsafe", false, kPc, kPc}, {"no hint and no next PC", true, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        calls().safe = c.safe;
        cpu.next_pc = c.next_pc;
        save_state_file(3, 0, kPc);
        calls().notices.clear();
        calls().now = 1000;
        ASSERT_EQ(savestate_request_save(2), 1);
        // Only the first case can keep a load waiting, since there `safe` stays false through all
        // its polls.
        if (!c.safe) {
            ASSERT_EQ(savestate_request_load(3), 1);
        }
        EXPECT_NE(poll(c.hint).find("savestate: deferring slot 2"), std::string::npos);
        // The limit counts from the poll at 1000 that began the deferral. At 2999 only 1,999 ms
        // have passed, so the save is still pending, and silent because the deferral was already
        // logged; at 3000 the full 2,000 ms are reached and it fails.
        calls().now = 2999;
        EXPECT_EQ(poll(c.hint), "");
        // This says that something is pending, not how many: in the first case a save and a load
        // both wait and it is still 1.
        EXPECT_EQ(savestate_pending(), 1);
        calls().now = 3000;
        const std::string err = poll(c.hint);
        EXPECT_NE(err.find("savestate: SAVE FAILED slot 2 \xE2\x80\x94 no safe resume PC (hint="), std::string::npos)
            << err;
        EXPECT_EQ(savestate_take_save_failed(), 1);
        EXPECT_EQ(savestate_last_save_pc(), 0u);
        EXPECT_EQ(calls().notices, (std::vector<Notice>{{0, 2, 0}}));
        EXPECT_FALSE(fs::exists(path(2)));
        if (!c.safe) {
            // Far beyond the 2,000 ms that ended the save, to show that the load has no such
            // limit.
            calls().now = 1e9;
            for (int i = 0; i < 5; ++i) poll(c.hint);
            EXPECT_EQ(savestate_pending(), 1) << "the load still waits";
            EXPECT_TRUE(calls().resumed.empty());
        }
        // Drops the load that still waits, so that the next case, which sets the clock back to
        // 1000, starts with nothing pending.
        cancel_pending_states();
    }
}

// A state that applies and is then refused (its resume PC is an exception vector): the machine goes
// back to exactly what it was.
TEST_F(SaveStatePoll, AFailedLoadRestoresTheMachineByteForByte) {
    save_state_file(6, 0, 0x80000080);
    // Done after the file is written and before `before` is taken. Live machine and file then
    // differ, and a load that was not rolled back would show in the comparison.
    change_machine();
    const Bytes before = raw_image(cpu);
    // Without this counter the byte comparison would also pass if the load were refused before
    // touching anything, and the rollback would go untested.
    const int changes = state().changes;
    ASSERT_EQ(savestate_request_load(6), 1);
    const std::string err = poll();
    EXPECT_GT(state().changes, changes) << "the refused state was applied first";
    EXPECT_NE(err.find("savestate: LOAD FAILED slot 6 " + path(6)), std::string::npos) << err;
    EXPECT_TRUE(raw_image(cpu) == before);
    EXPECT_EQ(savestate_take_load_failed(), 1);
    EXPECT_EQ(savestate_take_load_completed(), 0);
    EXPECT_EQ(calls().notices, (std::vector<Notice>{{1, 6, 0}}));
    EXPECT_TRUE(calls().resumed.empty());
    EXPECT_EQ(calls().loaded, 0);
    EXPECT_NE(json().find("\"last_ok\":0,\"last_op\":\"load\""), std::string::npos);
}

TEST_F(SaveStatePoll, ALoadResumesAtTheRestoredPcAndAppliesTheResidencyFile) {
    save_state_file(4, 0, 0x80015550);
    root.write(fs::relative(path(4, "hdres"), root.path()), "PHDR");
    change_machine();
    ASSERT_EQ(savestate_request_load(4), 1);
    const std::string err = poll();
    EXPECT_NE(err.find("savestate: LOADED slot 4 -> resuming pc=0x80015550"), std::string::npos) << err;
    // The address comes from the file: the poll was given kPc as its hint, and the load must not
    // resume there.
    EXPECT_EQ(calls().resumed, (std::vector<uint32_t>{0x80015550}));
    EXPECT_EQ(cpu.next_pc, 0x80015550u);
    EXPECT_EQ(state().resyncs, 1);
    EXPECT_EQ(calls().loaded, 1);
    EXPECT_EQ(calls().notices, (std::vector<Notice>{{1, 4, 1}}));
    ASSERT_EQ(calls().residency_loads.size(), 1u);
    EXPECT_EQ(calls().residency_loads[0], (Bytes{'P', 'H', 'D', 'R'}));
    EXPECT_EQ(savestate_take_load_completed(), 1);
}

TEST_F(SaveStatePoll, AStateOfAnotherDiscMountsThatDiscOrSaysWhyNot) {
    const int roster[] = {1, 2};
    savestate_set_disc_roster(roster, 2);
    save_state_file(7, 1, 0x80015550);
    // The helper left the scope on disc 1, where the state lies. Moving to disc 2 means slot 7 can
    // only be served by going to the other disc of the roster.
    savestate_set_disc_scope(2);
    change_machine();
    const Bytes before = raw_image(cpu);

    calls().mount_ok = 0;
    ASSERT_EQ(savestate_request_load(7), 1);
    std::string err = poll();
    EXPECT_NE(err.find("savestate: This state needs disc 1, which could not be mounted"), std::string::npos) << err;
    ASSERT_EQ(calls().refusals.size(), 1u);
    EXPECT_EQ(calls().refusals[0].kind, 1);
    EXPECT_EQ(calls().refusals[0].slot, 7);
    EXPECT_EQ(calls().refusals[0].text, "This state needs disc 1, which could not be mounted");
    EXPECT_TRUE(calls().notices.empty()) << "the reason was the notice";
    EXPECT_EQ(calls().mounts, (std::vector<int>{1}));
    EXPECT_TRUE(raw_image(cpu) == before);
    // A mount that fails must leave the scope where it was, or later requests would work on the
    // slots of a disc that is not in the drive.
    EXPECT_EQ(savestate_disc_scope(), 2);

    calls().mount_ok = 1;
    ASSERT_EQ(savestate_request_load(7), 1);
    err = poll();
    EXPECT_NE(err.find("savestate: slot 7 mounted disc 1 for its state"), std::string::npos) << err;
    EXPECT_EQ(calls().mount_ends, (std::vector<int>{1}));
    EXPECT_EQ(savestate_disc_scope(), 1);
    EXPECT_EQ(calls().slots_changed, 1);
    EXPECT_EQ(calls().resumed, (std::vector<uint32_t>{0x80015550}));

    // A file of the other disc that is not a state of this build is not mounted for.
    savestate_set_disc_scope(1);
    // path(8) is worked out while the scope is 1, so the file lands among disc 1's slots. The
    // request is then made from disc 2.
    root.write(fs::relative(path(8), root.path()), "not a state");
    savestate_set_disc_scope(2);
    calls().mounts.clear();
    ASSERT_EQ(savestate_request_load(8), 1);
    EXPECT_NE(poll().find("slot 8 (disc 1) is not a state of this build"), std::string::npos);
    EXPECT_TRUE(calls().mounts.empty());
}

TEST_F(SaveStatePoll, AnAnchorIsTakenOnceItHasBeenReloaded) {
    uint8_t* image = nullptr;
    size_t length = 0;
    // Room for two memory cards of 131,072 bytes each. With mask 0x2 only the second card is
    // present, and its data begins at offset 131072, the byte checked below.
    std::vector<uint8_t> cards(262144);
    int mask = 0;
    // The answers of savestate_take_anchor over its life: 0 when there is nothing to take, also
    // while the anchor is still in flight; 1 once, handing it over; -1 once for an anchor that
    // failed. After 1 or -1 it is back to 0.
    EXPECT_EQ(savestate_take_anchor(&image, &length, cards.data(), &mask), 0);
    calls().cards_present = 0x2;
    ASSERT_EQ(savestate_request_anchor(), 1);
    EXPECT_EQ(savestate_request_save(1), 0) << "refused while an anchor is in flight";
    EXPECT_EQ(savestate_take_anchor(&image, &length, cards.data(), &mask), 0);
    poll();
    EXPECT_EQ(calls().resumed, (std::vector<uint32_t>{kPc})) << "reloaded in the same poll";
    ASSERT_EQ(savestate_take_anchor(&image, &length, cards.data(), &mask), 1);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(boot_state_check_buffer(image, length, kBios, kEntry, nullptr, 0), 1);
    // Taking the anchor passes ownership of the image to the caller, who releases it with free.
    std::free(image);
    EXPECT_EQ(mask, 0x2);
    EXPECT_EQ(cards[131072], 0xC1);
    EXPECT_EQ(savestate_take_anchor(&image, &length, cards.data(), &mask), 0);
    EXPECT_TRUE(calls().notices.empty()) << "anchors are quiet";

    calls().cards_replayable = 0;
    ASSERT_EQ(savestate_request_anchor(), 1);
    poll();
    EXPECT_EQ(savestate_take_anchor(&image, &length, cards.data(), &mask), -1);
    EXPECT_EQ(savestate_take_anchor(&image, &length, cards.data(), &mask), 0);
}

// A slot load asked for while a blob waits loads the blob under the slot's number; the protocol form
// drops the blob first.
TEST_F(SaveStatePoll, ASlotLoadOverAWaitingBlobLoadsTheBlob) {
    CPUState c = sample_cpu();
    // An address used nowhere else in the test, so the resume PC in the log tells that the blob
    // was what got loaded.
    c.next_pc = 0x80017770;
    const Bytes blob = fake_machine::compressed_image(c);
    ASSERT_EQ(savestate_request_load_blob_protocol(blob.data(), blob.size()), 1);
    // Slot 5 has no file in this test's fresh folder, so this load can only succeed through the
    // waiting blob. The protocol load further down drops the blob and therefore fails on the
    // missing file.
    ASSERT_EQ(savestate_request_load(5), 1);
    std::string err = poll();
    EXPECT_NE(err.find("savestate: LOADED slot 5 -> resuming pc=0x80017770"), std::string::npos) << err;
    EXPECT_NE(err.find("[blob]"), std::string::npos);
    EXPECT_EQ(calls().notices, (std::vector<Notice>{{1, 5, 1}}));

    ASSERT_EQ(savestate_request_load_blob_protocol(blob.data(), blob.size()), 1);
    ASSERT_EQ(savestate_request_load_protocol(5), 1);
    err = poll();
    EXPECT_NE(err.find("savestate: LOAD FAILED slot 5 " + path(5)), std::string::npos) << err;
    EXPECT_EQ(calls().resumed.size(), 1u);

    // A quiet blob tells nobody.
    calls().notices.clear();
    ASSERT_EQ(savestate_request_load_blob_quiet(blob.data(), blob.size()), 1);
    poll();
    EXPECT_EQ(calls().resumed.size(), 2u);
    EXPECT_TRUE(calls().notices.empty());
}

TEST_F(SaveStatePoll, GuardsRefuseWithTheirReasons) {
    struct Case {
        const char* name;
        // Plain function pointers: the lambdas in the table capture nothing and reach the fakes
        // only through calls() and the global functions.
        void (*set)();
        int (*request)();
        const char* refusal;  // the notice text, null for none
        const char* message;  // on standard error, null for none
    };
    const Case cases[] = {
        {"save slot 13", [] {}, [] { return savestate_request_save(13); }, nullptr, nullptr},
        {"load slot 13", [] {}, [] { return savestate_request_load(13); }, nullptr, nullptr},
        {"save slot -1", [] {}, [] { return savestate_request_save(-1); }, nullptr, nullptr},
        {"load slot -1", [] {}, [] { return savestate_request_load(-1); }, nullptr, nullptr},
        {"title blocked", [] { savestate_set_title_blocked(1); }, [] { return savestate_request_save(0); },
         "Save states are unavailable in this game mode", "savestate: Save states are unavailable in this game mode"},
        {"netplay profile", [] { calls().netplay_savestates = 0; }, [] { return savestate_request_load(0); },
         "Save states are unavailable in this netplay mode", nullptr},
        {"netplay host", [] { calls().netplay = calls().netplay_host = 1; }, [] { return savestate_request_save(0); },
         nullptr, "savestate: during netplay use host Shift+F / F (synced path)"},
        {"netplay guest", [] { calls().netplay = 1; }, [] { return savestate_request_load(0); }, nullptr,
         "savestate: netplay guest cannot save/load (host-only)"},
        {"legacy scheduler", [] { calls().hle = 0; }, [] { return savestate_request_load(0); },
         "Cannot load: this run uses the legacy thread scheduler", "savestate: load requires the HLE scheduler"},
        {"blob without data", [] {}, [] { return savestate_request_load_blob_protocol(nullptr, 10); }, nullptr, nullptr},
        {"second checkpoint", [] { savestate_request_checkpoint([](const CPUState*, uint32_t, uint32_t, uint32_t) {}); },
         [] { return savestate_request_checkpoint([](const CPUState*, uint32_t, uint32_t, uint32_t) {}); }, nullptr,
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Undoes the fakes and settings of the case before, so that each refusal has one cause.
        SetUp();
        c.set();
        testing::internal::CaptureStderr();
        EXPECT_EQ(c.request(), 0);
        const std::string err = testing::internal::GetCapturedStderr();
        // A case with neither text must leave standard error empty. One with only a notice text,
        // such as "netplay profile", has its standard error left unchecked.
        if (c.message) {
            EXPECT_NE(err.find(c.message), std::string::npos) << err;
        } else if (!c.refusal) {
            EXPECT_EQ(err, "");
        }
        if (c.refusal) {
            ASSERT_EQ(calls().refusals.size(), 1u);
            EXPECT_EQ(calls().refusals[0].text, c.refusal);
        } else {
            EXPECT_TRUE(calls().refusals.empty());
        }
        // Holds in the last case too, although the first checkpoint still waits: savestate_pending
        // does not count checkpoints, whereas g_psx_savestate_pending is raised for them.
        EXPECT_EQ(savestate_pending(), 0);
        savestate_set_title_blocked(0);
        savestate_poll(&cpu, kPc);  // serves the checkpoint of the last case
    }
    // The same setting made the plain load of the "netplay guest" case fail. The protocol form has
    // to get past that guard, or the session could not save in step.
    calls().netplay = 1;
    EXPECT_EQ(savestate_request_save_protocol(0), 1) << "the netplay session's synced save";
}

// Requests just outside the slots write nothing; the quick slot, the last one, writes its own file.
TEST_F(SaveStatePoll, OnlyTheQuickSlotFollowsTheNumberedSlots) {
    for (const int slot : {-1, 13}) {
        // This capture must end before poll() begins its own.
        testing::internal::CaptureStderr();
        EXPECT_EQ(savestate_request_save(slot), 0) << slot;
        testing::internal::GetCapturedStderr();
        poll();
    }
    // A missing folder is as good as an empty one. The existence test comes first because is_empty
    // throws for a path that does not exist.
    EXPECT_FALSE(fs::exists(fs::path(path(0)).parent_path()) && !fs::is_empty(fs::path(path(0)).parent_path()));
    ASSERT_EQ(savestate_request_save(kPsxSaveStateQuickSlot), 1);
    poll();
    EXPECT_TRUE(path(kPsxSaveStateQuickSlot).ends_with("_quick.pst")) << path(kPsxSaveStateQuickSlot);
    EXPECT_TRUE(fs::exists(path(kPsxSaveStateQuickSlot)));
    EXPECT_EQ(calls().notices, (std::vector<Notice>{{0, kPsxSaveStateQuickSlot, 1}}));
}

TEST_F(SaveStatePoll, ACheckpointGetsACopyAtTheResumePc) {
    // Static because the callback is a plain function pointer and cannot capture locals.
    static uint32_t seen_pc, seen_next, seen_entry;
    ASSERT_EQ(savestate_request_checkpoint([](const CPUState* copy, uint32_t, uint32_t entry, uint32_t pc) {
                  seen_pc = pc;
                  seen_next = copy->next_pc;
                  seen_entry = entry;
              }),
              1);
    EXPECT_EQ(g_psx_savestate_pending, 1);
    calls().safe = false;
    EXPECT_NE(poll().find("savestate: checkpoint deferred"), std::string::npos);
    EXPECT_EQ(poll(), "") << "the deferral is logged once";
    calls().safe = true;
    // With no next PC the hint is the candidate that gets chosen. The copy must then carry
    // 0x80019990 as its next PC, although the live CPU still holds 0.
    cpu.next_pc = 0;
    poll(0x80019990);
    EXPECT_EQ(seen_pc, 0x80019990u);
    EXPECT_EQ(seen_next, 0x80019990u);
    EXPECT_EQ(seen_entry, kEntry);
    EXPECT_EQ(g_psx_savestate_pending, 0);
}

TEST_F(SaveStatePoll, ResumePcCandidatesInOrder) {
    struct Case {
        const char* name;
        uint32_t site, irq_pc, hint, next, compiled, last, sticky, ra, want;
    };
    // Columns stand in the order in which candidates are tried, and each row spoils the earlier
    // ones. In "reset vector and unaligned" the hint 0xBFC00180 is a vector and the next PC
    // 0x80012222 is not a multiple of 4, so the compiled address 0x80013330 wins. In "none" the
    // last resort, 0x80016661, is unaligned too, and the answer is 0.
    const Case cases[] = {
        {"interrupt context first", 1, 0x80011110, kPc, kPc, 0, 0, 0, 0, 0x80011110},
        {"its PC needs the context", 0, 0x80011110, kPc, 0x80012220, 0, 0, 0, 0, kPc},
        {"vector hint skipped", 0, 0, 0x80000080, 0x80012220, 0, 0, 0, 0, 0x80012220},
        {"reset vector and unaligned", 0, 0, 0xBFC00180, 0x80012222, 0x80013330, 0, 0, 0, 0x80013330},
        {"last checked", 0, 0, 0, 0, 0x80000000, 0x80014440, 0, 0, 0x80014440},
        {"sticky block", 0, 0, 0, 0, 0, 0, 0x80015550, 0x80016660, 0x80015550},
        {"return address", 0, 0, 0, 0, 0, 0, 0, 0x80016660, 0x80016660},
        {"none", 0, 0, 0, 0, 0, 0, 0, 0x80016661, 0},
    };
    // Every field the choice depends on is set anew in each pass, so no row inherits a candidate
    // from the one before.
    for (const Case& c : cases) {
        calls().irq_site = c.site;
        calls().irq_pc = c.irq_pc;
        calls().compiled = c.compiled;
        calls().last = c.last;
        calls().sticky = c.sticky;
        cpu.next_pc = c.next;
        cpu.gpr[31] = c.ra;
        EXPECT_EQ(savestate_resolve_resume_pc(&cpu, c.hint), c.want) << c.name;
    }
    // An address can be aligned and outside the vectors and still be refused because nothing can
    // be dispatched there. 0x80010000 is that case; its neighbour 0x80010004, not listed here,
    // passes.
    calls().not_dispatchable = {0x80010000};
    for (uint32_t pc : {0u, 0x80010002u, 0xBFC00180u, 0x80000000u, 0x80000080u, 0x80010000u})
        EXPECT_EQ(savestate_resume_pc_ok(pc), 0) << std::hex << pc;
    EXPECT_EQ(savestate_resume_pc_ok(0x80010004), 1);
}

}  // namespace

using SaveFailReason = SaveStatePoll;
using ThumbnailFailure = SaveStatePoll;
using SlotFileRules = SaveStatePoll;
using TempSweep = SaveStatePoll;
using NonRegularFiles = SaveStatePoll;

// A save that fails says why: in the log line, in the status the debug server shows, and to the
// player; the slot keeps its old state and picture.
TEST_F(SaveFailReason, ASaveOnAFullDiskSaysSo) {
    ASSERT_EQ(savestate_request_save(2), 1);
    poll();
    const Bytes state_before = read_bytes(path(2)), thumb_before = read_bytes(path(2, "thumb"));
    calls().notices.clear();
    // A save that went through by mistake would now write different bytes, so equal files
    // afterwards prove that the old state was kept.
    change_machine();
    ASSERT_EQ(savestate_request_save(2), 1);
    std::string err;
    {
        // The inner block limits the fault to this one poll; the checks and the save that must
        // succeed come after it.
        FileFault full(PLATFORM_FILE_WRITE, ENOSPC, -1);
        err = poll();
    }
    EXPECT_NE(err.find("savestate: SAVE FAILED slot 2 @ pc=0x80012340 -> " + path(2) + " (No space left on device)"),
              std::string::npos)
        << err;
    EXPECT_NE(json().find("\"last_ok\":0,"), std::string::npos) << json();
    EXPECT_NE(json().find("\"last_error\":\"No space left on device\""), std::string::npos) << json();
    EXPECT_STREQ(savestate_last_error(), "No space left on device");
    EXPECT_EQ(calls().notices, (std::vector<Notice>{{0, 2, 0}}));
    EXPECT_EQ(read_bytes(path(2)), state_before);
    EXPECT_EQ(read_bytes(path(2, "thumb")), thumb_before);
    // The next save that works clears the reason.
    ASSERT_EQ(savestate_request_save(2), 1);
    poll();
    EXPECT_STREQ(savestate_last_error(), "");
}

// The thumbnail is part of the save: one that cannot be written fails the save before the state is
// touched, and a state that cannot be written takes the new picture with it.
TEST_F(ThumbnailFailure, FailsTheSaveAndKeepsSlotAndPictureTogether) {
    ASSERT_EQ(savestate_request_save(3), 1);
    poll();
    const Bytes state_before = read_bytes(path(3));
    // The picture is read-only while the state file can still be written, so the failure comes
    // from the thumbnail alone.
    fs::permissions(path(3, "thumb"), fs::perms::owner_read);
    calls().notices.clear();
    change_machine();
    ASSERT_EQ(savestate_request_save(3), 1);
    const std::string err = poll();
    EXPECT_NE(err.find("SAVE FAILED slot 3 @ pc=0x80012340 -> " + path(3) + " (Permission denied)"), std::string::npos)
        << err;
    EXPECT_EQ(calls().notices, (std::vector<Notice>{{0, 3, 0}}));
    EXPECT_EQ(read_bytes(path(3)), state_before);

    fs::permissions(path(3, "thumb"), fs::perms::owner_read | fs::perms::owner_write);
    // Now the reverse: the picture can be written and is replaced first, then the state is
    // refused. The new picture would show a machine the slot does not hold, so it has to be
    // removed.
    fs::permissions(path(3), fs::perms::owner_read);  // the state now cannot be replaced
    ASSERT_EQ(savestate_request_save(3), 1);
    poll();
    EXPECT_EQ(read_bytes(path(3)), state_before);
    EXPECT_FALSE(fs::exists(path(3, "thumb"))) << "a picture of a state the slot does not hold";
    EXPECT_STREQ(savestate_last_error(), "Permission denied");
}

// Slot files are the player's: a slot that is a link is written where the link leads (the link
// stays), and a slot file marked read-only is not replaced.
TEST_F(SlotFileRules, LinksAreFollowedAndReadOnlyFilesKept) {
    const fs::path elsewhere = root / "elsewhere";
    fs::create_directories(elsewhere);
    fs::create_directories(fs::path(path(4)).parent_path());
    for (const char* ext : {"pst", "thumb"}) {
        root.write(elsewhere / (std::string("s.") + ext), "old");
        fs::create_symlink(elsewhere / (std::string("s.") + ext), path(4, ext));
    }
    ASSERT_EQ(savestate_request_save(4), 1);
    EXPECT_NE(poll().find("SAVED slot 4"), std::string::npos);
    for (const char* ext : {"pst", "thumb"}) {
        // Renaming a finished temporary onto the slot's path would replace the link itself with a
        // plain file. The save must therefore resolve the link and replace its target.
        EXPECT_TRUE(fs::is_symlink(path(4, ext))) << ext;
        EXPECT_NE(read_file(elsewhere / (std::string("s.") + ext)), "old") << ext;
    }

    // A machine image written straight to a read-only file is refused as well.
    const fs::path kept = root.write("kept.pst", "keep me");
    fs::permissions(kept, fs::perms::owner_read);
    // Cleared so that the EACCES below comes from this call and not from something earlier.
    errno = 0;
    testing::internal::CaptureStderr();
    EXPECT_EQ(boot_state_save(&cpu, kBios, kEntry, kept.c_str()), 0);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(errno, EACCES);
    EXPECT_EQ(read_file(kept), "keep me");
}

// Temporaries of saves that were killed mid-write go when the state folder is taken into use
// again; those of a writer that still runs (another instance) stay.
TEST_F(TempSweep, KilledSavesLeaveNothingBehind) {
    // Yields the process ID of a writer that is certainly dead. The waitpid is needed, because an
    // unreaped child still counts as an existing process; _Exit keeps the child from running the
    // test program's exit handlers.
    const pid_t gone = ::fork();
    if (gone == 0) std::_Exit(0);
    ASSERT_GT(gone, 0);
    ASSERT_EQ(::waitpid(gone, nullptr, 0), gone);
    const fs::path folder = fs::path(path(5)).parent_path();
    fs::create_directories(folder);
    // The parent process serves as the other instance: it is running and is not this test.
    const std::string dead = std::to_string(gone), live = std::to_string(::getppid());
    // Temporaries are named after the final file, then ".tmp-", the writer's process ID and
    // further parts. The sweep reads the ID to tell dead writers from live ones; "notes.tmp-file"
    // below has no ID there and must be left alone.
    const fs::path slot = root.write(folder / (fs::path(path(5)).filename().string() + ".tmp-" + dead + "-0x5581a2-0"), "x");
    const fs::path thumb = root.write(folder / (fs::path(path(5, "thumb")).filename().string() + ".tmp-" + dead + "-0x1-3"), "x");
    const fs::path running = root.write(folder / ("state.pst.tmp-" + live + "-0x2-0"), "x");
    const fs::path other = root.write(folder / "notes.tmp-file", "x");
    testing::internal::CaptureStderr();
    // Configuring is what sweeps the folder. SetUp already did it once, before these files
    // existed, so it is repeated here.
    savestate_configure(root.path().string().c_str(), kBios, kEntry, "vesbios", 0);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("savestate: removed 2 temporary files of interrupted saves in " + folder.string()), std::string::npos)
        << err;
    EXPECT_FALSE(fs::exists(slot));
    EXPECT_FALSE(fs::exists(thumb));
    EXPECT_TRUE(fs::exists(running));
    EXPECT_TRUE(fs::exists(other));
}

// A state file (the capture's --load-state) that is a pipe is refused at once, as a folder is:
// opening it would wait for a writer for ever.
TEST_F(NonRegularFiles, AStateFileThatIsAPipeIsRefusedWithoutWaiting) {
    const fs::path pipe = root / "state.pst";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const fs::path err = root / "err.txt";
    for (const fs::path& p : {pipe, root.path()}) {
        // Runs in a child with a limit of 5,000 ms, so that an open that blocks on the pipe ends
        // in -1 instead of hanging the whole run. The child's exit code is the request's own
        // answer: 0 refused, 1 staged, and 2 if standard error could not be redirected.
        const int code = exit_code_of_forked(
            [&] {
                // Mode "w" empties the file, so for the folder, the second path, it holds only
                // that run's message.
                if (!std::freopen(err.c_str(), "w", stderr)) std::_Exit(2);
                const int staged = savestate_request_load_file_quiet(p.c_str());
                // _Exit does not flush stdio, so a buffered message would be lost without this.
                std::fflush(stderr);
                std::_Exit(staged);
            },
            5000);
        EXPECT_EQ(code, 0) << p << " (-1: it was waited for)";
        EXPECT_EQ(read_file(err), "savestate: cannot load '" + p.string() + "': cannot read it as a file of 1 byte to 16 MiB\n");
    }
}
