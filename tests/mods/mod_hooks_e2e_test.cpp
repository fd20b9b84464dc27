// The mod hooks from end to end: a copy of the program with the test plugin "test.mod-hooks" boots
// the mod hooks test disc through the built-in BIOS, with the plugin's package enabled in the mods
// folder beside it. The guest program calls `twice` three times, `replaced` once and reads
// `marker`; its line shows the entry hook finishing the first call, the override and the
// instruction hook, and the plugin's lines show the order its callbacks ran in.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/test_files.h"

namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Function and data symbols of the guest program: name -> address.
std::map<std::string, uint32_t> guest_symbols() {
    std::map<std::string, uint32_t> out;
    FILE* p = popen((std::string(GUEST_NM) + " " + MOD_HOOKS_ELF).c_str(), "r");
    if (!p) return out;
    char line[256];
    while (std::fgets(line, sizeof line, p)) {
        unsigned address = 0;
        char kind = 0, name[200] = {0};
        if (std::sscanf(line, "%x %c %199s", &address, &kind, name) == 3) out[name] = address;
    }
    pclose(p);
    return out;
}

// The first load word (LW) of the function at `address` in the program image.
bool first_load(uint32_t address, uint32_t& pc, uint32_t& word) {
    const std::string image = read_file(MOD_HOOKS_BIN);
    for (uint32_t off = address - 0x80010000u; off + 4 <= image.size() && off < address - 0x80010000u + 32; off += 4) {
        uint32_t w = 0;
        for (int i = 0; i < 4; ++i) w |= uint32_t(uint8_t(image[off + size_t(i)])) << (8 * i);
        if ((w >> 26) == 0x23) {
            pc = 0x80010000u + off;
            word = w;
            return true;
        }
    }
    return false;
}

struct BootRun {
    int code = -1;
    std::string out, err;
};

BootRun boot(const TempDir& dir, const std::string& env) {
    const std::string cmd = "cd " + dir.path().string() + " && env -u DISPLAY " + env + " timeout 120 " +
                            WHIRLKART_MOD_HOOKS_EXE + " --headless --no-launcher --bios " + VESBIOS_IMAGE_FILE +
                            " --game game.toml --disc " + MOD_HOOKS_DISC_DIR + "/hello.iso --exit-at-frame 90" +
                            " > run.out 2> run.err";
    const int status = std::system(cmd.c_str());
    BootRun r;
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    r.out = read_file(dir.path() / "run.out");
    r.err = read_file(dir.path() / "run.err");
    return r;
}

void expect_in_order(const std::string& text, const std::vector<std::string>& lines) {
    size_t at = 0;
    for (const std::string& line : lines) {
        const size_t found = text.find(line, at);
        ASSERT_NE(found, std::string::npos) << line << "\n" << text;
        at = found + line.size();
    }
}

TEST(ModHooksEndToEnd, EntryHookOverrideAndInstructionHookActOnTheGuest) {
    const auto symbols = guest_symbols();
    ASSERT_TRUE(symbols.count("twice") && symbols.count("replaced") && symbols.count("read_marker") &&
                symbols.count("marker"));
    uint32_t read_pc = 0, read_word = 0;
    ASSERT_TRUE(first_load(symbols.at("read_marker"), read_pc, read_word));

    // The plugin's package, in the mods folder beside the program copy.
    const fs::path mods = fs::path(WHIRLKART_MOD_HOOKS_EXE).parent_path() / "mods";
    fs::remove_all(mods);
    fs::create_directories(mods / "installed" / "test-mod-hooks" / "1.0.0");
    std::ofstream(mods / "installed" / "test-mod-hooks" / "1.0.0" / "manifest.toml")
        << "format_version = 14\nid = \"test-mod-hooks\"\nversion = \"1.0.0\"\nname = \"Mod hooks\"\n"
           "[[target]]\ngame_id = \"SLUS_000.05\"\n[[feature]]\nid = \"f\"\nname = \"F\"\ndefault_enabled = true\n"
           "[[plugin]]\nfeature = \"f\"\nid = \"test.mod-hooks\"\n";
    std::ofstream(mods / "state.toml") << "format_version = 2\n[[package]]\nid = \"test-mod-hooks\"\nenabled = true\n";

    TempDir dir;
    std::string game = read_file(fs::path(MOD_HOOKS_DISC_DIR) / "game.toml");
    const size_t at = game.find("[game]\n");
    ASSERT_NE(at, std::string::npos);
    game.insert(at + 7, "id = \"SLUS_000.05\"\n");
    dir.write("game.toml", game);

    char env[512];
    std::snprintf(env, sizeof env,
                  "MOD_HOOKS_TWICE=%08x MOD_HOOKS_REPLACED=%08x MOD_HOOKS_READ_PC=%08x MOD_HOOKS_READ_WORD=%08x "
                  "MOD_HOOKS_MARKER=%08x",
                  unsigned(symbols.at("twice")), unsigned(symbols.at("replaced")), unsigned(read_pc),
                  unsigned(read_word), unsigned(symbols.at("marker")));
    const BootRun hooked = boot(dir, env);
    EXPECT_EQ(hooked.code, 0) << hooked.err;
    EXPECT_NE(hooked.err.find("tty: mod hooks: 100 4 6 77 1\n"), std::string::npos) << hooked.err;
    char instruction[64];
    std::snprintf(instruction, sizeof instruction, "test plugin: instruction at %08x\n", unsigned(read_pc));
    expect_in_order(hooked.out, {"test plugin: activation\n", "test plugin: entry finished 1\n",
                                 "test plugin: entry passed\n", "test plugin: entry passed\n",
                                 "test plugin: override\n", instruction});

    // The same boot with the plugin's hooks unregistered: the program's own results.
    const BootRun plain = boot(dir, "");
    EXPECT_EQ(plain.code, 0) << plain.err;
    EXPECT_NE(plain.err.find("tty: mod hooks: 2 4 6 6 0\n"), std::string::npos) << plain.err;
    EXPECT_NE(plain.out.find("test plugin: activation\n"), std::string::npos);
    fs::remove_all(mods);
}

} // namespace
