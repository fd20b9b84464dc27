#include "runtime/platform/file_lock.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

namespace {
std::filesystem::path lock_path(const std::string& name) {
    // The process id keeps suites run side by side (other build trees) out of each other's way.
    const auto path = std::filesystem::path(testing::TempDir()) / (name + std::to_string(getpid()));
    std::filesystem::remove(path);
    return path;
}
}  // namespace

TEST(PlatformFileLock, HeldBySecondProcessUntilItDies) {
    const auto path = lock_path("platform_lock_a");
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t holder = fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        PlatformFileLock* lock = nullptr;
        const char result = static_cast<char>('0' + platform_file_lock_try(path, &lock));
        if (write(ready[1], &result, 1) != 1) _exit(1);
        for (;;) pause();  // holds the lock until killed
    }
    char result = 0;
    ASSERT_EQ(read(ready[0], &result, 1), 1);
    ASSERT_EQ(result, '1');

    PlatformFileLock* lock = nullptr;
    EXPECT_EQ(platform_file_lock_try(path, &lock), 0);
    EXPECT_EQ(lock, nullptr);

    kill(holder, SIGKILL);  // a holder that dies without releasing still lets go
    int status = 0;
    waitpid(holder, &status, 0);
    close(ready[0]);
    close(ready[1]);
    ASSERT_EQ(platform_file_lock_try(path, &lock), 1);
    ASSERT_NE(lock, nullptr);

    // The lock is per open file: a second acquire, even in this process, sees it held.
    PlatformFileLock* again = nullptr;
    EXPECT_EQ(platform_file_lock_try(path, &again), 0);
    platform_file_lock_release(lock);
    EXPECT_EQ(platform_file_lock_try(path, &again), 1);
    platform_file_lock_release(again);
    platform_file_lock_release(nullptr);
    std::filesystem::remove(path);
}

TEST(PlatformFileLock, MissingFolderIsAnError) {
    PlatformFileLock* lock = nullptr;
    EXPECT_EQ(platform_file_lock_try("/nonexistent-folder/x.lock", &lock), -1);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(lock, nullptr);
}
