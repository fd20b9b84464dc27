#include "runtime/config/atomic_file.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/file_faults.h"

namespace fs = std::filesystem;

namespace {

class AtomicFile : public testing::Test {
protected:
    void SetUp() override {
        const auto* info = testing::UnitTest::GetInstance()->current_test_info();
        // The process id keeps suites run side by side (other build trees) out of each other's way.
        dir_ = fs::path(testing::TempDir()) /
               (std::string("atomic_file_") + info->name() + "_" + std::to_string(getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        target_ = (dir_ / "card1.mcd").string();
    }
    void TearDown() override { fs::remove_all(dir_); }

    static std::string read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Every name in the folder, sorted.
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(dir_)) out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }
    std::vector<std::string> only_target() const { return {"card1.mcd"}; }

    fs::path dir_;
    std::string target_;
};

}  // namespace

TEST_F(AtomicFile, StoreReplacesAndLeavesNothingBehind) {
    ASSERT_EQ(holvan_atomic_file_store(target_.c_str(), "old contents", 12), 1);
    EXPECT_EQ(read(target_), "old contents");
    ASSERT_EQ(holvan_atomic_file_store(target_.c_str(), "new", 3), 1);
    EXPECT_EQ(read(target_), "new");
    EXPECT_EQ(names(), only_target());

    // A null pointer with no bytes makes an empty file; with bytes it is refused and nothing changes.
    EXPECT_EQ(holvan_atomic_file_store(target_.c_str(), nullptr, 0), 1);
    EXPECT_EQ(read(target_), "");
    EXPECT_EQ(holvan_atomic_file_store(target_.c_str(), nullptr, 5), 0);
    EXPECT_EQ(holvan_atomic_file_store((dir_ / "other").c_str(), nullptr, 5), 0);
    EXPECT_EQ(names(), only_target());
}

TEST_F(AtomicFile, RefusedPaths) {
    EXPECT_EQ(holvan_atomic_file_begin(nullptr, 10), nullptr);
    EXPECT_EQ(holvan_atomic_file_begin("", 10), nullptr);
    EXPECT_EQ(holvan_atomic_file_store((dir_ / "bad\xC3(.bin").c_str(), "x", 1), 0);  // not UTF-8
    errno = 0;
    EXPECT_EQ(holvan_atomic_file_begin((dir_ / "missing" / "x").c_str(), 10), nullptr);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_TRUE(names().empty());
}

TEST_F(AtomicFile, SizeLimitAndStickyFailure) {
    ASSERT_EQ(holvan_atomic_file_store(target_.c_str(), "keep", 4), 1);
    HolvanAtomicFile* f = holvan_atomic_file_begin(target_.c_str(), 8);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(holvan_atomic_file_write(f, "0123456789", 10), 0);
    EXPECT_EQ(holvan_atomic_file_write(f, "x", 1), 0);
    EXPECT_EQ(holvan_atomic_file_flush(f), 0);
    EXPECT_EQ(holvan_atomic_file_commit(f), 0);
    EXPECT_EQ(read(target_), "keep");
    EXPECT_EQ(names(), only_target());

    // Exactly at the limit is fine (a thumbnail: 12-byte header, 128x96x4 pixels).
    f = holvan_atomic_file_begin(target_.c_str(), 49164);
    ASSERT_NE(f, nullptr);
    const std::vector<char> header(12, 'h'), pixels(49152, 'p');
    EXPECT_EQ(holvan_atomic_file_write(f, header.data(), header.size()), 1);
    EXPECT_EQ(holvan_atomic_file_flush(f), 1);
    EXPECT_EQ(holvan_atomic_file_write(f, pixels.data(), pixels.size()), 1);
    EXPECT_EQ(holvan_atomic_file_write(f, "", 0), 1);
    EXPECT_EQ(holvan_atomic_file_write(f, "x", 1), 0);  // one past
    EXPECT_EQ(holvan_atomic_file_commit(f), 0);
    EXPECT_EQ(read(target_), "keep");

    f = holvan_atomic_file_begin(target_.c_str(), 49164);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(holvan_atomic_file_write(f, header.data(), header.size()), 1);
    EXPECT_EQ(holvan_atomic_file_write(f, pixels.data(), pixels.size()), 1);
    EXPECT_EQ(holvan_atomic_file_commit(f), 1);
    EXPECT_EQ(read(target_).size(), 49164u);

    EXPECT_EQ(holvan_atomic_file_write(nullptr, "x", 1), 0);
    EXPECT_EQ(holvan_atomic_file_flush(nullptr), 0);
    EXPECT_EQ(holvan_atomic_file_commit(nullptr), 0);
    holvan_atomic_file_abort(nullptr);
}

TEST_F(AtomicFile, AbortLeavesTargetAlone) {
    HolvanAtomicFile* f = holvan_atomic_file_begin(target_.c_str(), 100);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(names().size(), 1u);  // the temporary file exists from begin on
    EXPECT_EQ(names()[0].rfind("card1.mcd.tmp-", 0), 0u);
    EXPECT_EQ(holvan_atomic_file_write(f, "abc", 3), 1);
    holvan_atomic_file_abort(f);
    EXPECT_TRUE(names().empty());
}

TEST_F(AtomicFile, CreateModesNeverReplace) {
    ASSERT_EQ(holvan_atomic_file_create(target_.c_str(), "first", 5), 1);
    EXPECT_EQ(holvan_atomic_file_create(target_.c_str(), "second", 6), 0);
    EXPECT_EQ(read(target_), "first");
    EXPECT_EQ(names(), only_target());

    HolvanAtomicFile* f = holvan_atomic_file_begin_create(target_.c_str(), 10);
    ASSERT_NE(f, nullptr);  // the target is checked at commit, not at begin
    EXPECT_EQ(holvan_atomic_file_write(f, "third", 5), 1);
    EXPECT_EQ(holvan_atomic_file_commit(f), 0);
    EXPECT_EQ(read(target_), "first");
    EXPECT_EQ(names(), only_target());

    const std::string fresh = (dir_ / "fresh").string();
    errno = 0;
    EXPECT_EQ(holvan_file_create_exclusive(target_.c_str(), "x", 1), 0);
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(holvan_file_create_exclusive(fresh.c_str(), "exclusive", 9), 1);
    EXPECT_EQ(read(fresh), "exclusive");
    EXPECT_EQ(names(), (std::vector<std::string>{"card1.mcd", "fresh"}));
}

TEST_F(AtomicFile, RelativePathIsFixedAtBegin) {
    const fs::path before = fs::current_path();
    fs::create_directories(dir_ / "elsewhere");
    fs::current_path(dir_);
    HolvanAtomicFile* f = holvan_atomic_file_begin("relative.bin", 16);
    fs::current_path(dir_ / "elsewhere");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(holvan_atomic_file_write(f, "here", 4), 1);
    EXPECT_EQ(holvan_atomic_file_commit(f), 1);
    fs::current_path(before);
    EXPECT_EQ(read((dir_ / "relative.bin").string()), "here");
    EXPECT_FALSE(fs::exists(dir_ / "elsewhere" / "relative.bin"));
}

// The temporary names are "<target>.tmp-<pid>-<handle>-<attempt>". Leftovers from a dead writer with
// the same process id and handle address are skipped, up to sixteen. The handle address is learnt
// from a first handle; the allocator normally hands the same block out again right after it is
// freed (a sanitizer's quarantine does not, and then the test cannot aim and is skipped).
TEST_F(AtomicFile, LeftoverTemporaryNamesAreSkipped) {
    for (unsigned taken : {15u, 16u}) {
        HolvanAtomicFile* probe = holvan_atomic_file_begin(target_.c_str(), 1);
        ASSERT_NE(probe, nullptr);
        holvan_atomic_file_abort(probe);
        char name[4096];
        for (unsigned attempt = 0; attempt < taken; ++attempt) {
            std::snprintf(name, sizeof name, "%s.tmp-%lu-%p-%u", target_.c_str(),
                          static_cast<unsigned long>(getpid()), static_cast<void*>(probe), attempt);
            std::ofstream(name) << "leftover";
        }
        errno = 0;
        HolvanAtomicFile* f = holvan_atomic_file_begin(target_.c_str(), 8);
        if (f && f != probe) {
            holvan_atomic_file_abort(f);
            GTEST_SKIP() << "the allocator did not reuse the handle's address";
        }
        if (taken == 16) {
            EXPECT_EQ(f, nullptr);
            EXPECT_EQ(errno, EEXIST);
        } else {
            ASSERT_NE(f, nullptr);
            EXPECT_EQ(names().size(), 16u);  // attempt 15 was free and is now taken
            EXPECT_EQ(holvan_atomic_file_write(f, "ok", 2), 1);
            EXPECT_EQ(holvan_atomic_file_commit(f), 1);
            EXPECT_EQ(read(target_), "ok");
        }
        for (const auto& n : names())
            if (n != "card1.mcd") fs::remove(dir_ / n);
    }
}

// Leftovers are the temporaries of this process and of processes that no longer run; another
// program still running (two instances sharing a folder) may be writing its temporary now.
TEST_F(AtomicFile, RemoveStaleKeepsTheTemporariesOfRunningProcesses) {
    const pid_t gone = fork();
    ASSERT_GE(gone, 0);
    if (gone == 0) _exit(0);
    int status = 0;
    ASSERT_EQ(waitpid(gone, &status, 0), gone);
    const auto temporary = [&](long pid) {
        const std::string name = "card1.mcd.tmp-" + std::to_string(pid) + "-0x1-0";
        std::ofstream(dir_ / name) << "partial";
        return name;
    };
    ASSERT_EQ(holvan_atomic_file_store(target_.c_str(), "save", 4), 1);
    const std::string own = temporary(getpid()), dead = temporary(gone), live = temporary(getppid());
    std::ofstream(dir_ / "card1.mcd.tmp-note") << "not a temporary of this writer";
    EXPECT_EQ(holvan_atomic_file_remove_stale(target_.c_str()), 2);
    EXPECT_EQ(names(), (std::vector<std::string>{"card1.mcd", live, "card1.mcd.tmp-note"}));
    EXPECT_EQ(read(target_), "save");
}

// A reader that opens the target again and again while another process keeps replacing it sees one
// complete version or the other, never a mix or a short file.
TEST_F(AtomicFile, ReadersNeverSeePartialFiles) {
    const std::string a(256 * 1024, 'a'), b(64 * 1024, 'b');
    ASSERT_EQ(holvan_atomic_file_store(target_.c_str(), a.data(), a.size()), 1);
    const pid_t writer = fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
        for (int i = 0; i < 60; ++i) {
            const std::string& v = i % 2 ? a : b;
            HolvanAtomicFile* f = holvan_atomic_file_begin(target_.c_str(), v.size());
            // In pieces, so that a non-atomic writer would be caught half-way.
            for (size_t at = 0; f && at < v.size(); at += 4096)
                if (!holvan_atomic_file_write(f, v.data() + at, 4096) || !holvan_atomic_file_flush(f)) _exit(2);
            if (!f || !holvan_atomic_file_commit(f)) _exit(1);
        }
        _exit(0);
    }
    int reads = 0, bad = 0, status = 0;
    for (;;) {
        const std::string got = read(target_);
        ++reads;
        if (got != a && got != b) ++bad;
        if (waitpid(writer, &status, WNOHANG) == writer) break;
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(bad, 0) << "of " << reads << " reads";
    EXPECT_EQ(names(), only_target());
}

// A writer killed in the middle of a write leaves the old contents in place; its temporary file
// stays under its own name and does not disturb the next write.
TEST_F(AtomicFile, WriterKilledMidWriteKeepsOldContents) {
    ASSERT_EQ(holvan_atomic_file_store(target_.c_str(), "old save", 8), 1);
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t writer = fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
        HolvanAtomicFile* f = holvan_atomic_file_begin(target_.c_str(), 1 << 20);
        const std::string half(300 * 1024, 'n');
        if (!f || !holvan_atomic_file_write(f, half.data(), half.size()) || !holvan_atomic_file_flush(f)) _exit(1);
        const char go = 'w';
        if (write(ready[1], &go, 1) != 1) _exit(1);
        for (;;) pause();
    }
    close(ready[1]);
    char go = 0;
    ASSERT_EQ(::read(ready[0], &go, 1), 1);
    close(ready[0]);
    kill(writer, SIGKILL);
    int status = 0;
    waitpid(writer, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));

    EXPECT_EQ(read(target_), "old save");
    const auto left = names();
    ASSERT_EQ(left.size(), 2u);
    EXPECT_EQ(left[0], "card1.mcd");
    EXPECT_EQ(left[1].rfind("card1.mcd.tmp-" + std::to_string(writer) + "-", 0), 0u) << left[1];
    EXPECT_EQ(fs::file_size(dir_ / left[1]), 300u * 1024u);

    ASSERT_EQ(holvan_atomic_file_store(target_.c_str(), "new save", 8), 1);
    EXPECT_EQ(read(target_), "new save");
}

// Every step of a write failing in turn, as a full or failing disk makes it fail: the call reports
// it (0, and errno the step's reason), the target keeps its old contents and no temporary file is
// left behind. Large writes go through the handle's buffer more than once.
TEST_F(AtomicFile, FailedStepsKeepTheOldFileAndReportWhy) {
    struct Case {
        const char* label;
        PlatformFileOp op;
        int error, nth;
        bool create_mode;
        size_t bytes;
    } cases[] = {
        {"disk full on the first write", PLATFORM_FILE_WRITE, ENOSPC, 0, false, 100},
        {"disk full on a later write", PLATFORM_FILE_WRITE, ENOSPC, 1, false, 200 * 1024},
        {"I/O error forcing the file to disk", PLATFORM_FILE_SYNC, EIO, 0, false, 100},
        {"I/O error reported by close", PLATFORM_FILE_CLOSE, EIO, 0, false, 100},
        {"the rename refused", PLATFORM_FILE_RENAME, EACCES, 0, false, 100},
        {"the rename refused, create mode", PLATFORM_FILE_RENAME, EXDEV, 0, true, 100},
        {"no temporary file can be made", PLATFORM_FILE_OPEN, EROFS, 0, false, 100},
    };
    for (const Case& c : cases) {
        const std::string target = c.create_mode ? (dir_ / "new.bin").string() : target_;
        if (!c.create_mode) {
            ASSERT_EQ(holvan_atomic_file_store(target.c_str(), "old contents", 12), 1);
        }
        std::string data(c.bytes, 'n');
        for (size_t i = 0; i < data.size(); i += 4096) data[i] = char('a' + i / 4096 % 26);
        int result, error;
        int seen;
        {
            FileFault fault(c.op, c.error, c.nth);
            errno = 0;
            HolvanAtomicFile* f = c.create_mode ? holvan_atomic_file_begin_create(target.c_str(), data.size())
                                                : holvan_atomic_file_begin(target.c_str(), data.size());
            // In pieces of 40 KiB, so that more than one reaches the file before commit.
            bool ok = f != nullptr;
            for (size_t at = 0; ok && at < data.size(); at += 40 * 1024)
                ok = holvan_atomic_file_write(f, data.data() + at, std::min<size_t>(40 * 1024, data.size() - at)) == 1;
            result = ok ? holvan_atomic_file_commit(f) : (f ? (holvan_atomic_file_abort(f), 0) : 0);
            error = errno;
            seen = fault.seen();
        }
        EXPECT_EQ(result, 0) << c.label;
        EXPECT_EQ(error, c.error) << c.label;
        EXPECT_GT(seen, c.nth) << c.label << ": the step never ran";
        if (c.create_mode) {
            EXPECT_FALSE(fs::exists(target)) << c.label;
            EXPECT_TRUE(names().empty() || names() == only_target()) << c.label;
        } else {
            EXPECT_EQ(read(target), "old contents") << c.label;
            EXPECT_EQ(names(), only_target()) << c.label;
        }
        // With the fault gone the same write succeeds.
        ASSERT_EQ(c.create_mode ? holvan_atomic_file_create(target.c_str(), data.data(), data.size())
                                : holvan_atomic_file_store(target.c_str(), data.data(), data.size()),
                  1)
            << c.label;
        EXPECT_EQ(read(target), data) << c.label;
        fs::remove(target);
    }
}
