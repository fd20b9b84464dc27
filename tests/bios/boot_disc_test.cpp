// The whole boot as the player runs it: `whirlkart` as a child process with the built-in BIOS, a
// game.toml that asks for the fast boot and a disc made by genisoimage that holds SYSTEM.CNF and a
// small program of ours: the build's test disc (tests/guest/programs/hello_disc.c, printf through
// A0 0x3F and VBlank events), and discs made here for the failures. Each run ends itself after
// some frames.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "runtime/config/ps1_exe.h"
#include "tests/disc_fixtures/disc_fixtures.h"
#include "tests/support/test_files.h"

namespace {

using disc_fixtures::Bytes;

void put(Bytes& b, size_t at, uint32_t v) {
    if (b.size() < at + 4) b.resize(at + 4);
    for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * i));
}

// A PS-X EXE at 0x80020000: prints its two lines, then stays in a loop; `returns` makes it return
// to its starter at once instead.
Bytes program(bool returns) {
    Bytes code;
    const uint32_t print_first[] = {0x3C048002, 0x24840100, 0x240A00A0, 0x0140F809, 0x2409003F};
    const uint32_t print_second[] = {0x3C048002, 0x24840120, 0x240A00A0, 0x0140F809, 0x2409003F};
    std::vector<uint32_t> words;
    if (returns) {
        words = {0x03E00008, 0};
    } else {
        words.assign(std::begin(print_first), std::end(print_first));
        words.insert(words.end(), std::begin(print_second), std::end(print_second));
        words.insert(words.end(), {0x1000FFFF, 0});
    }
    for (uint32_t w : words) put(code, code.size(), w);
    code.resize(0x140);
    const std::string first = "disc program: first line\n", second = "disc program: second line\n";
    std::copy(first.begin(), first.end(), code.begin() + 0x100);
    std::copy(second.begin(), second.end(), code.begin() + 0x120);
    code.resize(2048);
    Bytes exe(2048);
    const char magic[] = "PS-X EXE";
    std::copy(magic, magic + 8, exe.begin());
    const uint32_t header[] = {0x80020000, 0, 0x80020000, uint32_t(code.size()), 0, 0, 0, 0, 0x801FFF00, 0};
    for (size_t i = 0; i < 10; ++i) put(exe, 0x10 + 4 * i, header[i]);
    exe.insert(exe.end(), code.begin(), code.end());
    return exe;
}

Bytes text(const std::string& s) { return {s.begin(), s.end()}; }

struct BootRun {
    int code = -1;
    std::string err;
};

// Runs the program on `files` with the fast boot.
// The checkout's example game.toml (its serial is the boot program's name), with the fast boot.
std::string example_game() {
    return read_file(std::string(VESSIK_SOURCE_DIR) + "/examples/game.toml") + "\n[runtime]\nfast_boot = true\n";
}

// Runs the program headless in `dir` with `args`; the run's standard error is the result's text.
// From a folder of the test's own: nothing a player left beside the build's program is read.
BootRun run_in(const TempDir& dir, const std::string& args, const std::string& env) {
    const std::string program = install_program(WHIRLKART_EXE, dir / "app").string();
    const std::string cmd = "cd " + dir.path().string() + " && env -u DISPLAY -u PSX_KERNEL_BLESS " + env +
                            " timeout 120 " + program + " --headless --no-launcher " + args +
                            " > run.out 2> run.err";
    const int status = std::system(cmd.c_str());
    BootRun r;
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    r.err = read_file(dir.path() / "run.err");
    return r;
}

BootRun boot(const std::vector<disc_fixtures::IsoFile>& files, const std::string& env = "",
             const std::string& game = example_game()) {
    TempDir dir;
    disc_fixtures::write_bytes(dir.path() / "disc.iso", disc_fixtures::iso_from_files(files, "BOOTTEST"));
    dir.write("game.toml", game);
    return run_in(dir, std::string("--bios ") + VESBIOS_IMAGE_FILE + " --game game.toml --disc disc.iso --exit-at-frame 60",
                  env);
}

struct Lines {
    std::string text;
    // Each line after the one before.
    void expect_in_order(const std::vector<std::string>& lines) const {
        size_t at = 0;
        for (const std::string& line : lines) {
            const size_t found = text.find(line, at);
            EXPECT_NE(found, std::string::npos) << line << "\n" << text;
            if (found != std::string::npos) at = found + line.size();
        }
    }
};

// The main road: the build's disc and game.toml as `scripts/run.sh --headless --no-launcher --game
// game.toml --disc hello.iso` runs them; the POST codes come from the trace switch.
BootRun run_hello_disc(const std::string& env) {
    return run_in(TempDir(), std::string("--game ") + HELLO_DISC_DIR + "/game.toml --disc " + HELLO_DISC_DIR +
                                 "/hello.iso --exit-at-frame 120",
                  "PSX_TRACE_POST=1 " + env);
}

TEST(BiosBootDisc, TheTestDiscsProgramIsAPsxExe) {
    std::string error;
    const auto exe = Vessik::PS1ExeParser::parse_file(std::string(HELLO_DISC_DIR) + "/HELLO.EXE", error);
    ASSERT_TRUE(exe) << error;
    EXPECT_TRUE(exe->validate(error)) << error;
    EXPECT_EQ(exe->header.initial_pc(), 0x80010000u);
    EXPECT_EQ(exe->header.load_address(), 0x80010000u);
    EXPECT_EQ(exe->header.text_size() % 2048, 0u);
    EXPECT_EQ(exe->header.stack_address(), 0x801FFF00u);
}

TEST(BiosBootDisc, MainRoadBootsTheTestDisc) {
    for (const char* env : {"", "PSX_KERNEL_BLESS=0"}) {
        SCOPED_TRACE(env);
        const BootRun r = run_hello_disc(env);
        EXPECT_EQ(r.code, 0) << r.err;
        Lines{r.err}.expect_in_order({"tty: VesBIOS 1.0 for Vessik\n", "tty: boot: VesBIOS\n",
                                      "tty: config cdrom:\\SYSTEM.CNF;1\n", "tty: BOOT cdrom:\\HELLO.EXE;1\n",
                                      "tty: boot cdrom:\\HELLO.EXE;1\n", "tty: exe pc 80010000 text 80010000 size ",
                                      "tty: start pc 80010000 stack 801fff00\n", "tty: hello disc: first line\n",
                                      "tty: hello disc: second line after 3 VBlank events\n"});
        // The boot flow's own progress codes in order, whatever the routines it calls write between.
        std::vector<std::string> posts;
        for (int n = 1; n <= 9; ++n) posts.push_back("vessik: POST " + std::to_string(n) + "\n");
        Lines{r.err}.expect_in_order(posts);
        EXPECT_EQ(r.err.find("SystemError"), std::string::npos) << "no boot failure";
    }
}

const std::string kConfig = "BOOT = cdrom:\\SLUS_000.00;1\r\nTCB = 4\r\nEVENT = 10\r\nSTACK = 801FF800\r\n";

TEST(BiosBootDisc, BootsTheDiscsProgram) {
    for (const char* env : {"", "PSX_KERNEL_BLESS=0"}) {
        SCOPED_TRACE(env);
        const BootRun r = boot({{"SYSTEM.CNF", text(kConfig)}, {"SLUS_000.00", program(false)}}, env);
        EXPECT_EQ(r.code, 0) << r.err;
        Lines{r.err}.expect_in_order({"tty: boot: VesBIOS\n", "tty: config cdrom:\\SYSTEM.CNF;1\n",
                                      "tty: BOOT cdrom:\\SLUS_000.00;1\n", "tty: boot cdrom:\\SLUS_000.00;1\n",
                                      "tty: exe pc 80020000 text 80020000 size 800\n",
                                      "tty: start pc 80020000 stack 801ff800\n", "tty: disc program: first line\n",
                                      "tty: disc program: second line\n"});
    }
}

TEST(BiosBootDisc, FailuresStopTheBootWithTheirCode) {
    struct Case {
        const char* what;
        std::vector<disc_fixtures::IsoFile> files;
        const char* line;
    };
    const Case cases[] = {
        {"missing program", {{"SYSTEM.CNF", text(kConfig)}}, "tty: SystemError B 38a\n"},
        {"program returns", {{"SYSTEM.CNF", text(kConfig)}, {"SLUS_000.00", program(true)}},
         "tty: program ended\ntty: SystemError B 38c\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const BootRun r = boot(c.files);
        EXPECT_NE(r.err.find(c.line), std::string::npos) << r.err;
    }
}

// The BIOS's boot-failure stop is told to the player in one line: the disc could not be booted, and
// why the BIOS stopped.
TEST(BootFailureLine, TheStopOfTheBootIsToldInOneLine) {
    struct Case {
        const char* what;
        std::vector<disc_fixtures::IsoFile> files;  // empty: a volume without files
        bool serial;                                // the disc names the game's serial
        std::string line;
    };
    const Case cases[] = {
        {"missing program", {{"SYSTEM.CNF", text(kConfig)}}, true,
         "vessik: the disc could not be booted: the BIOS could not load cdrom:\\SLUS_000.00;1 (the disc does not "
         "hold it, its volume cannot be read, or the file is not a PlayStation program) (BIOS boot failure 906)\n"},
        {"program returns", {{"SYSTEM.CNF", text(kConfig)}, {"SLUS_000.00", program(true)}}, true,
         "vessik: the disc could not be booted: cdrom:\\SLUS_000.00;1 ended and returned to the BIOS (BIOS boot "
         "failure 908)\n"},
        {"no boot line", {{"SYSTEM.CNF", text("TCB = 4\r\nEVENT = 10\r\n")}}, false,
         "vessik: the disc could not be booted: SYSTEM.CNF on the disc names no boot program (BIOS boot failure "
         "906)\n"},
        {"an empty volume", {}, false,
         "vessik: the disc could not be booted: the BIOS could not load cdrom:\\PSX.EXE;1 (the disc does not hold it, "
         "its volume cannot be read, or the file is not a PlayStation program) (BIOS boot failure 906)\n"},
    };
    // Discs without a serial need a game that names none.
    std::string no_serial = example_game();
    const size_t id_line = no_serial.find("id = ");
    no_serial.erase(id_line, no_serial.find('\n', id_line) - id_line + 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BootRun r;
        if (c.files.empty()) {
            TempDir dir;
            dir.write_bytes("disc.iso", disc_fixtures::iso_from_files({}, "EMPTY"));
            dir.write("game.toml", no_serial);
            r = run_in(dir, std::string("--bios ") + VESBIOS_IMAGE_FILE + " --game game.toml --disc disc.iso "
                       "--exit-at-frame 60", "");
        } else {
            r = boot(c.files, "", c.serial ? example_game() : no_serial);
        }
        const size_t at = r.err.find(c.line);
        EXPECT_NE(at, std::string::npos) << r.err;
        EXPECT_EQ(at, r.err.rfind("vessik: the disc could not be booted")) << "one line";
    }
}

// A header's text address and size steer the guest's own writes only: a text aimed at the I/O
// ports, one of a negative size and one in the cache-control segment end in the guest (a stop or
// the run's own end after its frames), never in a host fault or a hang.
TEST(BiosBootDisc, BadHeadersNeverFaultTheHost) {
    struct Case {
        const char* what;
        uint32_t address, size;
    };
    const Case cases[] = {
        {"text into the I/O ports", 0x1F801800, 0x800},
        {"negative text size", 0x80020000, 0xFFFFF800},
        {"text in the cache-control segment", 0xFFFFF000, 0x2000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes exe = program(false);
        put(exe, 0x18, c.address);
        put(exe, 0x1C, c.size);
        const BootRun r = boot({{"SYSTEM.CNF", text(kConfig)}, {"SLUS_000.00", exe}});
        EXPECT_TRUE(r.code == 0 || r.code == 1) << r.code << "\n" << r.err;
        EXPECT_NE(r.err.find("tty: boot cdrom:\\SLUS_000.00;1\n"), std::string::npos) << r.err;
    }
}

}  // namespace

namespace {

// Without SYSTEM.CNF the boot takes the default program and the default counts and stack top. The
// game names no serial, as a disc without SYSTEM.CNF shows none.
TEST(BiosBootDisc, WithoutAConfigurationFileTheDefaultProgramBoots) {
    std::string game = example_game();
    game.replace(game.find("id = "), game.find('\n', game.find("id = ")) - game.find("id = ") + 1, "");
    const BootRun r = boot({{"PSX.EXE", program(false)}}, "", game);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err.find("tty: config "), std::string::npos) << "no configuration file is named";
    Lines{r.err}.expect_in_order({"tty: event table: 16 records\n", "tty: threads 4\n",
                                  "tty: event table: 16 records\n", "tty: threads 4\n",
                                  "tty: boot cdrom:\\PSX.EXE;1\n", "tty: start pc 80020000 stack 801fff00\n",
                                  "tty: disc program: first line\n"});
}

}  // namespace
