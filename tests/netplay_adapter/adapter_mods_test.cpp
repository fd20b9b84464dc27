// The room's mod plan as the launcher meets it: the capabilities a room publishes (packages,
// features with their option values, the plan's fingerprint), the packages a player offers, which
// of the room's packages the player lacks, and the commit when a session starts. The mods are a
// test mods root served by the mod runtime's own provider, or a small provider of the test's own
// where the runtime's never reports the case (incompatible packages, no version slots).
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "launcher/host_bridge/game_info_bridge.h"
#include "runtime/host/launcher_media.h"
#include "runtime/host/mod_provider_table.h"
#include "runtime/mods/mod_netplay_plan.h"
#include "runtime/mods/mod_netplay_profile.h"
#include "runtime/mods/mod_runtime.h"
#include "runtime/mods/mod_runtime_record.h"
#include "libs/netplay/hvnt_stun.h"
#include "runtime/netplay/lobby/lobby_caps.h"
#include "runtime/netplay/lobby/lobby_client.h"
#include "runtime/netplay/lobby/lobby_state.h"
#include "tests/lobby/lobby_server.h"
#include "tests/netplay_adapter/adapter_fixture.h"

namespace {

namespace fs = std::filesystem;

// The body is appended after the [[target]] table, so it must open with a table header of its own;
// bare keys would become part of the target. The game id "G" matches the one init_mods gives the
// runtime.
std::string manifest(const std::string& id, const std::string& version, const std::string& body) {
    return "format_version = 14\nid = \"" + id + "\"\nversion = \"" + version + "\"\nname = \"" + id +
           " name\"\n[[target]]\ngame_id = \"G\"\n" + body;
}

const std::string kOneFeature = "[[feature]]\nid = \"f\"\nname = \"F\"\n";
// The option hangs on "sound" by its feature id, while "look" has none, so a test can see both
// forms in one package. Choosing "b" departs from the default "a".
const std::string kTwoFeatures =
    "[[feature]]\nid = \"look\"\nname = \"Look\"\n[[feature]]\nid = \"sound\"\nname = \"Sound\"\n"
    "[[option]]\nfeature = \"sound\"\nid = \"mode\"\nlabel = \"Mode\"\ntype = \"choice\"\ndefault = \"a\"\n"
    "choice = [{ value = \"a\", label = \"A\" }, { value = \"b\", label = \"B\" }]\n";

// Counting from 100 keeps every name the same length, so text order equals number order: index 0
// is pkg100 and index 12 is pkg112.
std::string pkg_name(int i) { return "pkg" + std::to_string(100 + i); }

// A mods root of `packages` one-feature packages pkg100, pkg101, ..., plus "duo" (two features,
// installed at 1.2.0 and 1.3.0) under the mod runtime, which serves the launcher's provider.
class RoomModPlan : public AdapterTest {
protected:
    // The disc and the manifests are written before the runtime is initialised on them. The ASSERT
    // needs a void function and returns only from this helper, so a failed setup does not by
    // itself stop the calling test.
    void init_mods(int packages) {
        disc_ = dir_.write("disc.bin", std::string(4096, 'd'));
        for (int i = 0; i < packages; ++i)
            dir_.write(fs::path("mods/installed") / pkg_name(i) / "1.0.0/manifest.toml",
                       manifest(pkg_name(i), "1.0.0", kOneFeature));
        for (const char* v : {"1.2.0", "1.3.0"})
            dir_.write(fs::path("mods/installed/duo") / v / "manifest.toml", manifest("duo", v, kTwoFeatures));
        std::string e;
        ASSERT_TRUE(VessikV4::mod_runtime_initialize(dir_ / "mods", "G", 0, disc_, &e)) << e;
        VessikV4::mod_runtime_state().stock_disc_path = disc_;
        g_launcher_disc_path = disc_;
        g_launcher_mod_base_provider = mod_runtime_launcher_provider();
        VessikV4::mod_runtime_set_netplay_content_negotiation(true);
        // The bridge fills the lobby-mod slots only with content negotiation on.
        table_ = g_lnch_netplay_callbacks;
        ae_np_fill_runtime_slots(&table_);
    }
    // Runs before the base destructor and before dir_ is destroyed. Initialising again on an empty
    // root takes the process-wide runtime off this test's folder, so its packages do not show up
    // in the next test. The result is ignored, and tests that never called init_mods pass through
    // here too.
    ~RoomModPlan() override {
        std::string e;
        VessikV4::mod_runtime_initialize(dir_ / "empty-mods", "", 0, {}, &e);
        VessikV4::mod_runtime_set_netplay_content_negotiation(false);
        g_launcher_mod_base_provider = nullptr;
        g_launcher_disc_path.clear();
        psx_lobby_set_mod_offer(nullptr);
    }
    static void enable(const std::string& package, const char* feature) {
        const HolvanLauncherCModProvider* p = mod_runtime_launcher_provider();
        ASSERT_EQ(p->feature_enable(p->user_data, package.c_str(), feature, 1), 1) << package << "/" << feature;
    }
    // The capabilities a room would publish now.
    static PsxLobbyMatchCaps plan() {
        // A failed plan is not reported through the return value: its message lands in
        // g_lnch_mod_plan_error, which tests check beside the caps.
        PsxLobbyMatchCaps caps;
        ae_netplay_caps_from_settings(&caps, nullptr);
        return caps;
    }
    const HolvanLauncherCNetplayCallbacks& slots() const { return table_; }
    // The lobby client's mod offer as sorted "id@version" texts.
    static std::vector<std::string> offered() {
        const PsxLobbyModOffer* offer = psx_lobby_mod_offer();
        std::vector<std::string> out;
        for (int i = 0; i < offer->count; ++i) out.push_back(std::string(offer->pkgs[i].id) + "@" + offer->pkgs[i].ver);
        // Sorting frees the comparisons from the order in which packages were enumerated. The
        // version is part of the text because duo is offered twice.
        std::sort(out.begin(), out.end());
        return out;
    }
    fs::path disc_;
    // Separate from the base class's private table of the same name. slots() returns this one,
    // refilled by init_mods with negotiation on; cb() still returns the base's, filled in its
    // constructor.
    HolvanLauncherCNetplayCallbacks table_{};
};

TEST_F(RoomModPlan, TwelvePackagesFitTheRoomAndAThirteenthIsRefused) {
    init_mods(13);
    // All thirteen packages are installed but only twelve enabled, which shows that the limit
    // counts enabled packages, not installed ones. duo stays disabled and so takes no place in the
    // plan.
    for (int i = 0; i < 12; ++i) enable(pkg_name(i), "f");
    PsxLobbyMatchCaps caps = plan();
    EXPECT_EQ(g_lnch_mod_plan_error, "");
    ASSERT_EQ(caps.mod_count, 12);
    EXPECT_EQ(std::strlen(caps.mod_plan_fp), 64u);
    EXPECT_STREQ(caps.mods[0].id, "pkg100");
    EXPECT_STREQ(caps.mods[0].ver, "1.0.0");
    EXPECT_STREQ(caps.mods[0].name, "pkg100 name");
    EXPECT_STREQ(caps.mods[0].feats, "f");
    // The encoded capabilities carry the whole plan; a guest reads it back.
    char text[8192];
    ASSERT_EQ(psx_lobby_encode_match_caps(text, sizeof text, &caps), 1);
    PsxLobbyMatchCaps read{};
    ASSERT_EQ(psx_lobby_decode_match_caps(text, &read), 1);
    EXPECT_EQ(read.mod_count, 12);
    EXPECT_STREQ(read.mod_plan_fp, caps.mod_plan_fp);

    // One package over the limit drops the whole plan instead of cutting it to twelve: the count
    // goes from 12 to 0 and the fingerprint is emptied, so a room can never publish part of what
    // the host runs.
    enable(pkg_name(12), "f");
    caps = plan();
    EXPECT_EQ(g_lnch_mod_plan_error, "too many enabled mods for lobby caps");
    EXPECT_EQ(caps.mod_count, 0);
    EXPECT_STREQ(caps.mod_plan_fp, "");
    EXPECT_STREQ(caps.mods[0].id, "") << "a failed plan leaves nothing behind";
    // While the plan fails no room can be created or started.
    char endpoint[96] = "127.0.0.1:0";
    EXPECT_EQ(cb().create(nullptr, "Room", endpoint, "", nullptr, 1, 0), -1);
}

TEST_F(RoomModPlan, FeaturesOfOnePackageShareItsEntryWithTheirOptions) {
    init_mods(1);
    enable("duo", "look");
    enable("duo", "sound");
    enable(pkg_name(0), "f");
    const HolvanLauncherCModProvider* p = mod_runtime_launcher_provider();
    ASSERT_EQ(p->feature_set_option(p->user_data, "duo", "sound", "mode", "b"), 1);
    const PsxLobbyMatchCaps caps = plan();
    ASSERT_EQ(g_lnch_mod_plan_error, "");
    ASSERT_EQ(caps.mod_count, 2);
    // The order of the two entries is not assumed. If neither is duo this picks the second one,
    // and the id check below reports it.
    const PsxLobbyModPkg& duo = std::strcmp(caps.mods[0].id, "duo") == 0 ? caps.mods[0] : caps.mods[1];
    EXPECT_STREQ(duo.id, "duo");
    EXPECT_STREQ(duo.ver, "1.3.0");
    // Features are joined by commas, and a feature with options adds "=option~value". look has no
    // options and stands alone; sound carries mode with the value b set above.
    EXPECT_STREQ(duo.feats, "look,sound=mode~b");
    // The same plan gives the same fingerprint; another option value another one.
    EXPECT_STREQ(plan().mod_plan_fp, caps.mod_plan_fp);
    // Only the option value changes here; packages, versions and features stay the same. A
    // fingerprint that left out option values would let two players with different settings pass
    // as equal.
    ASSERT_EQ(p->feature_set_option(p->user_data, "duo", "sound", "mode", "a"), 1);
    EXPECT_STRNE(plan().mod_plan_fp, caps.mod_plan_fp);
}

TEST_F(RoomModPlan, WithoutEnabledModsThePlanIsEmptyAndValid) {
    init_mods(2);
    const PsxLobbyMatchCaps caps = plan();
    // The error text is what tells an empty plan from a failed one, since both have a count of 0
    // and an empty fingerprint.
    EXPECT_EQ(g_lnch_mod_plan_error, "");
    EXPECT_EQ(caps.mod_count, 0) << "the host's own settings pages are not mods";
    EXPECT_STREQ(caps.mod_plan_fp, "");
}

TEST_F(RoomModPlan, OfferListsEveryInstalledVersionAndOnlyWithContentNegotiation) {
    init_mods(1);
    // init_mods turned negotiation on, so it has to be switched off again for the first half. The
    // marker is an offer no installed package could produce, so finding it afterwards proves the
    // refresh did not touch the offer.
    VessikV4::mod_runtime_set_netplay_content_negotiation(false);
    PsxLobbyModOffer marker{};
    marker.enabled = 1;
    marker.count = 1;
    std::strcpy(marker.pkgs[0].id, "marker");
    psx_lobby_set_mod_offer(&marker);
    ae_np_refresh_mod_offer();
    EXPECT_STREQ(psx_lobby_mod_offer()->pkgs[0].id, "marker") << "negotiation off: the offer is left alone";

    VessikV4::mod_runtime_set_netplay_content_negotiation(true);
    ae_np_refresh_mod_offer();
    EXPECT_EQ(psx_lobby_mod_offer()->enabled, 1);
    // Nothing was enabled in this test, so the offer is built from what is installed, not from
    // what is switched on, and both versions of duo appear.
    EXPECT_EQ(offered(), (std::vector<std::string>{"duo@1.2.0", "duo@1.3.0", "pkg100@1.0.0"}));
}

TEST_F(RoomModPlan, RoomPackagesThePlayerLacksAreNamedWithTheirReason) {
    init_mods(1);
    PsxLobbyMatchCaps room{};
    room.valid = 1;
    // Fills exactly 64 characters, the length of a real fingerprint; the byte after them is still
    // zero from the initialisation and ends the string.
    std::memset(room.mod_plan_fp, 'a', 64);
    const struct {
        const char* id;
        const char* ver;
        int installed;
        const char* note;
    } cases[] = {
        {"duo", "", 1, ""},                      // any installed version will do
        {"duo", "1.2.0", 1, ""},                 // an installed version that is not the selected one
        {"duo", "1.4.0", 0, "version mismatch"}, // nothing installed at that version
        {"absent", "1.0.0", 0, "not installed"},
        {"pkg100", "1.0.0", 1, ""},
    };
    for (const auto& c : cases) {
        // mod_count serves as the fill index, so entry i of the room matches cases[i], which the
        // loop further down relies on.
        PsxLobbyModPkg& m = room.mods[room.mod_count++];
        std::strcpy(m.id, c.id);
        std::strcpy(m.ver, c.ver);
        std::strcpy(m.feats, "f");
    }
    psx_lobby_set_local_match_caps(&room);
    EXPECT_EQ(slots().lobby_mods_count(nullptr), 5);
    // Two of the five are missing: duo at 1.4.0 and absent. The entry without a version and the
    // one at 1.2.0 count as installed.
    EXPECT_EQ(slots().lobby_mods_missing(nullptr), 2);
    for (int i = 0; i < room.mod_count; ++i) {
        HolvanLauncherCNetplayLobbyMod m;
        // Filling the struct with a nonzero pattern shows that the slot writes each checked field
        // itself. A note left unwritten would read as a run of "U" instead of the empty string.
        std::memset(&m, 0x55, sizeof m);
        ASSERT_EQ(slots().lobby_mods_get(nullptr, i, &m), 1);
        EXPECT_STREQ(m.id, cases[i].id);
        EXPECT_EQ(m.installed, cases[i].installed) << cases[i].id << "@" << cases[i].ver;
        EXPECT_STREQ(m.install_note, cases[i].note) << cases[i].id << "@" << cases[i].ver;
        EXPECT_STREQ(m.feats, "f");
    }
    HolvanLauncherCNetplayLobbyMod m{};
    // Valid indexes run from 0 to 4, so 5 is the first one past the end and gives 0.
    EXPECT_EQ(slots().lobby_mods_get(nullptr, 5, &m), 0);
    EXPECT_EQ(slots().lobby_mods_can_download(nullptr), 0);
    EXPECT_EQ(slots().lobby_mods_download(nullptr), -1) << "mod transfer is not offered";
    // Null caps stand for having no room, and both counts must then fall to 0 instead of keeping
    // the previous room's figures.
    psx_lobby_set_local_match_caps(nullptr);
    EXPECT_EQ(slots().lobby_mods_count(nullptr), 0);
    EXPECT_EQ(slots().lobby_mods_missing(nullptr), 0);
}

TEST_F(RoomModPlan, LobbyModSlotsExistOnlyWithContentNegotiation) {
    // init_mods is not called, so negotiation is still off at the first fill. The same table is
    // then filled again with it on, which adds the lobby-mod slots; chat_report is there either
    // way.
    HolvanLauncherCNetplayCallbacks t{};
    ae_np_fill_runtime_slots(&t);
    EXPECT_EQ(t.lobby_mods_count, nullptr);
    EXPECT_EQ(t.lobby_mods_can_download, nullptr);
    EXPECT_NE(t.chat_report, nullptr);
    VessikV4::mod_runtime_set_netplay_content_negotiation(true);
    ae_np_fill_runtime_slots(&t);
    VessikV4::mod_runtime_set_netplay_content_negotiation(false);
    EXPECT_NE(t.lobby_mods_count, nullptr);
    EXPECT_NE(t.lobby_mods_get, nullptr);
    EXPECT_NE(t.lobby_mods_missing, nullptr);
    EXPECT_NE(t.lobby_mods_download, nullptr);
    EXPECT_NE(t.lobby_mods_can_download, nullptr);
    const char* ids[] = {"m1"};
    EXPECT_EQ(t.chat_report(nullptr, ids, 1, "spam", ""), -1) << "not connected";
}

TEST_F(RoomModPlan, SessionCommitFollowsTheRoom) {
    init_mods(1);
    enable(pkg_name(0), "f");
    std::string error;
    // A room whose plan names packages but no fingerprint cannot be verified.
    PsxLobbyMatchCaps room{};
    room.valid = 1;
    room.mod_count = 1;
    // The package named is installed and enabled, so the refusal can only come from the missing
    // fingerprint.
    std::strcpy(room.mods[0].id, "pkg100");
    psx_lobby_set_local_match_caps(&room);
    EXPECT_FALSE(netplay_commit_mods(disc_, &error));
    EXPECT_EQ(error, "Netplay mod plan is missing its fingerprint.");
    // The host's published plan commits on the guest's side.
    const PsxLobbyMatchCaps published = plan();
    ASSERT_EQ(published.mod_count, 1);
    psx_lobby_set_local_match_caps(&published);
    error.clear();
    EXPECT_TRUE(netplay_commit_mods(disc_, &error)) << error;
    EXPECT_EQ(VessikV4::mod_runtime_session_plan_fp(), published.mod_plan_fp);
    // A direct session without a room commits the player's own mods under their fingerprint.
    psx_lobby_set_local_match_caps(nullptr);
    // Ends the guest session first, so that the fingerprint read below comes from the second
    // commit and is not left over from the first.
    VessikV4::mod_runtime_end_netplay();
    EXPECT_TRUE(netplay_commit_mods(disc_, &error)) << error;
    EXPECT_EQ(VessikV4::mod_runtime_session_plan_fp(), published.mod_plan_fp);
    VessikV4::mod_runtime_end_netplay();
}

TEST_F(RoomModPlan, ALobbyHostPublishesThePlanAndReportsChatThroughTheServer) {
    init_mods(1);
    enable(pkg_name(0), "f");
    hvnt_stun_set_default_server("127.0.0.1", 3478);  // the room's endpoint advertisement stays local
    lobby_test::LobbyServer server;
    server.set_greeting({R"({"op":"welcome","player_id":"p-host"})"});
    ASSERT_TRUE(server.start());
    g_lnch_lobby_url = server.ws_url();
    ASSERT_EQ(slots().connect(nullptr), 0);
    // The client makes progress only while it is pumped, so each wait on the server is given this
    // to run until its condition holds.
    auto pump = [&] { slots().pump(nullptr); };
    ASSERT_TRUE(server.wait_for([] { return psx_lobby_is_open() != 0; }, 20000, pump));
    // Hands the client the reply as if the server had sent it, which makes it the host of L1
    // without the test server having to implement room creation.
    handle_server_json(R"({"op":"created","lobby_id":"L1","session_id":3})");
    ASSERT_EQ(psx_lobby_is_host(), 1);

    slots().push_match_caps(nullptr);
    std::string published;
    ASSERT_TRUE(server.wait_for(
        [&] {
            for (const std::string& m : server.received())
                if (m.find("\"op\":\"set_match_caps\"") != std::string::npos) published = m;
            return !published.empty();
        },
        20000, pump));
    EXPECT_NE(published.find("\"pkg100\""), std::string::npos) << published;
    EXPECT_EQ(psx_lobby_match_caps()->mod_count, 1);
    EXPECT_EQ(std::strlen(psx_lobby_match_caps()->mod_plan_fp), 64u);
    EXPECT_EQ(psx_lobby_mod_offer()->enabled, 1) << "publishing refreshes the player's own offer";

    // Starting the match sends ready with the player's current offer, not a stale one.
    PsxLobbyModOffer stale{};
    stale.enabled = 1;
    stale.count = 1;
    std::strcpy(stale.pkgs[0].id, "stale");
    psx_lobby_set_mod_offer(&stale);
    slots().request_start(nullptr, nullptr);
    EXPECT_EQ(offered(), (std::vector<std::string>{"duo@1.2.0", "duo@1.3.0", "pkg100@1.0.0"}));

    const char* ids[] = {"m7"};
    ASSERT_EQ(slots().chat_report(nullptr, ids, 1, "spam", "note"), 0);
    ASSERT_TRUE(server.wait_for(
        [&] {
            // The call passes only message ids, a reason and a note, so finding L1 in the message
            // shows that the client added the room itself.
            for (const std::string& m : server.received())
                if (m.find("\"op\":\"chat_report\"") != std::string::npos && m.find("\"L1\"") != std::string::npos)
                    return true;
            return false;
        },
        20000, pump));
    psx_lobby_disconnect();
    server.stop();
}

// ---- A provider of the test's own ----

struct FakeMods {
    std::vector<HolvanLauncherCModPackage> packages;
};
// The callbacks ignore their user pointer and read this global, so a test must fill it before
// anything asks the provider for packages.
FakeMods g_fake;

int fake_count(void*) { return static_cast<int>(g_fake.packages.size()); }
int fake_get(void*, int index, HolvanLauncherCModPackage* out) {
    if (index < 0 || index >= fake_count(nullptr)) return 0;
    *out = g_fake.packages[static_cast<size_t>(index)];
    return 1;
}

// A null notice means none, while an empty one still sets has_notice with no text; the two lead to
// different answers from ae_mod_pkg_installed.
HolvanLauncherCModPackage fake_package(const char* id, const char* version, int removable, const char* notice) {
    HolvanLauncherCModPackage p{};
    std::strcpy(p.id, id);
    std::strcpy(p.version, version);
    std::strcpy(p.name, id);
    p.enabled = 1;
    p.removable = removable;
    p.has_notice = notice != nullptr;
    if (notice != nullptr) std::strcpy(p.notice, notice);
    return p;
}

TEST_F(RoomModPlan, APackageListWithoutVersionsOrFeatures) {
    g_fake.packages = {fake_package("one", "2.0", 1, nullptr), fake_package("odd", "1.0", 0, ""),
                       fake_package("bad", "1.0", 1, "needs the European disc")};
    HolvanLauncherCModProvider provider{};
    provider.package_count = fake_count;
    provider.package_get = fake_get;
    // The adapter now holds the address of a local, so it must be cleared before this test
    // returns. The end of the test does that, and the fixture's destructor covers an early return
    // from an ASSERT.
    g_launcher_mod_base_provider = &provider;
    VessikV4::mod_runtime_set_netplay_content_negotiation(true);

    ae_np_refresh_mod_offer();
    const PsxLobbyModOffer* offer = psx_lobby_mod_offer();
    ASSERT_EQ(offer->count, 3) << "one entry per package, at its own version";
    EXPECT_STREQ(offer->pkgs[0].ver, "2.0");
    EXPECT_EQ(offer->pkgs[0].builtin, 0);
    // builtin is the reverse of removable: odd was made with removable 0.
    EXPECT_EQ(offer->pkgs[1].builtin, 1);

    const struct {
        const char* id;
        const char* ver;
        int installed;
        const char* reason;
    } cases[] = {
        {"one", "2.0", 1, ""},
        {"one", "1.0", 0, "version mismatch"},  // no version slots to search
        {"odd", "", 0, "does not match your game image"},
        {"bad", "1.0", 0, "needs the European disc"},
        {"", "1.0", 0, ""},
    };
    for (const auto& c : cases) {
        PsxLobbyModPkg entry{};
        std::strcpy(entry.id, c.id);
        std::strcpy(entry.ver, c.ver);
        // Starts with text in it, so an installed package has to clear the reason and not merely
        // leave it alone.
        char reason[128] = "stale";
        EXPECT_EQ(ae_mod_pkg_installed(&entry, reason, sizeof reason), c.installed) << c.id << "@" << c.ver;
        EXPECT_STREQ(reason, c.reason) << c.id << "@" << c.ver;
    }
    // Without feature slots every enabled package enters the plan; with the runtime not running
    // (whatever an earlier test in this process left) the plan has no fingerprint and fails.
    VessikV4::mod_runtime_state().initialized = false;
    const PsxLobbyMatchCaps caps = plan();
    EXPECT_EQ(caps.mod_count, 0);
    EXPECT_EQ(g_lnch_mod_plan_error, "enabled mods did not produce a portable netplay fingerprint");
    g_launcher_mod_base_provider = nullptr;
    VessikV4::mod_runtime_set_netplay_content_negotiation(false);
}

}  // namespace
