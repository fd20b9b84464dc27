// netplay_lan_join.cpp — the build and game checks of a LAN room join.
#include "runtime/netplay/netplay_lan_join.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string_view>

namespace {

// Copies line `index` (0-based) of `message` into `out`; `keep_high` keeps bytes 0x80..0xFF.
void copy_line(const char* message, int index, char* out, uint64_t size, bool keep_high) {
    if (out == nullptr || size == 0) return;
    // Emptied before the message is read, so a null message or one with too few lines yields an
    // empty string.
    out[0] = '\0';
    if (message == nullptr) return;
    const char* p = message;
    for (int skipped = 0; skipped < index; ++skipped) {
        p = std::strchr(p, '\n');
        if (p == nullptr) return;
        ++p;
    }
    uint64_t n = 0;
    // One byte is kept for the terminator, and a longer line is cut. A carriage return ends the
    // line too, so both line-ending styles work.
    for (; n + 1 < size; ++n) {
        const auto c = static_cast<unsigned char>(p[n]);
        if (c == '\0' || c == '\n' || c == '\r') break;
        const bool printable = (c >= 0x20 && c <= 0x7E) || (keep_high && c >= 0x80);
        out[n] = printable ? static_cast<char>(c) : '?';
    }
    out[n] = '\0';
}

// The result points into the caller's text and must not outlive it; null gives an empty view.
std::string_view trimmed(const char* text) {
    std::string_view s = text != nullptr ? std::string_view(text) : std::string_view();
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\n' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

}  // namespace

void netplay_lan_join_version(const char* message, char* out, uint64_t size) {
    // Counting starts at 0, so this is the seventh line.
    copy_line(message, 6, out, size, false);
}

void netplay_lan_join_game(const char* message, char* out, uint64_t size) {
    copy_line(message, 7, out, size, true);
}

void netplay_lan_join_disc(const char* message, char* fingerprint, uint64_t fingerprint_size, char* label,
                           uint64_t label_size) {
    // Holds 64 digits, a space and 94 bytes of label; anything beyond is cut.
    char line[160];
    copy_line(message, 8, line, sizeof line, true);
    const char* space = std::strchr(line, ' ');
    const size_t word = space ? size_t(space - line) : std::strlen(line);
    // Only a first word of exactly 64 hex digits is a fingerprint. The label after the space is
    // taken either way.
    bool hex = word == 64;
    for (size_t i = 0; hex && i < word; ++i) hex = std::isxdigit(static_cast<unsigned char>(line[i])) != 0;
    if (fingerprint && fingerprint_size) {
        // A buffer under 65 bytes gets an empty fingerprint, not a shortened one that could never
        // match.
        const size_t n = hex && word < fingerprint_size ? word : 0;
        std::memcpy(fingerprint, line, n);
        fingerprint[n] = '\0';
    }
    if (label && label_size) {
        // Without a space this points at the terminator, so the label comes out empty.
        const char* from = space ? space + 1 : line + word;
        const size_t n = std::min<size_t>(std::strlen(from), size_t(label_size - 1));
        std::memcpy(label, from, n);
        label[n] = '\0';
    }
}

int netplay_lan_disc_ok(const char* local, const char* remote) {
    const std::string_view a = trimmed(local), b = trimmed(remote);
    // An unknown fingerprint on either side passes; two known ones must agree, ignoring case.
    if (a.empty() || b.empty()) return 1;
    if (a.size() != b.size()) return 0;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return 0;
    return 1;
}

int netplay_lan_version_ok(const char* local, const char* remote) {
    std::string_view a = trimmed(local);
    std::string_view b = trimmed(remote);
    // A blank version therefore matches another blank one or "dev", but not "1.2".
    if (a.empty()) a = "dev";
    if (b.empty()) b = "dev";
    return a == b ? 1 : 0;
}

int netplay_lan_game_ok(const char* local, const char* remote) {
    const std::string_view a = trimmed(local);
    const std::string_view b = trimmed(remote);
    // Stricter than the disc check: a blank local name refuses, and so does a blank remote one.
    return !a.empty() && a == b ? 1 : 0;
}
