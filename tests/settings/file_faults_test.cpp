// The player's files when the disk fails under them: a read that fails part-way is an unreadable
// file, never a shorter one, and a write that fails at any step is reported and leaves the old file
// whole. The faults come from the platform file services' test hook.
#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <string>

#include "runtime/config/config_loader.h"
#include "runtime/config/game_toml_controller_edit.h"
#include "runtime/config/user_settings.h"
#include "tests/support/file_faults.h"
#include "tests/support/test_files.h"

using namespace VessikV4;

namespace {

// Longer than one read of the file services, so that a read can fail after the first part: cut
// there, the text would still be valid TOML (the comment) without the [audio] table.
const std::string kSettings = "settings_format = 2\n# " + std::string(100 * 1024, '-') + "\n[audio]\nvolume = 40\n";
const std::string kGameToml = "[game]\nname = \"Whirlkart\"\nexe = \"SLUS_000.00\"\nload_address = \"80010000\"\n"
                              "text_size = \"1000\"\n\n[recompiler]\nseeds = \"seeds.toml\"\n\n[controller]\n"
                              "multitap_analog = false\n";

TEST(PlayerFilesUnderFaults, FailedReadsAndWritesKeepTheFileAndSayNo) {
    struct Case {
        const char* label;
        const char* file;  // "settings.toml" or "game.toml"
        PlatformFileOp op;
        int error, nth;
        std::function<bool(const std::filesystem::path&)> act;  // true when the action succeeded
    } cases[] = {
        {"settings read fails part-way", "settings.toml", PLATFORM_FILE_READ, EIO, 1,
         [](const std::filesystem::path& p) {
             UserSettings s = load_user_settings(p);
             if (!s.parse_failed) return true;  // a shorter text would have passed for the file
             // Told as a read error, not as a syntax error of the player's text.
             EXPECT_TRUE(s.read_failed);
             EXPECT_EQ(s.parse_error, "cannot read " + p.string() + ": Input/output error");
             s.has_volume = true, s.volume = 90;
             return save_user_settings(p, s);   // refused: it would replace the player's file
         }},
        {"settings save: disk full", "settings.toml", PLATFORM_FILE_WRITE, ENOSPC, 0,
         [](const std::filesystem::path& p) {
             UserSettings s;
             s.has_volume = true, s.volume = 90;
             return save_user_settings(p, s);
         }},
        {"settings save: I/O error forcing it to disk", "settings.toml", PLATFORM_FILE_SYNC, EIO, 0,
         [](const std::filesystem::path& p) { return save_user_settings(p, UserSettings{}); }},
        {"settings save: rename refused", "settings.toml", PLATFORM_FILE_RENAME, EACCES, 0,
         [](const std::filesystem::path& p) { return save_user_settings(p, UserSettings{}); }},
        {"controller edit: read fails", "game.toml", PLATFORM_FILE_READ, EIO, 0,
         [](const std::filesystem::path& p) { return upsert_game_toml_controller_bool(p, "multitap_analog", true); }},
        {"controller edit: disk full", "game.toml", PLATFORM_FILE_WRITE, ENOSPC, 0,
         [](const std::filesystem::path& p) { return upsert_game_toml_controller_bool(p, "multitap_analog", true); }},
    };
    for (const Case& c : cases) {
        TempDir dir("vessik-faults");
        const bool settings = std::string(c.file) == "settings.toml";
        const std::string before = settings ? kSettings : kGameToml;
        const std::filesystem::path file = dir.write(c.file, before);
        bool done;
        int seen;
        {
            FileFault fault(c.op, c.error, c.nth);
            done = c.act(file);
            seen = fault.seen();
        }
        EXPECT_FALSE(done) << c.label;
        EXPECT_GT(seen, c.nth) << c.label << ": the failing step never ran";
        EXPECT_EQ(read_file(file), before) << c.label;
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1) << c.label;
        EXPECT_TRUE(c.act(file)) << c.label << ": without the fault";
    }
}

TEST(PlayerFilesUnderFaults, GameConfigThatCannotBeReadWholeIsRefusedWithTheReason) {
    TempDir dir("vessik-faults");
    const std::filesystem::path file = dir.write("game.toml", kGameToml);
    FileFault fault(PLATFORM_FILE_READ, EIO);
    try {
        load_game_config(file);
        ADD_FAILURE() << "loaded";
    } catch (const std::exception& e) {
        EXPECT_EQ(std::string(e.what()), "cannot read " + file.string() + ": Input/output error");
    }
}

}  // namespace
