// A held button on the main road, as a player meets it: `whirlkart` as a child process boots one
// of our pad programs from its test disc through the built-in BIOS, and the program prints what
// it reads of port 0 once a frame on the BIOS's TTY ("tty: pad ..." on standard error). Three
// programs, one per way a game reads the pad: the typed pad service with a result word
// (pad_typed_word.c), the pad buffers of B0h:12h/13h (pad_buffers.c) and the controller port
// polled directly (pad_sio_poll.c). Headless runs hold the pad with PSX_HOLD_PADS; under Xvfb a
// key is pressed into the game window with XTEST (xdotool). Every run works in a folder of its own
// with a link to the executable, so input.ini, keybinds.ini and settings.toml are the run's own.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/test_files.h"

namespace {

namespace fs = std::filesystem;

struct Program {
    const char* name;    // the disc's folder and ISO name
    const char* prefix;  // the program's TTY lines start with "tty: " and this
};
const Program kTyped{"pad_typed_word", "pad typed "};
const Program kBuffers{"pad_buffers", "pad buffers "};
const Program kSio{"pad_sio_poll", "pad sio "};
const Program kPrograms[] = {kTyped, kBuffers, kSio};

// One printed frame: what the program read of port 0.
struct Frame {
    unsigned frame = 0;
    bool answered = false;  // a pad answered as a digital pad (id 0x41) and the exchange completed
    unsigned id = 0xFF;  // the identification byte (the typed service does not show it)
    unsigned word = 0xFFFF;  // port 0's pad word, active low
    unsigned port1 = 0xFFFF;  // the typed service's port-1 half (0xFFFF for the other programs)
};

unsigned swap16(unsigned v) { return ((v & 0xFF) << 8) | (v >> 8 & 0xFF); }

// The frames a program printed, in order; lines of other programs and start lines are skipped.
std::vector<Frame> frames_of(const Program& prog, const std::string& err) {
    std::vector<Frame> out;
    std::istringstream in(err);
    const std::string head = std::string("tty: ") + prog.prefix;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(head, 0) != 0) continue;
        const std::string rest = line.substr(head.size());
        Frame f;
        unsigned a = 0, b = 0, c = 0;
        if (prog.name == kTyped.name && std::sscanf(rest.c_str(), "%u %x", &f.frame, &a) == 2) {
            // The service stores each port's two button bytes swapped: back to the pad's order.
            f.word = swap16(a & 0xFFFF);
            f.port1 = swap16(a >> 16);
            f.answered = a != 0x5A5A5A5Au;  // the program's own mark until the service writes
        } else if (prog.name == kBuffers.name && std::sscanf(rest.c_str(), "%u %x %x %x", &f.frame, &a, &b, &c) == 4) {
            f.answered = a == 0 && b == 0x41;
            f.id = b;
            f.word = c;
        } else if (prog.name == kSio.name && std::sscanf(rest.c_str(), "%u %x %x", &f.frame, &a, &b) == 3) {
            f.answered = a == 0x41;
            f.id = a;
            f.word = b;
        } else {
            continue;
        }
        out.push_back(f);
    }
    return out;
}

fs::path disc_dir(const Program& prog) { return fs::path(PAD_DISCS_DIR) / prog.name; }

// A folder with the executable linked in and, when given, a settings.toml. With `game_extra` the
// run uses a game.toml of its own: the disc's, with that text appended.
struct RunFolder {
    TempDir dir{"vessik-pad-road"};
    fs::path game;
    explicit RunFolder(const Program& prog, const std::string& settings = "", const std::string& game_extra = "")
        : game(disc_dir(prog) / "game.toml") {
        link_or_copy(WHIRLKART_EXE, dir / "whirlkart");
        if (!settings.empty()) dir.write("settings.toml", settings);
        if (!game_extra.empty()) {
            game = dir.write("game/game.toml", read_file(disc_dir(prog) / "game.toml") + game_extra);
            link_or_copy(disc_dir(prog) / "HELLO.EXE", dir / "game" / "HELLO.EXE");
        }
    }
    std::string command(const Program& prog, const std::string& mode) const {
        return "cd " + shell_quoted(dir.path().string()) + " && ./whirlkart --no-launcher " + mode + " --bios " +
               shell_quoted(VESBIOS_IMAGE_FILE) + " --game " + shell_quoted(game.string()) + " --disc " +
               shell_quoted((disc_dir(prog) / (std::string(prog.name) + ".iso")).string());
    }
};

struct RunResult {
    int code = -1;
    std::string err;
};

// A headless run of `prog` for a few frames with the environment `env`.
RunResult headless(const Program& prog, const std::string& env, const std::string& settings = "",
                   const std::string& game_extra = "") {
    RunFolder folder(prog, settings, game_extra);
    const std::string cmd = "env -u DISPLAY -u PSX_HOLD_PADS " + env + " timeout 120 sh -c " +
                            shell_quoted(folder.command(prog, "--headless --exit-at-frame 150")) + " > " +
                            shell_quoted((folder.dir / "run.out").string()) + " 2> " +
                            shell_quoted((folder.dir / "run.err").string());
    const int status = std::system(cmd.c_str());
    RunResult r;
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    r.err = read_file(folder.dir / "run.err");
    return r;
}

// Every way of reading the pad sees a pad held by PSX_HOLD_PADS from the second printed frame at the
// latest, and keeps seeing it.
TEST(HoldPads, EveryWayOfReadingSeesTheHeldButtons) {
    for (const Program& prog : kPrograms) {
        for (const unsigned held : {0xFFDFu, 0xFFEFu, 0xDFFFu}) {
            char env[64];
            std::snprintf(env, sizeof env, "PSX_HOLD_PADS=%04x", held);
            SCOPED_TRACE(std::string(prog.name) + " " + env);
            const RunResult r = headless(prog, env);
            EXPECT_EQ(r.code, 0) << r.err;
            const std::vector<Frame> frames = frames_of(prog, r.err);
            ASSERT_GE(frames.size(), 10u) << r.err;
            size_t first = frames.size();
            for (size_t i = 0; i < frames.size(); ++i)
                if (frames[i].answered && frames[i].word == held) {
                    first = i;
                    break;
                }
            EXPECT_LE(first, 1u) << "held word first seen at printed frame " << first << "\n" << r.err;
            for (size_t i = first; i < frames.size(); ++i) {
                EXPECT_TRUE(frames[i].answered) << "frame " << frames[i].frame;
                EXPECT_EQ(frames[i].word, held) << "frame " << frames[i].frame;
            }
        }
    }
}

// Port 0 has a pad from power-on in a headless run with nothing held: it answers as a digital pad
// (the only kind besides the NeGcon that the typed service converts) with no button pressed, and
// port 1, whose player has no device, answers nothing. A player who chose no device has no pad.
TEST(PadEndToEnd, PortZeroHasADigitalPadInAHeadlessRun) {
    struct Case {
        const char* settings;
        bool pad;
    };
    const Case cases[] = {{"", true},
                          {"[controller]\np1_device = \"keyboard\"\np1_mode = \"analog\"\n", true},
                          {"[controller]\np1_device = \"none\"\n", false}};
    for (const Case& c : cases) {
        for (const Program& prog : kPrograms) {
            SCOPED_TRACE(std::string(prog.name) + " settings: " + c.settings);
            const RunResult r = headless(prog, "", c.settings);
            EXPECT_EQ(r.code, 0) << r.err;
            const std::vector<Frame> frames = frames_of(prog, r.err);
            ASSERT_GE(frames.size(), 10u) << r.err;
            // The first frame may come before the kernel's first exchange.
            for (size_t i = 1; i < frames.size(); ++i) {
                const Frame& f = frames[i];
                // The typed service writes 0xFFFF for a port whose reply it cannot convert.
                EXPECT_EQ(f.answered, c.pad || prog.name == kTyped.name) << "frame " << f.frame;
                // A failed exchange leaves the buffer's data bytes as they were.
                if (f.answered || prog.name != kBuffers.name) {
                    EXPECT_EQ(f.word, 0xFFFFu) << "frame " << f.frame;
                }
                EXPECT_EQ(f.port1, 0xFFFFu) << "frame " << f.frame;
            }
        }
    }
}

// The players are seated from game.toml's [controller] and then settings.toml, so the player's own
// device wins; a game that locks the pad modes keeps its own modes whatever the player chose, and
// its pads are not live, so a locked analog pad answers as one (0x73) from power-on where a live
// pad starts as a digital DualShock (0x41). The port is polled directly, which shows the id.
TEST(PadEndToEnd, GameControllerSettingsThenThePlayersOwn) {
    struct Case {
        const char* game;
        const char* settings;
        unsigned id;  // what port 0 answers; 0xFF for no pad
    };
    const Case cases[] = {
        {"[controller]\np1_device = \"none\"\n", "", 0xFF},
        {"[controller]\np1_device = \"none\"\n", "[controller]\np1_device = \"keyboard\"\n", 0x41},
        {"[controller]\np1_device = \"keyboard\"\n", "[controller]\np1_device = \"none\"\n", 0xFF},
        {"[controller]\np1_mode = \"analog\"\n", "[controller]\np1_mode = \"digital\"\n", 0x41},
        {"[controller]\nlock_mode = true\np1_mode = \"analog\"\n", "[controller]\np1_mode = \"digital\"\n", 0x73},
        {"[controller]\nlock_mode = true\np1_mode = \"digital\"\n", "[controller]\np1_mode = \"analog\"\n", 0x41},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("game: ") + c.game + " settings: " + c.settings);
        const RunResult r = headless(kSio, "", c.settings, c.game);
        EXPECT_EQ(r.code, 0) << r.err;
        const std::vector<Frame> frames = frames_of(kSio, r.err);
        ASSERT_GE(frames.size(), 10u) << r.err;
        for (size_t i = 1; i < frames.size(); ++i) EXPECT_EQ(frames[i].id, c.id) << "frame " << frames[i].frame;
    }
}

// A windowed run under the test's X server, with xdotool to find the window and to press keys
// through XTEST.
class WindowedRun {
public:
    explicit WindowedRun(const Program& prog) : prog_(prog), folder_(prog) {
        // No --exit-at-frame: that makes a capture run, whose input comes from its script alone.
        const std::string cmd = folder_.command(prog, "--renderer software") + " > run.out 2> run.err";
        pid_ = fork();
        if (pid_ == 0) {
            setpgid(0, 0);
            execl("/bin/sh", "sh", "-c", cmd.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
    }
    ~WindowedRun() {
        if (pid_ > 0) {
            kill(-pid_, SIGTERM);
            int status = 0;
            for (int i = 0; i < 100 && waitpid(pid_, &status, WNOHANG) == 0; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            kill(-pid_, SIGKILL);
            waitpid(pid_, &status, 0);
        }
    }
    std::string err() const { return read_file(folder_.dir / "run.err"); }
    std::vector<Frame> frames() const { return frames_of(prog_, err()); }

    // Waits (bounded) until a frame printed after `after` frames satisfies `pred`; its index.
    template <class Pred>
    std::optional<size_t> wait_for(size_t after, Pred pred, int seconds = 60) const {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (std::chrono::steady_clock::now() < end) {
            const std::vector<Frame> f = frames();
            for (size_t i = after; i < f.size(); ++i)
                if (pred(f[i])) return i;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return std::nullopt;
    }

    // The game window's X id, or empty.
    std::string window() const {
        const std::string out = (folder_.dir / "window.txt").string();
        const std::string cmd = "xdotool search --sync --onlyvisible --name " + shell_quoted(prog_.name) + " > " +
                                shell_quoted(out) + " 2>/dev/null";
        for (int i = 0; i < 3; ++i) {
            if (std::system(("timeout 30 " + cmd).c_str()) == 0) {
                std::string id = read_file(out);
                id = id.substr(0, id.find('\n'));
                if (!id.empty()) return id;
            }
        }
        return "";
    }

private:
    const Program& prog_;
    RunFolder folder_;
    pid_t pid_ = -1;
};

bool xdotool(const std::string& args) { return std::system(("timeout 30 xdotool " + args).c_str()) == 0; }

// Gives the X server's keyboard focus back to whatever window the pointer is in (PointerRoot, the
// server's start state) when a test ends, so that the tests after it find the server as it was.
struct FocusRestore {
    ~FocusRestore() { xdotool("windowfocus 1 2> /dev/null"); }
};

bool have_x_and_xtest() { return std::getenv("DISPLAY") && std::system("command -v xdotool > /dev/null") == 0; }

// The default keybinds.ini puts Right on the D-pad's right (pad word 0xFFDF): held in the focused
// game window it shows in every way of reading the pad, and letting go clears it.
TEST(KeyboardToPad, AHeldKeyReachesTheProgramAndItsReleaseClearsIt) {
    if (!have_x_and_xtest()) GTEST_SKIP() << "needs an X display and xdotool";
    FocusRestore restore;
    for (const Program& prog : kPrograms) {
        SCOPED_TRACE(prog.name);
        WindowedRun run(prog);
        const auto started = run.wait_for(0, [](const Frame& f) { return f.answered; });
        ASSERT_TRUE(started) << run.err();
        const std::string win = run.window();
        ASSERT_FALSE(win.empty()) << run.err();
        // Other tests on the same X server may map windows that take the focus between the focus
        // request and the key, so a press that never shows is tried again after focusing anew.
        std::optional<size_t> pressed;
        for (int attempt = 0; attempt < 5 && !pressed; ++attempt) {
            ASSERT_TRUE(xdotool("windowfocus --sync " + win));
            const size_t before = run.frames().size();
            ASSERT_TRUE(xdotool("keydown Right"));
            pressed = run.wait_for(before, [](const Frame& f) { return f.answered && f.word == 0xFFDF; }, 15);
            xdotool("keyup Right");
        }
        ASSERT_TRUE(pressed) << run.err();
        const auto released = run.wait_for(*pressed + 1, [](const Frame& f) { return f.answered && f.word == 0xFFFF; });
        EXPECT_TRUE(released) << run.err();
    }
}

// Keys pressed while the game window does not have the keyboard focus do not reach the pad.
TEST(KeyboardToPad, WithoutFocusTheKeyboardIsIgnored) {
    if (!have_x_and_xtest()) GTEST_SKIP() << "needs an X display and xdotool";
    FocusRestore restore;
    WindowedRun run(kTyped);
    ASSERT_TRUE(run.wait_for(0, [](const Frame& f) { return f.answered; })) << run.err();
    const std::string win = run.window();
    ASSERT_FALSE(win.empty()) << run.err();
    // The keyboard focus goes to no window at all; the key events are sent to the game window all
    // the same.
    ASSERT_TRUE(xdotool("windowfocus 0"));
    const size_t before = run.frames().size();
    ASSERT_TRUE(xdotool("keydown --window " + win + " Right"));
    // Sixty frames go by with the key held, however slowly the run goes.
    const auto later = run.wait_for(before + 60, [](const Frame&) { return true; });
    xdotool("keyup --window " + win + " Right");
    ASSERT_TRUE(later) << run.err();
    const std::vector<Frame> frames = run.frames();
    for (size_t i = before; i <= *later; ++i) EXPECT_EQ(frames[i].word, 0xFFFFu) << "frame " << frames[i].frame;
}

}  // namespace
