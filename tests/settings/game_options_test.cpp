// game_options.toml and the persistent game options kept in the per-game options file.
#include "runtime/config/game_options.h"
#include "runtime/config/game_options_toml.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "runtime/core/memory.h"
#include "tests/support/test_files.h"

using namespace VessikV4;

namespace {

// Exercises two halves of the game options: the TOML loader that describes each option, and the
// runtime that restores, saves and reports option values. The runtime tests share global state set
// up by the fixture, and configure() reads the saved file, so a test writes that file first. A
// saved value then replaces what the game stores at the option's address, and a save reads guest
// memory back through the installed reader. This helper gives the loader's exception text, or an
// empty string when the load succeeds.
std::string error_of(const std::filesystem::path& p) {
    try {
        load_game_options(p);
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

// Guest memory over a blank BIOS image, and the options configured from a fixed table.
class GameOptions : public ::testing::Test {
protected:
    // Runs before each test, which matters for the reader: it is global, and one test below
    // replaces it.
    void SetUp() override {
        memory_init(dir_.write("bios.bin", std::string(PSX_BIOS_ROM_SIZE, '\0')).c_str());
        game_options_set_ram_reader(psx_read_byte);
        options_ = (dir_ / "game.options").string();
    }
    // Without mins and maxs no range is applied, so a value such as 4660 can be restored.
    void configure(int count = 3, const std::int32_t* mins = nullptr, const std::int32_t* maxs = nullptr) {
        game_options_configure(options_.c_str(), addrs_, sizes_, names_, mins, maxs, count);
    }
    std::string json() {
        char buf[4096];
        game_options_debug_json(buf, sizeof buf);
        return buf;
    }

    TempDir dir_;
    std::string options_;
    // The third address is written in the 0x80000000 mirror while the tests reach it as
    // 0x00010020, so lookups have to ignore the segment bits.
    std::uint32_t addrs_[3] = {0x00010000, 0x00010010, 0x80010020};
    int sizes_[3] = {1, 2, 1};
    const char* names_[3] = {"sound", "vibration", "language"};
};

} // namespace

TEST(GameOptionsToml, ReadsOptionsInFileOrder) {
    TempDir dir;
    // An empty path and an absent file both mean "no options" and do not throw, unlike a file that
    // exists but is malformed.
    EXPECT_TRUE(load_game_options("").empty());
    EXPECT_TRUE(load_game_options(dir / "absent.toml").empty());
    EXPECT_TRUE(load_game_options(dir.write("a.toml", "[other]\nx = 1\n")).empty());
    const auto options = load_game_options(dir.write("b.toml",
        "[[option]]\nname = \"sound\"\naddr = \"0x8001A000\"\nsize = 1\ninit_store_pc = \"80012340\"\n"
        "max = 3\n\n[[option]]\nname = \"vib\"\naddr = \"8001A000\"\nsize = 2\nmin = 5\n"));
    ASSERT_EQ(options.size(), 2u);
    EXPECT_EQ(options[0].name, "sound");
    // The 0x prefix is optional, and two entries may share one address without being merged or
    // refused.
    EXPECT_EQ(options[0].addr, options[1].addr);
    EXPECT_EQ(options[0].addr, 0x8001A000u);
    EXPECT_EQ(options[0].init_store_pc, 0x80012340u);
    // A max alone is enough to make a range, with min taken as 0; the second entry shows that a
    // min alone is not.
    EXPECT_TRUE(options[0].has_range);
    EXPECT_EQ(options[0].min, 0);
    EXPECT_EQ(options[0].max, 3);
    EXPECT_EQ(options[1].size, 2u);
    EXPECT_FALSE(options[1].has_range); // min without max
}

TEST(GameOptionsToml, MalformedEntriesFailTheWholeLoad) {
    TempDir dir;
    // A good entry comes first in this file, so the error shows that one bad entry discards the
    // entries before it too.
    const std::string valid = "[[option]]\nname = \"ok\"\naddr = \"0x100\"\nsize = 1\n";
    EXPECT_EQ(error_of(dir.write("a.toml", valid + "[[option]]\nname = \"volume\"\naddr = \"0x10\"\nsize = 4\n")),
              "game_options [[option]] 'volume' size must be 1 or 2: 4");
    EXPECT_EQ(error_of(dir.write("b.toml", "[[option]]\nname = \"d\"\naddr = \"0x10\"\nsize = 1\nmin = 5\nmax = 3\n")),
              "game_options 'd' max (3) < min (5)");
    EXPECT_EQ(error_of(dir.write("c.toml", "[[option]]\nname = \"h\"\naddr = \"zz\"\nsize = 1\n")),
              "config field 'game_options [[option]] 'h' addr': expected hex string, got 'zz' (stoul)");
    EXPECT_NE(error_of(dir.write("d.toml", "[[option]]\nname = \"h\"\naddr = \"1\"\nsize = 1\ninit_store_pc = \"q\"\n"))
                  .find("game_options 'h' init_store_pc"),
              std::string::npos);
    // In turn: no name, a plain number for the option list, a list of a number, an integer address
    // where a string is needed, and broken TOML syntax.
    for (const char* bad : {"[[option]]\naddr = \"0x1\"\nsize = 1\n", "option = 3\n", "option = [1]\n",
                            "[[option]]\nname = \"s\"\naddr = 16\nsize = 1\n", "[[option]\n"})
        EXPECT_THROW(load_game_options(dir.write("e.toml", bad)), std::exception) << bad;
    EXPECT_THROW(load_game_options(dir.path()), std::exception); // a folder cannot be read
}

TEST_F(GameOptions, SavedValuesAnswerTheInitialisingStore) {
    dir_.write("game.options", "# comment\nformat_version=1\nsound=0x10\nvibration=0300\n"
                               "language =2\nunknown=9\nnoequals\n");
    const std::int32_t mins[3] = {0, 0, 0};
    const std::int32_t maxs[3] = {255, 100, 5};
    configure(3, mins, maxs);
    // 0x10 loads 16; 0300 is octal 192, above the maximum; "language " is no option name.
    EXPECT_EQ(psx_game_option_store(0x80010000, 7), 16u);
    EXPECT_EQ(psx_game_option_store(0xA0010000, 7), 16u); // any mirror
    EXPECT_EQ(psx_game_option_store(0x00010010, 7), 7u);
    EXPECT_EQ(psx_game_option_store(0x00010020, 7), 7u);
    EXPECT_EQ(psx_game_option_store(0x00099999, 7), 7u);
    const std::string j = json();
    // Only sound matched and only vibration was rejected; the unknown names and the line without
    // an equals sign count as neither.
    EXPECT_NE(j.find("\"count\":3,\"have_file\":true,\"fopen\":true,\"matched\":1,\"rejected\":1,"
                     "\"version_rejected\":false,\"format_version\":1"),
              std::string::npos) << j;
    // The current value is still 0 because the store calls above only return the replacement and
    // do not write guest memory.
    EXPECT_NE(j.find("{\"name\":\"sound\",\"addr\":\"0x00010000\",\"size\":1,\"min\":0,\"max\":255,"
                     "\"loaded\":16,\"valid\":true,\"cur\":0}"),
              std::string::npos) << j;
}

TEST_F(GameOptions, TooNewFilesLoadNothing) {
    // The version line comes after sound=1, so a value already read must be dropped as well once
    // the version proves too new.
    dir_.write("game.options", "sound=1\nformat_version=2\nvibration=2\n");
    configure();
    EXPECT_EQ(psx_game_option_store(0x00010000, 7), 7u);
    EXPECT_NE(json().find("\"have_file\":false,\"fopen\":true,\"matched\":0,\"rejected\":0,"
                          "\"version_rejected\":true"),
              std::string::npos);
}

TEST_F(GameOptions, SaveAtExit) {
    configure();
    game_options_save_now(); // every field 0 and no file: nothing is created
    EXPECT_FALSE(std::filesystem::exists(options_));

    // Two-byte options are little-endian: 0x34 then 0x12 gives 0x1234, saved as 4660. The single
    // byte 0xFF is saved unsigned, as 255.
    psx_host_write_byte(0x00010000, 3);
    psx_host_write_byte(0x00010010, 0x34);
    psx_host_write_byte(0x00010011, 0x12);
    psx_host_write_byte(0x00010020, 0xFF);
    game_options_save_now();
    EXPECT_EQ(read_file(options_),
              "# Persistent game options, restored at the next start. Written by the runtime on exit.\n"
              "format_version=1\nsound=3\nvibration=4660\nlanguage=255\n");

    // Once a file exists it is rewritten at every exit, zeros included.
    configure();
    // Configuring again loaded the file just written, so the game's initial 0 is answered with the
    // saved 4660.
    EXPECT_EQ(psx_game_option_store(0x00010010, 0), 4660u);
    for (std::uint32_t a : {0x00010000u, 0x00010010u, 0x00010011u, 0x00010020u}) psx_host_write_byte(a, 0);
    game_options_save_now();
    EXPECT_EQ(read_file(options_),
              "# Persistent game options, restored at the next start. Written by the runtime on exit.\n"
              "format_version=1\nsound=0\nvibration=0\nlanguage=0\n");
}

// The values come through the reader start-up installs, not from the bus by name; with none
// installed there is nothing to read and the file is left alone.
TEST_F(GameOptions, ValuesAreReadThroughTheInstalledReader) {
    game_options_set_ram_reader(nullptr);
    configure();
    // A nonzero value would normally cause a file to be created, so its absence shows that nothing
    // was read.
    psx_host_write_byte(0x00010000, 3);
    game_options_save_now();
    EXPECT_FALSE(std::filesystem::exists(options_));

    // Each byte is now the low six bits of its address. Vibration reads 0x10 and 0x11, making
    // 0x1110 or 4368, and language reads 0x20 or 32. No new configure() is needed after the reader
    // changes.
    game_options_set_ram_reader([](std::uint32_t addr) -> std::uint8_t { return std::uint8_t(addr & 0x3F); });
    game_options_save_now();
    EXPECT_EQ(read_file(options_),
              "# Persistent game options, restored at the next start. Written by the runtime on exit.\n"
              "format_version=1\nsound=0\nvibration=4368\nlanguage=32\n");
}

TEST_F(GameOptions, AtMostThirtyTwoOptionsAndJsonCut) {
    std::vector<std::uint32_t> addrs;
    std::vector<int> sizes(40, 1);
    std::vector<std::string> names;
    std::vector<const char*> name_ptrs;
    for (int i = 0; i < 40; ++i) {
        addrs.push_back(0x00020000 + static_cast<std::uint32_t>(i));
        names.push_back("opt" + std::to_string(i) + std::string(40, 'x'));
    }
    // The pointers are taken only once all names are in place, since a growing vector may move its
    // strings.
    for (const auto& n : names) name_ptrs.push_back(n.c_str());
    dir_.write("game.options", "format_version=1\n");
    game_options_configure(options_.c_str(), addrs.data(), sizes.data(), name_ptrs.data(), nullptr,
                           nullptr, 40);
    const std::string j = json();
    EXPECT_NE(j.find("\"count\":32,"), std::string::npos);
    // With no range tables, the limits reported are the full signed 32-bit range.
    EXPECT_NE(j.find("\"min\":-2147483648,\"max\":2147483647"), std::string::npos);
    EXPECT_EQ(j.find("opt32"), std::string::npos);
    EXPECT_NE(j.find("\"name\":\"opt0" + std::string(27, 'x') + "\""), std::string::npos); // 31 chars

    char small[64];
    // A short buffer receives 63 characters and a terminator, while the returned length exceeds
    // the buffer size and so reveals the cut.
    const std::size_t full = game_options_debug_json(small, sizeof small);
    EXPECT_EQ(std::string(small).size(), 63u);
    EXPECT_GT(full, sizeof small);

    // With neither a path nor names, the count of 3 is ignored and the options configured earlier
    // are cleared.
    game_options_configure(nullptr, addrs.data(), sizes.data(), nullptr, nullptr, nullptr, 3);
    EXPECT_NE(json().find("\"count\":0,"), std::string::npos);
    game_options_save_now(); // nothing configured: nothing written
}
