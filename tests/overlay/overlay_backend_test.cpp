// Backend choice, the module file-name grammar, canonical paths and the hosting entry points.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "runtime/native/overlay_backend.h"
#include "runtime/platform/module.h"
#include "tests/support/switches.h"
#include "tests/support/test_files.h"

namespace {

// Holds the variable at one value for a scope, with null meaning unset. The destructor clears it
// and does not restore an earlier value, so nesting two of these would leave the outer scope
// without its setting.
struct EnvVar {
    explicit EnvVar(const char* value) {
        if (value) set_switch("PSX_OVERLAY_BACKEND", value);
        else set_switch("PSX_OVERLAY_BACKEND", nullptr);
    }
    ~EnvVar() { set_switch("PSX_OVERLAY_BACKEND", nullptr); }
};

}  // namespace

TEST(OverlayBackend, ChoiceFromConfigurationEnvironmentAndCompiler) {
    // Each row follows one order: an environment text that names a kind wins, otherwise the
    // configured text counts, and what is left is automatic and depends on gcc_available. For
    // "gcc" with "clang" and no compiler, "clang" is passed over and "gcc" still gives GCC, since
    // a kind asked for by name does not look at gcc_available.
    struct Case {
        const char* configured;
        const char* env;
        int gcc_available;
        int expected;
    } cases[] = {
        {"auto-no-gcc", nullptr, 1, OVERLAY_BACKEND_TCC},  // never GCC, even when there is one
        {"gcc", "tcc", 1, OVERLAY_BACKEND_TCC},            // the environment decides
        {"gcc", "clang", 0, OVERLAY_BACKEND_GCC},          // a text naming no kind falls back
        {nullptr, nullptr, 0, OVERLAY_BACKEND_TCC},
        {nullptr, nullptr, 1, OVERLAY_BACKEND_GCC},
        {"", "", 1, OVERLAY_BACKEND_GCC},                  // an empty variable is unset
        {"auto", "auto", 0, OVERLAY_BACKEND_TCC},
        {"tcc", "gcc", 0, OVERLAY_BACKEND_GCC},
        {"gcc", "auto-no-gcc", 1, OVERLAY_BACKEND_TCC},
        {"GCC", nullptr, 0, OVERLAY_BACKEND_TCC},          // kinds compare exactly
        {"tcc", nullptr, 1, OVERLAY_BACKEND_TCC},
    };
    for (const Case& c : cases) {
        // Must be set before the resolve call below, and goes out of scope with each row, so the
        // next one starts from an unset variable.
        EnvVar env(c.env);
        EXPECT_EQ(overlay_backend_resolve(c.configured, c.gcc_available), c.expected)
            << (c.configured ? c.configured : "(none)") << " / " << (c.env ? c.env : "(unset)");
        // Resolving also stores its answer, so the returned and the active backend have to agree.
        EXPECT_EQ(overlay_backend_active(), c.expected);
    }
    // A resolved value is a concrete backend, so this prints "tcc", while the setting itself,
    // value 4, keeps its own name.
    EXPECT_STREQ(overlay_backend_name(overlay_backend_resolve("auto-no-gcc", 1)), "tcc");
    EXPECT_STREQ(overlay_backend_name(1), "gcc");
    EXPECT_STREQ(overlay_backend_name(4), "auto-no-gcc");
    for (int other : {0, 2, 5, -1}) EXPECT_STREQ(overlay_backend_name(other), "auto");
}

TEST(OverlayBackend, ModuleFileNames) {
    struct Case {
        const char* name;
        int ok;
        uint32_t region, crc;
    } cases[] = {
        {"0001A000_DEADBEEF.so", 1, 0x0001A000, 0xDEADBEEF},
        {"0001a000_deadbeef.so", 1, 0x0001A000, 0xDEADBEEF},           // either case
        {"0001A000_DEADBEEF_0123abcd.so", 1, 0x0001A000, 0xDEADBEEF},  // long form, same values
        {"0001A000-DEADBEEF.so", 0, 0, 0},
        {"0001A00G_DEADBEEF.so", 0, 0, 0},
        {"0001A000_DEADBEEF.SO", 0, 0, 0},                              // the suffix compares exactly
        {"0001A000_DEADBEEF.dll", 0, 0, 0},
        {"0001A000_DEADBEEF_0123ABCG.so", 0, 0, 0},                     // third group must be hex too
        {"0001A000_DEADBEEFx0123ABCD.so", 0, 0, 0},
        {"001A000_DEADBEEF.so", 0, 0, 0},
        {"0001A000_DEADBEEF0.so", 0, 0, 0},
        {"", 0, 0, 0},
    };
    for (const Case& c : cases) {
        // Start values that no row expects, so a refused name that still wrote an output would
        // show.
        uint32_t region = 0x5555, crc = 0x6666;
        EXPECT_EQ(psx_overlay_cache_name_parse(c.name, &region, &crc), c.ok) << c.name;
        EXPECT_EQ(region, c.ok ? c.region : 0x5555u) << c.name;  // outputs written only on success
        EXPECT_EQ(crc, c.ok ? c.crc : 0x6666u) << c.name;
    }
    EXPECT_EQ(psx_overlay_cache_name_parse(nullptr, nullptr, nullptr), 0);
    // Both outputs are optional, which lets a caller only check a name.
    EXPECT_EQ(psx_overlay_cache_name_parse("0001A000_DEADBEEF.so", nullptr, nullptr), 1);
}

TEST(OverlayBackend, CanonicalPaths) {
    TempDir tmp("vessik-overlay");
    const std::string real = (tmp / "real").string();
    std::filesystem::create_directories(tmp / "real" / "sub");
    tmp.write("real/sub/file.so", "x");
    std::filesystem::create_directory_symlink(tmp / "real", tmp / "link");
    const std::string expected = real + "/sub/file.so";

    char out[1024];
    // Passes through a symbolic link and a "..", so a match needs both resolved.
    const std::string via_link = (tmp / "link" / "sub" / ".." / "sub" / "file.so").string();
    ASSERT_EQ(overlay_path_canonicalize(via_link.c_str(), out, sizeof out), 1);
    EXPECT_EQ(std::string(out), expected);
    EXPECT_EQ(overlay_path_canonicalize((tmp / "missing").c_str(), out, sizeof out), 0);
    EXPECT_EQ(overlay_path_canonicalize("", out, sizeof out), 0);
    EXPECT_EQ(overlay_path_canonicalize(nullptr, out, sizeof out), 0);
    // The text and its terminator must fit.
    EXPECT_EQ(overlay_path_canonicalize(via_link.c_str(), out, expected.size()), 0);
    // Room is measured on the resolved text: via_link is seven characters longer than expected,
    // yet expected.size() + 1 bytes are enough.
    EXPECT_EQ(overlay_path_canonicalize(via_link.c_str(), out, expected.size() + 1), 1);

    const int fd = ::open(via_link.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(overlay_path_canonicalize_handle(fd, out, sizeof out), 1);
    EXPECT_EQ(std::string(out), expected);
    EXPECT_EQ(overlay_path_canonicalize_handle(fd, out, 1), 0);
    std::filesystem::remove(expected);  // a removed file's old path may name another file now
    // The descriptor is still open, since POSIX keeps a removed file until its last close, so the
    // 0 comes from the lost name.
    EXPECT_EQ(overlay_path_canonicalize_handle(fd, out, sizeof out), 0);
    ::close(fd);
    EXPECT_EQ(overlay_path_canonicalize_handle(-1, out, sizeof out), 0);
    // A pipe gives a valid descriptor with no path in the file system behind it.
    int pipe_fds[2];
    ASSERT_EQ(::pipe(pipe_fds), 0);
    EXPECT_EQ(overlay_path_canonicalize_handle(pipe_fds[0], out, sizeof out), 0);
    ::close(pipe_fds[0]);
    ::close(pipe_fds[1]);
}

TEST(OverlayBackend, HostingEntryPointsReachTheModule) {
    PlatformModule* module = psx_overlay_posix_library_open(OVL_FIXTURE_GOOD);
    ASSERT_NE(module, nullptr);
    void* entry = psx_overlay_posix_library_entry(module, 0x80100100);
    // Checked before the comparison, because two failed lookups would compare equal as null.
    EXPECT_NE(entry, nullptr);
    // The guest address becomes a symbol name: 0x80100100 is looked up as "func_80100100".
    EXPECT_EQ(entry, psx_overlay_posix_library_symbol(module, "func_80100100"));
    EXPECT_EQ(psx_overlay_posix_library_entry(module, 0x80200000), nullptr);
    psx_overlay_posix_library_close(module);
    // The file name itself fits the module grammar, so the null comes from the absent file.
    EXPECT_EQ(psx_overlay_posix_library_open("/nonexistent/0001A000_DEADBEEF.so"), nullptr);
}
