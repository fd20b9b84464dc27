// Versions, discovery, activation, health, Python and CMake choice, folders and repair.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "runtime/native/codegen_toolchain.h"
#include "runtime/platform/process.h"
#include "tests/support/switches.h"
#include "tests/toolchain/toolchain_fixture.h"

// Checks the toolchain functions from outside by building small packs under the fixture's tmp
// folder, pointing environment variables, stamps, links or a pin at them, and reading back return
// codes, buffers, the environment and the disk. The version table needs no fixture, while the
// other tests derive from ToolchainEnv. Steps inside a test build on each other: packs stay on
// disk and the pin, the selection and the list of rejected packs carry over from one call to the
// next. Moving a step can therefore change which pack a later assertion finds.
TEST(ToolchainVersion, ComparesNumbersAndIgnoresSuffixes) {
    // The result must be exactly -1, 0 or 1, not just the right sign. Fields compare as numbers,
    // so 1.2 is below 1.10, and an extra field wins even when it is zero, so 1.0 is above 1.
    // Reading stops at the first character that is not part of the number, so "1-2" counts as 1
    // and loses to 1.2. Null equals the empty string.
    struct Row {
        const char* a;
        const char* b;
        int want;
    } rows[] = {
        {"1.0.14", "1.0.14", 0}, {"v1.0.15", "1.0.14", 1}, {"1.2", "1.10", -1},     {"1.0", "1", 1},
        {"1.0.14-rc1", "1.0.14", 0}, {"1-2", "1.2", -1}, {nullptr, "", 0},        {"V2", "v10", -1},
        {"vx", "1", -1},          {"1.0.14", "v1.0.15", -1},
    };
    for (const Row& r : rows) EXPECT_EQ(version_cmp(r.a, r.b), r.want) << (r.a ? r.a : "null") << " vs " << r.b;
}

// Adds nothing to ToolchainEnv. GoogleTest takes the suite name from the fixture class, so an
// empty subclass gives these tests a group of their own over the shared setup.
class ToolchainHealth : public ToolchainEnv {};

TEST_F(ToolchainHealth, ReadsVersionAndAppliesTheMinimum) {
    make_pack(tmp / "p", "1.0.14");
    char v[64];
    ASSERT_EQ(read_pack_version((tmp / "p").c_str(), v), 1);
    EXPECT_STREQ(v, "1.0.14");
    set_env("MORVAST_TOOLCHAIN_DIR", (tmp / "p").string());
    EXPECT_EQ(active_toolchain_meets_min(), 1);
    // The pack is still 1.0.14 here, so only the raised minimum can turn the answer to 0.
    set_env("MORVAST_TOOLCHAIN_MIN_VERSION", "1.0.20");
    EXPECT_EQ(active_toolchain_meets_min(), 0);
    // The words that switch the minimum off are matched whatever their case, and 0 means off
    // rather than version zero.
    for (const char* off : {"OFF", "None", "0"}) {
        set_env("MORVAST_TOOLCHAIN_MIN_VERSION", off);
        EXPECT_EQ(active_toolchain_meets_min(), 1) << off;
    }
    // No metadata: fails the default minimum.
    unset_env("MORVAST_TOOLCHAIN_MIN_VERSION");
    make_pack(tmp / "q", "");
    // The calls above worked on pack p in this same process, so the host state is reset before the
    // variable names q.
    host_toolchain_reset();
    set_env("MORVAST_TOOLCHAIN_DIR", (tmp / "q").string());
    EXPECT_EQ(read_pack_version((tmp / "q").c_str(), v), 0);
    EXPECT_EQ(active_toolchain_meets_min(), 0);
}

// Each row breaks one thing in an otherwise complete pack, so the reported step shows which check
// stopped it. A passing check must leave the step text empty.
TEST_F(ToolchainHealth, ChecksEachStepAndLeavesNoProbeFiles) {
    struct Row {
        PackKind kind;
        int healthy;
        const char* step;
    } rows[] = {
        {PackKind::good, 1, ""},
        {PackKind::lld_only, 1, ""},
        {PackKind::no_compile, 0, "a one-line test program did not compile and link"},
        {PackKind::no_cmake_run, 0, "cmake does not run"},
    };
    int i = 0;
    for (const Row& r : rows) {
        // The increment happens here, so failure messages below count from one: the pack in folder
        // pack0 is reported as 1.
        const fs::path root = tmp / ("pack" + std::to_string(i++));
        make_pack(root, "1.0.14", r.kind);
        // Copied into a string because the pointer from getenv can go stale once the environment
        // is modified. The check may change PATH while it works but has to restore it, for failing
        // packs as well as good ones.
        const std::string path_before = std::getenv("PATH");
        EXPECT_EQ(toolchain_bin_is_healthy((root / "bin").c_str()), r.healthy) << i;
        EXPECT_STREQ(toolchain_check_step(), r.step) << i;
        EXPECT_EQ(std::getenv("PATH"), path_before);
        EXPECT_TRUE(names_in(tmp / "tmp").empty()) << "probe files left behind";
    }
    const fs::path nolinker = tmp / "nolinker";
    make_pack(nolinker, "1.0.14");
    // cmake still works in this pack, so the failure has to come from the missing linker file.
    fs::remove(nolinker / "bin/ld.lld");
    EXPECT_EQ(toolchain_bin_is_healthy((nolinker / "bin").c_str()), 0);
    EXPECT_STREQ(toolchain_check_step(), "clang or the linker is missing from the pack");
    // An empty folder name is an ordinary failure, reported as the cmake step.
    EXPECT_EQ(toolchain_bin_is_healthy(""), 0);
    EXPECT_STREQ(toolchain_check_step(), "cmake does not run");
}

class ToolchainDiscovery : public ToolchainEnv {};

TEST_F(ToolchainDiscovery, CacheBasesInOrderWithoutDuplicates) {
    // This is the same path that the XDG data folder yields for morvast, so it must be listed
    // once, in the first place. The trailing slash on the data folder below must not produce a
    // double slash in the result.
    set_env("MORVAST_TOOLCHAIN_CACHE", (tmp / "xdg/morvast/toolchains/cmake-clang-v1").string());
    set_env("MORVAST_DATA_HOME", (tmp / "data/").string());
    // Each entry holds 1399 characters and the terminator, which is what the over-long case below
    // relies on.
    char bases[12][1400];
    const int n = collect_toolchain_cache_bases(bases);
    std::vector<std::string> got(bases, bases + n);
    const std::string x = (tmp / "xdg").string(), h = (tmp / "home").string();
    EXPECT_EQ(got, (std::vector<std::string>{
                       x + "/morvast/toolchains/cmake-clang-v1", (tmp / "data").string() + "/toolchains/cmake-clang-v1",
                       x + "/vessik/toolchains/cmake-clang-v1", h + "/.local/share/morvast/toolchains/cmake-clang-v1",
                       h + "/.local/share/vessik/toolchains/cmake-clang-v1"}));
    // An over-long value is left out, not cut.
    set_env("MORVAST_TOOLCHAIN_CACHE", std::string(1500, 'a'));
    // Still five: the 1500-character value is dropped, but the XDG morvast path it used to
    // duplicate now takes an entry of its own.
    EXPECT_EQ(collect_toolchain_cache_bases(bases), 5);
    // 1399 is the length a cut copy would have had in a 1400-byte entry.
    EXPECT_NE(std::string(bases[0]).size(), 1399u);
}

// Packs are added from the weakest place to the strongest and the earlier ones stay on disk, so
// each new winner has to beat all those before it.
TEST_F(ToolchainDiscovery, FollowsTheOrderAndSkipsHiddenAndRejected) {
    // Cache: latest, then offline, then the base itself; hidden folders are never searched.
    make_pack(vessik_base() / ".staging-host/x", "1.0.14");
    make_pack(vessik_base() / ".old-1-1.0.14", "1.0.14");
    char bin[1400];
    // Both packs on disk sit under folders starting with a dot, so nothing may be found yet.
    EXPECT_EQ(resolve_toolchain_bin(bin, sizeof bin), 0);
    make_pack(vessik_base() / "1.0.13", "1.0.13");
    ASSERT_EQ(resolve_toolchain_bin(bin, sizeof bin), 1);
    EXPECT_EQ(fs::path(bin), vessik_base() / "1.0.13/bin");
    // This pack has no version metadata. Discovery accepts it all the same, since the minimum
    // version is a separate check.
    make_pack(shared_base() / "offline", "");
    ASSERT_EQ(resolve_toolchain_bin(bin, sizeof bin), 1);
    EXPECT_EQ(fs::path(bin), shared_base() / "offline/bin");
    make_pack(shared_base() / "latest", "1.0.14");
    ASSERT_EQ(resolve_toolchain_bin(bin, sizeof bin), 1);
    EXPECT_EQ(fs::path(bin), shared_base() / "latest/bin");
    // Project "toolchain" folder beats the cache; the stamp beats the folder.
    make_pack(project() / "toolchain/inner", "1.0.14");
    ASSERT_EQ(resolve_toolchain_bin(bin, sizeof bin), 1);
    EXPECT_EQ(fs::path(bin), project() / "toolchain/inner/bin");
    make_pack(tmp / "stamped", "1.0.14");
    // The trailing blanks and the CRLF must be trimmed, or the path would name no folder.
    tmp.write("project/toolchain/.vessik-bin", (tmp / "stamped/bin").string() + "  \r\n");
    ASSERT_EQ(resolve_toolchain_bin(bin, sizeof bin), 1);
    EXPECT_EQ(fs::path(bin), tmp / "stamped/bin");
    // Variables beat the stamp; the pin beats everything.
    make_pack(tmp / "var", "1.0.14");
    set_env("TOOLCHAIN_DIR", (tmp / "var").string());
    ASSERT_EQ(resolve_toolchain_bin(bin, sizeof bin), 1);
    EXPECT_EQ(fs::path(bin), tmp / "var/bin");
    make_pack(tmp / "pinned", "1.0.14");
    host_pin_toolchain_bin((tmp / "pinned/bin").c_str());
    ASSERT_EQ(resolve_toolchain_bin(bin, sizeof bin), 1);
    EXPECT_EQ(fs::path(bin), tmp / "pinned/bin");
    // A stamp naming a missing folder falls through to the project's folder.
    host_pin_toolchain_bin("");
    unset_env("TOOLCHAIN_DIR");
    tmp.write("project/toolchain/.vessik-bin", (tmp / "gone/bin").string() + "\n");
    ASSERT_EQ(resolve_toolchain_bin(bin, sizeof bin), 1);
    EXPECT_EQ(fs::path(bin), project() / "toolchain/inner/bin");
}

TEST_F(ToolchainDiscovery, RejectedPacksAreSkippedEvenWhenPinned) {
    make_pack(tmp / "bad", "1.0.14", PackKind::no_compile);
    make_pack(shared_base() / "latest", "1.0.14");
    // The pin and the variable name the same bad pack, so rejecting it must close both routes.
    host_pin_toolchain_bin((tmp / "bad/bin").c_str());
    set_env("MORVAST_TOOLCHAIN_DIR", (tmp / "bad").string());
    char bin[1400];
    // Resolving does not test-compile, so the broken pack is still returned until the readiness
    // call below has checked it.
    ASSERT_EQ(resolve_toolchain_bin(bin, sizeof bin), 1);
    EXPECT_EQ(fs::path(bin), tmp / "bad/bin");
    // Is ready rejects it and moves on to the next pack in the order.
    ASSERT_EQ(host_toolchain_is_ready(), 1);
    // One entry, although two settings led to the pack.
    ASSERT_EQ(toolchain_rejected_count(), 1);
    EXPECT_EQ(fs::path(toolchain_rejected_bin(0)), tmp / "bad/bin");
    EXPECT_EQ(fs::path(host_selected_toolchain_bin()), shared_base() / "latest/bin");
    ASSERT_NE(host_toolchain_repair_note(), nullptr);
    EXPECT_NE(std::strstr(host_toolchain_repair_note(), "a one-line test program did not compile and link"), nullptr);
}

class ToolchainActivation : public ToolchainEnv {};

TEST_F(ToolchainActivation, PutsThePackInFrontOnceAndSetsPrefix) {
    make_pack(tmp / "p", "1.0.14", PackKind::good, true);
    set_env("MORVAST_TOOLCHAIN_DIR", (tmp / "p").string());
    // The pack's bin folder is already in the middle of PATH, written with a trailing slash. It
    // must be recognised as the same folder and moved to the front, not listed twice.
    set_env("PATH", "/usr/bin:" + (tmp / "p/bin").string() + "/:/bin");
    set_env("CMAKE_PREFIX_PATH", "/opt/x");
    ASSERT_EQ(host_select_toolchain(), 1);
    const std::string py = (tmp / "p/python/bin").string(), bin = (tmp / "p/bin").string();
    const std::string want = py + ":" + bin + ":/usr/bin:/bin";
    EXPECT_EQ(std::getenv("PATH"), want);
    EXPECT_EQ(std::getenv("MORVAST_PYTHON"), py + "/python3");
    EXPECT_EQ(std::getenv("ZLIB_ROOT"), (tmp / "p").string());
    EXPECT_EQ(std::getenv("CMAKE_PREFIX_PATH"), (tmp / "p").string() + ":/opt/x");
    // Selecting again must leave both lists as they are; a plain prepend would make them longer
    // with each call.
    ASSERT_EQ(host_select_toolchain(), 1);
    EXPECT_EQ(std::getenv("PATH"), want);
    EXPECT_EQ(std::getenv("CMAKE_PREFIX_PATH"), (tmp / "p").string() + ":/opt/x");
    // With PATH unset, the front entries alone.
    set_switch("PATH", nullptr);
    ASSERT_EQ(host_select_toolchain(), 1);
    // No colon may follow the last entry, because an empty PATH entry means the current directory
    // on POSIX systems.
    EXPECT_EQ(std::getenv("PATH"), py + ":" + bin);
}

class ToolchainPython : public ToolchainEnv {};

// The candidate files hold just "x" and could not run as Python, so a configured path is accepted
// for being a regular file outside the Store folder.
TEST_F(ToolchainPython, PrefersSettingsThenPackThenSystem) {
    tmp.write("dir/WindowsApps/python3", "x");
    tmp.write("real/python3", "x");
    set_env("MORVAST_PYTHON", (tmp / "dir").string());  // a folder: passed over
    set_env("PYTHON", (tmp / "dir/WindowsApps/python3").string());  // a Store path: passed over
    make_pack(tmp / "p", "1.0.14", PackKind::good, true);
    set_env("MORVAST_TOOLCHAIN_DIR", (tmp / "p").string());
    // Both settings are set but unusable, which must lead on to the pack instead of ending the
    // search.
    ASSERT_EQ(find_python(), 1);
    EXPECT_EQ(fs::path(host_python()), tmp / "p/python/bin/python3");
    set_env("PYTHON", (tmp / "real/python3").string());
    ASSERT_EQ(find_python(), 1);
    EXPECT_EQ(fs::path(host_python()), tmp / "real/python3");
    // Only the system: the interpreter's own report of its path.
    unset_env("PYTHON");
    unset_env("MORVAST_PYTHON");
    unset_env("MORVAST_TOOLCHAIN_DIR");
    fake_program("python3", "echo /nonexistent/python3");
    fake_program("python", "echo /nonexistent/python");
    ASSERT_EQ(find_python(), 1);
    EXPECT_STREQ(host_python(), "python3");  // the probe's answer does not exist: the bare name
    // The folder name is matched without regard to case and with forward slashes.
    EXPECT_EQ(python_path_is_store("C:/Users/x/AppData/Local/Microsoft/WINDOWSAPPS/python.exe"), 1);
    EXPECT_EQ(python_path_is_store("/usr/bin/python3"), 0);
}

TEST_F(ToolchainPython, CmakeSettingWinsThenPackThenPath) {
    make_pack(tmp / "p", "1.0.14");
    set_env("MORVAST_TOOLCHAIN_DIR", (tmp / "p").string());
    // As with Python, the file is not a working program; the setting is taken without running it.
    tmp.write("own/cmake", "x");
    set_env("CMAKE", (tmp / "own/cmake").string());
    ASSERT_EQ(find_cmake(), 1);
    EXPECT_EQ(fs::path(host_cmake()), tmp / "own/cmake");
    unset_env("CMAKE");
    ASSERT_EQ(find_cmake(), 1);
    EXPECT_EQ(fs::path(host_cmake()), tmp / "p/bin/cmake");
    unset_env("MORVAST_TOOLCHAIN_DIR");
    ASSERT_EQ(find_cmake(), 1);  // Debian's cmake on PATH
    EXPECT_STREQ(host_cmake(), "cmake");
}

class ToolchainFolders : public ToolchainEnv {};

// Names have the form .old-PID-NAME, with a counter after the id when that name is taken. The id
// tells a later run whether the process that moved the folder may still need it.
TEST_F(ToolchainFolders, SetAsideNamesAndFates) {
    const fs::path base = shared_base();
    fs::create_directories(base / "1.0.14");
    char aside[1500];
    const std::string pid = std::to_string(platform_process_self_id());
    ASSERT_EQ(set_dir_aside((base / "1.0.14").c_str(), aside), 1);
    EXPECT_EQ(fs::path(aside), base / (".old-" + pid + "-1.0.14"));
    // The first call renamed the folder away, so it is made again to force a second name for the
    // same original.
    fs::create_directories(base / "1.0.14");
    ASSERT_EQ(set_dir_aside((base / "1.0.14").c_str(), aside), 1);
    EXPECT_EQ(fs::path(aside), base / (".old-" + pid + ".1-1.0.14"));
    // Together with the two folders made below, this takes all 100 names for x: the plain one and
    // .1 to .99. The call must then give up and leave x where it is.
    for (int i = 2; i < 100; ++i) fs::create_directories(base / (".old-" + pid + "." + std::to_string(i) + "-x"));
    fs::create_directories(base / (".old-" + pid + "-x"));
    fs::create_directories(base / (".old-" + pid + ".1-x"));
    fs::create_directories(base / "x");
    EXPECT_EQ(set_dir_aside((base / "x").c_str(), aside), 0);
    EXPECT_TRUE(fs::is_directory(base / "x"));
    EXPECT_EQ(set_dir_aside((base / "x/").c_str(), aside), 0);

    // A live child's id: leave it; a dead one: put back when free, taken when not.
    PlatformSpawnOptions o;
    o.argv = {"sleep", "60"};
    PlatformProcess* live = platform_process_spawn(o, nullptr);
    ASSERT_NE(live, nullptr);
    o.argv = {"true"};
    PlatformProcess* dead = platform_process_spawn(o, nullptr);
    ASSERT_NE(dead, nullptr);
    // Waiting also reaps the child. Until then its id would still exist in the process table and
    // look alive.
    platform_process_wait(dead);
    // Both ids are read while the handles still exist, since the dead child's handle is destroyed
    // just below.
    const std::string live_id = std::to_string(platform_process_id(live));
    const std::string dead_id = std::to_string(platform_process_id(dead));
    platform_process_destroy(dead);
    char former[1800];
    // Fate 0 means leave, 1 put back and 2 delete. The .3-x entry gets 2 because x still stands in
    // base, while this process's own 1.0.14 entry gets 1 because that name is free. An id that is
    // not a number, or an empty original name, is left alone.
    struct Row {
        std::string name;
        int fate;
    } rows[] = {
        {".old-" + live_id + "-free", 0}, {".old-" + dead_id + "-free", 1}, {".old-" + dead_id + ".3-x", 2},
        {".old-" + pid + "-1.0.14", 1},   {".old-abc-x", 0},                {".old-12-", 0},
        {"1.0.14", 0},
    };
    for (const Row& r : rows) EXPECT_EQ(aside_entry_fate(base.c_str(), r.name.c_str(), former), r.fate) << r.name;
    // Asked again because later rows ran through the same buffer; the former path is only checked
    // right after a call that returned 1.
    EXPECT_EQ(aside_entry_fate(base.c_str(), (".old-" + dead_id + "-free").c_str(), former), 1);
    EXPECT_EQ(fs::path(former), base / "free");
    // Put back moves only the dead process's pack, and only while its name is free.
    const fs::path other = vessik_base();
    make_pack(other / (".old-" + dead_id + "-free"), "1.0.14");
    make_pack(other / (".old-" + live_id + "-held"), "1.0.14");
    make_pack(other / (".old-" + dead_id + ".1-taken"), "1.0.14");
    fs::create_directories(other / "taken");
    toolchain_put_back_set_aside();
    EXPECT_TRUE(fs::is_regular_file(other / "free/bin/cmake"));
    EXPECT_FALSE(fs::exists(other / "held"));
    EXPECT_TRUE(fs::exists(other / (".old-" + live_id + "-held")));
    // An entry whose name is taken stays in place here: putting back does not delete, even where
    // the fate would be 2.
    EXPECT_TRUE(fs::exists(other / (".old-" + dead_id + ".1-taken/bin/cmake")));
    // The sleeping child is kept until now because its id has to stay in use during the checks
    // above.
    platform_process_destroy(live);
}

TEST_F(ToolchainFolders, JunctionKeepsAPackAndLinksOtherwise) {
    make_pack(tmp / "a", "1.0.14");
    make_pack(tmp / "b", "1.0.14");
    const fs::path link = tmp / "links/tc";
    // Nothing here has made the links folder, so the call has to create the parent as well.
    ASSERT_EQ(junction_dir(link.c_str(), (tmp / "a").c_str()), 1);
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(fs::read_symlink(link), tmp / "a");
    // Returning 1 means the path provides a pack, not that it points to the one asked for.
    EXPECT_EQ(junction_dir(link.c_str(), (tmp / "b").c_str()), 1);  // provides a pack: kept
    EXPECT_EQ(fs::read_symlink(link), tmp / "a");
    // A folder without a pack in the way is replaced; a link to it is removed, never followed.
    fs::create_directories(tmp / "links/plain/sub");
    tmp.write("links/plain/keep.txt", "x");
    ASSERT_EQ(junction_dir((tmp / "links/plain").c_str(), (tmp / "b").c_str()), 1);
    EXPECT_TRUE(fs::is_symlink(tmp / "links/plain"));
    fs::create_directories(tmp / "user");
    tmp.write("user/mine.txt", "mine");
    // The link leads to a folder without a pack, so it gets replaced. Deleting through it would
    // destroy mine.txt, which the read below rules out.
    fs::create_directory_symlink(tmp / "user", tmp / "links/touser");
    ASSERT_EQ(junction_dir((tmp / "links/touser").c_str(), (tmp / "b").c_str()), 1);
    EXPECT_EQ(read_file(tmp / "user/mine.txt"), "mine");
    EXPECT_EQ(junction_dir((tmp / "links/x").c_str(), (tmp / "missing").c_str()), 0);
}

TEST_F(ToolchainFolders, HealRemovesDanglingLatestAndRejectsFailingPacks) {
    fs::create_directories(shared_base());
    make_pack(tmp / "gone", "1.0.14");
    // The link is made while its target exists and dangles once the pack is deleted.
    fs::create_directory_symlink(tmp / "gone", shared_base() / "latest");
    fs::remove_all(tmp / "gone");
    fs::create_directories(vessik_base() / "latest/empty");  // a real folder without a pack: left
    // Clearing a dangling link is not counted as a failure, so the result is 0 and no repair note
    // appears.
    EXPECT_EQ(heal_broken_toolchain_pointers(), 0);
    // A plain exists follows links and would be false for a dangling one too, so symlink_status is
    // needed to show that the link itself is gone.
    EXPECT_FALSE(fs::exists(fs::symlink_status(shared_base() / "latest")));
    EXPECT_TRUE(fs::is_directory(vessik_base() / "latest"));
    EXPECT_EQ(host_toolchain_repair_note(), nullptr);

    // A failing latest pack is rejected, kept on disk, and named by the repair note; the second heal
    // counts it as failed again without a new check.
    fs::remove_all(vessik_base() / "latest");
    make_pack(vessik_base() / "latest", "1.0.14", PackKind::no_compile);
    tmp.write("project/toolchain/.vessik-bin", "x\n");
    EXPECT_NE(heal_broken_toolchain_pointers(), 0);
    EXPECT_EQ(toolchain_rejected_count(), 1);
    EXPECT_TRUE(fs::exists(vessik_base() / "latest/bin/cmake"));
    EXPECT_FALSE(fs::exists(project() / "toolchain/.vessik-bin"));
    ASSERT_NE(host_toolchain_repair_note(), nullptr);
    EXPECT_NE(std::strstr(host_toolchain_repair_note(), "did not compile and link"), nullptr);
    fs::remove(vessik_base() / "latest/bin/clang");  // would now fail another step
    EXPECT_NE(heal_broken_toolchain_pointers(), 0);
    // A new check would now report the missing clang, so the unchanged text shows that the
    // remembered result was used.
    EXPECT_NE(std::strstr(host_toolchain_repair_note(), "did not compile and link"), nullptr);
}

// Each call is given something it would normally change: a dangling link, a stamp, or a place to
// create a link. With the switch on, all of it has to stay as it was.
TEST_F(ToolchainFolders, ReadOnlySwitchChangesNothing) {
    set_env("VESSIK_TOOLCHAIN_READONLY", "1");
    fs::create_directories(shared_base());
    fs::create_directory_symlink(tmp / "nowhere", shared_base() / "latest");
    make_pack(tmp / "p", "1.0.14");
    tmp.write("project/toolchain/.vessik-bin", "x\n");
    heal_broken_toolchain_pointers();
    set_toolchain_latest_pointer(vessik_base().c_str(), (tmp / "p").c_str());
    write_project_toolchain_stamp("/y");
    clear_project_toolchain_stamp();
    EXPECT_EQ(junction_dir((tmp / "l").c_str(), (tmp / "p").c_str()), 0);
    EXPECT_TRUE(fs::is_symlink(shared_base() / "latest"));
    EXPECT_FALSE(fs::exists(vessik_base()));
    EXPECT_FALSE(fs::exists(fs::symlink_status(tmp / "l")));
    // The old content shows that the stamp was neither overwritten with /y nor removed.
    EXPECT_EQ(read_file(project() / "toolchain/.vessik-bin"), "x\n");
    set_env("VESSIK_TOOLCHAIN_READONLY", "0");  // a leading 0 is off
    // The same call now works, so the switch can be turned off within a running process.
    clear_project_toolchain_stamp();
    EXPECT_FALSE(fs::exists(project() / "toolchain/.vessik-bin"));
}

TEST_F(ToolchainFolders, LatestPointerLinksAndReplaces) {
    make_pack(shared_base() / "1.0.14", "1.0.14");
    make_pack(shared_base() / "1.0.15", "1.0.15");
    set_toolchain_latest_pointer(shared_base().c_str(), (shared_base() / "1.0.14").c_str());
    EXPECT_EQ(fs::read_symlink(shared_base() / "latest"), shared_base() / "1.0.14");
    set_toolchain_latest_pointer(shared_base().c_str(), (shared_base() / "1.0.15").c_str());
    EXPECT_EQ(fs::read_symlink(shared_base() / "latest"), shared_base() / "1.0.15");
    EXPECT_TRUE(fs::exists(shared_base() / "1.0.14/bin/cmake"));  // the old target is not touched
    // A plain copy in the way is set aside and deleted once the link is made.
    fs::remove(shared_base() / "latest");
    make_pack(shared_base() / "latest", "1.0.13");
    set_toolchain_latest_pointer(shared_base().c_str(), (shared_base() / "1.0.15").c_str());
    EXPECT_EQ(fs::read_symlink(shared_base() / "latest"), shared_base() / "1.0.15");
    // The exact listing also shows that no .old- folder remains from the copy that was set aside.
    EXPECT_EQ(names_in(shared_base()), (std::vector<std::string>{"1.0.14", "1.0.15", "latest"}));
}
