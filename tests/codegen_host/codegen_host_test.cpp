// The setup side of the code-generation host over temp projects: discovery, the roster, the
// sidecars and hand-overs, the generate job with a scripted generator, the loop-breaker note, the
// rebuild script, the relaunch, the forward, the self-check and the launcher's fields.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <thread>

#include "runtime/native/codegen_toolchain.h"
#include "runtime/state/crc32.h"
#include "runtime/host/codegen_host_launcher.h"
#include "tests/codegen_host/codegen_host_fixture.h"

namespace {

using Strings = std::vector<std::string>;

// A file of `size` bytes whose CRC-32 is `crc` (the last four bytes chosen to make it so).
std::vector<uint8_t> bytes_with_crc(size_t size, uint32_t crc) {
    // Needs a size of at least 4, as the last four bytes are the ones computed; a smaller one
    // would wrap size - 4 round to a huge count. The bytes before them stay zero.
    std::vector<uint8_t> d(size, 0);
    uint32_t table[256];
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int k = 0; k < 8; ++k) c = c & 1 ? (c >> 1) ^ 0xEDB88320u : c >> 1;
        table[i] = c;
    }
    // The 256 table entries differ in their top byte, so that byte alone tells which entry was
    // used. rev is this lookup backwards, and it is what lets the register be unwound from its end
    // value.
    uint8_t rev[256];
    for (int i = 0; i < 256; ++i) rev[table[i] >> 24] = uint8_t(i);
    // Walks back from the wanted register, ~crc, to the table index of each of the last four
    // steps. A forward step is (reg >> 8) ^ table[i], so the top byte of the result comes from the
    // table entry alone. Each step back leaves one more unknown low byte, but the top byte stays
    // known for the four steps needed, so the data before them does not matter here.
    uint32_t t = ~crc, idx[4];
    for (int k = 3; k >= 0; --k) {
        idx[k] = rev[t >> 24];
        t = (t ^ table[idx[k]]) << 8;
    }
    // The inversion undoes the final one of the CRC and gives the running register after the first
    // size - 4 bytes, the point where the four chosen bytes set in.
    uint32_t reg = ~crc32_compute(d.data(), size - 4);
    for (int k = 0; k < 4; ++k) {
        // A forward step picks its entry by (reg ^ byte) & 0xFF, so the byte that picks idx[k] is
        // the low byte of reg ^ idx[k]. The register then moves on by the same step as in the real
        // calculation, because the next byte depends on it.
        d[size - 4 + k] = uint8_t((reg ^ idx[k]) & 0xFF);
        reg = (reg >> 8) ^ table[idx[k]];
    }
    return d;
}

// The stream is a temporary that closes at the end of the statement, so the file is complete on
// disk when the function returns. Binary mode keeps the bytes as given, which the CRC cases rely
// on.
void write_bytes(const fs::path& p, const std::vector<uint8_t>& b) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

// Waits (bounded, generous) for a file a detached program writes.
bool wait_for_file(const fs::path& p) {
    // 600 rounds of 100 ms give a limit of about one minute. The file's existence is not enough:
    // the shell creates it before the first echo writes, so the wait ends at the END mark, which
    // the recording programs write last.
    for (int i = 0; i < 600; ++i) {
        if (fs::exists(p) && read_file(p).find("END") != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

// A stand-in program that records its working folder and arguments in `log`.
void recording_program(const fs::path& program, const fs::path& log) {
    // The braces put all the output through one redirection that empties the log first, so a log
    // holds one run: a CWD line, one line per argument, then END. The log path stands between
    // single quotes in the script, so it must hold no single quote itself.
    fs::create_directories(program.parent_path());
    std::ofstream(program) << "#!/bin/sh\n{ echo \"CWD $PWD\"; for a in \"$@\"; do echo \"$a\"; done; echo END; } > '"
                           << log.string() << "'\n";
    fs::permissions(program, fs::perms::owner_all);
}

// The streams are reopened inside the child, so the test's own stderr and stdout stay as they
// were. Standard output goes to a second file with .out added and does not mix with the returned
// text. A code of 99 means that body returned instead of ending the process.
std::string redirected_stderr_of(const std::function<void()>& body, int* code, const fs::path& file) {
    *code = CodegenHostEnv::in_child([&] {
        std::freopen(file.c_str(), "w", stderr);
        std::freopen((file.string() + ".out").c_str(), "w", stdout);
        body();
    });
    return read_file(file);
}

// ================================================================================================
class CodegenHostRoot : public CodegenHostEnv {};

TEST_F(CodegenHostRoot, EnvironmentRootNeedsTheScriptAndWorkingFolderIsNext) {
    const fs::path real = make_project(tmp / "real");
    // This folder has the project file but no vessik/vessik_cli.py. Although the variable names
    // it, discovery has to pass it over and go on to the working folder, real/sub, from where it
    // climbs one level to real.
    fs::create_directories(tmp / "bare");
    std::ofstream(tmp / "bare/testgame.toml") << "[game]\n";
    set_env("WHIRLKART_PROJECT_ROOT", (tmp / "bare").string());
    fs::create_directories(real / "sub");
    WorkingFolder in(real / "sub");
    ASSERT_TRUE(discover_project_root());
    EXPECT_EQ(fs::path(codegen_host_project_root()), real);
    set_env("WHIRLKART_PROJECT_ROOT", real.string());
    // Drops the root found by the first search, so the second result can come from the variable
    // alone.
    codegen_host_reset();
    ASSERT_TRUE(discover_project_root());
    EXPECT_EQ(std::string(codegen_host_project_root()), real.string());  // stored unchanged
}

TEST_F(CodegenHostRoot, UpwardWalkTestsAtMostTenFolders) {
    const fs::path root = make_project(tmp / "p");
    // The start folder counts as the first one tested. From nine levels down the root is the tenth
    // folder and is found; from ten levels down it would be the eleventh, and the walk gives up
    // with 0.
    for (int depth : {9, 10}) {
        fs::path d = root;
        for (int i = 0; i < depth; ++i) d /= "d" + std::to_string(i);
        fs::create_directories(d);
        codegen_host_reset();
        EXPECT_EQ(walk_up_for_project_root(d.c_str()), depth == 9 ? 1 : 0) << depth;
    }
    EXPECT_FALSE(looks_like_project_root((tmp / "nothing").c_str()));
}

TEST_F(CodegenHostRoot, ReleaseTreeFindsSrcCurrent) {
    const fs::path root = make_project(tmp / "base/src/current");
    fs::create_directories(tmp / "base/releases/v1.2/bin");
    // The release folder, its parent and a folder inside it must all lead to the same
    // base/src/current. The reset in each round keeps a root found from one start from answering
    // for the next.
    for (const char* start : {"base/releases/v1.2", "base/releases", "base/releases/v1.2/bin"}) {
        codegen_host_reset();
        EXPECT_TRUE(try_morvast_src_current((tmp / start).c_str())) << start;
        EXPECT_EQ(fs::path(codegen_host_project_root()), root) << start;
    }
    codegen_host_reset();
    // A folder that lies beside base and has no src/current above it: the call must fail rather
    // than find the tree next door.
    fs::create_directories(tmp / "other/v1");
    EXPECT_FALSE(try_morvast_src_current((tmp / "other/v1").c_str()));
}

TEST_F(CodegenHostRoot, BuildDirectoryAndProductName) {
    const fs::path root = make_project(tmp / "p");
    struct Case {
        const char* name;
        std::function<void()> prepare;
        fs::path build, exe;
    } cases[] = {
        {"nothing on disk: build-release", [] {}, root / "build-release", root / "build-release/prod"},
        {"build-ci exists", [&] { fs::create_directories(root / "build-ci"); }, root / "build-ci", root / "build-ci/prod"},
        {"build wins over build-ci", [&] { fs::create_directories(root / "build"); }, root / "build", root / "build/prod"},
        {"published name", [&] { std::ofstream(root / "build/vessik_exe_name-prod.txt") << "Other \n"; }, root / "build",
         root / "build/Other"},
        {"environment, absent folder", [&] { set_env("WHIRLKART_BUILD_DIR", (tmp / "elsewhere").string()); },
         tmp / "elsewhere", tmp / "elsewhere/prod"},
        // The script changes to the project root before it builds: a relative folder must not
        // come to mean another place there.
        {"environment, relative folder", [&] { set_env("WHIRLKART_BUILD_DIR", "out/b"); }, work() / "out/b",
         work() / "out/b/prod"},
    };
    // The cases build on one another, so their order matters. build-ci is still there when build
    // is made, which is how the precedence shows, and the name file is written into the build
    // folder of the case before it. That file holds "Other " with a trailing space, and the
    // expected product is build/Other, so the space has to be trimmed.
    for (const Case& c : cases) {
        c.prepare();
        // The reset also drops the project root, so it is set again before the paths are worked
        // out from it.
        codegen_host_reset();
        host_set_project_root(root.c_str());
        ASSERT_TRUE(resolve_build_paths()) << c.name;
        EXPECT_EQ(fs::path(codegen_host_build_dir()), c.build) << c.name;
        EXPECT_EQ(fs::path(codegen_host_exe_path()), c.exe) << c.name;
    }
    // The folder alone has 1,097 characters, and "/prod" would bring the path to 1,102. The call
    // has to report failure rather than hand out a shortened path.
    set_env("WHIRLKART_BUILD_DIR", "/" + std::string(1096, 'b'));  // the product path would not fit
    EXPECT_FALSE(resolve_build_paths());
}

// ================================================================================================
class CodegenHostRoster : public CodegenHostEnv {
protected:
    // The roster as the launcher's fields get it.
    void load(const fs::path& root) {
        // Applying the record finds the root through the variable and reads the project file. The
        // filled info is dropped, because these tests read the result through the disc count and
        // the roster.
        set_env("WHIRLKART_PROJECT_ROOT", root.string());
        HolvanLauncherCGameInfo info{};
        vessik_codegen_host_apply(&info, &kTestConfig);
    }
};

// Relative entries get the project root in front, while "/abs/d2.cue" and the drive form "C:x"
// stay as written. The entry of 1,023 characters is kept without the root, and the one of 1,024 is
// dropped. A third entry stands beside those two, as a list with a single usable disc gives no
// roster at all and the case would then show nothing.
TEST_F(CodegenHostRoster, DiscArrays) {
    const fs::path root = tmp / "p";
    const std::string r = root.string() + "/";
    const std::string k1023(1023, 'k'), k1024(1024, 'k');
    struct Case {
        const char* name;
        std::string toml;
        Strings expected;
    } cases[] = {
        {"several lines with comments",
         "discs = [ \"d1.cue\", # first\n  # a comment line\n  \"/abs/d2.cue\",\n\"d3.cue\" ]\n",
         {r + "d1.cue", "/abs/d2.cue", r + "d3.cue"}},
        {"nine entries: eight kept", "discs = [\"1\",\"2\",\"3\",\"4\",\"5\",\"6\",\"7\",\"8\",\"9\"]\n",
         {r + "1", r + "2", r + "3", r + "4", r + "5", r + "6", r + "7", r + "8"}},
        {"empty array", "discs = []\n", {}},
        {"one disc: no roster", "discs = [\"only.cue\"]\n", {}},
        {"unterminated string dropped", "discs = [\"a.cue\", \"broken\n \"b.cue\"]\n", {r + "a.cue", r + "b.cue"}},
        {"1024 characters dropped", "discs = [\"" + k1023 + "\",\n\"" + k1024 + "\",\n\"C:x\"]\n", {k1023, "C:x"}},
        {"bracket ends the parse", "discs = [\"a\", \"b\"]\ndiscs = [\"c\", \"d\", \"e\"]\n", {r + "a", r + "b"}},
        {"other key", "discs_extra = [\"a\", \"b\"]\n", {}},
    };
    for (const Case& c : cases) {
        // The folder is removed so that each case starts with its own project file alone.
        // make_project puts the case's text right after the id line, which places the discs key
        // inside the [game] section.
        fs::remove_all(root);
        make_project(root, c.toml);
        load(root);
        Strings got;
        for (int i = 0; i < codegen_host_disc_count(); ++i) {
            // Disc numbers count from 1 while the roster is indexed from 0, so entry 0 carries
            // number 1. A label is expected to be null, not an empty string.
            EXPECT_EQ(codegen_host_disc_roster()[i].number, i + 1);
            EXPECT_EQ(codegen_host_disc_roster()[i].label, nullptr);
            got.push_back(codegen_host_disc_roster()[i].path);
        }
        EXPECT_EQ(got, c.expected) << c.name;
    }
}

TEST_F(CodegenHostRoster, DiscsOutsideGameSectionDoNotCount) {
    const fs::path root = tmp / "p";
    fs::create_directories(root / "vessik");
    std::ofstream(root / "vessik/vessik_cli.py") << "";
    // Written by hand because make_project would open the file with [game]. Here one array stands
    // before any section and one in another section; both hold two discs, enough for a roster if
    // they counted.
    std::ofstream(root / "testgame.toml") << "discs = [\"a\", \"b\"]\n[other]\ndiscs = [\"c\", \"d\"]\n";
    load(root);
    EXPECT_EQ(codegen_host_disc_count(), 0);
}

// ================================================================================================
class CodegenHostPersist : public CodegenHostEnv {
protected:
    void SetUp() override {
        CodegenHostEnv::SetUp();
        root = make_project(tmp / "p");
        // The published name differs from the base name: the build directory is still reached.
        fs::create_directories(root / "build");
        // Written before resolve_build_paths, which takes the product's name from it. The product
        // becomes build/Published, though the base name in kTestConfig is prod.
        std::ofstream(root / "build/vessik_exe_name-prod.txt") << "Published\n";
        host_set_project_root(root.c_str());
        ASSERT_TRUE(resolve_build_paths());
    }
    // The three folders that get a copy of a choice: the project root, the working folder and the
    // folder of the product. They differ in this fixture, so a copy that is left out shows up.
    Strings places(const char* name) const {
        return {(root / name).string(), (work() / name).string(), (root / "build" / name).string()};
    }
    fs::path root;
};

TEST_F(CodegenHostPersist, BiosChoiceAndDiscReachEveryPlace) {
    std::ofstream(root / "SCPH1001.BIN") << "bios";
    // The two paths are treated differently: the BIOS is stored as a full path under the project
    // root, the disc exactly as it was given.
    host_persist_setup(nullptr, "discs/game.cue", "SCPH1001.BIN");  // relative to the project root
    EXPECT_TRUE(codegen_host_wizard_bios_explicit());
    for (const std::string& p : places("bios.cfg")) EXPECT_EQ(first_line(p), (root / "SCPH1001.BIN").string()) << p;
    for (const std::string& p : places("disc.cfg")) EXPECT_EQ(first_line(p), "discs/game.cue") << p;

    // A null pointer means that no choice was made and an empty string means the built-in BIOS.
    // The two must stay apart: null leaves each bios.cfg alone, while the empty string removes
    // them and still counts as an explicit choice.
    host_persist_setup(nullptr, nullptr, nullptr);  // no BIOS given: untouched
    for (const std::string& p : places("bios.cfg")) EXPECT_TRUE(fs::exists(p)) << p;
    host_persist_setup(nullptr, "", "");  // the built-in BIOS: every bios.cfg goes
    for (const std::string& p : places("bios.cfg")) EXPECT_FALSE(fs::exists(p)) << p;
    EXPECT_STREQ(codegen_host_wizard_bios(), "");
    EXPECT_TRUE(codegen_host_wizard_bios_explicit());
    // The call before this one passed an empty disc. Unlike an empty BIOS, that removes nothing,
    // so the earlier disc is still in all three places.
    for (const std::string& p : places("disc.cfg")) EXPECT_EQ(first_line(p), "discs/game.cue") << p;
}

// A product that is not built yet, in a folder of the build directory that is not there yet, gets
// the choice for when it is: its folder is made for it. A removal makes no folder.
TEST_F(CodegenHostPersist, TheChoiceWaitsInTheFolderOfAProductNotBuiltYet) {
    // The published name now has a folder part, so the product's folder becomes
    // build/runtime/host, which does not exist. The paths must be resolved again for the host to
    // see the new name.
    std::ofstream(root / "build/vessik_exe_name-prod.txt") << "runtime/host/Published\n";
    ASSERT_TRUE(resolve_build_paths());
    // The removal comes before the disc choice on purpose: once disc.cfg has been written the
    // folder exists, and the check that a removal makes no folder could no longer tell.
    host_persist_setup(nullptr, nullptr, "");
    EXPECT_FALSE(fs::exists(root / "build/runtime"));
    host_persist_setup(nullptr, "discs/game.cue", nullptr);
    EXPECT_EQ(first_line(root / "build/runtime/host/disc.cfg"), "discs/game.cue");
}

TEST_F(CodegenHostPersist, DiscSets) {
    const char* three[] = {"a.cue", nullptr, "c.cue"};
    host_persist_setup_discs(nullptr, three, 3, nullptr);
    EXPECT_EQ(codegen_host_wizard_disc_count(), 3);
    for (const std::string& p : places("disc.cfg")) EXPECT_EQ(read_file(p), "a.cue\n\nc.cue\n") << p;

    // Two entries of 4,200 characters come to more than 8,400 with their line ends. The set is
    // given up as a whole: no file may end up with a shortened path or with just the first disc.
    const std::string long_entry(4200, 'x');
    const char* too_long[] = {long_entry.c_str(), long_entry.c_str()};
    host_persist_setup_discs(nullptr, too_long, 2, nullptr);  // abandoned: nothing rewritten
    for (const std::string& p : places("disc.cfg")) EXPECT_EQ(read_file(p), "a.cue\n\nc.cue\n") << p;

    // A set in which no entry names a disc resets the count to 0 but leaves the disc.cfg files
    // alone. The earlier three lines are therefore still expected, although the host no longer
    // holds a disc choice.
    const char* empty[] = {"", nullptr};
    host_persist_setup_discs(nullptr, empty, 2, nullptr);
    EXPECT_EQ(codegen_host_wizard_disc_count(), 0);
    for (const std::string& p : places("disc.cfg")) EXPECT_EQ(read_file(p), "a.cue\n\nc.cue\n") << p;
}

TEST_F(CodegenHostPersist, SettingsHandOverHappensOnceAndNeverReplaces) {
    // No program lies at this path. The hand-over uses it for its folder, build, which SetUp has
    // made.
    const fs::path product = root / "build/Published";
    std::ofstream(root / "settings.toml") << "volume = 3\n";
    sync_project_settings_to_product(product.c_str());
    EXPECT_EQ(read_file(root / "build/settings.toml"), "volume = 3\n");
    // The project's value is changed to 9 between the calls, so a second copy would show in the
    // product's file. It must still say 3, because the player may have changed settings there
    // since.
    std::ofstream(root / "settings.toml") << "volume = 9\n";
    sync_project_settings_to_product(product.c_str());
    EXPECT_EQ(read_file(root / "build/settings.toml"), "volume = 3\n");  // the product's own wins
    EXPECT_FALSE(fs::exists(root / "build/settings.toml.setup.tmp"));

    // A leftover temporary file makes the hand-over do nothing, silently.
    fs::remove(root / "build/settings.toml");
    // The content "half" tells the outcomes apart: it must neither turn up as settings.toml nor be
    // overwritten by a new copy.
    std::ofstream(root / "build/settings.toml.setup.tmp") << "half";
    testing::internal::CaptureStderr();
    sync_project_settings_to_product(product.c_str());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_FALSE(fs::exists(root / "build/settings.toml"));
    EXPECT_EQ(read_file(root / "build/settings.toml.setup.tmp"), "half");
}

TEST_F(CodegenHostPersist, DiscHandOverFillsOnlyABlankTarget) {
    const fs::path product = root / "build/Published";
    // The target holds just a space and a line end and still counts as blank, so it is filled. The
    // source's trailing empty line is not carried over: "game.cue\n\n" arrives as "game.cue\n".
    // After that the target names a disc, and other.cue must not replace it.
    std::ofstream(root / "disc.cfg") << "game.cue\n\n";
    std::ofstream(root / "build/disc.cfg") << " \n";
    sync_project_disc_cfg_to_product(product.c_str());
    EXPECT_EQ(read_file(root / "build/disc.cfg"), "game.cue\n");
    std::ofstream(root / "disc.cfg") << "other.cue\n";
    sync_project_disc_cfg_to_product(product.c_str());
    EXPECT_EQ(read_file(root / "build/disc.cfg"), "game.cue\n");
}

// ================================================================================================
class CodegenHostGenerate : public CodegenHostEnv {
protected:
    void SetUp() override {
        CodegenHostEnv::SetUp();
        // The depth is used by two tests. RetailBiosSearch puts a dump in a/bios, two levels above
        // the project, and PreconditionTexts declares a to be the temporary folder. The disc lies
        // outside a, so that second test concerns the project and not the disc.
        root = make_project(tmp / "a/b/proj");
        disc = tmp / "game.iso";
        std::ofstream(disc) << "disc";
        set_env("WHIRLKART_PROJECT_ROOT", root.string());
        HolvanLauncherCGameInfo info{};
        vessik_codegen_host_apply(&info, &kTestConfig);
        ASSERT_TRUE(codegen_host_ready());
    }
    // Runs the generate job on the fixture's disc and returns its result. The error text is handed
    // back on success too, where it is normally empty. The output path is compared just on
    // success, when it must be the disc that went in. Without a log the job gets a null callback,
    // so that way is exercised as well.
    int run(std::string* error, ProgressLog* log = nullptr) {
        char out[512] = "", err[640] = "";
        const int ok = host_prepare_generate(disc.c_str(), out, sizeof out, err, sizeof err,
                                             log ? ProgressLog::fn : nullptr, log);
        *error = err;
        if (ok) {
            EXPECT_EQ(std::string(out), disc.string());
        }
        return ok;
    }
    bool passed_bios(std::string* bios = nullptr) {
        // Looks at the arguments of the generator's last run, so a job that stops before starting
        // the generator would leave older ones here. The loop ends one short of the last argument,
        // which keeps a[i + 1] in range.
        const Strings a = generator_args(root);
        for (size_t i = 0; i + 1 < a.size(); ++i)
            if (a[i] == "--bios") return bios ? (*bios = a[i + 1], true) : true;
        return false;
    }
    fs::path root, disc;
};

TEST_F(CodegenHostGenerate, SuccessRunsTheGeneratorAndStamps) {
    // One line is a progress event and the other plain text. The plain one must not disturb the
    // job, and the log must show the event's phase name.
    script_generator(root, {{"{\"event\":\"phase\",\"phase\":\"lift\",\"pct\":0.5}", "plain output"}});
    ProgressLog log;
    std::string error;
    ASSERT_TRUE(run(&error, &log)) << error;
    // No --bios is expected, as this test provides no dump. The marker is the bare file name,
    // though the record says generated/GAME_dispatch.c. The comparison covers the order too, so a
    // new argument has to be added here at its exact place.
    const Strings expected = {codegen_host_cli_path(), "generate", "--project-root", root.string(), "--config",
                              (root / "testgame.toml").string(), "--disc", disc.string(), "--gen-marker",
                              "GAME_dispatch.c", "--json-progress"};
    EXPECT_EQ(generator_args(root), expected);
    ASSERT_GE(log.calls.size(), 3u);
    EXPECT_EQ(log.calls.front().text, "Starting vessik generate\xE2\x80\xA6");
    EXPECT_TRUE(log.has("lift"));
    EXPECT_EQ(log.calls.back().text, "Generate complete");
    EXPECT_FLOAT_EQ(log.calls.back().fraction, 1.0f);
    const long long stamp = std::atoll(first_line(root / ".vessik_last_generate").c_str());
    // The stamp holds seconds since the epoch. Two minutes of slack in either direction allow for
    // a slow run while still ruling out a zero or a leftover value.
    EXPECT_LE(std::llabs(stamp - std::time(nullptr)), 120);
    EXPECT_EQ(first_line(root / "disc.cfg"), disc.string());
    // The job creates this file to find out whether the folder can be written to, and has to
    // remove it again.
    EXPECT_FALSE(fs::exists(root / ".vessik_write_probe"));
}

TEST_F(CodegenHostGenerate, FailureTexts) {
    struct Case {
        FakeGenerator gen;
        std::string text;
    } cases[] = {
        {{{"{\"event\":\"error\",\"message\":\"Wrong serial SLUS_999.99\"}", "trailing"}, "", 3},
         "Disc verification failed: Wrong serial SLUS_999.99"},
        {{{"just a line"}, "", 3}, "Disc verification failed: just a line"},
        {{{}, "", 3}, "Disc verification failed (wrong dump)."},
        {{{"Traceback: boom", "after"}, "", 1}, "vessik generate failed (exit 1): Traceback: boom"},
        {{{"something"}, "", 7}, "vessik generate failed (exit 7): something"},
        {{{}, "", 1}, "vessik generate failed (exit 1)."},
    };
    // Exit code 3 gives the disc verification text, and the other codes name themselves in the
    // message. The quoted line is not simply the last one: an error event is preferred to
    // "trailing" after it, and the traceback line to "after". With no output at all a text without
    // a quote is used.
    for (const Case& c : cases) {
        script_generator(root, c.gen);
        // With the old stamp removed, a stamp after the run could only come from the failed job.
        // One would make the loop-breaker report a recent success that never took place.
        fs::remove(root / ".vessik_last_generate");
        std::string error;
        EXPECT_FALSE(run(&error));
        EXPECT_EQ(error, c.text);
        EXPECT_FALSE(fs::exists(root / ".vessik_last_generate"));
    }
}

TEST_F(CodegenHostGenerate, PreconditionTexts) {
    std::string error;
    char err[640];
    EXPECT_FALSE(host_prepare_generate("", nullptr, 0, err, sizeof err, nullptr, nullptr));
    EXPECT_STREQ(err, "No disc selected.");
    // A folder of the probe's name stops the file from being created, even for a user whom write
    // permissions do not hold back, such as root in a container.
    fs::create_directories(root / ".vessik_write_probe");  // the probe cannot be created
    EXPECT_FALSE(run(&error));
    EXPECT_EQ(error, "The install folder is not writable: " + root.string() +
                         ". Move the game folder somewhere writable (e.g. your user folder) or fix its permissions, "
                         "then retry.");
    fs::remove(root / ".vessik_write_probe");
    // Makes the folder above the project the temporary one, so the project at a/b/proj now lies
    // inside it. The probe's folder was removed first, as otherwise the write test could be the
    // one to refuse.
    set_env("TMPDIR", (tmp / "a").string() + "/");
    EXPECT_FALSE(run(&error));
    EXPECT_EQ(error, "This game is running from a temporary folder (" + root.string() +
                         "), usually because the downloaded ZIP was opened without extracting it. Extract the whole "
                         "ZIP to a normal folder, then run the game from there.");
    // Both refusals come before the job stores the disc choice, so a refused folder is left
    // without a disc.cfg.
    EXPECT_FALSE(fs::exists(root / "disc.cfg"));  // nothing written
    // The reset drops the project, so the same valid disc is now refused for lack of tools.
    codegen_host_reset();
    EXPECT_FALSE(host_prepare_generate(disc.c_str(), nullptr, 0, err, sizeof err, nullptr, nullptr));
    EXPECT_STREQ(err, "Local codegen tools are not available.");
}

TEST_F(CodegenHostGenerate, OutputLinesCutAndLastLineRead) {
    // The event key lies beyond the 16,383 characters a line keeps: the line counts for nothing.
    const std::string late = "{\"pad\":\"" + std::string(16400, 'x') + "\",\"event\":\"log\",\"message\":\"late\"}";
    // Two limits in one run: an overlong line that must not be reported, followed by a last line
    // that ends without a line break and must still be read when the output closes.
    FakeGenerator g{{late}, "{\"event\":\"log\",\"message\":\"unterminated last line\"}", 0};
    script_generator(root, g);
    ProgressLog log;
    std::string error;
    ASSERT_TRUE(run(&error, &log)) << error;
    EXPECT_FALSE(log.has("late"));
    EXPECT_TRUE(log.has("unterminated last line"));
}

// Size and checksum are tested one at a time. The first file has the right CRC but is one byte
// short, the second has the right size and a wrong CRC, and only the third has both. Each refused
// file must lead to the built-in BIOS and not to an error.
TEST_F(CodegenHostGenerate, RetailBiosSearch) {
    script_generator(root, {});
    const fs::path found = tmp / "a/bios/scph1001.bin";  // two levels above the project root
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        bool adopted;
    } cases[] = {
        {"524,287 bytes", bytes_with_crc(524287, kScph1001Crc32), false},
        {"another CRC", bytes_with_crc(524288, 0x12345678u), false},
        {"the dump", bytes_with_crc(524288, kScph1001Crc32), true},
    };
    for (const Case& c : cases) {
        write_bytes(found, c.bytes);
        // Forgets the choice of the round before, so that each round has to search and judge the
        // file for itself.
        codegen_host_forget_choices();
        testing::internal::CaptureStderr();
        std::string error;
        ASSERT_TRUE(run(&error)) << error;
        const std::string said = testing::internal::GetCapturedStderr();
        std::string bios;
        EXPECT_EQ(passed_bios(&bios), c.adopted) << c.name;
        if (c.adopted) {
            EXPECT_EQ(bios, found.string());
            EXPECT_NE(said.find("vessik-codegen: setup adopted retail BIOS " + found.string()), std::string::npos);
            // The adopted dump is also written to bios.cfg, so it lasts beyond this run. That is
            // why both copies are deleted at the end of the round: left there, they would decide
            // the next case in place of the search.
            EXPECT_EQ(first_line(root / "bios.cfg"), found.string());
        } else {
            EXPECT_NE(said.find("bios=(VesBIOS)"), std::string::npos) << c.name;
        }
        fs::remove(root / "bios.cfg");
        fs::remove(work() / "bios.cfg");
    }
}

TEST_F(CodegenHostGenerate, BiosCfgNamingNothingMeansBuiltInWithoutSearch) {
    script_generator(root, {});
    // A dump that the search would adopt lies in its usual place. The run must still use the
    // built-in BIOS, because a bios.cfg that names a file which is gone counts as a decision, not
    // as a reason to look around.
    write_bytes(tmp / "a/bios/scph1001.bin", bytes_with_crc(524288, kScph1001Crc32));
    std::ofstream(root / "bios.cfg") << (tmp / "gone.bin").string() << "\n";
    testing::internal::CaptureStderr();
    std::string error;
    ASSERT_TRUE(run(&error)) << error;
    EXPECT_NE(testing::internal::GetCapturedStderr().find("bios=(VesBIOS)"), std::string::npos);
    EXPECT_FALSE(passed_bios());

    // A staged choice whose file went away fails the job.
    host_persist_setup(nullptr, nullptr, (tmp / "a/bios/scph1001.bin").c_str());
    // The file vanishes after it was chosen. Here the job stops with an error: the choice was made
    // in this session, so a silent change to the built-in BIOS would go against it.
    fs::remove(tmp / "a/bios/scph1001.bin");
    EXPECT_FALSE(run(&error));
    EXPECT_EQ(error, "Staged BIOS not found: " + (tmp / "a/bios/scph1001.bin").string());
}

TEST_F(CodegenHostGenerate, ProgressLines) {
    // The folder must exist before the result event at the end of the test names it as the
    // toolchain's bin folder.
    fs::create_directories(tmp / "tcpack/bin");
    struct Case {
        std::string line;
        bool called;
        float fraction;
        std::string text;
        bool null_text;
    } cases[] = {
        {"{\"event\":\"phase\",\"phase\":\"lift\",\"pct\":0.5}", true, 0.5f, "lift", false},
        {"{\"event\": \"phase\",\"phase\":\"lift\",\"pct\":0.5}", false, 0, "", false},
        {"{\"event\":\"phase\",\"message\":\"Msg\",\"phase\":\"p\",\"pct\": 0.25}", true, 0.25f, "Msg", false},
        {"{\"event\":\"phase\",\"phase\":\"p\"}", true, -1.0f, "p", false},
        {"{\"event\":\"phase\"}", true, -1.0f, "", true},
        {"{\"event\":\"log\",\"message\":\"say \\\"hi\\\"\"}", true, -1.0f, "say \"hi\"", false},
        {"{\"event\":\"error\",\"message\":\"bad\",\"pct\":0.9}", true, -1.0f, "bad", false},
        {"{\"event\":\"log\",\"message\":\"\"}", false, 0, "", false},
        {"{\"event\":\"other\",\"message\":\"x\"}", false, 0, "", false},
        {" {\"event\":\"log\",\"message\":\"x\"}", false, 0, "", false},
    };
    // The event must open the line exactly as written: a space after the colon or in front of the
    // brace makes it count for nothing. A message is preferred to the phase name. The fraction is
    // taken from phase events, and -1 stands for none, which is why the error event with 0.9 still
    // gives -1. A phase without any text passes null, but a log event with an empty message makes
    // no call.
    for (const Case& c : cases) {
        ProgressLog log;
        handle_progress_line(c.line.c_str(), ProgressLog::fn, &log);
        ASSERT_EQ(log.calls.size(), c.called ? 1u : 0u) << c.line;
        if (!c.called) continue;
        EXPECT_FLOAT_EQ(log.calls[0].fraction, c.fraction) << c.line;
        EXPECT_EQ(log.calls[0].text, c.text) << c.line;
        EXPECT_EQ(log.calls[0].null_text, c.null_text) << c.line;
    }
    ProgressLog log;
    // A result event is not shown to the player. Its effect is on the environment: the variable
    // gets the parent of the bin folder, so tcpack/bin gives tcpack, and programs started later
    // inherit it.
    const std::string result = "{\"event\":\"result\",\"toolchain_bin\":\"" + (tmp / "tcpack/bin").string() + "\"}";
    handle_progress_line(result.c_str(), ProgressLog::fn, &log);
    EXPECT_TRUE(log.calls.empty());
    ASSERT_NE(std::getenv("VESSIK_TOOLCHAIN_DIR"), nullptr);
    EXPECT_EQ(std::string(std::getenv("VESSIK_TOOLCHAIN_DIR")), (tmp / "tcpack").string());
}

TEST_F(CodegenHostGenerate, DiscSetScriptRunsOnlyForSeveralDiscs) {
    script_generator(root, {});
    fs::create_directories(root / "vessik/tools/new_project_layout");
    // The script writes to a relative name, so finding the file in the project root also shows
    // which folder it ran in. It ends with 4 to stand for a failure, which must cost no more than
    // a message: the generate job itself still succeeds.
    std::ofstream(root / "vessik/tools/new_project_layout/update_disc_set.py")
        << "import sys\nopen('disc_set_args.txt', 'w').write('\\n'.join(sys.argv[1:]))\nsys.exit(4)\n";
    // With one disc there is nothing to record, so the script must not run and the file stays
    // absent. This case has to come first, as the run with two discs leaves the file behind.
    const char* one[] = {"d1.cue"};
    host_persist_setup_discs(nullptr, one, 1, nullptr);
    std::string error;
    ProgressLog log;
    ASSERT_TRUE(run(&error, &log)) << error;
    EXPECT_FALSE(fs::exists(root / "disc_set_args.txt"));
    const char* two[] = {"d1.cue", "d2.cue"};
    host_persist_setup_discs(nullptr, two, 2, nullptr);
    ASSERT_TRUE(run(&error, &log)) << error;
    EXPECT_EQ(read_file(root / "disc_set_args.txt"), "--game-toml\n" + (root / "testgame.toml").string() + "\nd1.cue\nd2.cue");
    EXPECT_TRUE(log.has("Could not record every disc \xE2\x80\x94 continuing with the boot disc."));
}

// ================================================================================================
class CodegenHostLoopBreaker : public CodegenHostEnv {
protected:
    // Sets the root directly and does not apply the record, because applying removes the stamp
    // when the sources are present, and the stamp is what these tests are about.
    void SetUp() override {
        CodegenHostEnv::SetUp();
        root = make_project(tmp / "p");
        host_set_project_root(root.c_str());
    }
    // The age is in seconds, and a negative one puts the stamp in the future: -600 reads as ten
    // minutes from now.
    void stamp(long long age) {
        std::ofstream(root / ".vessik_last_generate") << (static_cast<long long>(std::time(nullptr)) - age) << "\n";
    }
    fs::path root;
};

// A note needs a recent stamp and a missing output. At 21,000 seconds, 5 h 50 min, the stamp still
// counts; at 22,000, a little over 6 h 6 min, it no longer does. A stamp from the future is not
// taken as recent, and with both outputs present there is nothing to report, however fresh the
// stamp is.
TEST_F(CodegenHostLoopBreaker, Window) {
    struct Case {
        long long age;
        bool dispatch, backends;
        bool note;
    } cases[] = {
        {60, false, true, true},     {21000, true, false, true}, {22000, false, false, false},
        {-600, false, false, false}, {60, true, true, false},
    };
    for (const Case& c : cases) {
        // write_sources adds files but does not remove them, so the outputs of the case before are
        // cleared first. Otherwise a case that wants one missing would still find it.
        fs::remove_all(root / "generated");
        fs::remove_all(root / "vessik/generated");
        write_sources(root, c.dispatch, c.backends);
        stamp(c.age);
        testing::internal::CaptureStderr();
        EXPECT_EQ(host_loop_breaker_note() != nullptr, c.note) << c.age;
        testing::internal::GetCapturedStderr();
    }
    fs::remove(root / ".vessik_last_generate");
    EXPECT_EQ(host_loop_breaker_note(), nullptr);
}

TEST_F(CodegenHostLoopBreaker, NoteTexts) {
    stamp(60);
    fs::create_directories(root / "generated");
    // A generator output under another name than the record expects. The note lists it, which
    // shows the maintainer the two names that disagree.
    std::ofstream(root / "generated/SLUS_000.01_dispatch.c") << "";
    testing::internal::CaptureStderr();
    const std::string both = host_loop_breaker_note();
    EXPECT_EQ(both, "A Generate completed here recently, yet the launcher still cannot find generated/GAME_dispatch.c and "
                    "the BIOS backends under vessik/generated/. generated/ contains: SLUS_000.01_dispatch.c. Running "
                    "Generate again will very likely loop \xE2\x80\x94 please report this to the port maintainer: the "
                    "project's boot-EXE names disagree.");
    // The note goes to stderr as well as to the caller, with the program's prefix. That is why the
    // other calls are captured too: it keeps their output out of the test log.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "vessik-codegen: " + both + "\n");
    // Now the expected game file exists and just the BIOS part is missing, so the advice has to
    // change. The list of files is not compared to its end, since a folder listing has no fixed
    // order and there are now two files in it.
    write_sources(root, true, false);
    testing::internal::CaptureStderr();
    const std::string bios = host_loop_breaker_note();
    testing::internal::GetCapturedStderr();
    EXPECT_NE(bios.find("cannot find the BIOS backends under vessik/generated/. generated/ contains: "), std::string::npos);
    EXPECT_NE(bios.find("Generate produced the game code but no BIOS backend"), std::string::npos);
}

// ================================================================================================
class CodegenHostRebuild : public CodegenHostEnv {
protected:
    void SetUp() override {
        CodegenHostEnv::SetUp();
        provide_pack();
    }
    // A project in a folder whose name holds a %, a ' and a $(…), with Python replaced by a shell
    // script that records its arguments and makes the product.
    void odd_project() {
        // Each odd character tests one way of going wrong: the % in a text used as a format, the '
        // in shell quoting, and the $(...) in a shell that expands it, which would create a file
        // named PWNED.
        root = make_project(tmp / "we%ird 'q' $(touch PWNED)");
        write_sources(root, true, true);
        fake_python = tmp / "py%$(x)" / "python";
        fs::create_directories(fake_python.parent_path());
        std::ofstream(fake_python) << "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" << (tmp / "py_args.txt").string()
                                   << "'\nif [ -z \"${CGH_NO_PRODUCT:-}\" ] && [ \"$2\" = rebuild ]; then\n"
                                      "  mkdir -p \"$8\"; cp '"
                                   << (tmp / "product.sh").string() << "' \"$8/prod\"\nfi\nexit 0\n";
        fs::permissions(fake_python, fs::perms::owner_all);
        recording_program(tmp / "product.sh", tmp / "product.log");
        set_env("MORVAST_PYTHON", fake_python.string());
        set_env("WHIRLKART_PROJECT_ROOT", root.string());
        HolvanLauncherCGameInfo info{};
        vessik_codegen_host_apply(&info, &kTestConfig);
        ASSERT_TRUE(codegen_host_ready());
    }
    fs::path root, fake_python;
};

TEST_F(CodegenHostRebuild, ScriptRefusesToStartWithoutGeneratedCodeOrProgram) {
    odd_project();
    struct Case {
        const char* name;
        std::function<void()> prepare;
        std::string message;
    } cases[] = {
        {"no generated code", [&] { fs::remove(root / "generated/GAME_dispatch.c"); },
         "Build finished but the generated game code is missing:\n  " + (root / "generated/GAME_dispatch.c").string() +
             "\nLaunching now would reopen setup in a loop. Please report\n"},
        {"no program", [&] { set_env("CGH_NO_PRODUCT", "1"); },
         "Build finished but the game executable is missing:\n  " + (root / "build-release/prod").string() + "\n"},
    };
    for (const Case& c : cases) {
        // Puts back what the case before took away, and removes the built program, so that each
        // case fails for its own reason.
        write_sources(root, true, true);
        unset_env("CGH_NO_PRODUCT");
        fs::remove(root / "build-release/prod");
        char out[512], err[640] = "";
        ASSERT_TRUE(host_rebuild_game(nullptr, out, sizeof out, err, sizeof err, nullptr, nullptr)) << err;
        // Runs after the job has accepted the request and written the script. The job's own checks
        // have passed by then, so it is the script that has to notice the loss.
        c.prepare();
        EXPECT_EQ(run_script(out), 1) << c.name;
        EXPECT_NE(read_file(tmp / "script.log").find(c.message), std::string::npos) << c.name << "\n"
                                                                                  << read_file(tmp / "script.log");
        // No log means that the product was not started, which is the point of both refusals:
        // starting it would lead straight back to the setup.
        EXPECT_FALSE(fs::exists(tmp / "product.log")) << c.name;
    }
}

TEST_F(CodegenHostRebuild, ScriptReachesTheShellUnchangedAndStartsTheProduct) {
    odd_project();
    char out[512], err[640] = "";
    ProgressLog log;
    // A plain rebuild has no use for a disc. The one passed here must not appear in the script,
    // neither as a DISC line nor as an option.
    ASSERT_TRUE(host_rebuild_game("ignored.iso", out, sizeof out, err, sizeof err, ProgressLog::fn, &log)) << err;
    EXPECT_TRUE(codegen_host_relaunch_is_helper());
    EXPECT_EQ(fs::path(out), root / "build-release/holvan_deferred_rebuild.sh");
    // The texts name the system that rebuilds after the program has ended: this one.
    EXPECT_TRUE(log.has("Scheduling Linux rebuild after exit\xE2\x80\xA6"));
    EXPECT_EQ(log.calls.back().text, "Exiting so Linux can rebuild safely\xE2\x80\xA6");
    const std::string text = read_file(out);
    EXPECT_EQ(text.find("DISC="), std::string::npos);
    EXPECT_EQ(text.find("--disc"), std::string::npos);
    EXPECT_NE(text.find("TC_BIN="), std::string::npos);

    // Run with the id of a process that has ended: it goes straight on.
    EXPECT_EQ(run_script(out), 0) << read_file(tmp / "script.log");
    const Strings expected_rebuild = {
        codegen_host_cli_path(), "rebuild", "--project-root", root.string(), "--config", (root / "testgame.toml").string(),
        "--build-dir", (root / "build-release").string(), "--target", "prod", "--exe-basename", "prod", "--no-pgo",
        "--prune-after", "build-intermediates"};
    // Both Python calls are in this one file: first ensure-toolchain with the project root, then
    // the rebuild. Comparing the whole text checks their order, the exact arguments and that no
    // third call was made.
    std::string args = read_file(tmp / "py_args.txt");
    std::string want = std::string(codegen_host_cli_path()) + "\nensure-toolchain\n--project-root\n" + root.string() + "\n";
    for (const std::string& a : expected_rebuild) want += a + "\n";
    EXPECT_EQ(args, want);
    // The product may still be writing when the script has returned, so its END mark is awaited
    // before the text is compared.
    ASSERT_TRUE(wait_for_file(tmp / "product.log"));
    EXPECT_EQ(read_file(tmp / "product.log"), "CWD " + root.string() + "\n--launcher\nEND\n");
    // The file would be here if a shell had run the command in the folder's name. Both folders in
    // which a script or program might have been working are checked.
    EXPECT_FALSE(fs::exists(root / "PWNED"));
    EXPECT_FALSE(fs::exists(work() / "PWNED"));
}

TEST_F(CodegenHostRebuild, ScriptVariants) {
    odd_project();
    const std::string disc = (tmp / "g.cue").string();
    // The optimize job refuses a disc that does not exist, as JobFailureTexts shows, so the file
    // has to be there.
    std::ofstream(disc) << "disc";
    char out[512], err[640] = "";
    ProgressLog log;
    ASSERT_TRUE(host_pgo_optimize(disc.c_str(), out, sizeof out, err, sizeof err, ProgressLog::fn, &log)) << err;
    EXPECT_TRUE(log.has("Scheduling Linux PGO optimize after exit\xE2\x80\xA6"));
    EXPECT_EQ(log.calls.back().text, "Exiting so Linux can run PGO train + rebuild\xE2\x80\xA6");
    EXPECT_NE(read_file(out).find("DISC='" + disc + "'\n"), std::string::npos);
    char text[65536];
    // Builds the text without writing or running a script. The first argument selects the optimize
    // form, and 42 is the process id to wait for. This disc does not exist, which is no obstacle
    // here because the path is just put into the text.
    ASSERT_TRUE(deferred_rebuild_script_text(1, "/discs/g.cue", 42, text, sizeof text));
    std::string pgo = text;
    EXPECT_NE(pgo.find("DISC='/discs/g.cue'\n"), std::string::npos);
    EXPECT_NE(pgo.find("--disc \"$DISC\" --force-pgo --pgo-video"), std::string::npos);
    EXPECT_NE(pgo.find("PARENT_PID='42'\n"), std::string::npos);
    // A single quote cannot stand inside single quotes in the shell. It is written as '\'': close
    // the string, add an escaped quote, open it again. The % and the $(...) need no change between
    // single quotes.
    EXPECT_NE(pgo.find("ROOT='" + tmp.path().string() + "/we%ird '\\''q'\\'' $(touch PWNED)'\n"), std::string::npos);
    EXPECT_NE(pgo.find("GEN_MARKER='"), std::string::npos);
    // Points the toolchain at a folder that does not exist and selects again. The script must then
    // leave out the TC_BIN line altogether, not name an empty or missing folder.
    set_env("MORVAST_TOOLCHAIN_DIR", (tmp / "none").string());
    host_select_toolchain();
    ASSERT_TRUE(deferred_rebuild_script_text(0, "/discs/g.cue", 42, text, sizeof text));
    EXPECT_EQ(std::string(text).find("TC_BIN="), std::string::npos);

    // A generated-code path that does not fit leaves the marker and its test out.
    const std::string long_dispatch = "generated/" + std::string(1190, 'g') + ".c";
    CodegenHostConfig long_cfg = kTestConfig;
    long_cfg.game_dispatch = long_dispatch.c_str();
    codegen_host_link(&long_cfg);
    ASSERT_TRUE(deferred_rebuild_script_text(0, nullptr, 42, text, sizeof text));
    EXPECT_EQ(std::string(text).find("GEN_MARKER='"), std::string::npos);
    // long_cfg and the string it points into end with this test, so the lasting record is linked
    // again first.
    codegen_host_link(&kTestConfig);
}

TEST_F(CodegenHostRebuild, CutScriptIsRemovedAndReported) {
    odd_project();
    // The size limit holds for the whole process, and an ordinary user cannot raise a lowered hard
    // limit again, so it is set in a child.
    const int code = in_child([&] {
        // Writes past 200 bytes fail: the script is cut.
        signal(SIGXFSZ, SIG_IGN);
        rlimit small{200, 200};
        setrlimit(RLIMIT_FSIZE, &small);
        char err[640] = "";
        const int ok = write_deferred_rebuild_helper(0, nullptr, err, sizeof err);
        const bool gone = !fs::exists(codegen_host_helper_path());
        const bool text = std::string(err) == "Failed to write rebuild helper: " + std::string(codegen_host_helper_path());
        // The child reports through its exit code alone: 0 if the call failed, the partial file is
        // gone and the text is right. A partial script left on disk could otherwise be started and
        // stop halfway through.
        std::_Exit(!ok && gone && text ? 0 : 1);
    });
    EXPECT_EQ(code, 0);
}

TEST_F(CodegenHostRebuild, JobFailureTexts) {
    char err[640];
    EXPECT_FALSE(host_rebuild_game(nullptr, nullptr, 0, err, sizeof err, nullptr, nullptr));
    EXPECT_STREQ(err, "CMake build environment is not available.");
    root = make_project(tmp / "p");
    set_env("WHIRLKART_PROJECT_ROOT", root.string());
    HolvanLauncherCGameInfo info{};
    vessik_codegen_host_apply(&info, &kTestConfig);
    // The disc is missing here too, but the message speaks of the generated code, so that check
    // comes first. After the sources are written, the same kind of call gets as far as the disc.
    EXPECT_FALSE(host_pgo_optimize("x.iso", nullptr, 0, err, sizeof err, nullptr, nullptr));
    EXPECT_STREQ(err, "Generated game C is missing \xE2\x80\x94 finish Generate & rebuild in the setup wizard first.");
    write_sources(root, true, true);
    EXPECT_FALSE(host_pgo_optimize((tmp / "none.iso").c_str(), nullptr, 0, err, sizeof err, nullptr, nullptr));
    EXPECT_STREQ(err, "Select a playable disc image before optimizing FMV.");
    std::ofstream(tmp / "file") << "";
    // The parent of this build folder is a regular file, so the folder cannot be made whatever the
    // user's permissions. The record is applied again because the new variable has to be taken in.
    set_env("WHIRLKART_BUILD_DIR", (tmp / "file/build").string());
    vessik_codegen_host_apply(&info, &kTestConfig);
    EXPECT_FALSE(host_rebuild_game(nullptr, nullptr, 0, err, sizeof err, nullptr, nullptr));
    EXPECT_EQ(std::string(err), "Failed to create build dir: " + (tmp / "file/build").string());
    EXPECT_FALSE(codegen_host_relaunch_is_helper());
}

// No pack installed: the rebuild job takes the machine's CMake and compiler and schedules the build
// with nothing put on PATH; when they cannot build this project it says why and schedules nothing,
// so the player keeps the program that runs the game interpreted.
TEST_F(CodegenHostRebuild, WithoutAPackTheSystemsToolsBuildOrTheJobSaysWhy) {
    // The fixture has selected a pack, so it is taken away again. With curl replaced by a program
    // that fails, the job cannot download one either and is left with the system's tools.
    odd_project();
    unset_env("MORVAST_TOOLCHAIN_DIR");
    fake_program("curl", "exit 6");  // no network
    char out[512], err[640] = "";
    // The project's minimum version decides: 3.13 is one that the system's CMake is expected to
    // meet, 99 one that it cannot. The test therefore needs a working CMake and compiler on the
    // machine.
    std::ofstream(root / "CMakeLists.txt") << "cmake_minimum_required(VERSION 3.13)\n";
    ASSERT_TRUE(host_rebuild_game(nullptr, out, sizeof out, err, sizeof err, nullptr, nullptr)) << err;
    EXPECT_TRUE(codegen_host_relaunch_is_helper());
    EXPECT_EQ(read_file(out).find("TC_BIN="), std::string::npos);

    std::ofstream(root / "CMakeLists.txt") << "cmake_minimum_required(VERSION 99)\n";
    // Removes the script of the first job, so that the last check speaks about the second one. The
    // helper flag set by the first job must be dropped as well, or a relaunch would look for a
    // script that is no longer there.
    fs::remove(out);
    EXPECT_FALSE(host_rebuild_game(nullptr, out, sizeof out, err, sizeof err, nullptr, nullptr));
    EXPECT_NE(std::string(err).find("The system's build tools cannot be used: CMake "), std::string::npos) << err;
    EXPECT_NE(std::string(err).find(" is older than 99, which this project needs. Toolchain download failed"),
              std::string::npos)
        << err;
    EXPECT_FALSE(codegen_host_relaunch_is_helper());
    EXPECT_FALSE(fs::exists(root / "build-release/holvan_deferred_rebuild.sh"));
}

// ================================================================================================
class CodegenHostRelaunch : public CodegenHostEnv {
protected:
    void SetUp() override {
        CodegenHostEnv::SetUp();
        root = make_project(tmp / "p");
        set_env("WHIRLKART_PROJECT_ROOT", root.string());
        HolvanLauncherCGameInfo info{};
        vessik_codegen_host_apply(&info, &kTestConfig);
        ASSERT_TRUE(codegen_host_ready());
        // Nothing is built yet, so the host's default applies and the product is
        // build-release/prod. recording_program makes that folder, which the disc.cfg files in
        // these tests need.
        product = codegen_host_exe_path();
        recording_program(product, tmp / "product.log");
    }
    fs::path root, product;
};

TEST_F(CodegenHostRelaunch, NoPathEndsWithOne) {
    int code = 0;
    const std::string said = redirected_stderr_of([] { vessik_codegen_host_relaunch_to("", nullptr); }, &code,
                                                  tmp / "err.txt");
    EXPECT_EQ(code, 1);
    EXPECT_EQ(said, "vessik-codegen: relaunch requested but no path\n");
}

TEST_F(CodegenHostRelaunch, ProgramStartsWithLauncherAndKeepsTheProductsDisc) {
    // Product and project name different discs and the relaunch passes an empty one, which is no
    // choice. The product's own file then has to stay as it is; the project's would fill it if it
    // were blank.
    std::ofstream(root / "build-release/disc.cfg") << "product.cue\n";
    std::ofstream(root / "disc.cfg") << "project.cue\n";
    int code = 0;
    const std::string said = redirected_stderr_of(
        [&] { vessik_codegen_host_relaunch_to(product.c_str(), ""); }, &code, tmp / "err.txt");
    // The exit code belongs to the process that asked for the relaunch, not to the product. The
    // product runs on by itself, so its log has to be awaited.
    EXPECT_EQ(code, 0);
    EXPECT_EQ(said, "vessik-codegen: relaunching " + product.string() + "\n");
    ASSERT_TRUE(wait_for_file(tmp / "product.log"));
    EXPECT_EQ(read_file(tmp / "product.log"), "CWD " + root.string() + "\n--launcher\nEND\n");
    EXPECT_EQ(read_file(root / "build-release/disc.cfg"), "product.cue\n");
}

TEST_F(CodegenHostRelaunch, ExplicitBuiltInBiosRemovesEveryBiosCfg) {
    const Strings places = {(root / "bios.cfg").string(), (work() / "bios.cfg").string(),
                            (root / "build-release/bios.cfg").string()};
    for (const std::string& p : places) std::ofstream(p) << "/old/bios.bin\n";
    // Removes the three files and records the explicit choice of the built-in BIOS. The relaunch
    // below must act on that recorded choice again and not rely on the files still being gone.
    host_persist_setup(nullptr, nullptr, "");
    for (const std::string& p : places) std::ofstream(p) << "/old/bios.bin\n";  // written again behind its back
    int code = 0;
    redirected_stderr_of([&] { vessik_codegen_host_relaunch_to(product.c_str(), "g.cue"); }, &code, tmp / "err.txt");
    EXPECT_EQ(code, 0);
    for (const std::string& p : places) EXPECT_FALSE(fs::exists(p)) << p;
    EXPECT_EQ(first_line(root / "build-release/disc.cfg"), "g.cue");
    // Nothing is read from the log here. The wait lets the detached product finish before the
    // test's folders are taken down.
    ASSERT_TRUE(wait_for_file(tmp / "product.log"));
}

TEST_F(CodegenHostRelaunch, HelperRunsDetachedWithItsLog) {
    provide_pack();
    char out[512], err[640] = "";
    // Run for the state it leaves behind: the host now takes the path in out for its helper
    // script, so the relaunch starts it as a helper and not as the product.
    ASSERT_TRUE(host_rebuild_game(nullptr, out, sizeof out, err, sizeof err, nullptr, nullptr)) << err;
    // The real script would wait for this test; a stand-in records its session and working folder.
    std::ofstream(out) << "echo \"session $(ps -o sid= -p $$ | tr -d ' ') cwd $PWD\"\necho END\n";
    int code = 0;
    const std::string said =
        redirected_stderr_of([&] { vessik_codegen_host_relaunch_to(out, nullptr); }, &code, tmp / "err.txt");
    EXPECT_EQ(code, 0);
    EXPECT_EQ(said, "vessik-codegen: starting deferred rebuild helper\n");
    const fs::path log = root / "build-release/holvan_deferred_rebuild.log";
    ASSERT_TRUE(wait_for_file(log));
    const std::string text = read_file(log);
    EXPECT_NE(text.find("cwd " + root.string()), std::string::npos) << text;
    // A different session id shows that the helper has left this one, so it does not end along
    // with it. The space after the number matters: without it, session 12 would also match a
    // helper in session 123.
    EXPECT_EQ(text.find("session " + std::to_string(getsid(0)) + " "), std::string::npos) << text;
}

// ================================================================================================
class CodegenHostForward : public CodegenHostEnv {
protected:
    void SetUp() override {
        CodegenHostEnv::SetUp();
        root = make_project(tmp / "p");
        // With the sources written and a product in place, the conditions for a forward are met.
        // The tests then take away one at a time. The record is not applied here, as the forward
        // call finds the project by itself.
        write_sources(root, true, true);
        set_env("WHIRLKART_PROJECT_ROOT", root.string());
        recording_program(root / "build-release/prod", tmp / "product.log");
    }
    // The forward in a child: its exit code (99 when it returned) and the product's arguments. The
    // product runs in the caller's working folder.
    int forward(Strings args, Strings* got) {
        // An older log would be taken for this run's, since the wait below looks for nothing but a
        // finished file.
        fs::remove(tmp / "product.log");
        args.insert(args.begin(), "setup-host");
        // The pointers lead into the strings of args, so args must not change after this loop. The
        // null at the end closes the list, as execv requires.
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        const int code = in_child([&] {
            std::freopen((tmp / "fwd_err.txt").c_str(), "w", stderr);
            vessik_codegen_host_forward_if_built(&kTestConfig, int(args.size()), argv.data());
            std::fflush(stderr);  // the child ends without flushing what a start left here said
        });
        got->clear();
        // Any code but 0 means that the recording product did not run, so the wait of up to a
        // minute is skipped and the list stays empty.
        if (code == 0 && wait_for_file(tmp / "product.log")) {
            std::ifstream in(tmp / "product.log");
            std::string line;
            while (std::getline(in, line))
                if (line != "END" && line.rfind("CWD ", 0) != 0) got->push_back(line);
            EXPECT_EQ(first_line(tmp / "product.log"), "CWD " + fs::current_path().string());
        }
        return code;
    }
    fs::path root;
};

TEST_F(CodegenHostForward, LauncherRules) {
    struct Case {
        const char* name;
        Strings args;
        std::vector<std::pair<const char*, const char*>> env;
        Strings product;
    } cases[] = {
        {"plain", {"a b", "--x"}, {}, {"a b", "--x", "--launcher"}},
        {"--no-launcher", {"--no-launcher"}, {}, {"--no-launcher"}},
        {"--headless", {"--headless"}, {}, {"--headless"}},
        {"--launcher given", {"--launcher"}, {}, {"--launcher"}},
        {"PSX_HEADLESS=0", {}, {{"PSX_HEADLESS", "0"}}, {"--launcher"}},
        {"PSX_HEADLESS=1", {}, {{"PSX_HEADLESS", "1"}}, {}},
        {"PSX_NO_LAUNCHER empty", {}, {{"PSX_NO_LAUNCHER", ""}}, {}},
        {"VESSIK_NO_FORWARD=0", {}, {{"VESSIK_NO_FORWARD", "0"}}, {"--launcher"}},
    };
    // --launcher is added at the end unless the caller gave it or asked to go without it.
    // PSX_HEADLESS counts by value, so 0 changes nothing, whereas PSX_NO_LAUNCHER counts as soon
    // as it exists, even empty. Arguments are passed on whole, as "a b" shows.
    for (const Case& c : cases) {
        for (const auto& [k, v] : c.env) set_env(k, v);
        Strings got;
        EXPECT_EQ(forward(c.args, &got), 0) << c.name;
        EXPECT_EQ(got, c.product) << c.name;
        for (const auto& [k, v] : c.env) unset_env(k);
    }
    // The file is opened afresh in each run, so the message found here is that of the last case.
    EXPECT_NE(read_file(tmp / "fwd_err.txt")
                  .find("vessik-codegen: setup host forwarding to product build:\n  " +
                        (root / "build-release/prod").string() + "\n"),
              std::string::npos);
}

// The start becomes the product's, in the same process: a path relative to the caller's folder
// names what it named there, and the caller gets the product's exit code (a refused start is no
// success).
TEST_F(CodegenHostForward, TheProductIsTheStartTheCallerMade) {
    // The disc lies in the caller's folder and not in the project root, so a product started from
    // any other folder would not find it by this relative name.
    std::ofstream(work() / "mine.cue") << "disc";
    // Overwrites the recording program but keeps the file's execute permission. The new one writes
    // its process id, then ends with 0 if its first argument names a file and with 7 if not.
    std::ofstream(root / "build-release/prod") << "#!/bin/sh\necho $$ > '" << (tmp / "pid.txt").string()
                                                << "'\n[ -f \"$1\" ] && exit 0\necho \"no $1 in $PWD\" >&2\nexit 7\n";
    const auto start = [&](const char* disc) {
        fs::remove(tmp / "pid.txt");
        return in_child([&] {
            std::freopen((tmp / "fwd_err.txt").c_str(), "w", stderr);
            // The child notes its own id before the call. An exec keeps the process id while a
            // newly started process has another, so equal numbers in the two files prove that the
            // product took over this very process.
            std::ofstream(tmp / "child.txt") << getpid();
            std::string a0 = "setup-host", a1 = disc;
            char* argv[] = {a0.data(), a1.data(), nullptr};
            vessik_codegen_host_forward_if_built(&kTestConfig, 2, argv);
        });
    };
    EXPECT_EQ(start("mine.cue"), 0) << read_file(tmp / "fwd_err.txt");
    EXPECT_EQ(first_line(tmp / "pid.txt"), first_line(tmp / "child.txt")) << "the same process, not one left running";
    EXPECT_EQ(start("elsewhere.cue"), 7);
    EXPECT_NE(read_file(tmp / "fwd_err.txt").find("no elsewhere.cue in " + work().string()), std::string::npos)
        << read_file(tmp / "fwd_err.txt");
}

TEST_F(CodegenHostForward, StaysInThisProcess) {
    Strings got;
    struct Case {
        const char* name;
        std::function<void()> prepare, undo;
    } cases[] = {
        {"VESSIK_NO_FORWARD=1", [&] { set_env("VESSIK_NO_FORWARD", "1"); }, [&] { unset_env("VESSIK_NO_FORWARD"); }},
        {"setup forced", [&] { set_env("WHIRLKART_FORCE_SETUP", "1"); }, [&] { unset_env("WHIRLKART_FORCE_SETUP"); }},
        {"sources missing", [&] { fs::remove(root / "generated/GAME_dispatch.c"); },
         [&] { write_sources(root, true, false); }},
        {"no product", [&] { fs::rename(root / "build-release/prod", tmp / "prod"); },
         [&] { fs::rename(tmp / "prod", root / "build-release/prod"); }},
        {"the product is this program",
         [&] {
             // The product's place is taken by a link to the running test program. The forward has
             // to see through the link, or it would start this same program again and again.
             fs::rename(root / "build-release/prod", tmp / "prod");
             fs::create_symlink(fs::read_symlink("/proc/self/exe"), root / "build-release/prod");
         },
         [&] {
             fs::remove(root / "build-release/prod");
             fs::rename(tmp / "prod", root / "build-release/prod");
         }},
        // A product that cannot be started leaves the start here, said, rather than ending it as done.
        {"the product cannot be started",
         [&] { fs::permissions(root / "build-release/prod", fs::perms::owner_read | fs::perms::owner_write); },
         [&] { fs::permissions(root / "build-release/prod", fs::perms::owner_all); }},
    };
    // A result of 99 means that the call returned and setup goes on here. Each undo puts back what
    // its case took away, so a single reason applies at a time. The case with the product that
    // cannot be started is last because the check after the loop reads its message from the error
    // file.
    for (const Case& c : cases) {
        c.prepare();
        EXPECT_EQ(forward({}, &got), 99) << c.name;
        c.undo();
    }
    EXPECT_NE(read_file(tmp / "fwd_err.txt").find("vessik-codegen: failed to start product exe (error execv "),
              std::string::npos)
        << read_file(tmp / "fwd_err.txt");
    // The value 0 does not force the setup, so the forward takes place. This also confirms that
    // the cases above have put everything back.
    set_env("WHIRLKART_FORCE_SETUP", "0");
    EXPECT_EQ(forward({}, &got), 0);
}

TEST_F(CodegenHostForward, HandsDiscAndSettingsToTheProduct) {
    std::ofstream(root / "disc.cfg") << "g.cue\n";
    std::ofstream(root / "settings.toml") << "x = 1\n";
    Strings got;
    // The build folder has neither file at this point, so both are copied. This happens before the
    // product takes over, since no code of the host runs after that.
    EXPECT_EQ(forward({}, &got), 0);
    EXPECT_EQ(read_file(root / "build-release/disc.cfg"), "g.cue\n");
    EXPECT_EQ(read_file(root / "build-release/settings.toml"), "x = 1\n");
}

// ================================================================================================
class CodegenHostSelfCheck : public CodegenHostEnv {
protected:
    int check(const CodegenHostConfig* cfg, std::string* out, const char* where = "--setup-selfcheck") {
        // The switch is the third argument, behind one that means nothing to the self-check, so it
        // has to be found at any place and not just the first. The arrays are writable because
        // argv takes char pointers that are not const.
        char a0[] = "setup-host", a1[] = "--other";
        std::string w = where;
        char* argv[] = {a0, a1, w.data(), nullptr};
        const fs::path file = tmp / "selfcheck.txt";
        const int code = in_child([&] {
            std::freopen(file.c_str(), "w", stdout);
            std::freopen((file.string() + ".err").c_str(), "w", stderr);
            vessik_codegen_host_forward_if_built(cfg, 3, argv);
        });
        *out = read_file(file);
        return code;
    }
};

TEST_F(CodegenHostSelfCheck, ExitCodesAndMembers) {
    std::string out;
    // The exit codes tell a script what is wrong: 1 when there is no record or no project, 2 when
    // the project is found but sources are missing, and 0 when they are complete. The output is
    // JSON in the failing cases too.
    EXPECT_EQ(check(nullptr, &out), 1);
    EXPECT_EQ(out, "{\"error\": \"no codegen host config linked\"}\n");
    EXPECT_EQ(check(&kTestConfig, &out), 1);
    EXPECT_EQ(out, "{\"error\": \"project root not found\"}\n");

    // The folder's name holds a quote and a backslash, which the JSON output has to escape. The
    // loop further down works out the expected form on its own.
    const fs::path root = make_project(tmp / "q\"uo\\te");
    // The self-check reads the project's game.toml by that name, whatever the record names.
    std::ofstream(root / "game.toml") << "overlay_cache = true\noverlay_cache_size = 9\n  overlay_cache\t=\tfalse\n";
    write_sources(root, true, false);
    set_env("WHIRLKART_PROJECT_ROOT", root.string());
    recording_program(root / "build-release/prod", tmp / "product.log");  // the self-check wins over the forward
    EXPECT_EQ(check(&kTestConfig, &out), 2);
    std::string escaped_root;
    for (char c : root.string()) escaped_root += (c == '"' || c == '\\') ? std::string("\\") + c : std::string(1, c);
    EXPECT_EQ(out, "{\n"
                   "  \"display_name\": \"Testgame\",\n"
                   "  \"project_root\": \"" + escaped_root + "\",\n"
                   "  \"expected_bios_stem\": \"SCPH1001\",\n"
                   "  \"expected_bios_id\": \"SCPH-1001\",\n"
                   "  \"expected_bios_crc32\": \"0x37157331\",\n"
                   "  \"game_dispatch\": \"generated/GAME_dispatch.c\",\n"
                   "  \"game_dispatch_present\": true,\n"
                   "  \"bios_backends_present\": false,\n"
                   "  \"sources_missing\": true,\n"
                   "  \"overlay_cache_configured\": false,\n"
                   "  \"toolchain_ready\": false,\n"
                   "  \"toolchain_note\": \"\"\n"
                   "}\n");
    // The sources were incomplete in this run, which would hold back a forward by itself. The call
    // with complete sources further down is the one where the self-check truly comes first.
    EXPECT_FALSE(fs::exists(tmp / "product.log"));
    write_sources(root, true, true);
    // The last assignment counts. The file began with true and ended with an indented false using
    // tabs, which gave false; one more true at the end turns it round. The key overlay_cache_size
    // must not be taken for overlay_cache.
    std::ofstream(root / "game.toml", std::ios::app) << "overlay_cache = true\n";
    EXPECT_EQ(check(&kTestConfig, &out), 0);
    EXPECT_NE(out.find("\"overlay_cache_configured\": true"), std::string::npos);
    EXPECT_NE(out.find("\"sources_missing\": false"), std::string::npos);
}

// ================================================================================================
class CodegenHostApply : public CodegenHostEnv {
protected:
    HolvanLauncherCGameInfo apply() {
        HolvanLauncherCGameInfo info{};
        // Set before the call to show that applying the record fills in its own fields and leaves
        // the rest of the caller's structure alone.
        info.title = "kept";
        vessik_codegen_host_apply(&info, &kTestConfig);
        return info;
    }
};

TEST_F(CodegenHostApply, FieldsWithAndWithoutBuildFolder) {
    const fs::path root = make_project(tmp / "p", "discs = [\"d1.cue\", \"d2.cue\"]\n");
    set_env("WHIRLKART_PROJECT_ROOT", root.string());
    // The project exists but has no generated code, which is the state of a first start: setup is
    // needed, and both generating and rebuilding are on offer.
    HolvanLauncherCGameInfo info = apply();
    EXPECT_STREQ(info.title, "kept");
    EXPECT_EQ(info.codegen_host_linked, 1);
    EXPECT_EQ(info.setup_required, 1);  // sources missing
    EXPECT_EQ(info.generate_required, 1);
    EXPECT_EQ(info.generate_available, 1);
    EXPECT_STREQ(info.generate_title, "Generate BIOS + game C & rebuild");
    EXPECT_STREQ(info.generate_action_label, "Generate & rebuild\xE2\x80\xA6");
    EXPECT_STREQ(info.generate_action_hint,
                 "Uses your disc with the local vessik SDK to regenerate generated/, then quits and rebuilds via a "
                 "helper so the running .exe is not locked.");
    EXPECT_STREQ(info.generate_done_text, "Sources ready \xE2\x80\x94 building\xE2\x80\xA6");
    EXPECT_EQ(info.prepare_generate, &host_prepare_generate);
    EXPECT_EQ(info.rebuild_game, &host_rebuild_game);
    EXPECT_EQ(info.pgo_optimize, &host_pgo_optimize);
    EXPECT_EQ(info.rebuild_available, 1);
    EXPECT_EQ(info.rebuild_after_generate, 1);
    EXPECT_EQ(info.relaunch_after_rebuild, 1);
    EXPECT_STREQ(info.rebuild_exit_text, "Exiting for Linux rebuild \xE2\x80\x94 a console will finish the build\xE2\x80\xA6");
    EXPECT_STREQ(info.pgo_exit_text, "Exiting for Linux PGO train + rebuild\xE2\x80\xA6");
    EXPECT_NE(info.ensure_toolchain, nullptr);
    EXPECT_NE(info.toolchain_is_ready, nullptr);
    EXPECT_NE(info.persist_setup, nullptr);
    ASSERT_EQ(info.disc_count, 2);
    // The relative entry arrives with the project root in front, so the launcher can open it from
    // any working folder.
    EXPECT_EQ(fs::path(info.discs[1].path), root / "d2.cue");
    EXPECT_NE(info.persist_setup_discs, nullptr);
    // The launcher of this build reads the same setup under its older names.
    EXPECT_EQ(info.generate, &host_prepare_generate);
    EXPECT_EQ(info.rebuild, &host_rebuild_game);
    EXPECT_EQ(info.rebuild_quits, 1);
    EXPECT_EQ(info.setup_offered, 1);

    // The same overlong folder as in BuildDirectoryAndProductName. Generating stays possible
    // without a build folder, but everything that needs one is withdrawn: the function pointers
    // are null, and the texts ask the player to rebuild by hand.
    set_env("WHIRLKART_BUILD_DIR", "/" + std::string(1096, 'b'));
    info = apply();
    EXPECT_STREQ(info.generate_action_label, "Generate sources\xE2\x80\xA6");
    EXPECT_STREQ(info.generate_done_text, "Sources generated. Rebuild manually, then relaunch.");
    EXPECT_STREQ(info.generate_action_hint,
                 "Regenerates generated/ with the local vessik SDK. Build dir could not be resolved \xE2\x80\x94 "
                 "rebuild manually, then relaunch.");
    EXPECT_EQ(info.rebuild_game, nullptr);
    EXPECT_EQ(info.pgo_optimize, nullptr);
    EXPECT_EQ(info.ensure_toolchain, nullptr);
    EXPECT_EQ(info.rebuild_available, 0);
}

TEST_F(CodegenHostApply, SetupStates) {
    // Without a project there is nothing to generate from, so setup is not demanded although the
    // host is linked. The variable can still force it, as the next check shows.
    HolvanLauncherCGameInfo info = apply();  // no project
    EXPECT_EQ(info.codegen_host_linked, 1);
    EXPECT_EQ(info.setup_required, 0);
    EXPECT_EQ(info.generate_available, 0);
    set_env("WHIRLKART_FORCE_SETUP", "1");
    EXPECT_EQ(apply().setup_required, 1);

    const fs::path root = make_project(tmp / "p");
    set_env("WHIRLKART_PROJECT_ROOT", root.string());
    write_sources(root, true, true);
    EXPECT_EQ(apply().setup_required, 1);  // forced although the sources are present
    set_env("WHIRLKART_FORCE_SETUP", "0");
    // The stamp is fresh but the sources are complete, so no loop is under way. Applying the
    // record then removes it, and sources that go missing later are not blamed on this run.
    std::ofstream(root / ".vessik_last_generate") << std::time(nullptr) << "\n";
    info = apply();
    EXPECT_EQ(info.setup_required, 0);
    EXPECT_EQ(info.generate_available, 1);
    EXPECT_FALSE(fs::exists(root / ".vessik_last_generate"));  // the stamp is cleared when sources are there

    // Takes away the BIOS backends and leaves the game code. With a new stamp this looks like a
    // generate that ended without its outputs, so the note takes the place of the usual hint.
    fs::remove_all(root / "vessik/generated");
    std::ofstream(root / ".vessik_last_generate") << std::time(nullptr) << "\n";
    testing::internal::CaptureStderr();
    info = apply();
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(info.setup_required, 1);
    ASSERT_NE(info.generate_action_hint, nullptr);
    // rfind with position 0 tests the beginning of the text alone: the result is 0 if the hint
    // starts with these words. The rest depends on the files found and is covered by NoteTexts.
    EXPECT_EQ(std::string(info.generate_action_hint).rfind("A Generate completed here recently", 0), 0u);

    // A null record must leave the structure marked as not linked, which is the state of a program
    // built without the host.
    HolvanLauncherCGameInfo none{};
    vessik_codegen_host_apply(&none, nullptr);
    EXPECT_EQ(none.codegen_host_linked, 0);
}

}  // namespace
