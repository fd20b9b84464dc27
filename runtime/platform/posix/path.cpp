// POSIX paths: file names are bytes, so UTF-8 passes through unchanged; the executable is found
// through the /proc/self/exe link.
#include "runtime/platform/path.h"

#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <system_error>

// Checks UTF-8, converts between text and paths, and finds canonical names for paths, open
// descriptors and the running executable. The conversions do not call the validity check, so a
// caller that needs valid UTF-8 must run it separately. Lookups that fail return false or an empty
// path.
bool platform_utf8_valid(std::string_view text) {
    size_t i = 0;
    const size_t n = text.size();
    while (i < n) {
        const auto b0 = static_cast<unsigned char>(text[i]);
        if (b0 < 0x80) {
            ++i;
            continue;
        }
        size_t len;
        uint32_t cp;
        if (b0 >= 0xC2 && b0 <= 0xDF) {
            len = 2;
            cp = b0 & 0x1F;
        } else if (b0 >= 0xE0 && b0 <= 0xEF) {
            len = 3;
            cp = b0 & 0x0F;
        } else if (b0 >= 0xF0 && b0 <= 0xF4) {
            len = 4;
            cp = b0 & 0x07;
        } else {
            return false;  // stray continuation byte, overlong lead (C0, C1) or beyond F4
        }
        // A sequence cut off by the end of the text is refused before its missing bytes are read.
        if (n - i < len) return false;
        for (size_t k = 1; k < len; ++k) {
            const auto b = static_cast<unsigned char>(text[i + k]);
            if ((b & 0xC0) != 0x80) return false;
            // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
            cp = (cp << 6) | (b & 0x3F);
        }
        static constexpr uint32_t kMin[5] = {0, 0, 0x80, 0x800, 0x10000};
        // The lead byte alone cannot rule out everything: E0 80 80 decodes to 0, below the
        // three-byte minimum 0x800, and F4 90 80 80 gives 0x110000, past the last code point.
        // Surrogates are refused too.
        if (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += len;
    }
    return true;
}

std::filesystem::path platform_path_from_utf8(std::string_view text) {
    return std::filesystem::path(std::string(text));
}

std::string platform_path_to_utf8(const std::filesystem::path& path) { return path.string(); }

std::filesystem::path platform_executable_path() {
    std::error_code ec;
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    // An empty path on failure makes the folder function below return an empty path as well.
    return ec ? std::filesystem::path() : exe;
}

std::filesystem::path platform_executable_dir() {
    return platform_executable_path().parent_path();
}

bool platform_path_canonical(const char* path, std::string* out) {
    if (!path || !*path) return false;
    char* resolved = realpath(path, nullptr);
    if (!resolved) return false;
    *out = resolved;
    free(resolved);
    return true;
}

bool platform_path_canonical_of_fd(int fd, std::string* out) {
    if (fd < 0) return false;
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char target[PATH_MAX];
    const ssize_t n = readlink(link, target, sizeof target);
    // readlink adds no terminator and cuts long targets silently, so a full buffer counts as
    // failure. Pipes and sockets have names without a leading slash and are refused.
    if (n <= 0 || size_t(n) >= sizeof target || target[0] != '/') return false;
    std::string text(target, size_t(n));
    // The kernel names a removed file by its old path with this mark; that path may now be another.
    static constexpr char kDeleted[] = " (deleted)";
    // The array size includes the terminator, so one is taken off to compare just the ten
    // characters of the mark.
    if (text.size() > sizeof kDeleted - 1 && text.compare(text.size() - (sizeof kDeleted - 1), std::string::npos, kDeleted) == 0)
        return false;
    *out = std::move(text);
    return true;
}
