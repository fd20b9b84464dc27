// The file services against the real host: whole-file reads of what is and is not a regular file,
// and the move that must never replace.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <string>

#include "runtime/platform/file.h"
#include "tests/support/test_files.h"

namespace {

TEST(PlatformFile, ReadAllTakesRegularFilesOnly) {
    TempDir dir("vessik-file");
    const std::string big(200 * 1024 + 7, 'x');
    dir.write("big.bin", big);
    dir.write("empty", "");
    std::filesystem::create_directories(dir / "folder");
    ASSERT_EQ(mkfifo((dir / "pipe").c_str(), 0600), 0);
    struct Case {
        const char* name;
        bool ok;
        int error;
        std::string text;
    } cases[] = {
        {"big.bin", true, 0, big},
        {"empty", true, 0, ""},
        {"missing", false, ENOENT, ""},
        {"folder", false, EINVAL, ""},
        {"pipe", false, EINVAL, ""},  // no writer: a blocking open or read would never return
    };
    for (const Case& c : cases) {
        std::string out = "untouched";
        errno = 0;
        EXPECT_EQ(platform_file_read_all(dir / c.name, out), c.ok) << c.name;
        if (c.ok) {
            EXPECT_EQ(out, c.text) << c.name;
        } else {
            EXPECT_EQ(errno, c.error) << c.name;
            EXPECT_EQ(out, "untouched") << c.name;
        }
    }
}

TEST(PlatformFile, RenameWithoutReplaceKeepsAnExistingTarget) {
    TempDir dir("vessik-file");
    const auto a = dir.write("a", "first"), b = dir.write("b", "second");
    errno = 0;
    EXPECT_FALSE(platform_file_rename_no_replace(a.c_str(), b.c_str()));
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(read_file(b), "second");
    EXPECT_TRUE(platform_file_rename_no_replace(a.c_str(), (dir / "c").c_str()));
    EXPECT_EQ(read_file(dir / "c"), "first");
    EXPECT_FALSE(std::filesystem::exists(a));
    EXPECT_TRUE(platform_file_rename(b.c_str(), (dir / "c").c_str()));
    EXPECT_EQ(read_file(dir / "c"), "second");
}

}  // namespace
