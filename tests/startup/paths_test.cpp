// File lookup from the executable's folder, memory-card anchoring, and the bios.cfg / disc.cfg
// sidecars.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "runtime/host/command_line.h"
#include "runtime/host/path_sidecars.h"
#include "runtime/host/runtime_paths.h"
#include "tests/support/forked_exit.h"
#include "tests/support/test_files.h"

namespace fs = std::filesystem;

namespace {

TEST(RuntimePaths, FindUpwardReturnsTheFolderThatHoldsTheTarget) {
    TempDir dir;
    dir.write("game.toml", "x");
    dir.write("a/b/build/file.txt", "x");
    fs::create_directories(dir.path() / "a/tools");
    EXPECT_EQ(find_upward(dir.path() / "a/b/build", "game.toml"), dir.path());
    EXPECT_EQ(find_upward(dir.path() / "a/b/build/file.txt", "game.toml"), dir.path());  // a file starts in its folder
    EXPECT_EQ(find_upward(dir.path() / "a/b/build", "tools"), dir.path() / "a");          // a folder counts as found
    // Written only at this point: had this nearer game.toml existed earlier, the first two lookups
    // would have stopped at a/b instead of the root.
    dir.write("a/b/game.toml", "x");
    EXPECT_EQ(find_upward(dir.path() / "a/b/build", "game.toml"), dir.path() / "a/b");    // the nearest wins
    // Nothing tells the search where the temporary folder ends, so the name must be one that no
    // folder above it holds either.
    EXPECT_TRUE(find_upward(dir.path() / "a", "no-such-file-anywhere.vessik").empty());
}

TEST(RuntimePaths, AbsoluteNamesAndCardPaths) {
    TempDir dir;
    const fs::path file = dir.write("x.toml", "x");
    EXPECT_EQ(resolve_existing_runtime_path(file.c_str(), nullptr), file);
    EXPECT_TRUE(resolve_existing_runtime_path((dir.path() / "missing.toml").c_str(), nullptr).empty());
    EXPECT_TRUE(resolve_existing_runtime_path("", nullptr).empty());
    EXPECT_TRUE(resolve_existing_runtime_path(nullptr, nullptr).empty());

    // Even without argv[0] a folder must come back; the expected paths below are built on it, and
    // an empty one would reduce them to bare relative paths.
    const fs::path exe_dir = exe_dir_from_argv(nullptr);
    EXPECT_FALSE(exe_dir.empty());
    EXPECT_EQ(anchor_card_path(nullptr, "/abs/card1.mcd"), fs::path("/abs/card1.mcd"));
    EXPECT_EQ(anchor_card_path(nullptr, "//server/share/c.mcd"), fs::path("//server/share/c.mcd"));
    // The "saves/.." pair cancels out, leaving cards/c.mcd under the executable's folder. Path
    // equality goes element by element, so an uncollapsed result would fail although it names the
    // same file.
    EXPECT_EQ(anchor_card_path(nullptr, "saves/../cards/c.mcd"), (exe_dir / "cards/c.mcd").lexically_normal());
    // An empty name stays empty; anchoring it would turn "no card" into the executable's folder
    // itself.
    EXPECT_TRUE(anchor_card_path(nullptr, "").empty());
    EXPECT_EQ(anchor_on_exe_dir(nullptr, "bios/x.bin"), exe_dir / "bios/x.bin");
}

TEST(RuntimePaths, PickerNeverPromptsWhenHeadless) {
    command_line_reset_for_tests();
    g_headless = 1;
    // A marker value: a refused pick must leave the caller's path as it was.
    fs::path out = "untouched";
    testing::internal::CaptureStderr();
    EXPECT_FALSE(pick_runtime_file("Select BIOS", "", out, "--bios"));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("cannot prompt for 'Select BIOS'"), std::string::npos);
    EXPECT_NE(err.find("--bios <path>"), std::string::npos);
    EXPECT_EQ(out, fs::path("untouched"));
    command_line_reset_for_tests();
}

TEST(PathSidecars, StoreInsideRelativeOutsideAbsolute) {
    TempDir exe, other;
    const fs::path inside = exe.write("bios/scph1001.bin", "x");
    write_cached_path_in(exe.path(), "bios.cfg", inside);
    // The comparison is exact: the folder prefix is gone and one newline ends the entry. Such an
    // entry still resolves if the whole folder is moved.
    EXPECT_EQ(read_file(exe.path() / "bios.cfg"), "bios/scph1001.bin\n");
    EXPECT_EQ(read_cached_path_in(exe.path(), "bios.cfg"), exe.path() / "bios/scph1001.bin");

    const fs::path outside = other.write("disc.cue", "x");
    write_cached_path_in(exe.path(), "disc.cfg", outside);
    EXPECT_EQ(read_file(exe.path() / "disc.cfg"), outside.string() + "\n");
    EXPECT_EQ(read_cached_path_in(exe.path(), "disc.cfg"), outside);

    write_cached_path_in(exe.path(), "bios.cfg", fs::path());  // the built-in BIOS: an empty line
    EXPECT_EQ(read_file(exe.path() / "bios.cfg"), "\n");
    // An empty result therefore has two meanings, an empty line or no sidecar at all, and the
    // reader's return value does not tell them apart.
    EXPECT_TRUE(read_cached_path_in(exe.path(), "bios.cfg").empty());
}

TEST(PathSidecars, ReadingTakesTheFirstLineOnly) {
    TempDir exe;
    struct Case {
        std::string text;
        fs::path expected;
    };
    // A carriage return before the newline is dropped with it, so a file saved with Windows line
    // endings gives the same path.
    const Case cases[] = {
        {"/d/x.cue\r\n", "/d/x.cue"},
        {"/d/x.cue\n", "/d/x.cue"},
        {"/d/x.cue", "/d/x.cue"},
        {"/d/x.cue\nsecond line\n", "/d/x.cue"},
        {"/d/x.cue  \n", "/d/x.cue  "},  // trailing spaces stay (the caller's existence check rejects it)
        {"", ""},
    };
    for (const Case& c : cases) {
        exe.write("disc.cfg", c.text);
        EXPECT_EQ(read_cached_path_in(exe.path(), "disc.cfg"), c.expected) << c.text;
    }
    EXPECT_TRUE(read_cached_path_in(exe.path(), "missing.cfg").empty());
    fs::create_directories(exe.path() / "folder.cfg");
    EXPECT_TRUE(read_cached_path_in(exe.path(), "folder.cfg").empty());
    write_cached_path_in(exe.path(), "folder.cfg", "/x");  // skipped silently
    // The failed write must neither throw nor replace the folder.
    EXPECT_TRUE(fs::is_directory(exe.path() / "folder.cfg"));
}

}  // namespace

// A disc.cfg that is a pipe is not waited for (the start would hang there): like a folder, it is
// told once and ignored.
TEST(NonRegularFiles, ADiscCfgThatIsAPipeOrAFolderIsToldAndIgnored) {
    TempDir exe;
    // Opening a pipe for reading normally blocks until a writer opens it, and none does here, so
    // the file type has to be checked before the open.
    ASSERT_EQ(::mkfifo((exe / "disc.cfg").c_str(), 0600), 0);
    fs::create_directories(exe / "bios.cfg");
    const fs::path err = exe / "err.txt";
    // The reads run in a child process, so a blocked one ends at the time limit as -1 instead of
    // hanging the whole test run.
    const int code = exit_code_of_forked(
        [&] {
            // The child's messages go through a file, since the parent cannot see its memory. Exit
            // code 2 means this redirection failed, 1 that a sidecar gave a path.
            if (!std::freopen(err.c_str(), "w", stderr)) std::_Exit(2);
            const bool ignored = read_cached_path_in(exe.path(), "disc.cfg").empty() &&
                                 read_cached_path_in(exe.path(), "bios.cfg").empty();
            // _Exit does not promise to flush stdio buffers, so buffered messages could be lost
            // without this.
            std::fflush(stderr);
            std::_Exit(ignored ? 0 : 1);
        },
        5000);
    EXPECT_EQ(code, 0) << "-1: the read waited for a writer";
    // The whole text is compared, so a repeated notice or a swapped order fails too; disc.cfg
    // comes first because it is read first.
    EXPECT_EQ(read_file(err), "vessik: " + (exe / "disc.cfg").string() + " is not a regular file; ignored\n" +
                                  "vessik: " + (exe / "bios.cfg").string() + " is not a regular file; ignored\n");
}
