// Mods in the whole program: `whirlkart` copied beside a "mods" folder whose package changes the
// test disc's first line, either by a guarded patch of the main executable in RAM or by a derived
// disc built with xdelta3, or through the effective disc: a guarded patch of the disc's sectors, or
// a test plugin that replaces the disc's program. Also what every copy of the program wires at
// start-up: the game's code-generation binding and the readers the player's files are kept with.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "runtime/devices/disc_content.h"
#include "tests/support/test_files.h"

namespace {

struct RunOutput {
    std::string out, err;
};

RunOutput run(const TempDir& dir, const std::string& disc = std::string(HELLO_DISC_DIR) + "/hello.iso",
              const char* program = WHIRLKART_EXE) {
    link_or_copy(program, dir / "whirlkart");
    // The test disc's game configuration with a game id, which names the plan the mods bind to.
    std::string game = read_file(std::string(HELLO_DISC_DIR) + "/game.toml");
    game.replace(game.find("[game]\n") + 7, 0, "id = \"hello\"\n");
    dir.write("game/game.toml", game);
    link_or_copy(std::string(HELLO_DISC_DIR) + "/HELLO.EXE", dir / "game" / "HELLO.EXE");
    const std::string cmd = "cd " + shell_quoted(dir.path().string()) +
                            " && env -u DISPLAY -u PSX_LANG -u VESSIK_XDELTA3 timeout 200 ./whirlkart --headless "
                            "--no-launcher --bios " + std::string(VESBIOS_IMAGE_FILE) + " --game game/game.toml --disc " +
                            shell_quoted(disc) + " --exit-at-frame 120 > run.out 2> run.err";
    const int status = std::system(cmd.c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << read_file(dir / "run.err");
    return {read_file(dir / "run.out"), read_file(dir / "run.err")};
}

std::string hex(const std::string& bytes) {
    static const char* d = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += d[c >> 4];
        out += d[c & 15];
    }
    return out;
}

std::string digest(const std::filesystem::path& p) {
    std::string d;
    EXPECT_TRUE(VessikV4::disc_content_sha256(p, d));
    return d;
}

// A package for every game, switched on in the saved selection.
void write_package(const TempDir& dir, const std::string& body) {
    dir.write("mods/installed/hello.mod/1.0.0/manifest.toml",
              "format_version = 14\nid = \"hello.mod\"\nversion = \"1.0.0\"\nname = \"Hello mod\"\n"
              "[[target]]\ngame_id = \"*\"\n" + body);
    dir.write("mods/state.toml", "format_version = 2\n[[package]]\nid = \"hello.mod\"\nenabled = true\n");
}

// The guest address of "first" in the loaded program (a PS-X EXE: 2048-byte header, then text).
uint32_t address_of_first() {
    const std::string exe = read_file(std::string(HELLO_DISC_DIR) + "/HELLO.EXE");
    const uint32_t t_addr = uint8_t(exe[0x18]) | uint8_t(exe[0x19]) << 8 | uint8_t(exe[0x1A]) << 16 |
                            uint32_t(uint8_t(exe[0x1B])) << 24;
    const size_t at = exe.find("hello disc: first line");
    EXPECT_NE(at, std::string::npos);
    return t_addr + uint32_t(at - 2048 + 12);
}

std::string exe_patch(const std::string& expected) {
    return "[[patch]]\ntarget = \"main_exe\"\naddress = " + std::to_string(address_of_first()) + "\nexpected = \"" +
           hex(expected) + "\"\nreplace = \"" + hex("FIRST") + "\"\n";
}

TEST(ModBoot, AGuardedMainExecutablePatchChangesTheLine) {
    TempDir dir("mod-boot-exe");
    write_package(dir, exe_patch("first"));
    const RunOutput r = run(dir);
    EXPECT_NE(r.err.find("tty: hello disc: FIRST line\n"), std::string::npos) << r.err;
    EXPECT_NE(r.out.find("vessik: applied mod plan "), std::string::npos) << r.out;
}

TEST(ModBoot, AGuardThatDoesNotMatchLeavesTheStockProgram) {
    TempDir dir("mod-boot-guard");
    write_package(dir, exe_patch("xxxxx"));
    const RunOutput r = run(dir);
    EXPECT_NE(r.err.find("vessik: guarded mod transaction rejected: Expected-byte guard failed"), std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("tty: hello disc: first line\n"), std::string::npos) << r.err;
}

TEST(ModBoot, ALegacyDerivedDiscBoots) {
    TempDir dir("mod-boot-derived");
    const std::string stock = std::string(HELLO_DISC_DIR) + "/hello.iso";
    std::string changed = read_file(stock);
    const size_t at = changed.find("hello disc: first line");
    ASSERT_NE(at, std::string::npos);
    changed.replace(at + 12, 5, "FIRST");
    const auto changed_iso = dir.write("changed.iso", changed);
    const auto patch = dir / "mods" / "installed" / "hello.mod" / "1.0.0" / "hello.vcdiff";
    std::filesystem::create_directories(patch.parent_path());
    const std::string cmd = "xdelta3 -e -f -s " + shell_quoted(stock) + " " + shell_quoted(changed_iso.string()) + " " +
                            shell_quoted(patch.string());
    ASSERT_EQ(std::system(cmd.c_str()), 0) << "xdelta3 is needed (scripts/setup.sh installs it)";
    write_package(dir, "[[derived_disc]]\npatch = \"hello.vcdiff\"\npatch_sha256 = \"" + digest(patch) +
                           "\"\noutput_size = " + std::to_string(changed.size()) + "\noutput_sha256 = \"" +
                           digest(changed_iso) + "\"\n");
    const RunOutput r = run(dir);
    EXPECT_NE(r.out.find("vessik: cached derived disc "), std::string::npos) << r.out << r.err;
    EXPECT_NE(r.err.find("tty: hello disc: FIRST line\n"), std::string::npos) << r.err;
}

// ---- The effective disc ----

// A guarded patch of the disc's user data over the program's text, as a package declares it.
std::string disc_user_patch(const std::string& expected) {
    const std::string iso = read_file(std::string(HELLO_DISC_DIR) + "/hello.iso");
    const size_t at = iso.find("hello disc: first line");
    EXPECT_NE(at, std::string::npos);
    return "[[patch]]\ntarget = \"disc_user\"\noffset = " + std::to_string(at + 12) + "\nexpected = \"" +
           hex(expected) + "\"\nreplace = \"" + hex("FIRST") + "\"\n";
}

size_t count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

TEST(ModDiscBoot, AGuardedDiscPatchChangesTheProgramTheBiosLoads) {
    TempDir dir("mod-disc-user");
    write_package(dir, disc_user_patch("first"));
    const RunOutput r = run(dir);
    EXPECT_NE(r.err.find("tty: hello disc: FIRST line\n"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("rejected"), std::string::npos) << r.err;
}

TEST(ModDiscBoot, AGuardThatDoesNotMatchBootsTheStockProgram) {
    TempDir dir("mod-disc-guard");
    write_package(dir, disc_user_patch("xxxxx"));
    const RunOutput r = run(dir);
    EXPECT_EQ(count(r.err, "vessik: disc mod plan "), 1u) << r.err;
    EXPECT_NE(r.err.find(" (expected-byte guard failed; disc overlay disabled)\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("tty: hello disc: first line\n"), std::string::npos) << r.err;
}

TEST(ModDiscBoot, APluginReplacesTheProgramDuringActivation) {
    TempDir dir("mod-disc-replace");
    write_package(dir, "[[feature]]\nid = \"f\"\nname = \"F\"\ndefault_enabled = true\n"
                       "[[plugin]]\nfeature = \"f\"\nid = \"test.mod-disc\"\n");
    const RunOutput r = run(dir, std::string(HELLO_DISC_DIR) + "/hello.iso", WHIRLKART_MOD_DISC_EXE);
    EXPECT_NE(r.out.find("test disc plugin: HELLO.EXE replaced at LBA "), std::string::npos) << r.out << r.err;
    EXPECT_NE(r.err.find("tty: hello disc: other line\n"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("tty: hello disc: first line\n"), std::string::npos) << r.err;
}

// Every copy of the program, the test products built from the same process entry among them,
// carries the game's binding of the code-generation host: "--setup-selfcheck" is answered by the
// host (here, away from any project, with its error) instead of being passed over into a start.
TEST(ModBoot, EveryProgramAnswersTheSetupSelfCheck) {
    for (const char* program : {WHIRLKART_EXE, WHIRLKART_MOD_DISC_EXE}) {
        SCOPED_TRACE(program);
        TempDir dir("setup-selfcheck");
        link_or_copy(program, dir / "whirlkart");
        const std::string cmd = "cd " + shell_quoted(dir.path().string()) +
                                " && env -u DISPLAY -u WHIRLKART_PROJECT_ROOT timeout 20 ./whirlkart --setup-selfcheck"
                                " < /dev/null > run.out 2> run.err";
        const int status = std::system(cmd.c_str());
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << read_file(dir / "run.err");
        EXPECT_EQ(read_file(dir / "run.out"), "{\"error\": \"project root not found\"}\n") << read_file(dir / "run.err");
    }
}

// Start-up gives the player's files what they read of the running machine and of the mods folder:
// the game options are read from guest RAM at exit into the per-game options file, and an old
// saved selection of a built-in feature is carried over into settings.toml.
TEST(ModBoot, StartUpReadsGameOptionsAndOldSelections) {
    TempDir dir("start-readers");
    dir.write("mods/state.toml", "format_version = 2\n[[package]]\nid = \"psx.feature.rewind\"\nenabled = true\n");
    char addr[16];
    std::snprintf(addr, sizeof addr, "0x%08X", 0x80000000u | address_of_first());
    dir.write("game/game_options.toml", std::string("[[option]]\nname = \"sound\"\naddr = \"") + addr + "\"\nsize = 1\n");
    const RunOutput r = run(dir);
    std::string options;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir.path()))
        if (e.path().extension() == ".options") options = read_file(e.path());
    EXPECT_NE(options.find("\nsound=102\n"), std::string::npos) << options << r.err;  // 'f' of "first"
    EXPECT_NE(read_file(dir / "settings.toml").find("rewind = true"), std::string::npos) << r.err;
}

}  // namespace
