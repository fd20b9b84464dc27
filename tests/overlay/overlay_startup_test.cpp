// The overlay start-up worker over a fixture installation: an executable folder with (or without)
// a staged overlay toolchain, a project folder, environment files and a shared compiler store.
// What is armed is read back from the worker's outcome, the console and the automatic compiler.
#include "runtime/native/overlay_startup.h"
#include "tests/support/switches.h"

#include "runtime/config/runtime_config.h"
#include "runtime/core/dispatcher.h"
#include "runtime/core/psx_sha256_file.h"
#include "runtime/native/autocompile.h"
#include "runtime/native/autocompile_report.h"
#include "runtime/native/overlay_cache.h"
#include "runtime/native/overlay_preserve.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Cleared before and after each test, so that neither the host's environment nor an earlier test
// decides what is armed. A variable that a new test sets belongs in this list.
const char* const kEnvNames[] = {"PSX_OVERLAY_CAPTURES",          "PSX_OVERLAY_CAPTURE_ROOT",
                                 "PSX_OVERLAY_ALLOW_STALE_TOOLCHAIN", "PSX_OVERLAY_AUTOCOMPILE_CMD",
                                 "PSX_OVERLAY_AUTOCOMPILE_OFF",   "PSX_OVERLAY_AUTOCOMPILE_CWD",
                                 "PSX_OVERLAY_BACKEND"};

// Replaces the whole file if it exists, which the tests rely on when they rewrite compiler.txt or
// the marker between runs. Binary mode keeps the bytes as given, including the carriage return in
// one of them.
void write(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
}

std::string sha_hex(const fs::path& file) {
    uint8_t d[32];
    EXPECT_EQ(psx_sha256_file(file, d), PSX_FILE_HASH_OK);
    std::string out;
    char b[3];
    // Two digits and a terminator fill the three bytes, so 0x0A becomes "0a". Lower case matters,
    // because the store marker built from this is refused in upper case.
    for (const uint8_t x : d) std::snprintf(b, sizeof b, "%02x", x), out += b;
    return out;
}

// Each test gets an installation and a project in separate folders under one root, so a path in
// the outcome tells which of the two it was resolved against. Tests change the parameters or files
// first and then call run() or refusal(), as often as they need.
class OverlayStartup : public ::testing::Test {
protected:
    fs::path root, exe, project, toolchain;
    OverlayStartupParams params;

    void SetUp() override {
        for (const char* name : kEnvNames) set_switch(name, nullptr);
        // The process number and test name keep test processes running side by side out of each
        // other's folders.
        root = fs::temp_directory_path() /
               ("vessik_ovl_startup_" + std::to_string(getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Removes what an aborted run with the same name may have left behind.
        fs::remove_all(root);
        exe = root / "install" / "bin";
        project = root / "project";
        toolchain = exe / "overlay_toolchain";
        fs::create_directories(exe);
        fs::create_directories(project);
        params.exe_dir = exe;
        params.project_root = project;
        params.game_id = "ABC";
        params.game_toml = (project / "game.toml").string();
        params.backend_choice = "gcc";
        // The automatic compiler keeps its state for the whole process, so it has to be reset here
        // and again between runs that expect it unarmed.
        autocompile_test_reset();
    }
    void TearDown() override {
        for (const char* name : kEnvNames) set_switch(name, nullptr);
        autocompile_test_reset();
        preserve_writer_stop();  // setting the capture path starts it; none may outlive the test
        fs::remove_all(root);
    }
    // The default hash is the one this program was built with, which makes the toolchain current.
    // Passing another value makes it stale. The empty compiler.txt stands for "no bundled
    // compiler", which leads to gcc from PATH.
    void stage_toolchain(uint32_t hash = PSX_OVERLAY_CODEGEN_HASH) {
        write(toolchain / "python" / "bin" / "python3", "#!/bin/sh\n");
        // A stream creates files without the execute permission, so it is added for the
        // interpreter.
        fs::permissions(toolchain / "python" / "bin" / "python3", fs::perms::owner_all);
        write(toolchain / "vessik-game", "");
        char header[96];
        std::snprintf(header, sizeof header, "#define PSX_OVERLAY_CODEGEN_HASH 0x%08Xu\n", hash);
        write(toolchain / "include" / "overlay_codegen_hash.h", header);
        write(toolchain / "compiler.txt", "");
    }
    // Runs the worker and keeps what it printed on standard output.
    OverlayStartupOutcome run(std::string* out = nullptr) {
        ::testing::internal::CaptureStdout();
        OverlayStartupOutcome o;
        try {
            o = overlay_startup_run(params);
        } catch (...) {
            // The capture has to end on this path too. Google Test allows one capture of standard
            // output at a time, and the next run() would abort the program if this one were still
            // open.
            const std::string text = ::testing::internal::GetCapturedStdout();
            if (out) *out = text;
            throw;
        }
        const std::string text = ::testing::internal::GetCapturedStdout();
        if (out) *out = text;
        return o;
    }
    // Gives the text of the error that refused the start, or an empty string when the worker
    // finished. Only runtime_error is caught, so an exception of another kind fails the test.
    std::string refusal() {
        try {
            run();
        } catch (const std::runtime_error& e) {
            return e.what();
        }
        return "";
    }
};

TEST_F(OverlayStartup, BuiltCommandSplitsBackIntoItsArguments) {
    psx_cps_mark_bios_ctor();  // as in a program with the BIOS dispatch unit, whose overlays are CPS too
    // Spaces, quotes and a final backslash are the characters that quoting can get wrong. The last
    // is the hardest, since it would escape the closing quote.
    const fs::path odd = root / "a \"quoted\" dir\\";
    const std::vector<std::string> gcc =
        overlay_startup_compile_arguments(odd, "gcc", "/c s/overlay_captures.json", std::nullopt, "/x/cache", "/cc/g++");
    // Two entries depend on the setup: "game.toml" is the plain name used when no path is given,
    // and "--cps" follows from the mark made at the top of the test.
    const std::vector<std::string> want = {(odd / "python/bin/python3").string(),
                                           (odd / "compile_overlays.py").string(),
                                           "--captures", "/c s/overlay_captures.json",
                                           "--game-toml", "game.toml",
                                           "--recompiler", (odd / "vessik-game").string(),
                                           "--runtime-include", (odd / "include").string(),
                                           "--project-root", odd.string(),
                                           "--out-dir", "/x/cache",
                                           "--cps", "--compiler", "gcc", "--gcc", "/cc/g++"};
    EXPECT_EQ(gcc, want);
    std::vector<std::string> back;
    std::string error;
    ASSERT_TRUE(VessikV4::split_command_arguments(VessikV4::join_command_arguments(gcc), back, error)) << error;
    EXPECT_EQ(back, gcc);
    // An empty argument, a trailing backslash, backslashes before a quote, blanks, a lone quote
    // and shell characters. Each must come back as one argument with nothing expanded.
    const std::vector<std::string> edge = {"", "a\\", "\\\\\"", "x y\tz", "\"", "|;&$"};
    ASSERT_TRUE(VessikV4::split_command_arguments(VessikV4::join_command_arguments(edge), back, error)) << error;
    EXPECT_EQ(back, edge);

    const std::vector<std::string> tcc =
        overlay_startup_compile_arguments(odd, "tcc", "c.json", std::string("/p/game.toml"), "/x/cache", "/cc/g++");
    ASSERT_GE(tcc.size(), 4u);
    // Index 5 is the value after "--game-toml": interpreter and script come first, then the
    // captures pair.
    EXPECT_EQ(tcc[5], "/p/game.toml");
    // For tcc the compiler comes from the toolchain folder, and the g++ path passed in does not
    // appear among these arguments.
    EXPECT_EQ(std::vector<std::string>(tcc.end() - 4, tcc.end()),
              (std::vector<std::string>{"--compiler", "tcc", "--tcc", (odd / "tcc/tcc").string()}));
}

TEST_F(OverlayStartup, StagedToolchainArmsTheCompilerWithTheBuiltCommand) {
    stage_toolchain();
    std::string out;
    const OverlayStartupOutcome o = run(&out);
    EXPECT_EQ(o.capture_path, (exe / "overlay_captures.json").string());
    EXPECT_TRUE(o.toolchain_usable);
    EXPECT_EQ(o.backend, 1);
    ASSERT_TRUE(o.command.has_value());
    // The compiler path is empty because the staged compiler.txt is, and the cache goes beside the
    // executable and not into the project.
    EXPECT_EQ(*o.command, VessikV4::join_command_arguments(overlay_startup_compile_arguments(
                              toolchain, "gcc", o.capture_path, params.game_toml, exe / "cache", "")));
    EXPECT_TRUE(o.autocompile_enabled);
    EXPECT_EQ(o.working_folder, project.string());
    EXPECT_EQ(autocompile_configured(), 1);
    // The whole output is compared, so a line that is added, dropped or moved fails the test as
    // well as one that changes.
    const std::string expected =
        "vessik: additive overlay capture store = " + o.capture_path + " (+ .d history)\n" +
        "vessik: gcc tier using bundled toolchain (" + toolchain.string() + ") with gcc from PATH\n" +
        "vessik: overlay autocompile interpreter: " + (toolchain / "python" / "bin" / "python3").string() + "\n" +
        "vessik: overlay autocompile enabled (gcc); cache=" + (exe / "cache").string() + "; captures=" +
        o.capture_path + "\n";
    EXPECT_EQ(out, expected);
    EXPECT_EQ(autocompile_degraded_reason(), nullptr);
}

TEST_F(OverlayStartup, WithoutAToolchainNothingIsCompiled) {
    struct Case { const char* backend; const char* line; };
    for (const Case c : {Case{"gcc", nullptr}, Case{"tcc", "overlay gaps -> interpreter"}}) {
        params.backend_choice = c.backend;
        // Both cases run in one test, so the state of the first must not be there for the second
        // to inherit.
        autocompile_test_reset();
        std::string out;
        const OverlayStartupOutcome o = run(&out);
        EXPECT_FALSE(o.toolchain_usable) << c.backend;
        EXPECT_FALSE(o.command.has_value()) << c.backend;
        EXPECT_FALSE(o.autocompile_enabled) << c.backend;
        EXPECT_EQ(autocompile_configured(), 0) << c.backend;
        // A null line means that no tier message may appear at all: without a toolchain gcc stays
        // silent, while tcc announces that gaps go to the interpreter.
        if (c.line) {
            EXPECT_NE(out.find("vessik: tcc tier active but no bundled toolchain at " + toolchain.string() +
                               " (overlay gaps -> interpreter)\n"),
                      std::string::npos)
                << out;
        } else {
            EXPECT_EQ(out.find("tier"), std::string::npos) << out;
        }
    }
}

TEST_F(OverlayStartup, AToolchainOfAnotherCodeGeneratorIsNotUsedUnlessAllowed) {
    // Any hash other than the built-in one will do. The toolchain is complete in every other
    // respect, so the hash alone decides.
    stage_toolchain(0x12345678u);
    EXPECT_FALSE(run().toolchain_usable);
    // Must hold before the next check, which makes a string from the pointer.
    ASSERT_NE(autocompile_degraded_reason(), nullptr);
    // rfind with position 0 compares only the start of the message. The end is left open because
    // it depends on the hash of the current build.
    EXPECT_EQ(std::string(autocompile_degraded_reason()).rfind("stale overlay toolchain: " +
                                                               (toolchain / "include/overlay_codegen_hash.h").string() +
                                                               " names codegen hash 0x12345678 but",
                                                               0),
              0u);
    // "0" counts as not allowed, so the value is what matters and not whether the variable exists.
    set_switch("PSX_OVERLAY_ALLOW_STALE_TOOLCHAIN", "0");
    EXPECT_FALSE(run().toolchain_usable);
    set_switch("PSX_OVERLAY_ALLOW_STALE_TOOLCHAIN", "1");
    EXPECT_TRUE(run().toolchain_usable);
}

TEST_F(OverlayStartup, ConfiguredCommandsAreTakenAsWrittenAndABadOneIsRefused) {
    stage_toolchain();
    params.has_compile_command = true;
    // A usable toolchain is staged as well, yet the written command is reported unchanged, in
    // place of the one that would have been built.
    params.compile_command = "python3 tools/c.py --x \"a b\"";
    OverlayStartupOutcome o = run();
    EXPECT_EQ(o.command, params.compile_command);
    EXPECT_EQ(autocompile_configured(), 1);

    params.compile_command = "python3 \"unterminated";
    // The run above armed the compiler. Without a reset the check for 0 below could see that
    // earlier command.
    autocompile_test_reset();
    ::testing::internal::CaptureStderr();
    o = run();
    const std::string err = ::testing::internal::GetCapturedStderr();
    // These two answers differ on purpose: the outcome says that compilation was not switched off,
    // while autocompile_configured() says whether the command could be split and accepted.
    EXPECT_TRUE(o.autocompile_enabled);
    EXPECT_EQ(autocompile_configured(), 0);
    EXPECT_NE(err.find("unterminated double quote; autocompile DISABLED"), std::string::npos) << err;

    // Each backend has its own command. The unterminated gcc command is still set here and has no
    // effect once tcc is chosen.
    params.backend_choice = "tcc";
    params.has_tcc_compile_command = true;
    params.tcc_compile_command = "tcc-driver --fast";
    EXPECT_EQ(run().command, params.tcc_compile_command);
}

TEST_F(OverlayStartup, EnvironmentOverridesAndSwitchOff) {
    stage_toolchain();
    // As with the stale switch, "0" leaves the feature on.
    set_switch("PSX_OVERLAY_AUTOCOMPILE_OFF", "0");
    set_switch("PSX_OVERLAY_AUTOCOMPILE_CWD", "/somewhere");
    OverlayStartupOutcome o = run();
    EXPECT_TRUE(o.autocompile_enabled);
    EXPECT_EQ(o.working_folder, "/somewhere");

    set_switch("PSX_OVERLAY_AUTOCOMPILE_OFF", "1");
    set_switch("PSX_OVERLAY_AUTOCOMPILE_CMD", "my-compiler --go");
    autocompile_test_reset();
    std::string out;
    o = run(&out);
    // The override is still reported when compilation is off. Switching off prevents arming and
    // does not remove the command from the outcome.
    EXPECT_EQ(o.command, std::string("my-compiler --go"));
    EXPECT_FALSE(o.autocompile_enabled);
    EXPECT_EQ(autocompile_configured(), 0);
    EXPECT_NE(out.find("vessik: overlay autocompile command overridden by environment\n"
                       "vessik: overlay autocompile disabled by environment\n"),
              std::string::npos)
        << out;
}

// Sources are added from weakest to strongest and stay in place, so each new path also shows which
// earlier source it outranks.
TEST_F(OverlayStartup, CaptureStoreLocationFromEnvironmentAndFiles) {
    // Keys in an ancestor's .env are not seen; its .vessik.env is, below the project's files.
    write(root / "install" / ".env", "PSX_OVERLAY_CAPTURES=ignored.json\n");
    EXPECT_EQ(run().capture_path, (exe / "overlay_captures.json").string());
    // Lines that are comments or have no equals sign are skipped, blanks around key and value are
    // trimmed, and the quotes are removed. A relative value is taken against the folder of the
    // file that holds it, here install.
    write(root / "install" / ".vessik.env", "# comment\nnoequals\n PSX_OVERLAY_CAPTURES = \"my store.json\" \n");
    EXPECT_EQ(run().capture_path, (root / "install" / "my store.json").string());
    // A root differs from a full path: the game id and file name are appended, giving
    // captures/ABC/overlay_captures.json. It outranks the full path in the ancestor's file because
    // the project's files come first.
    write(project / ".env", "PSX_OVERLAY_CAPTURE_ROOT='captures'\n");
    EXPECT_EQ(run().capture_path, (project / "captures" / "ABC" / "overlay_captures.json").string());
    EXPECT_TRUE(fs::is_directory(project / "captures" / "ABC"));
    // The environment wins over every file and is taken against the project root.
    set_switch("PSX_OVERLAY_CAPTURES", "sub/../env.json");
    // The ".." is resolved in the text of the path; no folder named sub exists.
    EXPECT_EQ(run().capture_path, (project / "env.json").string());
    set_switch("PSX_OVERLAY_CAPTURES", (root / "abs.json").c_str());
    EXPECT_EQ(run().capture_path, (root / "abs.json").string());
    // A store whose folder cannot be made falls back to the default.
    write(root / "file", "");
    // A regular file sits where the folder would have to be, so creating it fails whatever the
    // user's permissions are.
    set_switch("PSX_OVERLAY_CAPTURES", (root / "file" / "x.json").c_str());
    ::testing::internal::CaptureStderr();
    // The fallback goes straight to the default beside the executable. The project's .env still
    // names a store at this point and is not tried.
    EXPECT_EQ(run().capture_path, (exe / "overlay_captures.json").string());
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("vessik: cannot create overlay capture store " +
                                                            (root / "file").string() + ": "),
              std::string::npos);
    // A path the store cannot hold (over 767 bytes) falls back too; only a default it cannot hold
    // refuses the start.
    fs::path deep = root;
    // Four names of 200 characters exceed the 767 bytes, while each stays under the usual limit of
    // 255 for a single name.
    for (int i = 0; i < 4; ++i) deep /= std::string(200, char('a' + i));
    set_switch("PSX_OVERLAY_CAPTURES", (deep / "x.json").c_str());
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(run().capture_path, (exe / "overlay_captures.json").string());
    ::testing::internal::GetCapturedStderr();
    // The default is built from the executable's folder, so now it is too long as well and nothing
    // is left to fall back to.
    params.exe_dir = deep;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(refusal(), "overlay capture path exceeds runtime limit");
    ::testing::internal::GetCapturedStderr();
}

TEST_F(OverlayStartup, BlocklistLineCountsItsEntries) {
    struct Case { std::vector<uint32_t> list; const char* line; };
    // Covers silence for an empty list and the singular and plural forms of the line.
    for (const Case& c : {Case{{}, nullptr}, Case{{0x80010000u}, "seeded with 1 entry\n"},
                          Case{{0x80010000u, 0x80020000u}, "seeded with 2 entries\n"}}) {
        params.native_block = c.list;
        std::string out;
        run(&out);
        if (c.line)
            EXPECT_NE(out.find(std::string("vessik: overlay native blocklist ") + c.line), std::string::npos) << out;
        else
            EXPECT_EQ(out.find("blocklist"), std::string::npos) << out;
    }
}

TEST_F(OverlayStartup, CompilerNameFile) {
    stage_toolchain();
    write(toolchain / "cc" / "my-g++", "");
    // Only the first line counts, without its trailing carriage return and spaces. The relative
    // name is resolved against the toolchain folder.
    write(toolchain / "compiler.txt", "cc/my-g++\r  \nsecond line\n");
    std::string out;
    OverlayStartupOutcome o = run(&out);
    EXPECT_EQ(o.compiler_path, (toolchain / "cc" / "my-g++").string());
    EXPECT_NE(out.find("with " + o.compiler_path + "\n"), std::string::npos) << out;
    // Arguments are quoted one by one in the command, even those without blanks.
    EXPECT_NE(o.command->find("\"--gcc\" \"" + o.compiler_path + "\""), std::string::npos) << *o.command;

    write(toolchain / "compiler.txt", "cc/my-g++\t\n");  // a tab is part of the name
    EXPECT_EQ(refusal(), "bundled overlay compiler is missing: " + (toolchain / "cc" / "my-g++\t").string());

    // A missing compiler is treated by how it was named: the relative one above belongs to the
    // bundle and refuses the start, while this absolute one gives way to gcc from PATH.
    write(toolchain / "compiler.txt", (root / "nowhere" / "g++").string() + "\n");
    o = run(&out);
    EXPECT_EQ(o.compiler_path, "");
    EXPECT_NE(out.find("with gcc from PATH\n"), std::string::npos) << out;
}

TEST_F(OverlayStartup, SharedCompilerStoreIsVerified) {
    stage_toolchain();
    // Ties a store together by one hash: that of the list of sums names the folder and is repeated
    // in the marker, so the list itself can be checked. Every call also writes a correct marker
    // and compiler.txt, which undoes the damage of the case before.
    auto make_store = [&](const std::string& sums_body) {
        // The list is written to a temporary file first, because the folder's name depends on its
        // hash.
        const fs::path tmp = root / "sums.tmp";
        write(tmp, sums_body);
        const std::string hash = sha_hex(tmp);
        const fs::path store = root / "shared" / ("overlay-clang-" + hash);
        write(store / "SHA256SUMS.txt", sums_body);
        write(toolchain / "compiler-store.sha256", hash + "\n");
        write(toolchain / "compiler.txt", (store / "bin" / "clang").string() + "\n");
        return store;
    };
    const fs::path files = root / "files";
    write(files / "bin" / "clang", "clang!");
    write(files / "a" / "b", "b");
    write(files / "a" / "x", "x");
    // A line is the hash, two spaces and the path relative to the store.
    const std::string clang_line = sha_hex(files / "bin" / "clang") + "  bin/clang\n";
    const std::string b_line = sha_hex(files / "a" / "b") + "  a/b\n";
    const std::string x_line = sha_hex(files / "a" / "x") + "  a/x\n";
    auto populate = [&](const fs::path& store) {
        // Overwriting is needed because the same list gives the same folder: the store for the
        // changed file below reuses the first one.
        fs::copy(files, store, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    };

    const std::string tail = "; repair or reinstall the shared compiler store, or rebuild as portable";
    // The lines are in order of path: a/b, a/x, bin/clang.
    fs::path store = make_store(b_line + x_line + clang_line);
    populate(store);
    const OverlayStartupOutcome o = run();
    EXPECT_EQ(o.compiler_path, (store / "bin" / "clang").string());
    EXPECT_TRUE(fs::exists(store.string() + ".lock"));

    const fs::path marker = toolchain / "compiler-store.sha256";
    // The prefix "overlay-clang-" has 14 characters, which leaves the 64 digits of the hash. With
    // one newline that is 65 bytes, so the extra newline below makes 66.
    const std::string good_marker = store.filename().string().substr(14) + "\n";
    struct Bad { std::string marker; const char* why; };
    for (const Bad& b : {Bad{good_marker + "\n", "66 bytes"}, Bad{[&] {
                             std::string up = good_marker;
                             // The cast keeps a negative char from reaching toupper, whose
                             // behaviour is undefined for it.
                             for (char& ch : up) ch = char(std::toupper(static_cast<unsigned char>(ch)));
                             return up;
                         }(), "upper case"}}) {
        write(marker, b.marker);
        EXPECT_EQ(refusal(), "shared overlay compiler unavailable or corrupt: " + marker.string() + tail) << b.why;
    }

    store = make_store(x_line + b_line + clang_line);  // out of order
    populate(store);
    EXPECT_EQ(refusal(), "shared overlay compiler unavailable or corrupt: " + (store / "SHA256SUMS.txt").string() + tail);

    store = make_store(b_line + x_line + clang_line);
    populate(store);
    // Changed after the list was made, so list and marker still agree and the error names the file
    // itself.
    write(store / "a" / "x", "changed");
    EXPECT_EQ(refusal(), "shared overlay compiler unavailable or corrupt: " + (store / "a" / "x").string() + tail);

    // compiler.txt names bin/clang, and that file is present in the store, but a compiler the list
    // does not cover is refused.
    store = make_store(b_line + x_line);  // no bin/clang listed
    populate(store);
    EXPECT_EQ(refusal(), "shared overlay compiler unavailable or corrupt: " + (store / "SHA256SUMS.txt").string() + tail);

    // The path leads to an existing file with the right hash and the lines are in order, so the
    // ".." alone is the reason for the refusal.
    store = make_store(sha_hex(files / "a" / "b") + "  a/../a/b\n" + clang_line);
    populate(store);
    EXPECT_EQ(refusal(), "shared overlay compiler unavailable or corrupt: " + (store / "SHA256SUMS.txt").string() + tail);

    // With a marker present the compiler has to lie in the shared store. The error names
    // compiler.txt, although the list left by the previous case is bad too.
    write(toolchain / "compiler.txt", "/opt/elsewhere/bin/gcc\n");
    EXPECT_EQ(refusal(), "shared overlay compiler unavailable or corrupt: " + (toolchain / "compiler.txt").string() +
                             tail);
}

}  // namespace
