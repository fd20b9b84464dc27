// The host bridge: the launcher's game description, the player-settings pages wrapped around a
// mod provider, their store in settings.toml, and their baseline and runtime application.
#include <gtest/gtest.h>

#include <toml.hpp>

#include <cstring>
#include <string>

#include "launcher/host_bridge/game_info_bridge.h"
#include "launcher/host_bridge/player_settings.h"
#include "launcher/host_bridge/player_settings_apply.h"
#include "runtime/config/host_enhancements.h"
#include "runtime/host/pad_capture.h"
#include "runtime/host/resolution.h"
#include "tests/support/test_files.h"

namespace fs = std::filesystem;

namespace {

// --- GameInfoBridge -----------------------------------------------------------------------------

HolvanLauncherCGameInfo filled(int players) {
    // Starts from all zeros, so a field the fill leaves alone reads as 0 or null in the checks.
    HolvanLauncherCGameInfo g{};
    // Only the player count varies between callers. The empty string is the region. The title's
    // shortcut globals are not arguments, so a test must set them before it calls this.
    ae_fill_psx_launcher_game_info(&g, "Hello", "", players, 0, 0, 0, 1, nullptr, 0, 0);
    return g;
}

TEST(GameInfoBridge, NetplayNeedsTheAdapter) {
    // This build has no netplay adapter, so no player count is offered netplay.
    for (int players : {1, 2, 4}) {
        const HolvanLauncherCGameInfo g = filled(players);
        EXPECT_EQ(g.players, players);
        EXPECT_EQ(g.netplay_available, 0) << players;
        EXPECT_EQ(g.netplay, nullptr);
    }
}

// Pins the parts of the description that do not depend on the player count under test: the
// console's names, the offers, and the hooks that must not be null.
TEST(GameInfoBridge, ProfileAndOffers) {
    const HolvanLauncherCGameInfo g = filled(2);
    EXPECT_STREQ(g.system_name, "PLAYSTATION");
    EXPECT_STREQ(g.system_id, "psx");
    EXPECT_STREQ(g.media_noun, "Disc");
    EXPECT_STREQ(g.title, "Hello");
    EXPECT_EQ(g.short_title, nullptr);  // empty region: absent
    EXPECT_EQ(g.renderer_count, 2);
    EXPECT_STREQ(g.renderer_labels[1], "OpenGL (Recommended)");
    EXPECT_EQ(g.host_shortcut_count, 4);
    EXPECT_STREQ(g.host_shortcut_labels[3], "Fast-forward toggle");
    EXPECT_EQ(g.fast_forward_min, 10);
    EXPECT_EQ(g.fast_forward_max, 50);
    EXPECT_EQ(g.memcard_slots, 2);
    EXPECT_EQ(g.vrr_offered, 1);
    EXPECT_EQ(g.mouse_source_offered, 1);
    EXPECT_EQ(g.guncon_source_offered, 1);
    EXPECT_EQ(g.language_labels, nullptr);
    EXPECT_NE(g.mod_provider, nullptr);
    EXPECT_NE(g.verify_disc, nullptr);
}

TEST(GameInfoBridge, ShortcutDefaults) {
    // -1 means the title has no direct shortcut. With select shortcuts on as well, the launcher
    // gets no default tables at all.
    g_title_direct_shortcut = -1;
    g_title_select_shortcuts = 1;
    HolvanLauncherCGameInfo g = filled(1);
    EXPECT_EQ(g.pad_defaults, nullptr);
    EXPECT_EQ(g.key_defaults, nullptr);
    EXPECT_EQ(g.direct_shortcut, 0);

    // Turning select shortcuts off is not the same as giving no tables: the pointers are set and
    // the four pad entries are 0.
    g_title_select_shortcuts = 0;
    g = filled(1);
    ASSERT_NE(g.pad_defaults, nullptr);
    ASSERT_NE(g.key_defaults, nullptr);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(g.pad_defaults[i], 0);

    g_title_select_shortcuts = 1;
    // The description counts the direct shortcut from one, so that 0 can stand for none: -1 is
    // reported as 0 above, and 3 is reported as 4 here.
    g_title_direct_shortcut = 3;
    g_title_direct_button = 6;
    g = filled(1);
    ASSERT_NE(g.pad_defaults, nullptr);
    EXPECT_EQ(g.pad_defaults[0], 1272);
    EXPECT_EQ(g.pad_defaults[1], 2040);
    EXPECT_EQ(g.pad_defaults[2], 1528);
    EXPECT_EQ(g.pad_defaults[3], 1064);
    EXPECT_EQ(g.direct_shortcut, 4);
    // The globals outlive the test, so they go back to no direct shortcut before another test
    // fills a description.
    g_title_direct_shortcut = -1;
    g_title_direct_button = 0;
}

TEST(GameInfoBridge, ConsoleProfileRows) {
    HolvanLauncherCGameInfo g{};
    // The lookup takes a console's name in mixed case as well as a short id such as "gg" below.
    launcher_profile_apply(&g, "PlayStation");
    EXPECT_STREQ(g.system_id, "psx");
    g = {};
    // An unknown console still changes something: a name already set is kept and the id stays
    // null, but the media noun becomes the general "ROM".
    g.system_name = "kept";
    launcher_profile_apply(&g, "ps3");
    EXPECT_STREQ(g.system_name, "kept");
    EXPECT_EQ(g.system_id, nullptr);
    EXPECT_STREQ(g.media_noun, "ROM");
    g = {};
    launcher_profile_apply(&g, "gg");
    EXPECT_STREQ(g.system_name, "GAME GEAR");
    launcher_profile_apply(nullptr, "psx");  // ignored
    EXPECT_TRUE(lps_streq_ci("Sega Saturn", "sega saturn"));
    // The whole strings must match; one being the start of the other is not enough.
    EXPECT_FALSE(lps_streq_ci("saturn", "saturn2"));
}

// The sources are 0 none, 1 keyboard, 2 a pad, 3 mouse and 4 GunCon. The two flags say whether
// mouse and GunCon are offered, in that order. Names are trimmed and matched without regard to
// case, and a name that is not one of the special words is taken as a pad's.
TEST(GameInfoBridge, DeviceMapping) {
    using VessikV4::launcher_device_from_source;
    using VessikV4::launcher_source_from_device;
    EXPECT_EQ(launcher_source_from_device("  Keyboard \t", true, true), 1);
    EXPECT_EQ(launcher_source_from_device("MOUSE", false, true), 0);
    EXPECT_EQ(launcher_source_from_device("MOUSE", true, true), 3);
    EXPECT_EQ(launcher_source_from_device("GunCon", true, false), 0);
    EXPECT_EQ(launcher_source_from_device("Xbox Wireless Controller", false, false), 2);
    EXPECT_EQ(launcher_source_from_device("", true, true), 0);
    // Source 0 has two meanings. If the mouse is not offered, the launcher could not show it, so
    // the stored "mouse" is kept. If it is offered, 0 is the player's choice and the device
    // becomes "none".
    EXPECT_EQ(launcher_device_from_source(0, "mouse", false, true), "mouse");
    EXPECT_EQ(launcher_device_from_source(0, "mouse", true, true), "none");
    EXPECT_EQ(launcher_device_from_source(0, "guncon", true, false), "guncon");
    EXPECT_EQ(launcher_device_from_source(2, " My Pad ", true, true), "My Pad");
    // A pad source cannot keep a stored name that means another kind of device, so "keyboard"
    // gives way to the general "gamepad", while a real pad name is only trimmed.
    EXPECT_EQ(launcher_device_from_source(2, "keyboard", true, true), "gamepad");
    EXPECT_EQ(launcher_device_from_source(4, "none", true, true), "guncon");
    EXPECT_EQ(launcher_device_from_source(1, "none", true, true), "keyboard");
}

// A provider of one feature with two options, for the option text and the forwarding rule.
int one(void*) { return 1; }
// Has a feature at index 0 only, in step with the count of 1 above. Its package id is the one that
// two_options answers to.
int one_feature(void*, int i, HolvanLauncherCModFeature* out) {
    if (i != 0) return 0;
    std::memset(out, 0, sizeof *out);
    std::strcpy(out->id, "feat");
    std::strcpy(out->package_id, "mod.pkg");
    out->option_count = 2;
    return 1;
}
std::string g_long_value = "v";
// Ignores the feature id and answers for "mod.pkg" alone, at indexes 0 and 1, which fits the
// option_count of 2 set by one_feature. Both options get the same value text.
int two_options(void*, const char* pkg, const char*, int i, HolvanLauncherCModOption* out) {
    if (!pkg || std::strcmp(pkg, "mod.pkg") || i > 1) return 0;
    std::memset(out, 0, sizeof *out);
    std::snprintf(out->id, sizeof out->id, "o%d", i);
    std::snprintf(out->value, sizeof out->value, "%s", g_long_value.c_str());
    return 1;
}
// The codes 7 and 5 differ from the 0 and 1 that the settings pages return, so a test can tell
// that the call reached the mod's own function.
int refuse_set(void*, const char*, const char*, const char*, const char*) { return 7; }
int refuse_enable(void*, const char*, const char*, int) { return 5; }
const HolvanLauncherCModProvider* mod_provider() {
    // Static, so the pointer stays valid for the whole run and is the same on each call, which
    // lets a test compare against it. Slots not set here stay null.
    static HolvanLauncherCModProvider p = [] {
        HolvanLauncherCModProvider q{};
        q.feature_count = one;
        q.feature_get = one_feature;
        q.feature_option_get = two_options;
        q.feature_set_option = refuse_set;
        q.feature_enable = refuse_enable;
        return q;
    }();
    return &p;
}

TEST(GameInfoBridge, FeatureOptionText) {
    HolvanLauncherCModFeature f{};
    one_feature(nullptr, 0, &f);
    char buf[384] = "feat";
    ae_append_feature_options(buf, mod_provider(), &f);
    // The first option follows "=", the next follows "+", and "~" parts an id from its value:
    // "feat", then "=o0~v", then "+o1~v".
    EXPECT_STREQ(buf, "feat=o0~v+o1~v");
    // 383 characters and the terminator fill the 384 bytes exactly, so not even the "=" would fit.
    std::string full(383, 'x');
    std::snprintf(buf, sizeof buf, "%s", full.c_str());
    ae_append_feature_options(buf, mod_provider(), &f);
    EXPECT_EQ(std::string(buf), full);  // no room: all or nothing
    // With no options the feature's id stands alone, without a trailing "=".
    f.option_count = 0;
    std::strcpy(buf, "feat");
    ae_append_feature_options(buf, mod_provider(), &f);
    EXPECT_STREQ(buf, "feat");
}

int two_packages(void*) { return 2; }
// Does not check the index: any but 0 gives "mod.two". The bound is the count from two_packages,
// which the caller has to respect.
int package_at(void*, int i, HolvanLauncherCModPackage* out) {
    std::snprintf(out->id, sizeof out->id, "%s", i == 0 ? "mod.one" : "mod.two");
    std::snprintf(out->name, sizeof out->name, "Package %d", i);
    return 1;
}

TEST(GameInfoBridge, PackageLookupById) {
    // Works on a copy, because the provider from mod_provider is shared by the other tests and
    // must not gain package slots.
    HolvanLauncherCModProvider base = *mod_provider();
    base.package_count = two_packages;
    base.package_get = package_at;
    g_launcher_mod_base_provider = &base;
    HolvanLauncherCModPackage pkg{};
    EXPECT_EQ(ae_mod_package_get_by_id("mod.two", &pkg), 1);
    EXPECT_STREQ(pkg.name, "Package 1");
    EXPECT_EQ(ae_mod_package_get_by_id("mod.tw", &pkg), 0);  // exact ids only
    EXPECT_EQ(ae_mod_package_get_by_id("", &pkg), 0);
    EXPECT_EQ(ae_mod_package_get_by_id(nullptr, &pkg), 0);
    // The global points at a local of this test, so it must be cleared before the test returns.
    g_launcher_mod_base_provider = nullptr;
    EXPECT_EQ(ae_mod_package_get_by_id("mod.two", &pkg), 0);  // the host's own provider has none
}

// --- PlayerSettingsProvider ----------------------------------------------------------------------

class PlayerSettingsProvider : public ::testing::Test {
protected:
    TempDir dir{"player-settings"};
    // Declared after dir on purpose: members are initialised in order of declaration, and this one
    // reads dir's path.
    fs::path settings = dir.path() / "settings.toml";
    const HolvanLauncherCModProvider* p = nullptr;

    // The order matters: the file is written first, so that configure finds its values, and the
    // provider is wrapped last. The store is shared by the whole process, so configuring it again
    // gives each test a known start. The fullscreen and volume keys are there to show that a save
    // keeps them.
    void SetUp() override {
        dir.write("settings.toml", "settings_format = 2\n[video]\nfullscreen = 1\n[audio]\nvolume = 40\n");
        player_settings_configure(settings, {{"video.bloom", "0"}});
        p = player_settings_provider(mod_provider());
    }
    // Returns 1 when the value is taken and 0 when it is refused; error() then gives the reason.
    int set(const char* feature, const char* option, const char* value) {
        return p->feature_set_option(p->user_data, kPlayerSettingsPackage, feature, option, value);
    }
    std::string error() { return p->error(p->user_data); }
    // Gives an empty string when the page or the index does not exist, so a test can probe one
    // past the end.
    std::string option_id(const char* feature, int k) {
        HolvanLauncherCModOption o{};
        if (!p->feature_option_get(p->user_data, kPlayerSettingsPackage, feature, k, &o)) return "";
        return o.id;
    }
};

TEST_F(PlayerSettingsProvider, PagesFollowTheModFeatures) {
    ASSERT_NE(p, mod_provider());
    // One feature from the mod and three settings pages. The mod's come first, so its index 0 is
    // unchanged and the pages take 1 to 3.
    EXPECT_EQ(p->feature_count(p->user_data), 4);
    HolvanLauncherCModFeature f{};
    ASSERT_EQ(p->feature_get(p->user_data, 0, &f), 1);
    EXPECT_STREQ(f.id, "feat");  // the mod's own
    const struct { int index; const char* id; int options; } pages[] = {
        {1, "general", 15}, {2, "display", 30}, {3, "pgxp", 4}};
    for (const auto& page : pages) {
        ASSERT_EQ(p->feature_get(p->user_data, page.index, &f), 1);
        EXPECT_STREQ(f.id, page.id);
        EXPECT_STREQ(f.package_id, kPlayerSettingsPackage);
        EXPECT_EQ(f.option_count, page.options) << page.id;
        EXPECT_EQ(f.enabled, 1);
    }
    EXPECT_EQ(p->feature_get(p->user_data, 4, &f), 0);
    EXPECT_EQ(option_id("display", 0), "video.fov_scale");
    EXPECT_EQ(option_id("display", 1), "video.internal_resolution");
    EXPECT_EQ(option_id("general", 6), "runtime.bios_hle_keep_intro");
    // General has 15 options, at indexes 0 to 14, so 15 is the first that is refused.
    EXPECT_EQ(option_id("general", 15), "");
    EXPECT_EQ(option_id("other", 0), "");
}

TEST_F(PlayerSettingsProvider, ProviderWithoutFeatureSlotsPassesThrough) {
    // With its feature slots null there is nothing to wrap, so the very same pointer comes back.
    HolvanLauncherCModProvider bare{};
    EXPECT_EQ(player_settings_provider(&bare), &bare);
    EXPECT_EQ(player_settings_provider(nullptr), nullptr);
}

TEST_F(PlayerSettingsProvider, OtherPackagesAreForwarded) {
    EXPECT_EQ(p->feature_set_option(p->user_data, "mod.pkg", "feat", "o0", "x"), 7);
    EXPECT_EQ(p->feature_enable(p->user_data, "mod.pkg", "feat", 1), 5);
    // The pages report themselves as enabled, and asking to enable one gives 1 while asking to
    // disable it gives 0. The mod's refuse_enable is not reached, as it would give 5.
    EXPECT_EQ(p->feature_enable(p->user_data, kPlayerSettingsPackage, "general", 1), 1);
    EXPECT_EQ(p->feature_enable(p->user_data, kPlayerSettingsPackage, "general", 0), 0);
}

TEST_F(PlayerSettingsProvider, OptionRecords) {
    HolvanLauncherCModOption o{};
    ASSERT_EQ(p->feature_option_get(p->user_data, kPlayerSettingsPackage, "display", 1, &o), 1);
    // Type 1 is an option with a list of choices and type 2 a number with a minimum and a maximum.
    // The 42 choices have indexes 0 to 41, so asking for 42 below fails.
    EXPECT_EQ(o.type, 1);
    EXPECT_EQ(o.choice_count, 42);
    EXPECT_NE(std::string(o.description).find("Saved to [video] internal_resolution."), std::string::npos);
    ASSERT_EQ(p->feature_option_get(p->user_data, kPlayerSettingsPackage, "general", 7, &o), 1);
    EXPECT_STREQ(o.id, "audio.buffer_ms");
    EXPECT_EQ(o.type, 2);
    EXPECT_EQ(o.min, 30);
    EXPECT_EQ(o.max, 500);
    HolvanLauncherCModChoice c{};
    ASSERT_EQ(p->feature_choice_get(p->user_data, kPlayerSettingsPackage, "display", "video.internal_resolution", 0, &c), 1);
    EXPECT_STREQ(c.label, "Game default");
    ASSERT_EQ(p->feature_choice_get(p->user_data, kPlayerSettingsPackage, "display", "video.internal_resolution", 1, &c), 1);
    EXPECT_STREQ(c.label, "1x (Native)");
    EXPECT_EQ(p->feature_choice_get(p->user_data, kPlayerSettingsPackage, "display", "video.internal_resolution", 42, &c), 0);
}

TEST_F(PlayerSettingsProvider, SetValidatesByTypeRangeAndPage) {
    // The rows mark the edges of each rule. A line limit of 0 is taken although 120 is too low and
    // 240 is not. A switch takes "true" but not "1", nor "true" with a newline after it. "16.0"
    // passes as a whole number and "16.5" does not. Text must be valid UTF-8: a lone 0xff byte is
    // refused, the two bytes of an accented e are taken. A valid value still fails if the option
    // is on another page.
    const struct { const char* feature; const char* id; const char* value; bool ok; } cases[] = {
        {"general", "video.rewind_depth", "75", false},  {"general", "video.rewind_depth", "100", true},
        {"display", "video.match_display_max_lines", "0", true},
        {"display", "video.match_display_max_lines", "240", true},
        {"display", "video.match_display_max_lines", "120", false},
        {"display", "video.match_display_max_lines", "8641", false},
        {"display", "video.internal_resolution", "", false}, {"display", "video.internal_resolution", "4x", true},
        {"display", "video.dynamic_resolution_min", "auto", false},
        {"general", "video.fast_boot", "1", false},      {"general", "video.fast_boot", "true", true},
        {"general", "video.rewind", "true\n", false},
        {"general", "controller.anti_deadzone", "16.0", true},
        {"general", "controller.anti_deadzone", "16.5", false},
        {"general", "video.fov_scale", "2", false},  // its page is Display
        {"display", "video.fov_scale", "2", true},   {"general", "no.such", "1", false},
        {"general", "memcard.dir", "cards\xff", false}, {"general", "memcard.dir", "cards/\xc3\xa9", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(set(c.feature, c.id, c.value), c.ok ? 1 : 0) << c.id << " = " << c.value;
        if (!c.ok) {
            EXPECT_EQ(error(), "That setting value is not valid.") << c.id;
        }
    }
    EXPECT_EQ(set("general", "video.post_shader", std::string(256, 'a').c_str()), 0);
}

TEST_F(PlayerSettingsProvider, SetRewritesTheFileKeepingOtherKeys) {
    ASSERT_EQ(set("display", "video.bloom", "1.5"), 1);
    ASSERT_EQ(set("general", "video.fast_boot", "true"), 1);
    // Reads the file back from disk instead of asking the cache. The typed finds also prove that
    // 1.5 and true were written as a number and a boolean, not as quoted text.
    const toml::value file = toml::parse(settings.string());
    EXPECT_EQ(toml::find<double>(file, "video", "bloom"), 1.5);
    EXPECT_EQ(toml::find<bool>(file, "video", "fast_boot"), true);
    EXPECT_EQ(toml::find<int>(file, "video", "fullscreen"), 1);
    EXPECT_EQ(toml::find<int>(file, "audio", "volume"), 40);
    EXPECT_EQ(player_setting_values().at("video.bloom"), "1.5");
}

TEST_F(PlayerSettingsProvider, ChangedInvalidFileIsRefusedAndLeftAlone) {
    // The table header lacks its closing bracket, so the file no longer parses. It is broken after
    // SetUp has loaded the good one, as if edited while the launcher is open.
    const std::string broken = "[video\nbloom = 1\n";
    dir.write("settings.toml", broken);
    // The value itself is a good one; the refusal comes from the file, which is read again before
    // a save.
    EXPECT_EQ(set("display", "video.bloom", "1"), 0);
    EXPECT_EQ(error(), "Settings file changed and is invalid. Fix it before saving.");
    EXPECT_EQ(read_file(settings), broken);
    EXPECT_EQ(player_setting_values().at("video.bloom"), "0");  // the cache keeps the old value
}

TEST_F(PlayerSettingsProvider, ConfigureAndMerge) {
    dir.write("settings.toml", "settings_format = 2\n[video]\nbloom = 0.5\nfov_scale = 2.0\n");
    // Configuring again replaces what SetUp loaded. Bloom is in both the file and the baseline,
    // dithering in the baseline only and the field of view in the file only, so each source is
    // seen on its own.
    player_settings_configure(settings, {{"video.bloom", "0"}, {"video.dithering", "on"}});
    EXPECT_EQ(player_setting_values().at("video.bloom"), "0.5");  // stored wins over the baseline
    EXPECT_EQ(player_setting_values().at("video.dithering"), "on");
    EXPECT_EQ(player_setting_values().at("video.fov_scale"), "2");
    VessikV4::UserSettings session;
    player_settings_merge(session);
    // A setting with a field of its own in the session is merged there, with its has_ flag set;
    // bloom has none and travels as text in the extra map.
    EXPECT_TRUE(session.has_fov_scale);
    EXPECT_EQ(session.fov_scale, 2.0);
    EXPECT_EQ(session.extra_player_settings.at("video.bloom"), "0.5");
    // The float is widened to a double and written with enough digits to read back exactly, so
    // 0.1f shows its rounding; a whole number loses its ".0".
    EXPECT_EQ(player_setting_text(0.1f), "0.10000000149011612");
    EXPECT_EQ(player_setting_text(1.0), "1");
}

// --- PlayerSettingsApply -------------------------------------------------------------------------

VessikV4::UserSettings with(std::initializer_list<std::pair<const char*, const char*>> extras) {
    // Fills the extra map directly, past the checks of feature_set_option, so the tests can hand
    // bad values to the apply step.
    VessikV4::UserSettings u;
    for (const auto& [id, v] : extras) u.extra_player_settings[id] = v;
    return u;
}

TEST(PlayerSettingsApply, DynamicResolutionFloor) {
    // The height may have a "p" in either case or none, and "display" becomes -1. 1 and 8641 are
    // out of range.
    const struct { const char* value; int floor; } cases[] = {{"720P", 720}, {"display", -1}, {"1", 555},
                                                              {"8641", 555}, {"1080", 1080}};
    for (const auto& c : cases) {
        // No accepted row gives 555, so finding it afterwards means the value was ignored. Both
        // globals are set, since both must follow the setting.
        g_video_dynres_min = g_title_resolution.dynres_min = 555;
        bool keep = false;
        int ms = 0;
        apply_extra_player_settings(with({{"video.dynamic_resolution_min", c.value}}), keep, ms);
        EXPECT_EQ(g_video_dynres_min, c.floor) << c.value;
        EXPECT_EQ(g_title_resolution.dynres_min, c.floor);
    }
}

TEST(PlayerSettingsApply, SupersampleSelectShortcutsAndOutputs) {
    bool keep = false;
    int ms = 180;
    g_player_title_select_allowed = 0;
    g_title_select_shortcuts = 0;
    // Supersampling is kept in thousandths, so 1.5 becomes 1500. The request for select shortcuts
    // has no effect while the title does not allow them, and the last two settings come back
    // through keep and ms.
    apply_extra_player_settings(with({{"video.supersample", "1.5"},
                                      {"controller.select_shortcuts", "true"},
                                      {"runtime.bios_hle_keep_intro", "true"},
                                      {"audio.buffer_ms", "64"}}),
                                keep, ms);
    EXPECT_EQ(g_video_ss_milli, 1500);
    EXPECT_EQ(g_title_resolution.ss_milli, 1500);
    EXPECT_EQ(g_title_select_shortcuts, 0);
    EXPECT_TRUE(keep);
    EXPECT_EQ(ms, 64);
    g_player_title_select_allowed = 1;
    g_title_select_shortcuts = 1;
}

TEST(PlayerSettingsApply, InvalidValuesAreNeitherRequestedNorApplied) {
    bool keep = false;
    int ms = 180;
    // 5 ms is under the buffer's minimum of 30, so ms keeps the 180 it came in with.
    apply_extra_player_settings(with({{"video.rewind_depth", "75"}, {"audio.buffer_ms", "5"}}), keep, ms);
    EXPECT_EQ(ms, 180);
    const auto requested_depth = [] {
        // The reset does not drop the player's request: 100 is still read after it below. 50 is
        // the depth when the player asked for none.
        psx_host_enh_reset();
        PsxHostEnhRequests r{};
        psx_host_enh_requests(&r);
        return r.rewind_depth;
    };
    EXPECT_EQ(requested_depth(), 50);
    apply_extra_player_settings(with({{"video.rewind_depth", "100"}}), keep, ms);
    EXPECT_EQ(requested_depth(), 100);
    apply_extra_player_settings(with({}), keep, ms);  // each call starts from a clear request
    EXPECT_EQ(requested_depth(), 50);
}

TEST(PlayerSettingsApply, Baseline) {
    g_title_look.screen = 9;
    // The number comes back as the text "720p", a form the floor setting itself accepts.
    g_video_dynres_min = 720;
    const auto m = player_settings_baseline(true, false, false, 120, "cards");
    // The baseline has an entry for each known setting, so a setting added to the table needs a
    // value here too.
    EXPECT_EQ(m.size(), size_t(kPlayerSettingCount));
    EXPECT_EQ(m.at("video.crt_filter"), "raw");
    EXPECT_EQ(m.at("video.dynamic_resolution_min"), "720p");
    EXPECT_EQ(m.at("video.internal_resolution"), "4x");
    EXPECT_EQ(m.at("video.fast_boot"), "true");
    EXPECT_EQ(m.at("audio.buffer_ms"), "120");
    EXPECT_EQ(m.at("memcard.dir"), "cards");
    // Clears the look, which other tests in the process share.
    g_title_look = {};
}

}  // namespace
