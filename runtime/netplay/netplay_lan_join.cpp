// netplay_lan_join.cpp — the build and game checks of a LAN room join.
#include "runtime/netplay/netplay_lan_join.h"

#include <cstring>
#include <string_view>

namespace {

// Copies line `index` (0-based) of `message` into `out`; `keep_high` keeps bytes 0x80..0xFF.
void copy_line(const char* message, int index, char* out, uint64_t size, bool keep_high) {
    if (out == nullptr || size == 0) return;
    out[0] = '\0';
    if (message == nullptr) return;
    const char* p = message;
    for (int skipped = 0; skipped < index; ++skipped) {
        p = std::strchr(p, '\n');
        if (p == nullptr) return;
        ++p;
    }
    uint64_t n = 0;
    for (; n + 1 < size; ++n) {
        const auto c = static_cast<unsigned char>(p[n]);
        if (c == '\0' || c == '\n' || c == '\r') break;
        const bool printable = (c >= 0x20 && c <= 0x7E) || (keep_high && c >= 0x80);
        out[n] = printable ? static_cast<char>(c) : '?';
    }
    out[n] = '\0';
}

std::string_view trimmed(const char* text) {
    std::string_view s = text != nullptr ? std::string_view(text) : std::string_view();
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\n' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

}  // namespace

void netplay_lan_join_version(const char* message, char* out, uint64_t size) {
    copy_line(message, 6, out, size, false);
}

void netplay_lan_join_game(const char* message, char* out, uint64_t size) {
    copy_line(message, 7, out, size, true);
}

int netplay_lan_version_ok(const char* local, const char* remote) {
    std::string_view a = trimmed(local);
    std::string_view b = trimmed(remote);
    if (a.empty()) a = "dev";
    if (b.empty()) b = "dev";
    return a == b ? 1 : 0;
}

int netplay_lan_game_ok(const char* local, const char* remote) {
    const std::string_view a = trimmed(local);
    const std::string_view b = trimmed(remote);
    return !a.empty() && a == b ? 1 : 0;
}
