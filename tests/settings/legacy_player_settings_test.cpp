// The one-time migration of the retired built-in enhancement mods into player settings.
#include "runtime/config/legacy_player_settings.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include <toml.hpp>

#include "runtime/config/user_settings.h"
#include "runtime/mods/mod_package_manager.h"
#include "tests/support/test_files.h"

using namespace VessikV4;

namespace {

// Runs the migration on files in temporary folders and looks at the settings.toml it leaves. The
// input is mods/state.toml beside that file and, when a path is given, a game.toml that can hold a
// baseline for PGXP. migrate() registers the state reader, runs the migration and returns its
// result with the error text. Successful results are compared as parsed TOML, so key order and
// spacing do not count, while the failure cases compare bytes, since there the file must stay as
// it was. The marker legacy_builtin_settings_migrated decides whether a later run looks at the
// selections again.
const std::filesystem::path kFixture = std::filesystem::path(SETTINGS_FIXTURES) / "legacy_migration";

struct Outcome {
    bool ok;
    std::string error;
};

// An empty game path stands for no game configuration.
Outcome migrate(const std::filesystem::path& settings, const std::filesystem::path& game = {}) {
    // The starting text shows whether the migration wrote an error: it must survive a success and
    // be replaced on a failure.
    std::string error = "untouched";
    // Registered before the migration runs, because the saved selections reach it through this
    // reader; doing it here means that no test depends on another having run first.
    set_legacy_mod_state_reader(mod_read_saved_selections);
    const bool ok = preserve_legacy_player_settings(settings, &error, game);
    return {ok, error};
}

// The version goes first because a key written after a [[package]] header would belong to that
// package and not to the top level.
std::string state(std::string_view packages) { return "format_version = 2\n" + std::string(packages); }

// "expected" is only the source name that toml::parse puts in its error messages.
toml::value from_text(const std::string& text) {
    std::istringstream in(text);
    return toml::parse(in, "expected");
}

// Reads the file again from disk; toml::find throws when there is no [video] table, which fails
// the test.
toml::value video_of(const std::filesystem::path& settings) {
    return toml::find(toml::parse(settings), "video");
}

} // namespace

TEST(LegacyPlayerSettings, FixtureFolderOldLayoutToNew) {
    TempDir dir;
    // The migration writes into the folder it is given, so it works on a copy and the fixture
    // stays as it is for the next run.
    std::filesystem::copy(kFixture, dir.path(), std::filesystem::copy_options::recursive);
    const auto settings = dir / "settings.toml";
    const Outcome run = migrate(settings, dir / "game.toml");
    ASSERT_TRUE(run.ok) << run.error;
    EXPECT_EQ(run.error, "untouched");
    EXPECT_EQ(toml::parse(settings), toml::parse(kFixture / "expected_settings.toml"));
    // The mods folder still has content afterwards: the migration does not empty it.
    EXPECT_TRUE(std::filesystem::is_empty(dir / "mods") == false);
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << entry.path();

    // The settings reader takes the migrated keys and the marker; its next save keeps the marker.
    const UserSettings s = load_user_settings(settings);
    EXPECT_TRUE(s.legacy_builtin_settings_migrated);
    // Keys in extra_player_settings are held as text, so the number and the boolean come back as
    // strings.
    EXPECT_EQ(s.extra_player_settings.at("video.scanline_strength"), "0.75");
    EXPECT_EQ(s.extra_player_settings.at("video.rewind"), "false");

    // Later starts: with the marker and no game configuration nothing is read or written; with
    // the game configuration only the baseline runs, and it finds every key already there.
    const std::string after = read_file(settings);
    EXPECT_TRUE(migrate(settings).ok);
    EXPECT_TRUE(migrate(settings, dir / "game.toml").ok);
    // Comparing bytes also catches a rewrite that keeps the values but changes the layout.
    EXPECT_EQ(read_file(settings), after);
}

TEST(LegacyPlayerSettings, Translations) {
    struct Case {
        const char* packages;
        const char* video; // expected [video] table, as TOML
    };
    // An enabled package without options is written out with its defaults, such as 50 and 15 for
    // rewind. A disabled feature writes its neutral values, such as "1x" and 1.0, instead of
    // leaving the keys out. An option at "default", a scanline strength of 0 or one out of range
    // (150) adds no key. "off" turns into the value that switches the effect off: 0.0 for bloom,
    // an empty string for the shader.
    const Case cases[] = {
        {"[[package]]\nid = \"psx.feature.rewind\"\nenabled = true\n",
         "rewind = true\nrewind_depth = 50\nrewind_interval = 15\n"},
        // An integer option written in another decimal form keeps its number.
        {"[[package]]\nid = \"psx.feature.rewind\"\nenabled = true\n"
         "[package.values]\nbuffer = \"1e2\"\ninterval = \"12.0\"\n",
         "rewind = true\nrewind_depth = 100\nrewind_interval = 12\n"},
        {"[[package]]\nid = \"psx.enhancement.internal-resolution\"\n"
         "[[feature]]\npackage_id = \"psx.enhancement.internal-resolution\"\nid = \"internal-resolution\"\n"
         "enabled = false\n",
         "internal_resolution = \"1x\"\ndynamic_resolution = false\nsupersample = 1.0\n"},
        {"[[package]]\nid = \"psx.enhancement.crt-filter\"\nenabled = true\n"
         "[package.values]\nscanline_strength = \"0\"\nscreen_model = \"crt\"\n",
         "crt_filter = \"crt\"\n"},
        {"[[package]]\nid = \"psx.enhancement.crt-filter\"\nenabled = true\n"
         "[package.values]\nscanline_strength = \"150\"\n",
         ""},
        {"[[package]]\nid = \"psx.enhancement.image-filtering\"\nenabled = true\n"
         "[package.values]\ntexture_filtering = \"default\"\ndithering = \"fine\"\nsmoothing = \"sharp\"\n",
         "antialiasing = false\ndithering = \"fine\"\n"},
        {"[[package]]\nid = \"psx.enhancement.post-processing\"\nenabled = true\n"
         "[package.values]\nbloom = \"off\"\nshader = \"off\"\nantialiasing = \"fxaa_hq\"\n",
         "antialiasing_mode = \"fxaa_hq\"\nbloom = 0.0\npost_shader = \"\"\n"},
        {"[[package]]\nid = \"psx.enhancement.pgxp\"\nenabled = true\n[package.values]\nculling = \"true\"\n",
         "geometry_correction = true\nperspective_texturing = true\npgxp_cpu_mode = false\n"
         "pgxp_culling = true\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.packages);
        // Each case needs its own folder: the settings.toml of the case before would carry the
        // marker, and the selections would then not be read.
        TempDir dir;
        dir.write("mods/state.toml", state(c.packages));
        const auto settings = dir / "settings.toml";
        const Outcome run = migrate(settings);
        ASSERT_TRUE(run.ok) << run.error;
        const toml::value doc = toml::parse(settings);
        EXPECT_TRUE(toml::find<bool>(doc, "legacy_builtin_settings_migrated"));
        const toml::value expected = from_text(c.video);
        // With nothing to carry over, a missing [video] table and an empty one are both accepted.
        if (expected.as_table().empty())
            EXPECT_TRUE(!doc.contains("video") || toml::find(doc, "video").as_table().empty());
        else
            EXPECT_EQ(toml::find(doc, "video"), expected);
    }
}

TEST(LegacyPlayerSettings, NothingToMoveWritesNothing) {
    TempDir dir;
    const auto settings = dir / "settings.toml";
    EXPECT_TRUE(migrate(settings).ok); // no mods folder at all
    dir.write("mods/state.toml", "format_version = 2\n");
    EXPECT_TRUE(migrate(settings).ok); // no selections
    // Checked after both calls, so neither of them may have created the file, not even to hold the
    // marker.
    EXPECT_FALSE(std::filesystem::exists(settings));

    // A selection of an unrelated package: nothing found, nothing changed.
    dir.write("mods/state.toml", state("[[package]]\nid = \"some.mod\"\nenabled = true\n"));
    EXPECT_TRUE(migrate(settings).ok);
    EXPECT_FALSE(std::filesystem::exists(settings));

    // A legacy selection that adds nothing still marks the file.
    dir.write("mods/state.toml", state("[[package]]\nid = \"psx.enhancement.crt-filter\"\n"
                                       "[package.values]\nscreen_model = \"default\"\n"));
    ASSERT_TRUE(migrate(settings).ok);
    // The whole document is compared, so even an empty [video] table beside the marker would fail.
    EXPECT_EQ(toml::parse(settings), from_text("legacy_builtin_settings_migrated = true\n"));
}

TEST(LegacyPlayerSettings, FailuresLeaveTheSettingsFileAlone) {
    struct Case {
        const char* settings;
        const char* state;
        const char* game; // null: no game configuration
        // A std::string because two of the messages begin with the path of the temporary folder,
        // known only at run time.
        std::string error;
    };
    TempDir dir;
    const std::string state_path = (dir / "mods" / "state.toml").string();
    // Kept in a variable of its own because the case table stores only its c_str() pointer, which
    // must stay valid through the loop.
    const std::string pgxp_off = state("[[package]]\nid = \"psx.enhancement.pgxp\"\n"
                                       "[[feature]]\npackage_id = \"psx.enhancement.pgxp\"\nid = \"pgxp\"\n"
                                       "enabled = false\n");
    // The baseline of the first case has three of the four keys, without pgxp_culling, and is
    // refused whole instead of being applied in part. The other two fail on the state file: an
    // unsupported version number, and a package id with capitals and a space.
    const Case cases[] = {
        {"[video]\nrenderer = \"opengl\"\n", pgxp_off.c_str(),
         "[legacy_player_settings.pgxp_disabled_baseline]\ngeometry_correction = false\n"
         "perspective_texturing = false\npgxp_cpu_mode = false\n",
         "PGXP disabled baseline requires all four boolean preferences"},
        {"[video]\nrenderer = \"opengl\"\n", "format_version = 3\n", nullptr,
         state_path + ": unsupported state format_version"},
        {"[video]\nrenderer = \"opengl\"\n",
         "format_version = 2\n[[package]]\nid = \"Bad Id\"\n", nullptr, state_path + ": invalid state package id"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        const auto settings = dir.write("settings.toml", c.settings);
        dir.write("mods/state.toml", c.state);
        // The later cases pass an empty path, although the game.toml written by the first case is
        // still in the shared folder.
        const std::filesystem::path game = c.game ? dir.write("game.toml", c.game) : std::filesystem::path();
        const Outcome run = migrate(settings, game);
        EXPECT_FALSE(run.ok);
        EXPECT_EQ(run.error, c.error);
        EXPECT_EQ(read_file(settings), c.settings);
    }

    // A settings file that is not TOML is a failure too (with the library's text), untouched.
    const auto settings = dir.write("settings.toml", "[video\n");
    dir.write("mods/state.toml", pgxp_off);
    const Outcome run = migrate(settings);
    EXPECT_FALSE(run.ok);
    // The wording belongs to the TOML library, so the test only asks that some text was written.
    EXPECT_NE(run.error, "untouched");
    EXPECT_EQ(read_file(settings), "[video\n");
    // The broken settings.toml is still in place, so this call fails in the same way and has to
    // cope with a null error pointer.
    EXPECT_FALSE(preserve_legacy_player_settings(settings, nullptr, {})); // no error text wanted
}

TEST(LegacyPlayerSettings, PgxpBaselineFromTheOldStateFile) {
    // A version-1 file whose PGXP package is switched off without options: the migration reads
    // state.toml itself for it, and applies the baseline even after the marker is set.
    TempDir dir;
    // With the marker already set the selections are not migrated again, so what appears in
    // [video] can only come from the baseline.
    const auto settings = dir.write("settings.toml", "legacy_builtin_settings_migrated = true\n");
    // The package is listed twice, first on and then off. The baseline for a disabled package
    // applies, so the later entry is the one that counts.
    dir.write("mods/state.toml", "format_version = 1\n[[package]]\nid = \"psx.enhancement.pgxp\"\n"
                                 "enabled = true\n[[package]]\nid = \"psx.enhancement.pgxp\"\n"
                                 "enabled = false\n");
    // The values are mixed on purpose of the check: true, false, true, false shows that each key
    // is copied from here and not simply set to false.
    const auto game = dir.write("game.toml",
                                "[legacy_player_settings.pgxp_disabled_baseline]\ngeometry_correction = true\n"
                                "perspective_texturing = false\npgxp_cpu_mode = true\npgxp_culling = false\n");
    const Outcome run = migrate(settings, game);
    ASSERT_TRUE(run.ok) << run.error;
    // Equality of the whole table also shows that no fifth key was added.
    EXPECT_EQ(video_of(settings),
              from_text("geometry_correction = true\nperspective_texturing = false\n"
                              "pgxp_cpu_mode = true\npgxp_culling = false\n"));
}
