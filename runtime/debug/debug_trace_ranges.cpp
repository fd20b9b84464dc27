// debug_trace_ranges.cpp — the two text forms of trace ranges (see debug_trace_ranges.h).
#include "runtime/debug/debug_trace_ranges.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr uint32_t kPhysMask = 0x1FFFFFFFu;

// The cast matters: isspace is undefined for a negative char, which bytes above 0x7F are where
// char is signed.
bool space(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }
bool blank(char c) { return c == ' ' || c == '\t'; }

// A number with base prefixes at p; false for a minus sign, no digits or an overflow.
bool base_number(const char*& p, unsigned long& out) {
    // strtoul would itself accept a sign or leading space, so the first character must be a digit.
    if (*p == '-' || !std::isdigit(static_cast<unsigned char>(*p))) return false;
    errno = 0;
    char* end = nullptr;
    out = std::strtoul(p, &end, 0);
    // Where unsigned long has 64 bits, ERANGE does not catch values above 32 bits; the explicit
    // limit does.
    if (end == p || errno == ERANGE || out > 0xFFFFFFFFul) return false;
    p = end;
    return true;
}

// A hexadecimal number (0x optional) at p, saturating.
bool hex_number(const char*& p, uint32_t& out) {
    // The prefix is skipped only when a hex digit follows; "0xg" reads as 0 and stops at the x.
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && std::isxdigit(static_cast<unsigned char>(p[2]))) p += 2;
    if (!std::isxdigit(static_cast<unsigned char>(*p))) return false;
    uint64_t v = 0;
    for (; std::isxdigit(static_cast<unsigned char>(*p)); ++p) {
        const int d = std::isdigit(static_cast<unsigned char>(*p)) ? *p - '0' : (std::tolower(*p) - 'a' + 10);
        v = v * 16 + uint64_t(d);
        // Holding the value at the limit keeps long input from wrapping: 123456789 gives
        // 0xFFFFFFFF.
        if (v > 0xFFFFFFFFull) v = 0xFFFFFFFFull;
    }
    out = uint32_t(v);
    return true;
}

}  // namespace

extern "C" {

int psx_debug_parse_trace_ranges(const char* text, WriteTraceRange* out, int capacity) {
    if (!text || !out || capacity < 0) return -1;
    const char* p = text;
    while (space(*p)) ++p;
    if (!*p) return 0;
    int n = 0;
    for (;;) {
        while (space(*p)) ++p;
        unsigned long lo = 0, hi = 0;
        if (!base_number(p, lo)) return -1;
        while (space(*p)) ++p;
        if (*p != ',') return -1;
        ++p;
        while (space(*p)) ++p;
        if (!base_number(p, hi)) return -1;
        // Masked before the comparison, so 0x80010000,0x80020000 is stored as 0x10000..0x20000,
        // while an upper bound of 0x20000000 becomes 0 and fails.
        const uint32_t l = uint32_t(lo) & kPhysMask, h = uint32_t(hi) & kPhysMask;
        if (l >= h) return -1;
        // Tested after the range has been parsed, so a malformed range beyond the capacity gives
        // -1, not -2.
        if (n >= capacity) return -2;
        out[n++] = WriteTraceRange{l, h};
        while (space(*p)) ++p;
        if (!*p) return n;
        if (*p != ';') return -1;
        ++p;
        const char* q = p;
        while (space(*q)) ++q;
        if (!*q) return -1;  // a semicolon at the very end
    }
}

int debug_parse_boot_ranges(const char* text, WriteTraceRange* out, int max, char* error, size_t error_size) {
    const auto fail = [&](const char* fmt, int n) {
        if (error && error_size) std::snprintf(error, error_size, fmt, n);
        return -1;
    };
    // Null means no ranges, but an empty string fails as range 1.
    if (!text) return 0;
    const char* p = text;
    int n = 0;
    for (;;) {
        const int number = n + 1;
        while (blank(*p)) ++p;
        uint32_t lo = 0, hi = 0;
        if (!hex_number(p, lo)) return fail("range %d: expected hex lo-hi", number);
        while (blank(*p)) ++p;
        if (*p != '-') return fail("range %d: expected hex lo-hi", number);
        ++p;
        while (blank(*p)) ++p;
        if (!hex_number(p, hi)) return fail("range %d: expected hex lo-hi", number);
        while (blank(*p)) ++p;
        lo &= kPhysMask;
        hi &= kPhysMask;
        if (lo >= hi) return fail("range %d: hi must exceed lo (physical)", number);
        out[n++] = WriteTraceRange{lo, hi};
        // The end is accepted only straight after a range, so a trailing comma fails at the next
        // number.
        if (!*p) return n;
        if (*p != ',') return fail("range %d: expected hex lo-hi", n + 1);
        // Tested at the comma that announces another range, so exactly `max` ranges still pass.
        if (n >= max) return fail("more than %d ranges", max);
        ++p;
    }
}

}  // extern "C"
