// The shell's intro in the whole program: `whirlkart` as a child process with the built-in BIOS
// and the boot skip off. Without a disc, frame 30 shows the one turning face and frame 120 the
// spinning cube in shades of its colour; with the build's test disc the intro finds the boot
// file, returns, and the disc's program runs. (The music's output is checked in process, by
// bios_shell_music_test: a headless run's --capture-wav records no samples.)
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "tests/support/test_files.h"

namespace {

struct ChildRun {
    int code = -1;
    std::string err;
};

// The program runs from a folder of the test's own, so no settings.toml, bios.cfg or disc.cfg a
// player left beside the build's program reaches it.
ChildRun whirlkart(const TempDir& dir, const std::string& args) {
    const std::string program = install_program(WHIRLKART_EXE, dir / "app").string();
    const std::string cmd = "cd " + dir.path().string() +
                            " && env -u DISPLAY -u PSX_KERNEL_BLESS PSX_BIOS_HLE=0 timeout 200 " + program +
                            " --headless --no-launcher --bios " + VESBIOS_IMAGE_FILE + " " + args +
                            " > run.out 2> run.err";
    const int status = std::system(cmd.c_str());
    ChildRun r;
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    r.err = read_file(dir.path() / "run.err");
    return r;
}

struct Picture {
    int w = 0, h = 0;
    std::vector<uint32_t> px;  // 0xRRGGBB
};

Picture read_ppm(const std::string& path) {
    const std::string d = read_file(path);
    Picture p;
    size_t at = 0;
    auto token = [&] {
        while (at < d.size() && std::isspace(static_cast<unsigned char>(d[at]))) ++at;
        const size_t start = at;
        while (at < d.size() && !std::isspace(static_cast<unsigned char>(d[at]))) ++at;
        return d.substr(start, at - start);
    };
    if (token() != "P6") return p;
    p.w = std::stoi(token());
    p.h = std::stoi(token());
    token();
    ++at;
    for (size_t i = at; i + 2 < d.size() && p.px.size() < size_t(p.w * p.h); i += 3)
        p.px.push_back(uint32_t(uint8_t(d[i])) << 16 | uint32_t(uint8_t(d[i + 1])) << 8 | uint8_t(d[i + 2]));
    return p;
}

// The colours of a picture by how often they appear, and the pixels of the central area (half
// the width and height) that are not the most common colour.
struct Census {
    std::map<uint32_t, size_t> colours;
    uint32_t background = 0;
    size_t cube = 0;
};

Census census(const Picture& p) {
    Census c;
    for (uint32_t v : p.px) ++c.colours[v];
    size_t most = 0;
    for (auto [v, n] : c.colours)
        if (n > most) most = n, c.background = v;
    for (int y = p.h / 4; y < 3 * p.h / 4; ++y)
        for (int x = p.w / 4; x < 3 * p.w / 4; ++x) c.cube += p.px[size_t(y * p.w + x)] != c.background;
    return c;
}

TEST(BiosShellBoot, IntroFramesWithoutADisc) {
    TempDir dir;
    const ChildRun r = whirlkart(dir, "--capture-out cap --capture-from 30 --capture-to 120 --capture-every 90 "
                                 "--capture-format ppm --exit-at-frame 121");
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.err.find("tty: VesBIOS shell: looking at the disc\n"), std::string::npos) << r.err;
    const Picture first = read_ppm((dir.path() / "cap" / "frame_000030.ppm").string());
    const Picture spin = read_ppm((dir.path() / "cap" / "frame_000120.ppm").string());
    ASSERT_GT(first.w, 0);
    ASSERT_GT(spin.w, 0);
    const Census a = census(first), b = census(spin);
    // The first second: one flat face on the background.
    EXPECT_EQ(a.colours.size(), 2u);
    EXPECT_GT(a.cube, size_t(first.w * first.h) / 16);
    // The spin: up to three faces in their own shades.
    EXPECT_GE(b.colours.size(), 3u);
    EXPECT_LE(b.colours.size(), 6u);
    EXPECT_GT(b.cube, size_t(spin.w * spin.h) / 32);
    EXPECT_EQ(a.background, b.background) << "the same screen colour";

}

TEST(BiosShellBoot, TheTestDiscBootsAfterTheIntro) {
    TempDir dir;
    std::string toml = read_file(std::string(HELLO_DISC_DIR) + "/game.toml");
    const size_t at = toml.find("fast_boot = true");
    ASSERT_NE(at, std::string::npos);
    toml.replace(at, std::strlen("fast_boot = true"), "fast_boot = false");
    dir.write("game.toml", toml);
    const ChildRun r = whirlkart(dir, "--game game.toml --disc " + std::string(HELLO_DISC_DIR) +
                                     "/hello.iso --exit-at-frame 500");
    EXPECT_EQ(r.code, 0) << r.err;
    size_t pos = 0;
    for (const char* line : {"tty: VesBIOS shell: looking at the disc\n", "tty: VesBIOS shell: boot file found\n",
                             "tty: system ready\n", "tty: boot cdrom:\\HELLO.EXE;1\n", "tty: hello disc: first line\n",
                             "tty: hello disc: second line after 3 VBlank events\n"}) {
        const size_t found = r.err.find(line, pos);
        EXPECT_NE(found, std::string::npos) << line << "\n" << r.err;
        if (found != std::string::npos) pos = found;
    }
}

}  // namespace
