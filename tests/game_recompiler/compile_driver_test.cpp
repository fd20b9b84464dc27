// The overlay compile driver (tools/overlay_compiler/compile_overlays.py) on a capture of one of our
// guest programs: the protocol lines, modules the loader accepts in the cache tree, skips on a second
// run, both failure lines and exit 1 for a failing unit, the refusal of a recompiler of another
// hash, nothing written outside the out folder, and its compilers ended when its output closes.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <string>
#include <thread>

#include "runtime/native/overlay_loader.h"
#include "tests/guest/guest_machine.h"
#include "tests/support/test_files.h"

namespace fs = std::filesystem;

namespace {

const char kGameToml[] =
    "[game]\nname = \"Test\"\nid = \"SLUS_01234\"\nexe = \"x.exe\"\nload_address = \"0x80010000\"\n"
    "entry_pc = \"0x80010000\"\ntext_size = \"0x1000\"\n[recompiler]\nseeds = \"seeds.txt\"\nout_dir = \"gen\"\n";

struct Ran {
    int status;
    std::string out;
};

class OverlayCompileDriver : public ::testing::Test {
protected:
    void SetUp() override {
        toml_ = dir_.write("project/game.toml", kGameToml).string();
        include_ = (dir_ / "include").string();
        fs::create_directories(include_);
        fs::copy_file(std::string(DRIVER_INCLUDE) + "/overlay_codegen_hash.h", include_ + "/overlay_codegen_hash.h");
        out_ = (dir_ / "cache").string();
    }

    std::string command(const std::string& capture, const std::string& extra = "") const {
        return std::string(DRIVER_PYTHON) + " " + shell_quoted(DRIVER_SCRIPT) + " --captures " + shell_quoted(capture) +
               " --game-toml " + shell_quoted(toml_) + " --recompiler " + shell_quoted(VESSIK_GAME) +
               " --runtime-include " + shell_quoted(DRIVER_INCLUDE) + " --project-root " +
               shell_quoted(dir_.path().string()) + " --out-dir " + shell_quoted(out_) + " --cps --compiler gcc" + extra;
    }
    static Ran run(const std::string& cmd) {
        Ran r{-1, ""};
        FILE* p = ::popen((cmd + " 2>&1").c_str(), "r");
        if (!p) return r;
        char buf[1024];
        while (std::fgets(buf, sizeof buf, p)) r.out += buf;
        const int st = ::pclose(p);
        r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
        return r;
    }
    // Every file below the test folder but the out folder.
    std::set<std::string> files_outside_out() const {
        std::set<std::string> s;
        for (const auto& e : fs::recursive_directory_iterator(dir_.path())) {
            const std::string p = e.path().string();
            if (p.rfind(out_, 0) != 0) s.insert(p);
        }
        return s;
    }

    TempDir dir_{"vessik-compile-driver"};
    std::string toml_, include_, out_;
};

}  // namespace

TEST_F(OverlayCompileDriver, PublishesModulesTheLoaderTakesThenSkipsThem) {
    const std::set<std::string> before = files_outside_out();
    const Ran first = run(command(DRIVER_CAPTURE));
    ASSERT_EQ(first.status, 0) << first.out;
    const std::regex published("PSX_SHARD_PUBLISHED (.*/SLUS_01234/gcc/linux-x64/cg18_fb52c83d_gc([0-9a-f]{8})_f0/"
                               "[0-9A-F]{8}_[0-9A-F]{8}\\.so)\n");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(first.out, m, published)) << first.out;
    const std::string module = m[1];
    const uint32_t config_hash = uint32_t(std::stoul(m[2], nullptr, 16));
    EXPECT_EQ(module.rfind(out_, 0), 0u);
    EXPECT_TRUE(fs::exists(module.substr(0, module.size() - 3) + ".ranges"));
    EXPECT_NE(first.out.find("PSX_SHARD_RESULT ok=1 failed=0 skipped=0\n"), std::string::npos) << first.out;
    EXPECT_EQ(first.out.substr(first.out.rfind("PSX_SHARD_RESULT")).find('\n'), first.out.substr(first.out.rfind("PSX_SHARD_RESULT")).size() - 1)
        << "the result line is the last";
    EXPECT_EQ(files_outside_out(), before) << "nothing lands outside the out folder";
    for (const auto& e : fs::directory_iterator(out_)) EXPECT_EQ(e.path().filename().string(), "SLUS_01234") << "no work folder left";

    // The loader takes the module from the tree the driver made (its folders private, its name,
    // manifest, segment and pair id right) against the program's bytes.
    guest_test::GuestMachine machine;
    ASSERT_TRUE(machine.load_file(DRIVER_GUEST_BIN));
    ASSERT_EQ(overlay_loader_init(out_.c_str(), "SLUS_01234", config_hash), 0) << overlay_loader_last_msg();
    EXPECT_GT(load_one_dll_impl(module.c_str(), nullptr), 0) << overlay_loader_last_msg();
    overlay_loader_test_reset();

    const Ran second = run(command(DRIVER_CAPTURE));
    EXPECT_EQ(second.status, 0) << second.out;
    EXPECT_EQ(second.out, "PSX_SHARD_RESULT ok=0 failed=0 skipped=1\n");
}

TEST_F(OverlayCompileDriver, FailingUnitsGiveBothLinesAndExitOne) {
    struct Case {
        const char* what;
        std::string capture, extra;
        const char* lines;  // a regular expression over the output
    };
    const std::string bad_region = dir_.write("bad.json",
        "[{\"schema\": \"vessik overlay capture v3\", \"load_addr\": \"0x80900000\", \"size\": 8, \"guard_bytes\": 4, "
        "\"bytes_b64\": \"AAAAAAAAAAA=\", \"executed_pcs\": [], \"dispatch_entry_pcs\": [], "
        "\"dispatch_entry_segments\": {\"kuseg\": [], \"kseg0\": [], \"kseg1\": []}}]").string();
    const std::string not_json = dir_.write("broken.json", "[{\"schema\": ").string();
    const std::vector<Case> cases = {
        {"a compiler that fails", DRIVER_CAPTURE, " --gcc /bin/false",
         "COMPILE ERROR: [0-9A-F_]+: .*\n(.*\n)*SHARD FAIL \\[compile\\] [0-9A-F_]+\n"},
        {"a region outside RAM", bad_region, "", "SHARD FAIL \\[capture\\] region 0x80900000 .*outside guest RAM"},
        {"a capture that is no JSON", not_json, "", "SHARD FAIL \\[capture\\] .*invalid capture JSON"},
    };
    for (const Case& c : cases) {
        const Ran r = run(command(c.capture, c.extra));
        EXPECT_EQ(r.status, 1) << c.what << "\n" << r.out;
        EXPECT_TRUE(std::regex_search(r.out, std::regex(c.lines))) << c.what << "\n" << r.out;
        EXPECT_TRUE(std::regex_search(r.out, std::regex("PSX_SHARD_RESULT ok=0 failed=[1-9][0-9]* skipped=0\n$")))
            << c.what << "\n" << r.out;
        EXPECT_FALSE(std::regex_search(r.out, std::regex("PSX_SHARD_PUBLISHED"))) << c.what;
    }

    const Ran unreadable = run(command((dir_ / "none.json").string()));
    EXPECT_EQ(unreadable.status, 1);
    EXPECT_NE(unreadable.out.find("cannot read the capture file"), std::string::npos) << unreadable.out;
}

TEST_F(OverlayCompileDriver, RefusesARecompilerOfAnotherHash) {
    std::ofstream(include_ + "/overlay_codegen_hash.h")
        << "#define PSX_OVERLAY_CODEGEN_GENERATION 18\n#define PSX_OVERLAY_CODEGEN_HASH 0x12345678u\n";
    std::string cmd = command(DRIVER_CAPTURE);
    cmd.replace(cmd.find(shell_quoted(DRIVER_INCLUDE)), shell_quoted(DRIVER_INCLUDE).size(), shell_quoted(include_));
    const Ran r = run(cmd);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("SHARD FAIL [toolchain] recompiler hash 0xFB52C83D differs from overlay_codegen_hash.h 0x12345678"),
              std::string::npos)
        << r.out;
    EXPECT_FALSE(fs::exists(out_ + "/SLUS_01234"));
}

// An ended process whose parent died before it is reparented; where nothing reaps orphans it stays
// a zombie, which a signal test still finds.
static bool process_is_zombie(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const size_t paren = text.rfind(')');
    return paren != std::string::npos && paren + 2 < text.size() && text[paren + 2] == 'Z';
}

TEST_F(OverlayCompileDriver, EndsItsCompilersWhenItsOutputCloses) {
    // A compiler that would take half a minute, and says who it is.
    const std::string pid_file = (dir_ / "compiler.pid").string();
    const fs::path slow = dir_.write("slow-gcc", "#!/bin/sh\necho $$ > " + shell_quoted(pid_file) + "\nexec sleep 30\n");
    fs::permissions(slow, fs::perms::owner_all);
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const std::string cmd = command(DRIVER_CAPTURE, " --gcc " + shell_quoted(slow.string()));
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::dup2(fds[1], 1);
        ::close(fds[0]);
        ::close(fds[1]);
        ::execl("/bin/sh", "sh", "-c", cmd.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(fds[1]);
    // Wait until the compiler runs, then go away as the runtime would. The file can exist before
    // the shell has written its number into it, so the wait is for the number.
    pid_t compiler = 0;
    for (int i = 0; i < 200 && compiler <= 0; ++i) {
        std::ifstream(pid_file) >> compiler;
        if (compiler <= 0) std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    ASSERT_GT(compiler, 0) << "the compiler never started";
    ::close(fds[0]);

    int status = 0;
    bool ended = false;
    for (int i = 0; i < 400 && !ended; ++i) {
        ended = ::waitpid(child, &status, WNOHANG) == child;
        if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    if (!ended) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
    }
    EXPECT_TRUE(ended) << "the driver went on with its output closed";
    bool compiler_gone = false;
    for (int i = 0; i < 1200 && !compiler_gone; ++i) {  // up to 30 s on a loaded machine
        compiler_gone = ::kill(compiler, 0) != 0 || process_is_zombie(compiler);
        if (!compiler_gone) std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    if (!compiler_gone) ::kill(compiler, SIGKILL);
    EXPECT_TRUE(compiler_gone) << "its compiler still runs";
}

TEST_F(OverlayCompileDriver, TheStagedToolchainCompilesTheFastTier) {
    // Everything from the folder the build stages beside the game: its Python, script, recompiler,
    // headers and tcc (clang++ -O1).
    const std::string tc = DRIVER_TOOLCHAIN;
    const std::string cmd = shell_quoted(tc + "/python/bin/python3") + " " + shell_quoted(tc + "/compile_overlays.py") +
                            " --captures " + shell_quoted(DRIVER_CAPTURE) + " --game-toml " + shell_quoted(toml_) +
                            " --recompiler " + shell_quoted(tc + "/vessik-game") + " --runtime-include " +
                            shell_quoted(tc + "/include") + " --project-root " + shell_quoted(tc) + " --out-dir " +
                            shell_quoted(out_) + " --cps --compiler tcc --tcc " + shell_quoted(tc + "/tcc/tcc");
    const Ran r = run(cmd);
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(std::regex_search(r.out, std::regex("PSX_SHARD_PUBLISHED .*/SLUS_01234/tcc/linux-x64/cg18_fb52c83d_gc"
                                                    "[0-9a-f]{8}_f0/[0-9A-F]{8}_[0-9A-F]{8}\\.so\n")))
        << r.out;
    EXPECT_NE(r.out.find("PSX_SHARD_RESULT ok=1 failed=0 skipped=0\n"), std::string::npos) << r.out;
}

