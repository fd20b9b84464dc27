// End to end over a temp project holding the game's description, the real generator, the test disc and the tiny
// product project: the whirlkart executable's self-check, the generate job, the deferred rebuild
// script building and starting the product, the forward of a later start, and a profile-guided
// rebuild with g++.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>

#include "runtime/host/codegen_setup.h"
#include "tests/codegen_host/codegen_host_fixture.h"
#include "tests/disc_fixtures/disc_fixtures.h"

namespace {

// A disc that boots SLUS_000.01, a PS-X EXE that stays in a loop at 0x80010000: generate
// recompiles the boot executable, so it must be one.
disc_fixtures::Bytes game_disc() {
    disc_fixtures::Bytes exe(4096, 0);
    const uint32_t words[] = {0x1000FFFF, 0};  // b . ; nop
    auto put = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) exe[at + size_t(i)] = uint8_t(v >> (8 * i));
    };
    std::memcpy(exe.data(), "PS-X EXE", 8);
    put(0x10, 0x80010000);  // initial PC
    put(0x18, 0x80010000);  // load address
    put(0x1C, 2048);        // text size
    put(0x30, 0x801FFF00);  // stack
    for (size_t i = 0; i < 2; ++i) put(2048 + 4 * i, words[i]);
    const std::string cnf = "BOOT = cdrom:\\SLUS_000.01;1\r\n";
    return disc_fixtures::iso_from_files({{"SYSTEM.CNF", disc_fixtures::Bytes(cnf.begin(), cnf.end())},
                                          {"SLUS_000.01", exe}},
                                         "WHIRLKART");
}

class CodegenHostEndToEnd : public CodegenHostEnv {
protected:
    void SetUp() override {
        CodegenHostEnv::SetUp();
        root = tmp / "my proj";  // a blank in the path must survive every stage
        fs::create_directories(root / "vessik");
        // The game's description, which marks the project: generate reads its sites, and the game
        // its executable (paths from the project's top, which its CMakeLists.txt marks).
        fs::create_directories(root / "games/whirlkart");
        std::ofstream(root / "games/whirlkart/game.toml") << "[game]\nname = \"Whirlkart\"\nid = \"SLUS_000.01\"\n"
                                                             "exe = \"generated/SLUS_000.01\"\n[recompiler]\nseeds = \"seeds.toml\"\n";
        fs::copy_file(fs::path(CGH_SOURCE_DIR) / "vessik/vessik_cli.py", root / "vessik/vessik_cli.py");
        for (const char* f : {"CMakeLists.txt", "main.cpp"})
            fs::copy_file(fs::path(CGH_SOURCE_DIR) / "tests/codegen_host/product" / f, root / f);
        disc = disc_fixtures::write_bytes(root / "game.iso", game_disc());
        set_env("WHIRLKART_PROJECT_ROOT", root.string());
        set_env("VESSIK_GAME_TOOL", CGH_VESSIK_GAME);  // generate recompiles the disc's boot executable
        unset_env("WHIRLKART_BUILD_DIR");
        unset_env("WHIRLKART_FORCE_SETUP");
        provide_pack();
    }
    void TearDown() override {
        unset_env("WHIRLKART_PROJECT_ROOT");
        unset_env("VESSIK_GAME_TOOL");
        CodegenHostEnv::TearDown();
    }
    // The whirlkart executable started in the project with `args`: its exit code.
    int whirlkart(const std::string& args, const fs::path& out) const {
        const std::string cmd = "cd " + shell_quoted(root.string()) + " && " + shell_quoted(CGH_WHIRLKART) + " " + args +
                                " </dev/null >" + shell_quoted(out.string()) + " 2>" +
                                shell_quoted(out.string() + ".err");
        const int status = std::system(cmd.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    // The runs the product recorded, each as its argument lines (and the FDS line).
    std::vector<std::vector<std::string>> product_runs() const {
        std::vector<std::vector<std::string>> runs;
        std::ifstream in(root / "product_args.log");
        std::string line;
        while (std::getline(in, line)) {
            if (line == "RUN") runs.emplace_back();
            else if (line != "END" && !runs.empty()) runs.back().push_back(line);
        }
        return runs;
    }
    bool wait_for_runs(size_t n) const {
        for (int i = 0; i < 900; ++i) {
            if (product_runs().size() >= n && read_file(root / "product_args.log").size() > 0 &&
                read_file(root / "product_args.log").rfind("END\n") == read_file(root / "product_args.log").size() - 4)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }
    void generate() {
        HolvanLauncherCGameInfo info{};
        psx_game_codegen_setup_apply(&info);
        ASSERT_EQ(info.setup_required, 1);
        ASSERT_NE(info.prepare_generate, nullptr);
        char out[512] = "", err[640] = "";
        ASSERT_TRUE(info.prepare_generate(disc.c_str(), out, sizeof out, err, sizeof err, nullptr, nullptr)) << err;
    }
    fs::path root, disc;
};

TEST_F(CodegenHostEndToEnd, SelfCheckGenerateRebuildAndForward) {
    const fs::path out = tmp / "selfcheck.json";
    ASSERT_EQ(whirlkart("--setup-selfcheck", out), 2) << read_file(out.string() + ".err");
    EXPECT_NE(read_file(out).find("\"display_name\": \"Whirlkart\""), std::string::npos) << read_file(out);
    EXPECT_NE(read_file(out).find("\"sources_missing\": true"), std::string::npos);

    generate();
    EXPECT_TRUE(fs::is_regular_file(root / "generated/SKTW_402.17_dispatch.c"));
    EXPECT_TRUE(fs::is_regular_file(root / "generated/SLUS_000.01"));
    ASSERT_EQ(whirlkart("--setup-selfcheck", out), 0) << read_file(out);
    EXPECT_NE(read_file(out).find("\"sources_missing\": false"), std::string::npos);

    HolvanLauncherCGameInfo info{};
    psx_game_codegen_setup_apply(&info);
    ASSERT_NE(info.rebuild_game, nullptr);
    char script[512] = "", err[640] = "";
    ASSERT_TRUE(info.rebuild_game(disc.c_str(), script, sizeof script, err, sizeof err, nullptr, nullptr)) << err;
    ASSERT_EQ(run_script(script), 0) << read_file(tmp / "script.log");
    ASSERT_TRUE(fs::is_regular_file(root / "build/runtime/host/whirlkart-native"));
    ASSERT_TRUE(wait_for_runs(1));
    ASSERT_EQ(product_runs()[0].front(), "--launcher");

    // A later start of the setup host goes to the product, with --launcher unless --headless.
    EXPECT_EQ(whirlkart("alpha '--be ta'", out), 0) << read_file(out.string() + ".err");
    ASSERT_TRUE(wait_for_runs(2));
    EXPECT_EQ(product_runs()[1], (std::vector<std::string>{"alpha", "--be ta", "--launcher", "FDS 0"}));
    EXPECT_EQ(whirlkart("--headless", out), 0);
    ASSERT_TRUE(wait_for_runs(3));
    EXPECT_EQ(product_runs()[2], (std::vector<std::string>{"--headless", "FDS 0"}));
}

// A build folder that is configured already (the checkout's own, which the player's build made)
// keeps its generator and build type: a rebuild that configured it as another type would compile
// all of it again. The build runs as many jobs as there are cores (VESSIK_JOBS names another count)
// and says how long it took.
TEST_F(CodegenHostEndToEnd, TheRebuildKeepsAConfiguredFolderAndUsesEveryCore) {
    if (std::system("command -v ninja > /dev/null 2>&1") != 0) GTEST_SKIP() << "no Ninja";
    const std::string in_root = "cd " + shell_quoted(root.string()) + " && ";
    ASSERT_EQ(std::system((in_root + "cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Debug > configure.log 2>&1").c_str()), 0)
        << read_file(root / "configure.log");
    const unsigned cores = cores_of_this_process();
    for (const char* jobs : {"", "3"}) {
        const std::string cmd = in_root + (*jobs ? "VESSIK_JOBS=" + std::string(jobs) + " " : "env -u VESSIK_JOBS ") +
                                "/usr/bin/python3 vessik/vessik_cli.py rebuild --project-root . --build-dir build --target "
                                "whirlkart_native --exe-basename runtime/host/whirlkart-native > rebuild.log 2>&1";
        ASSERT_EQ(std::system(cmd.c_str()), 0) << read_file(root / "rebuild.log");
        const std::string log = read_file(root / "rebuild.log");
        const std::string n = *jobs ? jobs : std::to_string(cores);
        EXPECT_NE(log.find("Building whirlkart_native with " + n + " parallel jobs"), std::string::npos) << log;
        EXPECT_NE(log.find("--parallel " + n), std::string::npos) << log;
        EXPECT_NE(log.find("rebuild finished in "), std::string::npos) << log;
        EXPECT_EQ(log.find("-DCMAKE_BUILD_TYPE"), std::string::npos) << log;
        EXPECT_NE(read_file(root / "build/CMakeCache.txt").find("CMAKE_BUILD_TYPE:STRING=Debug"), std::string::npos);
        EXPECT_TRUE(fs::is_regular_file(root / "build/runtime/host/whirlkart-native"));
    }
}

TEST_F(CodegenHostEndToEnd, WrongDiscFailsVerification) {
    std::ofstream(root / "games/whirlkart/game.toml") << "[game]\nid = \"SLUS_999.99\"\n";
    HolvanLauncherCGameInfo info{};
    psx_game_codegen_setup_apply(&info);
    char err[640] = "";
    ASSERT_FALSE(info.prepare_generate(disc.c_str(), nullptr, 0, err, sizeof err, nullptr, nullptr));
    EXPECT_STREQ(err, "Disc verification failed: The disc boots SLUS_000.01, but this project is SLUS_999.99.");
}

// The boot name comes from the player's disc: one that climbs out of generated/ must not place the
// boot executable anywhere else. The disc's directory record is edited to carry the same name, so
// that the file is really there to be read.
TEST_F(CodegenHostEndToEnd, BootNameThatLeavesGeneratedIsRefused) {
    const std::string cnf = "BOOT = cdrom:\\../SLUS00001;1\r\n";
    disc_fixtures::Bytes image = disc_fixtures::iso_from_files({{"SYSTEM.CNF", disc_fixtures::Bytes(cnf.begin(), cnf.end())},
                                           {"SLUS_000.01", disc_fixtures::boot_exe_bytes()}},
                                          "WHIRLKART");
    const std::string from = "SLUS_000.01;1", to = "../SLUS00001;";
    auto at = std::search(image.begin(), image.end(), from.begin(), from.end());
    ASSERT_NE(at, image.end());
    std::copy(to.begin(), to.end(), at);
    const fs::path odd = disc_fixtures::write_bytes(root / "odd.iso", image);
    HolvanLauncherCGameInfo info{};
    psx_game_codegen_setup_apply(&info);
    ASSERT_NE(info.prepare_generate, nullptr);
    char err[640] = "";
    EXPECT_FALSE(info.prepare_generate(odd.c_str(), nullptr, 0, err, sizeof err, nullptr, nullptr));
    EXPECT_FALSE(fs::exists(root / "SLUS00001"));
    EXPECT_STREQ(err, "Disc verification failed: Could not read the disc: SLUS00001 is not on the disc");
}

TEST_F(CodegenHostEndToEnd, ProfileGuidedRebuildWithGcc) {
    generate();
    HolvanLauncherCGameInfo info{};
    psx_game_codegen_setup_apply(&info);
    ASSERT_NE(info.pgo_optimize, nullptr);
    char script[512] = "", err[640] = "";
    ASSERT_TRUE(info.pgo_optimize(disc.c_str(), script, sizeof script, err, sizeof err, nullptr, nullptr)) << err;
    ASSERT_EQ(run_script(script), 0) << read_file(tmp / "script.log");
    const std::string log = read_file(tmp / "script.log");
    for (const char* stage : {"PGO stage 1 of 3: instrumented build", "PGO stage 2 of 3: training run on the disc",
                              "PGO stage 3 of 3: optimised rebuild", "PGO build complete."})
        EXPECT_NE(log.find(stage), std::string::npos) << stage << "\n" << log;
    bool profile = false;
    for (const auto& e : fs::recursive_directory_iterator(root / "build"))
        profile = profile || e.path().extension() == ".gcda";
    EXPECT_TRUE(profile);
    ASSERT_TRUE(wait_for_runs(1));
    EXPECT_EQ(product_runs()[0].front(), "--launcher");

    // A plain rebuild afterwards drops the profile flags: the changed code no longer matches the
    // profiles, which would otherwise fail the build.
    std::string source = read_file(root / "main.cpp");
    const std::string step = "h = (h ^ static_cast<unsigned char>(c)) * 16777619u;";
    const size_t at = source.find(step);
    ASSERT_NE(at, std::string::npos);
    source.replace(at, step.size(), "{ " + step + " if (h % 7 == 3) h += 11; }");
    std::ofstream(root / "main.cpp") << source;
    ASSERT_TRUE(info.rebuild_game(disc.c_str(), script, sizeof script, err, sizeof err, nullptr, nullptr)) << err;
    ASSERT_EQ(run_script(script), 0) << read_file(tmp / "script.log");
    EXPECT_EQ(read_file(root / "build/CMakeCache.txt").find("-fprofile-"), std::string::npos);
    ASSERT_TRUE(wait_for_runs(2));
}

}  // namespace
