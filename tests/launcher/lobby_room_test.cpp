// The lobby room against a fake netplay table: the room snapshot (seats, spectators, who holds up
// the start), the files-and-mods check of a guest whose mod plan differs from the room's, the seat
// rows' statuses and drops, the incoming seat swap, and the host's match start with its automatic
// input delay and prediction; on a headless ImGui context whose text is read back. The room with
// four seats is also drawn on a GL window against a reviewed picture (xvfb-run).
#include <gtest/gtest.h>

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "imgui_readback.h"
#include "launcher/capi/launcher_netplay_capi.h"
#include "launcher/launcher_theme.h"
#include "launcher/model/launcher_model.h"
#include "launcher/shell/launcher_debug.h"
#include "launcher/shell/launcher_emoji.h"
#include "launcher/shell/launcher_emoji_flags.h"
#include "launcher/ui/hvui_kit.h"
#include "launcher/ui/lobby_files_check.h"
#include "launcher/ui/lobby_room.h"
#include "launcher/ui/lobby_seat_row.h"
#include "launcher/ui/lobby_settings.h"
#include "launcher_gl_harness.h"
#include "launcher_model_fixture.h"

namespace {

using Member = HolvanLauncherCNetplayMember;

// The array size is deduced from the destination, so this takes the fixed name fields of the C
// structs and refuses a plain pointer. Text longer than N - 1 bytes is cut, and the result is
// terminated either way.
template <size_t N>
void put(char (&dst)[N], const char* text) {
    std::snprintf(dst, N, "%s", text);
}

// Value-initialising the record leaves every other field at zero: no files, BIOS or mods
// information, no country, not a spectator. Tests set the flags they need afterwards. A latency of
// -1 stands for "not measured", which is what the local player's own row carries.
Member member(int slot, const char* name, bool ready, int latency, bool host = false, bool self = false) {
    Member m{};
    m.slot = slot;
    put(m.name, name);
    m.ready = ready;
    m.latency_ms = latency;
    m.is_host = host;
    m.is_self = self;
    return m;
}

// The other side of the netplay table: the room it reports and the calls it was given.
struct Room {
    std::vector<Member> members;
    int max_slots = 4;
    bool host = true;
    // Spectators have their own slot range that starts at spectator_first. With a first slot of 4,
    // a member in slot 5 is spectator row 1.
    int spectators_allowed = 0, max_spectators = 0, spectator_first = 0;
    std::vector<HolvanLauncherCNetplayLobbyMod> mods;
    int mods_missing = 0;
    std::vector<std::string> calls;  // "move 1 2", "swap 3", "self 2", "kick 1", "ready 1", ...
    // What the matching request returns after it has been logged. Zero means accepted; the tests
    // set 1 to play a refusal.
    int move_answer = 0, swap_answer = 0, self_answer = 0, start_answer = 0;
    int host_can_spectate = -1;  // -1: the slot is missing
    int incoming = 0;            // a seat swap waits
    int delay = 4, prediction = 8, rollback = 1;
    bool pending = false;
    std::vector<HolvanLauncherCNetplayChatMessage> chat;

    HolvanLauncherCNetplayCallbacks t{};
    // The callbacks are plain C function pointers, so the lambdas cannot capture anything. They
    // reach the room's state through the user pointer, which this turns back into a Room.
    static Room& of(void* u) { return *static_cast<Room*>(u); }
    // Fills in the slots that most tests need. Slots left out stay null from the value-initialised
    // table, which is how a test gets a table without chat, lobby kind or host spectating until it
    // adds them.
    Room() {
        t.user_data = this;
        t.pump = [](void*) {};
        t.in_lobby = [](void*) { return 1; };
        t.is_host = [](void* u) { return of(u).host ? 1 : 0; };
        t.lobby_max_slots = [](void* u) { return of(u).max_slots; };
        t.member_count = [](void* u) { return int(of(u).members.size()); };
        // An index outside the list returns 0 and leaves `out` untouched; 1 means the record was
        // copied. The mods and chat getters keep the same contract.
        t.member_get = [](void* u, int i, Member* out) {
            if (i < 0 || size_t(i) >= of(u).members.size()) return 0;
            *out = of(u).members[size_t(i)];
            return 1;
        };
        t.lobby_allow_spectators = [](void* u) { return of(u).spectators_allowed; };
        t.lobby_max_spectators = [](void* u) { return of(u).max_spectators; };
        t.spectator_slot = [](void* u, int) { return of(u).spectator_first; };
        t.move_member = [](void* u, int a, int b) {
            of(u).calls.push_back("move " + std::to_string(a) + " " + std::to_string(b));
            return of(u).move_answer;
        };
        t.seat_swap_request = [](void* u, int s) {
            of(u).calls.push_back("swap " + std::to_string(s));
            return of(u).swap_answer;
        };
        t.seat_move_self = [](void* u, int s) {
            of(u).calls.push_back("self " + std::to_string(s));
            return of(u).self_answer;
        };
        t.kick_member = [](void* u, int s) {
            of(u).calls.push_back("kick " + std::to_string(s));
            return 0;
        };
        // The request is reported on each poll for as long as `incoming` is set, always from
        // "Blue" in slot 2, which the room shows as P3. A test that uses it should seat Blue in
        // that slot as well.
        t.seat_swap_incoming = [](void* u, char* name, size_t size, int* from) {
            if (!of(u).incoming) return 0;
            std::snprintf(name, size, "%s", "Blue");
            *from = 2;
            return 1;
        };
        // Either answer uses up the request, so the next poll finds none. Tests rely on this to
        // tell an answered request from a waiting one.
        t.seat_swap_respond = [](void* u, int a) {
            of(u).calls.push_back("respond " + std::to_string(a));
            of(u).incoming = 0;
            return 0;
        };
        t.lobby_mods_count = [](void* u) { return int(of(u).mods.size()); };
        t.lobby_mods_get = [](void* u, int i, HolvanLauncherCNetplayLobbyMod* out) {
            if (i < 0 || size_t(i) >= of(u).mods.size()) return 0;
            *out = of(u).mods[size_t(i)];
            return 1;
        };
        t.lobby_mods_missing = [](void* u) { return of(u).mods_missing; };
        t.input_delay_get = [](void* u) { return of(u).delay; };
        // Delay and prediction changes are logged besides being stored, so a test can check their
        // order against "ready" and "start". The rollback setter below is not logged and does not
        // show up in those lists.
        t.input_delay_set = [](void* u, int d) {
            of(u).delay = d;
            of(u).calls.push_back("delay " + std::to_string(d));
        };
        t.input_prediction_get = [](void* u) { return of(u).prediction; };
        t.input_prediction_set = [](void* u, int p) {
            of(u).prediction = p;
            of(u).calls.push_back("prediction " + std::to_string(p));
        };
        t.rollback_get = [](void* u) { return of(u).rollback; };
        t.rollback_set = [](void* u, int on) { of(u).rollback = on; };
        t.set_ready = [](void* u, int r) {
            of(u).calls.push_back("ready " + std::to_string(r));
            return 0;
        };
        t.request_start = [](void* u, const HolvanLauncherCSettings*) {
            of(u).calls.push_back("start");
            return of(u).start_answer;
        };
        // Stays false after an accepted start unless a test sets `pending`, so asking for a start
        // and being launched can be checked apart.
        t.launch_pending = [](void* u) { return of(u).pending ? 1 : 0; };
        t.clear_launch_pending = [](void* u) { of(u).pending = false; };
        // Seat count and delay come from the room's present state. Two members give seat_count 2,
        // whatever max_slots says.
        t.fill_launch = [](void* u, HolvanLauncherCNetplayLaunch* out) {
            out->enabled = 1;
            out->local_slot = 0;
            out->seat_count = int(of(u).members.size());
            out->input_delay = of(u).delay;
            return 1;
        };
    }
    // Room chat, for the screenshot.
    void offer_chat() {
        t.chat_send = [](void*, const char*) { return 0; };
        t.chat_count = [](void* u) { return int(of(u).chat.size()); };
        t.chat_get = [](void* u, int i, HolvanLauncherCNetplayChatMessage* out) {
            if (i < 0 || size_t(i) >= of(u).chat.size()) return 0;
            *out = of(u).chat[size_t(i)];
            return 1;
        };
    }
    // Leaves a slot out, as a host without it would.
    void drop_spectate_slot() { t.host_can_spectate = nullptr; }
    // Installs the slot as well as its answer. Without this call the table has no
    // host_can_spectate at all, a different case from a slot that answers 0.
    void answer_spectate(int on) {
        host_can_spectate = on;
        t.host_can_spectate = [](void* u) { return of(u).host_can_spectate; };
    }
};

// The four-seat room of the screenshot: the host, a ready guest, a guest still choosing files and a
// guest who lacks the room's mods.
void four_seats(Room& r) {
    r.members = {member(0, "Ann", true, -1, true, true), member(1, "Bob", true, 38),
                 member(2, "Cho", false, 120), member(3, "Dee", false, 64)};
    put(r.members[0].country, "se");
    put(r.members[1].country, "jp");
    for (Member& m : r.members) {
        m.files_known = 1;
        m.bios_known = 1;
        m.uses_vesbios = 1;
    }
    // Needed files are written as mod id, slash, feature id, with semicolons between entries. Cho
    // lacks one feature of one mod.
    r.members[2].needs_files = 1;
    put(r.members[2].needed_files, "mod.music/arranged");
    r.members[3].needs_mods = 1;
}

// A PlayStation model with a verified disc, in the lobby room view, over the fake table.
struct RoomModel {
    PsxHost host;
    std::unique_ptr<LauncherModel> m;
    LauncherTheme th{};
    explicit RoomModel(Room& room) {
        m = built_model(&host.settings, &host.info);
        m->media_selected = 1;
        put(m->media_path, "/discs/Whirlkart.cue");
        m->disc_verdict = 1;
        put(m->media_size_text, "512.00 MB (4096 Mbit)");
        m->bios_applies = 0;
        m->netplay_offered = 1;
        m->netplay = &room.t;
        m->lan_room = 1;
        m->view = LAUNCHER_VIEW_LOBBY;
        launcher_theme_for_game(&th, "psx");
        // The drawing code reads the theme through this global. It points into this object, so the
        // destructor clears it, and two RoomModels alive at once would overwrite each other's
        // theme.
        g_th = &th;
    }
    ~RoomModel() { g_th = nullptr; }
    LauncherModel* get() { return m.get(); }
};

// Starts from a new LobbySnapshot on each call, so no result carries over from an earlier one. The
// model is not read-only here: taking a snapshot can update its remembered seat count.
LobbySnapshot snapshot(RoomModel& rm, Room& r) {
    LobbySnapshot s;
    np_lobby_snapshot(rm.get(), &r.t, &s);
    return s;
}

}  // namespace

// ---- The room ----

TEST(LobbyRoom, SeatCountFallsBackToTheRememberedCountThenToTwo) {
    struct Case {
        int max_slots;
        int remembered;
        int seats;
    } cases[] = {{4, 0, 4}, {12, 0, 8}, {1, 3, 3}, {0, 6, 6}, {1, 1, 2}};
    for (const Case& c : cases) {
        Room r;
        RoomModel rm(r);
        r.max_slots = c.max_slots;
        rm.m->room_max_players = c.remembered;
        EXPECT_EQ(snapshot(rm, r).seat_count, c.seats) << c.max_slots << "/" << c.remembered;
        // The remembered count is the room's raw number, not the capped one: after a room of 12
        // the model holds 12 while the snapshot has 8 seats. Counts of 0 and 1 are not stored, or
        // they would wipe out a useful remembered value.
        if (c.max_slots > 1) {
            EXPECT_EQ(rm.m->room_max_players, c.max_slots);
        }
    }
    // Nothing remembered and nothing from the room: the model's own default for a LAN room.
    Room r;
    RoomModel rm(r);
    r.max_slots = 0;
    rm.m->room_max_players = 0;
    const LobbySnapshot s = snapshot(rm, r);
    // The default itself is left open; the test holds it to the same 2 to 8 range as a count that
    // comes from the room.
    EXPECT_GE(s.seat_count, 2);
    EXPECT_LE(s.seat_count, 8);
    EXPECT_EQ(rm.m->room_max_players, 0);  // asked, not stored
}

TEST(LobbyRoom, SnapshotSeatsMembersAndNamesWhoHoldsUpTheStart) {
    Room r;
    RoomModel rm(r);
    four_seats(r);
    // Slot 9 lies past the four seats, so this member must not raise `seated` or be written
    // outside the seat arrays.
    r.members.push_back(member(9, "Out of range", true, 5));
    // Eve is not ready either, but she watches. The not-ready count below stays at 2, which shows
    // that spectators do not hold up the start.
    Member watcher = member(5, "Eve", false, 10);
    watcher.is_spectator = 1;
    r.members.push_back(watcher);
    r.spectators_allowed = 1;
    r.max_spectators = 9;  // capped at four
    r.spectator_first = 4;
    LobbySnapshot s = snapshot(rm, r);
    EXPECT_EQ(s.seated, 4);
    EXPECT_TRUE(s.is_host);
    EXPECT_EQ(s.spectator_seats, 4);
    // Slot 5 less the first spectator slot 4 is row 1.
    EXPECT_TRUE(s.spectator_occupied[1]);
    EXPECT_STREQ(s.spectators[1].name, "Eve");
    EXPECT_EQ(s.not_ready_count, 2);
    EXPECT_STREQ(s.not_ready_names, "Cho, Dee");
    EXPECT_EQ(s.needs_files_count, 1);
    EXPECT_STREQ(s.needs_files_text, "Cho (arranged)");  // no provider: named by the feature id
    EXPECT_FALSE(s.cannot_launch);

    // A spectator first slot of 0 hides the spectator table.
    r.spectator_first = 0;
    s = snapshot(rm, r);
    EXPECT_EQ(s.spectator_seats, 0);
    EXPECT_FALSE(s.spectator_occupied[1]);
}

TEST(LobbyRoom, NamesAreCutAtTheirBuffersOnWholeCharacters) {
    Room r;
    RoomModel rm(r);
    r.max_slots = 8;
    r.members.push_back(member(0, "Host", true, -1, true, true));
    for (int i = 1; i < 8; ++i) {
        Member g = member(i, "", false, 10);
        // 63 bytes: 31 two-byte letters and one lone byte the room left unterminated.
        for (int k = 0; k < 31; ++k) std::memcpy(g.name + 2 * k, "\xC3\xA9", 2);
        g.name[62] = 'x';
        g.name[63] = 'y';  // no NUL inside the record
        r.members.push_back(g);
    }
    const LobbySnapshot s = snapshot(rm, r);
    EXPECT_EQ(s.not_ready_count, 7);
    // Seven names of 63 bytes with ", " between them come to 7 * 63 + 6 * 2 = 453 bytes. However
    // much of that fits, the terminator has to be inside the buffer; the count above still covers
    // all seven players.
    EXPECT_LT(std::strlen(s.not_ready_names), sizeof s.not_ready_names);
    // The copy gives up the last byte, 'y', to make room for the terminator: 62 bytes of letters
    // plus 'x'.
    EXPECT_EQ(std::strlen(s.members[1].name), 63u);
    // The joined list ends on a whole character: no lead byte without its continuation.
    const size_t n = std::strlen(s.not_ready_names);
    ASSERT_GT(n, 0u);
    // In UTF-8 a byte from 0xC0 up opens a multi-byte character. As the last byte it would mean
    // that the cut fell between 0xC3 and 0xA9. Ending on 0xA9 or on an ASCII byte is fine.
    const unsigned char last = static_cast<unsigned char>(s.not_ready_names[n - 1]);
    EXPECT_FALSE(last >= 0xC0);
}

TEST(LobbyRoom, FilesAndModsCheckShowsTheGuestsMismatch) {
    // The room runs two mods; this guest has one of them at another version and lacks the other.
    Room r;
    RoomModel rm(r);
    r.host = false;
    r.members = {member(0, "Ann", true, 30, true), member(1, "Bob", false, -1, false, true)};
    r.members[1].files_known = 1;
    r.members[1].needs_mods = 2;
    HolvanLauncherCNetplayLobbyMod a{}, b{};
    put(a.id, "mod.music");
    put(a.name, "Arranged\nMusic");  // the host's text: a control character is drawn as a space
    put(a.install_note, "version mismatch");
    put(a.feats, "arranged,jingles=mix~loud");  // the room's plan joins its features with commas
    put(b.id, "mod.look");
    put(b.name, "Widescreen");
    put(b.install_note, "does not match your game image");
    r.mods = {a, b};
    r.mods_missing = 2;
    // Has no callbacks at all. Its presence is enough for the modal to offer "Download All" in
    // place of the text about a build that cannot download mods.
    HolvanLauncherCModProvider provider{};
    rm.m->mod_provider = &provider;
    rm.m->lobby_mods_open = 1;

    ReadbackUi ui(1000, 700);
    auto draw = [&] { draw_lobby_mods_modal(rm.get(), rm.th, &r.t, false); };
    // ImGui sizes a window from what it held the frame before, so the first frame opens and
    // measures the modal and the text is read from the second. Other tests here do the same.
    ui.frame(draw);
    const std::string text = ui.frame(draw);
    EXPECT_TRUE(drawn_contains(text, "2 mod(s) unavailable. The match cannot start until they are."));
    EXPECT_TRUE(drawn_contains(text, "mod.music"));
    EXPECT_TRUE(drawn_contains(text, "version mismatch"));
    EXPECT_TRUE(drawn_contains(text, "Arranged Music"));
    EXPECT_TRUE(drawn_contains(text, "host runs: arranged"));
    EXPECT_TRUE(drawn_contains(text, "host runs: jingles=mix~loud"));
    // The plan is split at the comma into one "host runs" line per feature. The option after '='
    // stays with its feature and is shown as sent.
    EXPECT_FALSE(drawn_contains(text, "arranged,jingles"));
    EXPECT_TRUE(drawn_contains(text, "One or more mods target a different dump of this game than yours."));
    EXPECT_FALSE(drawn_contains(text, "This build cannot download mods"));
    EXPECT_TRUE(ui.has("Download All"));
    EXPECT_FALSE(drawn_contains(text, "You have every mod this lobby needs."));
    // The host's row for that guest shows what is missing, and the guest holds up the start.
    EXPECT_STREQ(lobby_seat_status(r.members[1], false).text, "Needs mods");

    // Once the plan matches, the modal says so.
    r.mods[0].installed = r.mods[1].installed = 1;
    r.mods[0].install_note[0] = r.mods[1].install_note[0] = 0;
    // The fake keeps this count apart from the mod list, so both have to change together for the
    // room to look consistent to the modal.
    r.mods_missing = 0;
    EXPECT_TRUE(drawn_contains(ui.frame(draw), "You have every mod this lobby needs."));
    ASSERT_TRUE(ui.click("Close", draw));
    EXPECT_FALSE(rm.m->lobby_mods_open);
}

TEST(LobbyRoom, MissingFilesAreListedOnceByLabelAndNamedForOthers) {
    Room r;
    RoomModel rm(r);
    HolvanLauncherCModProvider p{};
    // Each feature except "none" has two resources: index 0 is required and index 1 is optional.
    // "none" covers a feature about which the provider has nothing to tell.
    p.feature_resource_count = [](void*, const char*, const char* feature) {
        return std::strcmp(feature, "none") == 0 ? 0 : 2;
    };
    p.feature_resource_get = [](void*, const char*, const char* feature, int i, HolvanLauncherCModResource* out) {
        put(out->id, i ? "extra" : "tracks");
        // Two features take the same bonus tracks; the second resource is optional.
        put(out->label, i ? "Extras" : "Bonus tracks");
        out->required = i == 0;
        (void)feature;
        return 1;
    };
    rm.m->mod_provider = &p;
    HolvanLauncherCNetplayLobbyMod mod{};
    put(mod.id, "mod.music");
    put(mod.name, "Arranged Music");
    mod.installed = 1;
    // The empty entry between the commas must be skipped. "arranged" and "jingles" both lead to
    // "Bonus tracks", so the list keeps one entry, under the feature that came first, and the
    // optional "Extras" is not reported.
    put(mod.file_features, "arranged,,jingles");
    r.mods = {mod};
    const std::vector<LobbyMissingFile> missing = lobby_local_missing_files(rm.get(), &r.t);
    ASSERT_EQ(missing.size(), 1u);
    EXPECT_EQ(missing[0].feature_id, "arranged");
    EXPECT_STREQ(missing[0].resource.label, "Bonus tracks");

    // Traced by entry: "arranged" gives "Bonus tracks"; the empty entry and "bad", which has no
    // slash, are dropped; "jingles" gives a label already listed; "none" has no resources and
    // falls back to its feature id.
    EXPECT_EQ(lobby_files_labels(rm.get(), "mod.music/arranged;;bad;mod.music/jingles;mod.music/none"),
              "Bonus tracks, none");
    EXPECT_EQ(lobby_files_labels(rm.get(), ""), "");
    const LobbySnapshot s = snapshot(rm, r);
    // The snapshot carries the same result for the local player, joined into text, so the room
    // view and the list agree.
    EXPECT_EQ(s.local_missing_count, 1);
    EXPECT_STREQ(s.local_missing_text, "Bonus tracks");
}

TEST(LobbyRoom, KeepMySeatDeclinesFurtherRequestsForThirtySeconds) {
    Room r;
    RoomModel rm(r);
    r.members = {member(0, "Ann", true, -1, true, true), member(2, "Blue", true, 20)};
    r.incoming = 1;
    ReadbackUi ui(1000, 700);
    auto draw = [&] { draw_lobby_room(rm.get(), &rm.th); };
    ui.frame(draw);
    const std::string text = ui.frame(draw);
    EXPECT_TRUE(drawn_contains(text, "Blue wants to swap seats with you."));
    // Seats are numbered from 1 on screen, so slot 2 reads as P3.
    EXPECT_TRUE(drawn_contains(text, "They are in P3; you would move there."));
    ASSERT_TRUE(ui.click("Keep my seat", draw));
    ASSERT_FALSE(r.calls.empty());
    EXPECT_EQ(r.calls.back(), "respond 0");
    const double now = ImGui::GetTime();  // the frame of the click
    // Part seconds are rounded up: 29.5 s left shows as 30, and 0.5 s left still shows as 1. The
    // count reaches 0 exactly 30 s after the click, so the text never says 0 while requests are
    // still being declined.
    EXPECT_EQ(lobby_swap_decline_seconds(now + 0.5), 30);
    EXPECT_TRUE(drawn_contains(ui.frame(draw), "Declining seat requests for another 30 s."));

    // The next request is declined without a dialog.
    r.incoming = 1;
    const std::string later = ui.frame(draw);
    EXPECT_EQ(r.calls.back(), "respond 0");
    // This is the check that proves the second answer, since the last logged call was "respond 0"
    // before the new request came in.
    EXPECT_EQ(r.incoming, 0);
    EXPECT_FALSE(drawn_contains(later, "wants to swap seats"));
    EXPECT_EQ(lobby_swap_decline_seconds(now + 29.5), 1);
    EXPECT_EQ(lobby_swap_decline_seconds(now + 30), 0);
}

TEST(LobbyRoom, SwapDialogClosesWhenTheRequestIsWithdrawn) {
    // The window belongs to neither the model nor the room, so it outlasts the test that opened
    // it. A start time a billion seconds back has long run out.
    lobby_swap_decline_start(-1e9);  // no "Keep my seat" window open, which would decline the request
    Room r;
    RoomModel rm(r);
    r.members = {member(0, "Ann", true, -1, true, true), member(2, "Blue", true, 20)};
    r.incoming = 1;
    ReadbackUi ui(1000, 700);
    auto draw = [&] { draw_lobby_room(rm.get(), &rm.th); };
    ui.frame(draw);
    EXPECT_TRUE(drawn_contains(ui.frame(draw), "Blue wants to swap seats with you."));
    r.incoming = 0;  // Blue left the room
    // The dialog learns of the withdrawal by polling while it is drawn, so one frame lets it close
    // and the next is read back.
    ui.frame(draw);
    EXPECT_FALSE(drawn_contains(ui.frame(draw), "wants to swap seats"));
    // Closing by itself must not send an answer, as there is no longer a request to decline.
    EXPECT_TRUE(std::find(r.calls.begin(), r.calls.end(), "respond 0") == r.calls.end());
}

TEST(LobbyRoom, TwoConsoleRoomSaysWhenConsoleBIsEmpty) {
    Room r;
    RoomModel rm(r);
    r.members = {member(0, "Ann", true, -1, true, true), member(1, "Bob", true, 20)};
    // Set after the model was built, which works because the model holds the table's address and
    // not a copy.
    r.t.lobby_kind_get = [](void*) { return 1; };
    ReadbackUi ui(1000, 700);
    auto draw = [&] { draw_lobby_room(rm.get(), &rm.th); };
    ui.frame(draw);
    std::string text = ui.frame(draw);
    EXPECT_TRUE(drawn_contains(text, "RAZ-Ivid lobby"));
    EXPECT_TRUE(drawn_contains(text, "Console B is empty"));
    // Slot 3 alone is enough to count console B as in use, with slot 2 still free. Ann and Bob in
    // slots 0 and 1 do not count towards it.
    r.members.push_back(member(3, "Dee", true, 20));
    text = ui.frame(draw);
    EXPECT_FALSE(drawn_contains(text, "Console B is empty"));
    // Below four seats the room is an ordinary one.
    r.max_slots = 3;
    r.members.pop_back();
    text = ui.frame(draw);
    EXPECT_FALSE(drawn_contains(text, "RAZ-Ivid lobby"));
}

TEST(LobbyRoom, RoomWithFourSeatsLooksReviewed) {
    lobby_swap_decline_start(-1e9);  // no "Keep my seat" window open, which would hide the swap request
    GlScreen screen(1100, 560);
    // A machine without a usable GL display skips the picture instead of failing it.
    if (!screen.ok()) GTEST_SKIP() << screen.error();
    holvan_emoji_set_font(LAUNCHER_FONT_DIR "/NotoColorEmoji.ttf");
    ASSERT_EQ(holvan_emoji_flags_load(LAUNCHER_IMG_DIR "/flags.png"), 1);
    screen.use_launcher_fonts("psx");
    Room r;
    four_seats(r);
    r.offer_chat();
    auto say = [&](const char* name, const char* text, int seq, bool system) {
        HolvanLauncherCNetplayChatMessage msg{};
        put(msg.name, name);
        put(msg.text, text);
        msg.seq = seq;
        msg.is_system = system;
        r.chat.push_back(msg);
    };
    // System lines have no sender name, so the picture covers both kinds of chat line.
    say("", "Dee has joined.", 1, true);
    say("Bob", "ready when you are", 2, false);
    RoomModel rm(r);
    launcher_debug_init_script("wait-item:never");
    auto draw = [&] {
        launcher_debug_begin_frame();
        // The window covers the whole 1100 by 560 screen and keeps no saved settings, so neither a
        // position stored by an earlier run nor any background gets into the picture.
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(1100, 560));
        ImGui::Begin("room", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
        draw_lobby_room(rm.get(), &rm.th);
        ImGui::End();
    };
    screen.frame(draw);  // makes the emoji sprites
    screen.use_launcher_fonts("psx");
    std::vector<uint8_t> px;
    // Just the last of the four frames is compared, which gives sizes that depend on the frame
    // before time to settle.
    for (int i = 0; i < 4; ++i) px = screen.frame(draw);
    // The debug script is global state; clearing it keeps it from reaching the tests that run
    // later.
    launcher_debug_init_script(nullptr);
    // An empty string means the picture matched; otherwise the text says what went wrong and ends
    // up in the failure message.
    EXPECT_EQ(golden_mismatch("lobby_room_four_seats", px, screen.width(), screen.height()), "");
}

// ---- Seat rows ----

TEST(LobbySeats, StatusAndTooltipFollowWhatThePlayerLacks) {
    struct Case {
        const char* name;
        Member m;
        bool spectators;
        const char* status;
        const char* tooltip;
    };
    Member host = member(0, "Ann", true, -1, true);
    host.bios_known = 1;
    host.has_scph_dump = 0;
    Member ready = member(1, "Bob", true, 10);
    ready.bios_known = 1;
    // Bob uses VesBIOS and also has an SCPH dump. The tooltip names the one in use.
    ready.uses_vesbios = 1;
    ready.has_scph_dump = 1;
    Member waiting = member(1, "Cho", false, 10);
    Member files = member(1, "Dee", true, 10);
    // Marked ready and still short of files: the missing files must win over "Connected".
    files.files_known = 1;
    files.needs_files = 1;
    put(files.needed_files, "mod.music/arranged;mod.look/wide");
    // A copy of the row above, so this player lacks both files and mods. "Needs mods" takes
    // precedence, and its tooltip is empty.
    Member mods = files;
    mods.needs_mods = 1;
    const Case cases[] = {
        {"host", host, false, "Host", "BIOS: SCPH-1001 (no SCPH dump)"},
        {"ready", ready, false, "Connected", "BIOS: VesBIOS"},
        {"not ready", waiting, false, "Not ready", "Has not selected their copy of the game yet."},
        {"needs files", files, false, "Needs files", "Has to select: arranged, wide"},
        {"needs mods", mods, false, "Needs mods", ""},
        {"spectator", waiting, true, "Watching", "Runs the match in sync. Its controllers do not reach the game."},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(lobby_seat_status(c.m, c.spectators).text, c.status) << c.name;
        char tip[320];
        // With no model there is no provider to ask for labels, so the features are named by their
        // ids.
        lobby_seat_status_tooltip(nullptr, c.m, c.spectators, tip, sizeof tip);
        EXPECT_STREQ(tip, c.tooltip) << c.name;
    }
}

TEST(LobbySeats, DropsMoveAskToSwapOrSayWhyNot) {
    Room r;
    RoomModel rm(r);
    Member self_guest = member(1, "Me", true, -1, false, true);
    Member other = member(2, "Cho", true, 10);
    Member host = member(0, "Ann", true, 10, true);
    Member members[8] = {host, self_guest, other};
    bool occupied[8] = {true, true, true, false};
    Member watchers[4] = {};
    bool watching[4] = {};
    // In each view the number after the row count is the slot of its first row: the seats cover
    // slots 0 to 3 and the spectator rows slots 4 and 5. The views point at the arrays above, so
    // later edits to a member are seen without building them again.
    const LobbySeatView views[2] = {{members, occupied, 4, 0, false, "P"}, {watchers, watching, 2, 4, true, "S"}};
    // Returns the last request sent or, when there was none, the status text, so "" means the drop
    // did nothing and said nothing. After a refusal the request is what comes back, which is why
    // those cases read np_status directly.
    auto drop = [&](const LobbySeatView& v, int row, int src, bool is_host) {
        r.calls.clear();
        rm.m->np_status[0] = 0;
        lobby_seat_drop(rm.get(), &r.t, v, row, views, 2, is_host, src);
        return r.calls.empty() ? std::string(rm.m->np_status) : r.calls.back();
    };
    // A guest's own row: onto itself nothing, onto a taken seat a swap, onto a free one a move.
    EXPECT_EQ(drop(views[0], 1, 1, false), "");
    EXPECT_EQ(drop(views[0], 2, 1, false), "swap 2");
    EXPECT_EQ(drop(views[0], 3, 1, false), "self 3");
    r.self_answer = 1;
    drop(views[0], 3, 1, false);
    EXPECT_STREQ(rm.m->np_status, "Could not move to P4 (seat refused by the host).");
    r.swap_answer = 1;
    drop(views[0], 2, 1, false);
    EXPECT_STREQ(rm.m->np_status, "Could not ask Cho to swap seats.");
    // A guest cannot move somebody else.
    EXPECT_EQ(drop(views[0], 3, 2, false), "");
    // The host moves others; a refused move names the seat.
    EXPECT_EQ(drop(views[0], 3, 2, true), "move 2 3");
    r.move_answer = 1;
    drop(views[0], 3, 2, true);
    EXPECT_STREQ(rm.m->np_status, "Could not move Cho to P4.");
    // Back to accepting, or the host's move to the spectator table below would be refused by the
    // room.
    r.move_answer = 0;
    // The host's own row into the spectator table, which this room cannot run.
    members[1].is_self = 0;
    members[0].is_self = 1;
    // The table has no host_can_spectate slot yet, and that counts as "cannot": the drop is
    // explained in the status and no move is sent.
    EXPECT_EQ(drop(views[1], 0, 0, true), "This room cannot run the match with the host in the spectator table.");
    r.answer_spectate(1);
    // Row 0 of the spectator table is slot 4 + 0.
    EXPECT_EQ(drop(views[1], 0, 0, true), "move 0 4");
    // A source slot in no table does nothing.
    EXPECT_EQ(drop(views[0], 3, 7, true), "");
}

TEST(LobbySeats, OnlyRowsTheLocalPlayerMayMoveAreDraggable) {
    Room r;
    const Member own = member(1, "Me", true, -1, false, true);
    const Member other = member(2, "Cho", true, 10);
    EXPECT_TRUE(lobby_seat_draggable(&r.t, own, false));
    EXPECT_FALSE(lobby_seat_draggable(&r.t, other, false));
    EXPECT_TRUE(lobby_seat_draggable(&r.t, other, true));
    // Being host is not enough: a row may be dragged only if the table has the call that would
    // carry out the drop. For a guest's own row those calls are the move and the swap, both
    // removed below.
    r.t.move_member = nullptr;
    EXPECT_FALSE(lobby_seat_draggable(&r.t, other, true));
    r.t.seat_move_self = nullptr;
    r.t.seat_swap_request = nullptr;
    EXPECT_FALSE(lobby_seat_draggable(&r.t, own, false));
}

// ---- Match settings and start ----

TEST(MatchStart, AutomaticDelayAndPredictionFollowTheRoundTrip) {
    // With rollback the delay goes up in steps, and the pairs sit on both sides of the edges at
    // 50, 80, 120 and 200 ms. A negative, unmeasured round trip gets the lowest delay.
    const int rollback[][2] = {{-5, 4}, {49, 4}, {50, 5}, {79, 5}, {80, 7}, {119, 7}, {120, 8}, {199, 9}, {200, 10}};
    for (const auto& c : rollback) EXPECT_EQ(lobby_auto_input_delay(c[0], true), c[1]) << c[0];
    // Without rollback the values fit one frame per started 1/60 s of round trip plus three, held
    // between 4 and 20. 266 ms is 15.96 frames, so 16 + 3 = 19; 267 ms is 16.02 frames, so 17 + 3
    // = 20.
    const int sync[][2] = {{0, 4}, {1, 4}, {100, 9}, {266, 19}, {267, 20}, {100000, 20}};
    for (const auto& c : sync) EXPECT_EQ(lobby_auto_input_delay(c[0], false), c[1]) << c[0];
    // The values fit the delay plus four, held between 6 and 16: 10 gives 14, 0 would give 4 and
    // is raised to 6, and 20 would give 24 and is cut to 16.
    const int prediction[][2] = {{4, 8}, {10, 14}, {2, 6}, {20, 16}, {0, 6}};
    for (const auto& c : prediction) EXPECT_EQ(lobby_auto_input_prediction(c[0]), c[1]) << c[0];
}

TEST(MatchStart, PeerRoundTripIgnoresTheLocalPlayerAndUnmeasuredPeers) {
    Room r;
    EXPECT_EQ(np_lobby_max_peer_rtt_ms(&r.t), 0);
    // The local player's 300 would win if it were counted, and Bob's -1 is no measurement, which
    // leaves Cho's 90.
    r.members = {member(0, "Me", true, 300, true, true), member(1, "Bob", true, -1), member(2, "Cho", true, 90)};
    Member w = member(4, "Eve", true, 140);
    w.is_spectator = 1;
    r.members.push_back(w);
    // A spectator's link counts too: Eve's 140 ms beats Cho's 90 ms.
    EXPECT_EQ(np_lobby_max_peer_rtt_ms(&r.t), 140);
    r.t.member_get = nullptr;
    EXPECT_EQ(np_lobby_max_peer_rtt_ms(&r.t), 0);
}

TEST(MatchStart, StartPicksDelayMarksReadyAndLaunchesBothSeats) {
    Room r;
    RoomModel rm(r);
    r.members = {member(0, "Ann", true, -1, true, true), member(1, "Bob", true, 100)};
    rm.m->rollback = 1;
    ASSERT_TRUE(np_lobby_start(rm.get(), &r.t));
    // Bob's 100 ms falls in the 80 to 119 ms step, which gives delay 7 and from it prediction 7 +
    // 4 = 11. Both go out before "ready" and "start", so the room has the final values when it is
    // asked to start.
    const std::vector<std::string> want = {"delay 7", "prediction 11", "ready 1", "start"};
    EXPECT_EQ(r.calls, want);
    EXPECT_STREQ(rm.m->np_status, "Starting match…");
    // The room accepted the start but has no launch pending, so the launcher stays open and waits.
    EXPECT_EQ(rm.m->exit_code, 0);

    // A hand-set delay is kept and still drives the prediction; missing mods send "not ready".
    r.calls.clear();
    rm.m->manual_input_delay = 1;
    rm.m->input_delay = 12;
    r.mods_missing = 1;
    r.pending = true;  // the room starts at once
    ASSERT_TRUE(np_lobby_start(rm.get(), &r.t));
    // No "delay" entry, because a hand-set delay is not replaced by the automatic one. The
    // prediction is 12 + 4 = 16, right at its upper limit.
    const std::vector<std::string> manual = {"prediction 16", "ready 0", "start"};
    EXPECT_EQ(r.calls, manual);
    // With a launch pending the same call fills the launch settings from the room, takes back the
    // pending flag so that the match is not launched twice, and sets the exit code to 1.
    EXPECT_EQ(rm.m->exit_code, 1);
    EXPECT_EQ(rm.m->settings.netplay_launch.enabled, 1);
    EXPECT_EQ(rm.m->settings.netplay_launch.seat_count, 2);
    EXPECT_FALSE(r.pending);

    // A nonzero answer is a refusal: the function returns false and the status gives the reason.
    r.start_answer = 1;
    EXPECT_FALSE(np_lobby_start(rm.get(), &r.t));
    EXPECT_STREQ(rm.m->np_status, "Could not start lobby (need at least two players, or server rejected start).");
}

TEST(MatchStart, SettingsModalShowsTheLanRoomAndGuestsSeeTheRoomsValues) {
    Room r;
    RoomModel rm(r);
    r.delay = 40;  // clamped when read
    r.prediction = 1;
    rm.m->lobby_settings_open = 1;
    ReadbackUi ui(1000, 700);
    // The last argument is what makes this the guest's view. The fake still says it is the host,
    // but the modal goes by the argument.
    auto draw = [&] { draw_lobby_settings_modal(rm.get(), rm.th, &r.t, false); };
    ui.frame(draw);
    const std::string text = ui.frame(draw);
    EXPECT_TRUE(drawn_contains(text, "7777"));
    EXPECT_TRUE(drawn_contains(text, "Unavailable"));  // no external address slot
    EXPECT_TRUE(drawn_contains(text, "MATCH SETTINGS (set by the host)"));
    // Drawing the modal copies the room's values into the model within their limits: 40 comes down
    // to 20 and a prediction of 1 goes up to 2.
    EXPECT_EQ(rm.m->input_delay, 20);
    EXPECT_EQ(rm.m->input_prediction, 2);
    ASSERT_TRUE(ui.click("Close", draw));
    EXPECT_FALSE(rm.m->lobby_settings_open);
}
