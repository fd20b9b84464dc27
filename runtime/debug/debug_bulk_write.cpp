// debug_bulk_write.cpp — see debug_bulk_write.h.
#include "runtime/debug/debug_bulk_write.h"

#include <cctype>
#include <cstdio>
#include <cstdint>
#include <cstring>

#include "runtime/core/memory.h"

namespace {

constexpr size_t kMaxBytes = 1024;

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
const char* skip_blanks(const char* p) {
    while (is_blank(*p)) ++p;
    return p;
}

// The text after `"key"`, blanks and a colon, or null when the key or its colon is missing.
const char* value_of(const char* line, const char* key) {
    char pattern[16];
    std::snprintf(pattern, sizeof pattern, "\"%s\"", key);
    const char* p = std::strstr(line, pattern);
    if (!p) return nullptr;
    p = skip_blanks(p + std::strlen(pattern));
    if (*p != ':') return nullptr;
    return skip_blanks(p + 1);
}

// A double-quoted string at p without backslashes or control characters: its body [*b, *e).
bool quoted(const char* p, const char** b, const char** e) {
    if (*p != '"') return false;
    const char* q = p + 1;
    for (; *q && *q != '"'; ++q)
        if (*q == '\\' || static_cast<unsigned char>(*q) < 0x20) return false;
    if (*q != '"') return false;
    *b = p + 1;
    *e = q;
    return true;
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// "bad addr", "missing or invalid addr" or null with the address.
const char* parse_addr(const char* line, uint32_t* out) {
    const char* p = value_of(line, "addr");
    if (!p) return "missing or invalid addr";
    const char *b = nullptr, *e = nullptr;
    if (quoted(p, &b, &e)) {
        if (e - b >= 2 && b[0] == '0' && (b[1] == 'x' || b[1] == 'X')) b += 2;
        if (e - b < 1 || e - b > 8) return "bad addr";
        uint32_t v = 0;
        for (const char* q = b; q < e; ++q) {
            const int d = hex_digit(*q);
            if (d < 0) return "bad addr";
            v = v * 16 + uint32_t(d);
        }
        *out = v;
        return nullptr;
    }
    // A plain decimal number without leading zeros, ended by a blank, a comma or a closing brace.
    const char* q = p;
    uint64_t v = 0;
    while (std::isdigit(static_cast<unsigned char>(*q))) {
        v = v * 10 + uint64_t(*q - '0');
        if (v > 0xFFFFFFFFull) return "bad addr";
        ++q;
    }
    if (q == p || (*p == '0' && q - p > 1)) return "bad addr";
    if (!is_blank(*q) && *q != ',' && *q != '}') return "bad addr";
    *out = uint32_t(v);
    return nullptr;
}

}  // namespace

extern "C" const char* debug_bulk_write(const char* line) {
    if (!line) return "missing or invalid hex string";
    const char* hv = value_of(line, "hex");
    const char *hb = nullptr, *he = nullptr;
    if (!hv || !quoted(hv, &hb, &he)) return "missing or invalid hex string";
    uint32_t addr = 0;
    if (const char* err = parse_addr(line, &addr)) return err;
    const size_t digits = size_t(he - hb);
    if (digits < 2 || digits > 2 * kMaxBytes || digits % 2) return "hex must contain 1 to 1024 complete bytes";
    const size_t count = digits / 2;
    if ((addr & 0x1F800000u) != 0 || uint64_t(addr & g_psx_ram_mask & 0x1FFFFFFFu) + count > g_psx_ram_size)
        return "write outside contiguous main RAM";
    uint8_t bytes[kMaxBytes];
    for (size_t i = 0; i < count; ++i) {
        const int hi = hex_digit(hb[2 * i]), lo = hex_digit(hb[2 * i + 1]);
        if (hi < 0 || lo < 0) return "bad hex";
        bytes[i] = uint8_t(hi * 16 + lo);
    }
    for (size_t i = 0; i < count; ++i) psx_host_write_byte(addr + uint32_t(i), bytes[i]);
    return nullptr;
}
