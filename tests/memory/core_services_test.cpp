// Guest TTY, game-mode detection, the program-set lock and file hashing.
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "runtime/core/game_mode.h"
#include "runtime/core/guest_tty.h"
#include "runtime/core/program_set_lock.h"
#include "runtime/core/psx_sha256_file.h"
#include "runtime/state/psx_sha256.h"
#include "tests/support/switches.h"
#include "tests/support/test_files.h"

namespace {
// The cast keeps characters above 0x7F from turning negative where char is signed.
void put(const std::string& s) {
    for (char c : s) psx_guest_tty_putchar(static_cast<unsigned char>(c));
}
}  // namespace

TEST(GuestTty, PrintsCompleteLinesAndDropsCarriageReturns) {
    psx_guest_tty_reset();
    testing::internal::CaptureStderr();
    put("hello\r\nworld\n");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "tty: hello\ntty: world\n");
    char buf[32];
    uint64_t total = 0;
    const size_t n = psx_guest_tty_snapshot(buf, sizeof buf, &total);
    // Five letters, CR, LF, five letters and LF make 13: the carriage return is missing only from
    // the printed line, not from the count.
    EXPECT_EQ(total, 13u);
    EXPECT_EQ(std::string(buf, n), "hello\r\nworld\n") << "the ring keeps every character";
}

TEST(GuestTty, LongLineIsPrintedAt256Characters) {
    psx_guest_tty_reset();
    testing::internal::CaptureStderr();
    // The 256th character forces a line out without a newline. The 44 that follow stay pending, so
    // the first capture must not contain them; the newline sent later releases them.
    put(std::string(256, 'a') + std::string(44, 'b'));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "tty: " + std::string(256, 'a') + "\n");
    testing::internal::CaptureStderr();
    put("\n");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "tty: " + std::string(44, 'b') + "\n");
}

TEST(GuestTty, SnapshotReturnsTheLastCharactersInOrder) {
    psx_guest_tty_reset();
    testing::internal::CaptureStderr();
    std::string all;
    for (int i = 0; i < 70000; ++i) all += char('a' + i % 26);
    put(all);
    // Ends the capture and discards the text, as 70000 characters without a newline are printed in
    // many 256-character pieces.
    testing::internal::GetCapturedStderr();
    char buf[10];
    uint64_t total = 0;
    EXPECT_EQ(psx_guest_tty_snapshot(buf, sizeof buf, &total), 10u);
    EXPECT_EQ(total, 70000u);
    EXPECT_EQ(std::string(buf, 10), all.substr(70000 - 10));
    std::string big(70000, '\0');
    // The buffer is larger than the ring, so the result is limited to 65536 characters. The oldest
    // one still held is number 70000 - 65536 = 4464.
    EXPECT_EQ(psx_guest_tty_snapshot(big.data(), big.size(), nullptr), 65536u);
    EXPECT_EQ(big.substr(0, 65536), all.substr(70000 - 65536));
    // With no buffer the call still returns the length it would have delivered.
    EXPECT_EQ(psx_guest_tty_snapshot(nullptr, 5, nullptr), 5u);
}

TEST(GameMode, FirstRuleThatAppliesDecides) {
    struct Case {
        PsxGameModeInput in;
        int expected;
        const char* reason;
    };
    const Case cases[] = {
        {{-1, nullptr, nullptr, nullptr, -1}, 0, "desktop"},
        {{1, "gamescope", "wl", "1", 0}, 0, "--no-game-mode"},
        {{0, nullptr, nullptr, nullptr, 1}, 1, "--game-mode"},
        {{0, "KDE:gamescope", "wayland-1", "1", -1}, 0, "PSX_GAME_MODE"},
        {{1, nullptr, nullptr, nullptr, -1}, 1, "PSX_GAME_MODE"},
        {{-1, "gamescope", nullptr, nullptr, -1}, 1, "gamescope session"},
        {{-1, "GNOME", "gamescope-0", nullptr, -1}, 1, "gamescope session"},
        {{-1, "GNOME", "", "1", -1}, 1, "Steam gamepad session"},
        {{-1, nullptr, nullptr, "0", -1}, 0, "desktop"},
    };
    for (const Case& c : cases) {
        const char* reason = nullptr;
        EXPECT_EQ(psx_game_mode_detect(&c.in, &reason), c.expected) << c.reason;
        EXPECT_STREQ(reason, c.reason);
    }
    const char* reason = nullptr;
    EXPECT_EQ(psx_game_mode_detect(nullptr, &reason), 0);
    EXPECT_STREQ(reason, "no environment");
    // The reason pointer is optional.
    EXPECT_EQ(psx_game_mode_detect(&cases[2].in, nullptr), 1);
}

// ---- program-set lock and file hashing -------------------------------------------------------------

namespace {

std::string hex(const uint8_t d[32]) {
    static const char* digits = "0123456789abcdef";
    std::string s;
    for (int i = 0; i < 32; ++i) {
        s += digits[d[i] >> 4];
        s += digits[d[i] & 15];
    }
    return s;
}

}  // namespace

// A process keeps its lock for life, so each check runs in fresh processes: "threadsafe" death tests
// re-execute the binary, and the holder starts the second process of the set the same way.
TEST(ProgramSetLock, RefusesBadDirectories) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Every refusal is -1; the returned 2 to 5 tells which directory was not refused.
    auto check = [] {
        if (psx_program_set_lock_acquire(nullptr) != -1) return 2;
        if (psx_program_set_lock_acquire("") != -1) return 3;
        if (psx_program_set_lock_acquire(std::string(1181, 'd').c_str()) != -1) return 4;
        return psx_program_set_lock_acquire("/nonexistent/vessik/saves") == -1 ? 0 : 5;
    };
    EXPECT_EXIT(std::_Exit(check()), ::testing::ExitedWithCode(0), "");
}

// Runs this test again as another process of the set, which only tries the lock; gives its result.
int lock_from_another_process() {
    // Changes the holder's own environment, which posix_spawn then passes on together with the
    // folder name. The filter makes the new process run just this test, where the role sends it to
    // the early exit.
    set_switch("VESSIK_TEST_LOCK_ROLE", "other");
    const std::string filter = "--gtest_filter=ProgramSetLock.SecondProcessOfTheSetIsTurnedAway";
    char* const argv[] = {const_cast<char*>("/proc/self/exe"), const_cast<char*>(filter.c_str()), nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, argv, environ) != 0) return -2;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -3;
    // Undoes the + 10 of the other process, needed because an exit status cannot be negative: -1
    // travels as 9, 0 as 10 and 1 as 11. The values -2 and -3 above mean that no usable status was
    // obtained.
    return WEXITSTATUS(status) - 10;
}

TEST(ProgramSetLock, SecondProcessOfTheSetIsTurnedAway) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The test body runs in three processes. The folder name contains the process id, so the
    // re-executed ones must take it from the environment or each would lock a folder of its own.
    const char* inherited = std::getenv("VESSIK_TEST_LOCK_DIR");
    const std::filesystem::path dir =
        inherited ? std::filesystem::path(inherited)
                  : std::filesystem::temp_directory_path() / ("vessik_lock_" + std::to_string(::getpid()));
    const char* role = std::getenv("VESSIK_TEST_LOCK_ROLE");
    if (role && std::string(role) == "other") {
        // Another process, naming the folder with a trailing slash, reaches the same lock file.
        std::_Exit(psx_program_set_lock_acquire((dir.string() + "/").c_str()) + 10);
    }
    std::filesystem::create_directories(dir);
    // Must precede the death test, whose child inherits the environment.
    set_switch("VESSIK_TEST_LOCK_DIR", dir.c_str());
    auto holder = [&] {
        if (psx_program_set_lock_acquire(dir.c_str()) != 1) return 2;
        if (!std::filesystem::exists(dir / ".program-set.lock")) return 3;
        // Asking again in the holding process succeeds with 1, whereas the other process gets 0
        // for the same folder.
        if (psx_program_set_lock_acquire(dir.c_str()) != 1) return 4; // already held by this process
        return lock_from_another_process() == 0 ? 0 : 5;
    };
    EXPECT_EXIT(std::_Exit(holder()), ::testing::ExitedWithCode(0), "");
    // The switch is removed again, so that a later run of this test in the same process builds its
    // own folder name.
    set_switch("VESSIK_TEST_LOCK_DIR", nullptr);
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}

TEST(FileHash, HashesRegularFilesOnly) {
    TempDir dir("vessik-core");
    uint8_t d[32];
    // A directory and a missing path give the same result, so callers cannot tell the two apart by
    // it.
    EXPECT_EQ(psx_sha256_file(dir.path(), d), PSX_FILE_HASH_NOT_A_FILE);
    EXPECT_EQ(psx_sha256_file(dir.path() / "missing", d), PSX_FILE_HASH_NOT_A_FILE);

    dir.write("empty", "");
    // ASSERT rather than EXPECT, since after a failed call there would be no digest to compare.
    ASSERT_EQ(psx_sha256_file(dir.path() / "empty", d), PSX_FILE_HASH_OK);
    EXPECT_EQ(hex(d), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");

    dir.write("abc", "abc");
    ASSERT_EQ(psx_sha256_file(dir.path() / "abc", d), PSX_FILE_HASH_OK);
    EXPECT_EQ(hex(d), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");

    // Several 1 MiB reads.
    std::string big(2 * 1024 * 1024 + 12345, '\0');
    for (size_t i = 0; i < big.size(); ++i) big[i] = char(i * 131 + 7);
    dir.write("big", big);
    uint8_t expected[32];
    // The expected digest comes from hashing the same bytes in one call, so the test checks that
    // reading in pieces changes nothing. The length of 2109497 leaves a last piece of 12345 bytes.
    psx_sha256_compute(big.data(), big.size(), expected);
    ASSERT_EQ(psx_sha256_file(dir.path() / "big", d), PSX_FILE_HASH_OK);
    EXPECT_EQ(hex(d), hex(expected));
}
