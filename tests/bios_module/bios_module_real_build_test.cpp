// A real BIOS module build, as a player's first start makes it: the build's own VesBIOS image with
// four padding bytes set so that its CRC-32 is the SCPH-1001 row's, a toolchain beside a copy of
// whirlkart (links to the staged one, plus the SCPH1001 profile made from VesBIOS's own region
// description and function listing), and whirlkart started on it with the test disc. The first
// start builds, loads and registers the module and boots through it; the second finds it cached.
// Both print the guest's tty lines exactly as the built-in BIOS does.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/native/bios_module.h"
#include "tests/disc_identity/bios_test_images.h"
#include "tests/support/test_files.h"
#include "tools/recompiler/program.h"

namespace fs = std::filesystem;

namespace {

std::string slurp(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

std::vector<uint8_t> bytes_of(const fs::path& p) {
    const std::string s = slurp(p);
    return {s.begin(), s.end()};
}

std::string tty_lines(const std::string& text) {
    std::string out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (line.rfind("tty: ", 0) == 0) out += line + "\n";
    return out;
}

struct StartResult {
    int code = -1;
    std::string out, err;
};

StartResult start(const fs::path& exe, const fs::path& bios, const std::string& more) {
    const fs::path dir = exe.parent_path();
    const std::string cmd = "cd '" + dir.string() + "' && env -u DISPLAY -u PSX_KERNEL_BLESS timeout 300 '" +
                            exe.string() + "' --headless --no-launcher --bios '" + bios.string() + "' --disc " +
                            HELLO_DISC_DIR + "/hello.iso " + more + " --exit-at-frame 120 > run.out 2> run.err";
    const int status = std::system(cmd.c_str());
    StartResult r;
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    r.out = slurp(dir / "run.out");
    r.err = slurp(dir / "run.err");
    return r;
}

// whirlkart in a folder of its own (a hard link where the file system allows one): the module
// cache and the toolchain are looked for beside the executable.
fs::path place_whirlkart(const fs::path& dir) {
    fs::create_directories(dir);
    const fs::path exe = dir / "whirlkart";
    std::error_code ec;
    fs::create_hard_link(WHIRLKART_EXE, exe, ec);
    if (ec) fs::copy_file(WHIRLKART_EXE, exe);
    return exe;
}

// The test toolchain: every entry of the staged one linked, and the SCPH1001 profile.
void make_toolchain(const fs::path& exe_dir) {
    const fs::path staged = fs::path(WHIRLKART_EXE).parent_path() / "overlay_toolchain";
    const fs::path tc = exe_dir / "overlay_toolchain";
    fs::create_directories(tc / "bios_profiles");
    for (const fs::directory_entry& e : fs::directory_iterator(staged))
        fs::create_symlink(e.path(), tc / e.path().filename());
    // VesBIOS's region description, without its hand-written native form (runtime code, which a
    // module cannot carry: the generated body does the same).
    std::istringstream layout(slurp(fs::path(VESBIOS_LAYOUT_DIR) / "vesbios.layout"));
    std::ofstream profile(tc / "bios_profiles/SCPH1001.layout");
    for (std::string line; std::getline(layout, line);)
        if (line.rfind("handwritten", 0) != 0) profile << line << "\n";
    // Its function listing, from the ELF that made the image.
    std::vector<RcFunctionEntry> functions;
    std::string err;
    ASSERT_TRUE(rc_read_elf_functions(VESBIOS_ELF, functions, err)) << err;
    std::ofstream listing(tc / "bios_profiles/SCPH1001.listing");
    char line[160];
    for (const RcFunctionEntry& f : functions) {
        std::snprintf(line, sizeof line, "%08X %X %s\n", f.pc, f.size, f.name.c_str());
        listing << line;
    }
}

TEST(BiosModuleRealBuild, WhirlkartBuildsBootsAndThenFindsItCached) {
    TempDir d;
    const fs::path exe = place_whirlkart(d / "game");
    make_toolchain(exe.parent_path());
    std::vector<uint8_t> image = bytes_of(VESBIOS_IMAGE);
    ASSERT_EQ(image.size(), 524288u);
    for (size_t i = image.size() - 4; i < image.size(); ++i) ASSERT_EQ(image[i], 0) << "the image ends in padding";
    forge_crc_tail(image, 0x37157331u);
    const fs::path bios = d.write_bytes("scph1001.bin", image);
    ASSERT_STREQ(psx_bios_module_known_id(crc32_compute(image.data(), image.size()), 524288u), "SCPH-1001");

    // The built-in BIOS's lines, from the same command.
    const StartResult builtin = start(exe, VESBIOS_IMAGE, "");
    ASSERT_EQ(builtin.code, 0) << builtin.err;
    ASSERT_NE(tty_lines(builtin.err), "");

    const StartResult first = start(exe, bios, "");
    ASSERT_EQ(first.code, 0) << first.out << first.err;
    size_t at = 0;
    for (const char* step : {"psx_bios_module: building SCPH1001 backend from ", "dump: ", "emit: ", "compile: ",
                             "  compile: ", "self-check: ", "PSX_BIOS_MODULE_PUBLISHED ", "psx_bios_module: loaded "}) {
        const size_t found = first.out.find(step, at);
        ASSERT_NE(found, std::string::npos) << step << "\n" << first.out;
        at = found;
    }
    EXPECT_NE(first.out.find("image=SCPH-1001"), std::string::npos) << first.out;  // the module's backend runs
    EXPECT_EQ(tty_lines(first.err), tty_lines(builtin.err));
    char cached[1400];
    ASSERT_EQ(psx_bios_module_cache_path(exe.parent_path().c_str(), "SCPH1001", 0x37157331u, cached, sizeof cached), 1);
    EXPECT_TRUE(fs::is_regular_file(cached));

    // The second start, on to the test program's own lines with the disc's game.toml.
    const std::string game = std::string("--game ") + HELLO_DISC_DIR + "/game.toml";
    const StartResult builtin_game = start(exe, VESBIOS_IMAGE, game);
    const StartResult second = start(exe, bios, game);
    ASSERT_EQ(second.code, 0) << second.out << second.err;
    EXPECT_EQ(second.out.find("building"), std::string::npos) << second.out;
    EXPECT_EQ(second.out.find("PSX_BIOS_MODULE_PUBLISHED"), std::string::npos) << second.out;
    EXPECT_NE(second.out.find(std::string("psx_bios_module: loaded ") + cached), std::string::npos) << second.out;
    EXPECT_NE(second.out.find("image=SCPH-1001"), std::string::npos);
    EXPECT_NE(tty_lines(second.err).find("tty: hello disc: second line after 3 VBlank events\n"), std::string::npos)
        << second.err;
    EXPECT_EQ(tty_lines(second.err), tty_lines(builtin_game.err));
}

}  // namespace
