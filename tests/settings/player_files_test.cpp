// The player's settings files when things go wrong: a writer killed at any moment leaves a whole
// file (the old one or the new one), a full disk leaves the old file and nothing else, a broken file
// set aside never takes the place of an earlier set-aside, and keys of the wrong type are told one
// line each.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "runtime/config/game_options.h"
#include "runtime/config/game_toml_controller_edit.h"
#include "runtime/config/legacy_player_settings.h"
#include "runtime/config/user_settings.h"
#include "runtime/core/memory.h"
#include "runtime/devices/psx_keybinds.h"
#include "runtime/mods/mod_package_manager.h"
#include "tests/support/file_faults.h"
#include "tests/support/killed_writer.h"
#include "tests/support/test_files.h"

namespace fs = std::filesystem;
using namespace VessikV4;

namespace {

size_t files_in(const fs::path& dir) { return size_t(std::distance(fs::directory_iterator(dir), {})); }

// Two records that differ everywhere, one long enough that a write of it takes a while.
UserSettings record(int which) {
    UserSettings s;
    s.has_volume = true;
    s.volume = which == 0 ? 10 : 90;
    s.has_player_name = true;
    s.player_name = std::string(which == 0 ? 300000 : 1000, which == 0 ? 'a' : 'b');
    s.has_language = true;
    s.language = which == 0 ? "fr" : "de";
    return s;
}

// A child process saving settings.toml again and again, alternating two records, killed at random
// moments: what is left is always one of the two files whole, never a mix or a cut.
TEST(AtomicSettings, AWriterKilledAtAnyMomentLeavesAWholeFile) {
    TempDir dir;
    const fs::path file = dir / "settings.toml";
    std::string whole[2];
    for (int which = 0; which < 2; ++which) {
        const fs::path p = dir / ("whole" + std::to_string(which) + ".toml");
        ASSERT_TRUE(save_user_settings(p, record(which)));
        whole[which] = read_file(p);
        fs::remove(p);
    }
    std::mt19937 rng(std::random_device{}());
    for (int trial = 0; trial < 20; ++trial) {
        ASSERT_TRUE(save_user_settings(file, record(trial & 1)));
        // Into a save: 1 to 3 begun, then 0 to 3 ms (a save of the long record takes about that).
        ASSERT_TRUE(run_writer_killed_at_random(rng, 1, 3, 3000, [&](int n) {
            return save_user_settings(file, record(n & 1));
        })) << "trial " << trial;
        const std::string left = read_file(file);
        EXPECT_TRUE(left == whole[0] || left == whole[1])
            << "trial " << trial << ": a torn file of " << left.size() << " bytes";
        const UserSettings back = load_user_settings(file);
        EXPECT_FALSE(back.parse_failed) << "trial " << trial;
    }
}

// The temporaries that killed saves leave beside settings.toml go at the next save; one of a writer
// that still runs (another instance saving now) stays, and so do files that only look alike.
TEST(TempSweep, KilledSettingsSavesLeaveNoTemporaryAfterTheNextSave) {
    TempDir dir;
    const fs::path file = dir / "settings.toml";
    ASSERT_TRUE(save_user_settings(file, record(0)));
    std::mt19937 rng(std::random_device{}());
    for (int trial = 0; trial < 6; ++trial)
        ASSERT_TRUE(run_writer_killed_at_random(rng, 1, 3, 3000, [&](int n) { return save_user_settings(file, record(n & 1)); }));
    const pid_t gone = ::fork();
    if (gone == 0) std::_Exit(0);
    ASSERT_GT(gone, 0);
    ASSERT_EQ(::waitpid(gone, nullptr, 0), gone);
    const fs::path planted = dir.write("settings.toml.tmp-" + std::to_string(gone) + "-0x55d1c0-0", "half");
    const fs::path running = dir.write("settings.toml.tmp-" + std::to_string(::getppid()) + "-0x55d1c0-1", "busy");
    const fs::path alike = dir.write("settings.toml.tmp-notes", "mine");
    ASSERT_TRUE(save_user_settings(file, record(1)));
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(dir.path())) left.push_back(e.path().filename().string());
    std::sort(left.begin(), left.end());
    std::vector<std::string> kept = {"settings.toml", alike.filename().string(), running.filename().string()};
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(left, kept);
    EXPECT_FALSE(fs::exists(planted));
}

// The writers of the player's files, each with a file as it was before and what changes it.
struct Writer {
    const char* label;
    const char* file;
    std::string before;
    std::function<bool(const fs::path&)> act;  // false when the writer reports the failure
    bool tells = true;                         // the game options are saved silently at exit
};

std::vector<Writer> player_file_writers() {
    const std::string settings_text = "settings_format = 2\n\n[audio]\nvolume = 40\n";
    const std::string game_toml = "[game]\nname = \"Whirlkart\"\n\n[controller]\nmultitap_analog = false\n";
    const std::string options_text = "# Persistent game options, restored at the next start. Written by the runtime on exit.\n"
                                     "format_version=1\nsound=2\n";
    return {
        {"settings.toml", "settings.toml", settings_text,
         [](const fs::path& p) {
             UserSettings s = load_user_settings(p);
             s.volume = 90;
             return save_user_settings(p, s);
         }},
        {"game.toml controller edit", "game.toml", game_toml,
         [](const fs::path& p) { return upsert_game_toml_controller_bool(p, "multitap_analog", true); }},
        {"game options at exit", "game.options", options_text,
         [](const fs::path& p) {
             const uint32_t addr = 0x80001000u;
             const int size = 1;
             const char* name = "sound";
             game_options_set_ram_reader(psx_read_byte);
             game_options_configure(p.string().c_str(), &addr, &size, &name, nullptr, nullptr, 1);
             psx_write_byte(addr, 3);
             game_options_save_now();
             return true;
         },
         false},
        {"keybinds.ini", "keybinds.ini", "[player1]\nup = W\n",
         [](const fs::path& p) {
             psx_keybinds_init((p.parent_path() / "game.exe").c_str());
             psx_keybinds_set_button(1, 1, 26);
             return psx_keybinds_save() == 1;
         }},
    };
}

// A full disk in the middle of any of the writers of the player's files: the write says no, the old
// file keeps every byte, and no temporary file stays beside it.
TEST(AtomicSettings, AFullDiskLeavesTheOldFileWhole) {
    TempDir bios;
    memory_init(bios.write("bios.bin", std::string(PSX_BIOS_ROM_SIZE, '\0')).c_str());
    for (const Writer& c : player_file_writers()) {
        SCOPED_TRACE(c.label);
        TempDir dir;
        const fs::path file = dir.write(c.file, c.before);
        {
            FileFault full(PLATFORM_FILE_WRITE, ENOSPC, -1);
            const bool reported = c.act(file);
            if (c.tells) {
                EXPECT_FALSE(reported);
            }
            EXPECT_GT(full.seen(), 0) << "the write was never tried";
        }
        EXPECT_EQ(read_file(file), c.before);
        EXPECT_EQ(files_in(dir.path()), 1u);
        c.act(file);
        EXPECT_NE(read_file(file), c.before) << "without the fault the file is written";
    }
}

// What a write in place would do, the atomic writers do too: a player's file that is a symbolic
// link is written where the link leads (the link stays a link), and a file marked read-only is
// never replaced (the writer says no, the file keeps its bytes, its mark and its identity).
TEST(AtomicSettings, LinkedAndReadOnlyFilesAreHonoured) {
    TempDir bios;
    memory_init(bios.write("bios.bin", std::string(PSX_BIOS_ROM_SIZE, '\0')).c_str());
    std::vector<Writer> writers = player_file_writers();
    // The legacy migration rewrites settings.toml from a saved mod selection beside it.
    const fs::path legacy = fs::path(SETTINGS_FIXTURES) / "legacy_migration";
    writers.push_back({"legacy migration", "settings.toml", read_file(legacy / "settings.toml"),
                       [legacy](const fs::path& p) {
                           fs::create_directories(p.parent_path() / "mods");
                           fs::copy_file(legacy / "mods" / "state.toml", p.parent_path() / "mods" / "state.toml",
                                         fs::copy_options::overwrite_existing);
                           std::string error;
                           set_legacy_mod_state_reader(mod_read_saved_selections);
                           return preserve_legacy_player_settings(p, &error, fs::path());
                       }});
    for (const Writer& c : writers) {
        SCOPED_TRACE(c.label);
        {
            TempDir dir;
            const fs::path kept = dir.write(fs::path("kept") / c.file, c.before);
            fs::create_directory(dir / "game");
            const fs::path link = dir / "game" / c.file;
            fs::create_symlink(fs::path("..") / "kept" / c.file, link);
            EXPECT_TRUE(c.act(link));
            EXPECT_TRUE(fs::is_symlink(link)) << "the link was replaced";
            EXPECT_NE(read_file(kept), c.before) << "the file the link leads to was not written";
            EXPECT_EQ(files_in(dir / "kept"), 1u);
        }
        {
            TempDir dir;
            const fs::path file = dir.write(c.file, c.before);
            fs::permissions(file, fs::perms::owner_read | fs::perms::group_read);
            struct stat before {};
            ASSERT_EQ(stat(file.c_str(), &before), 0);
            const bool written = c.act(file);
            if (c.tells) {
                EXPECT_FALSE(written);
            }
            struct stat after {};
            ASSERT_EQ(stat(file.c_str(), &after), 0);
            EXPECT_EQ(after.st_ino, before.st_ino) << "the file was replaced";
            EXPECT_EQ(after.st_mode, before.st_mode);
            EXPECT_EQ(read_file(file), c.before);
        }
    }
}

// A broken settings.toml is put aside under the first free name; earlier copies are never replaced,
// and when ten are kept the oldest makes room (and is named).
TEST(SettingsSetAside, EveryBrokenFileIsKept) {
    TempDir dir;
    const fs::path file = dir / "settings.toml";
    for (int i = 0; i < 10; ++i) {
        dir.write("settings.toml", "broken " + std::to_string(i));
        const SettingsSetAside r = set_aside_user_settings(file);
        ASSERT_TRUE(r.moved) << i << ": " << r.error;
        const std::string name = i == 0 ? "settings.toml.bad" : "settings.toml.bad." + std::to_string(i);
        EXPECT_EQ(r.kept, dir / name);
        EXPECT_TRUE(r.removed.empty());
        EXPECT_FALSE(fs::exists(file));
        // Each copy gets its own time, and the copy at .bad.4 is the oldest.
        const auto base = fs::file_time_type::clock::now() - std::chrono::hours(1);
        fs::last_write_time(r.kept, base + std::chrono::minutes(i == 4 ? -30 : i));
    }
    for (int i = 0; i < 10; ++i) {
        const std::string name = i == 0 ? "settings.toml.bad" : "settings.toml.bad." + std::to_string(i);
        EXPECT_EQ(read_file(dir / name), "broken " + std::to_string(i));
    }

    dir.write("settings.toml", "broken 10");
    const SettingsSetAside r = set_aside_user_settings(file);
    ASSERT_TRUE(r.moved) << r.error;
    EXPECT_EQ(r.removed, dir / "settings.toml.bad.4");
    EXPECT_EQ(r.kept, dir / "settings.toml.bad.4");
    EXPECT_EQ(read_file(dir / "settings.toml.bad.4"), "broken 10");
    EXPECT_EQ(read_file(dir / "settings.toml.bad.3"), "broken 3");
    EXPECT_EQ(files_in(dir.path()), 10u);
}

// A name holding anything at all, a dangling link or a folder included, is taken.
TEST(SettingsSetAside, ANameThatHoldsAnythingIsTaken) {
    TempDir dir;
    fs::create_symlink("nowhere", dir / "settings.toml.bad");
    fs::create_directory(dir / "settings.toml.bad.1");
    dir.write("settings.toml", "[video");
    const SettingsSetAside r = set_aside_user_settings(dir / "settings.toml");
    ASSERT_TRUE(r.moved) << r.error;
    EXPECT_EQ(r.kept, dir / "settings.toml.bad.2");
    EXPECT_TRUE(fs::is_symlink(dir / "settings.toml.bad"));
    EXPECT_TRUE(fs::is_directory(dir / "settings.toml.bad.1"));
    EXPECT_EQ(read_file(dir / "settings.toml.bad.2"), "[video");
}

// A key of the wrong TOML type is dropped like any bad value, and told: one line per key, with the
// table, the key, the type wanted and the type found. Values of the right type tell nothing.
TEST(RefusalReasons, SettingsOfTheWrongTypeAreToldKeyByKey) {
    TempDir dir;
    const fs::path file = dir.write("settings.toml",
                                    "settings_format = \"2\"\n"
                                    "[video]\nrenderer = 1\nwindow_width = \"1920\"\nfullscreen = \"yes\"\n"
                                    "vsync = \"on\"\nfov_scale = 1\n"
                                    "[audio]\nvolume = 50.5\n"
                                    "[controller]\np1_analog = \"no\"\nmultitap = true\nmouse_sensitivity = \"2\"\n"
                                    "[memcard]\ncard1 = 7\n");
    const UserSettings s = load_user_settings(file);
    EXPECT_FALSE(s.parse_failed);
    const std::vector<std::string> expected = {
        "settings.toml settings_format: expected an integer, found a string; the key is ignored",
        "settings.toml [video] renderer: expected a string, found an integer; the key is ignored",
        "settings.toml [video] window_width: expected an integer, found a string; the key is ignored",
        "settings.toml [video] fullscreen: expected an integer or a boolean, found a string; the key is ignored",
        "settings.toml [audio] volume: expected an integer, found a float; the key is ignored",
        "settings.toml [memcard] card1: expected a string, found an integer; the key is ignored",
        "settings.toml [controller] p1_analog: expected a boolean (true or false), found a string; the key is ignored",
        "settings.toml [controller] mouse_sensitivity: expected a number, found a string; the key is ignored",
    };
    EXPECT_EQ(s.warnings, expected);
    EXPECT_FALSE(s.has_window_width);
    EXPECT_TRUE(s.has_vsync);
    EXPECT_TRUE(s.has_multitap);
    EXPECT_TRUE(s.has_fov_scale);

    const UserSettings clean = load_user_settings(dir.write("clean.toml", "[video]\nrenderer = \"opengl\"\n"));
    EXPECT_TRUE(clean.warnings.empty());
}

// A number outside its key's range is told too, naming the key: one that the reader clamps
// (the volume) with the value it uses instead, one that it ignores as that. Numbers inside their
// ranges, the bounds included, tell nothing.
TEST(RefusalReasons, SettingsOutsideTheirRangeAreToldKeyByKey) {
    struct Case {
        const char* text;
        const char* told;  // null: nothing is told
    };
    const Case cases[] = {
        {"[audio]\nvolume = -2147483648\n", "settings.toml [audio] volume: -2147483648 is outside 0..100; 0 is used"},
        {"[audio]\nvolume = 250\n", "settings.toml [audio] volume: 250 is outside 0..100; 100 is used"},
        {"[audio]\nvolume = 0\n", nullptr},
        {"[audio]\nvolume = 100\n", nullptr},
        {"[video]\nwindow_width = -1\n",
         "settings.toml [video] window_width: -1 is outside 320..7680; the key is ignored"},
        {"[video]\nwindow_width = 7681\n",
         "settings.toml [video] window_width: 7681 is outside 320..7680; the key is ignored"},
        {"[video]\nwindow_width = 320\n", nullptr},
        {"[brellow_timing]\nextra_late = 61\n",
         "settings.toml [brellow_timing] extra_late: 61 is outside 0..60; the key is ignored"},
    };
    TempDir dir;
    for (const Case& c : cases) {
        const UserSettings s = load_user_settings(dir.write("settings.toml", c.text));
        const std::vector<std::string> expected = c.told ? std::vector<std::string>{c.told} : std::vector<std::string>{};
        EXPECT_EQ(s.warnings, expected) << c.text;
    }
    const UserSettings low = load_user_settings(dir.write("settings.toml", "[audio]\nvolume = -2147483648\n"));
    EXPECT_TRUE(low.has_volume);
    EXPECT_EQ(low.volume, 0);
    const UserSettings narrow = load_user_settings(dir.write("settings.toml", "[video]\nwindow_width = -1\n"));
    EXPECT_FALSE(narrow.has_window_width);
}

// settings.toml as a link that leads back to itself is a file the player has that cannot be read:
// it is told as such (with the system's reason), never taken for a first run without a word.
TEST(RefusalReasons, ASettingsFileLinkedToItselfIsUnreadable) {
    TempDir dir;
    fs::create_symlink("settings.toml", dir / "settings.toml");
    const UserSettings s = load_user_settings(dir / "settings.toml");
    EXPECT_TRUE(s.parse_failed);
    EXPECT_TRUE(s.read_failed);
    EXPECT_EQ(s.parse_error, "cannot read " + (dir / "settings.toml").string() + ": " + std::strerror(ELOOP));
    // A link to nothing is still a first run.
    fs::create_symlink("elsewhere.toml", dir / "fresh.toml");
    EXPECT_FALSE(load_user_settings(dir / "fresh.toml").parse_failed);
}

}  // namespace
