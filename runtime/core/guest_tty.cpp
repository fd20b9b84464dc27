// guest_tty.cpp — capture of the guest's debug-terminal output. See guest_tty.h.
#include "runtime/core/guest_tty.h"

#include <cstdio>

namespace {
constexpr size_t kRingSize = 65536;
constexpr uint32_t kLineMax = 256;
char s_guest_tty_ring[kRingSize];
uint64_t s_guest_tty_total = 0;
char s_guest_tty_line[kLineMax + 1];
uint32_t s_guest_tty_line_len = 0;

void flush_line() {
    s_guest_tty_line[s_guest_tty_line_len] = '\0';
    std::fprintf(stderr, "tty: %s\n", s_guest_tty_line);
    s_guest_tty_line_len = 0;
}
}  // namespace

extern "C" {

void psx_guest_tty_putchar(int c) {
    const char ch = static_cast<char>(c);
    s_guest_tty_ring[s_guest_tty_total & (kRingSize - 1)] = ch;
    ++s_guest_tty_total;
    if (ch == '\n') {
        flush_line();
        return;
    }
    if (s_guest_tty_line_len < kLineMax) {
        if (ch != '\r') s_guest_tty_line[s_guest_tty_line_len++] = ch;
        return;
    }
    // A full line is printed when the next character arrives; that character starts the new line.
    flush_line();
    if (ch != '\r') s_guest_tty_line[s_guest_tty_line_len++] = ch;
}

size_t psx_guest_tty_snapshot(char* buffer, size_t size, uint64_t* out_total) {
    uint64_t n = size < kRingSize ? size : kRingSize;
    if (n > s_guest_tty_total) n = s_guest_tty_total;
    if (buffer) {
        const uint64_t first = s_guest_tty_total - n;
        for (uint64_t i = 0; i < n; ++i) buffer[i] = s_guest_tty_ring[(first + i) & (kRingSize - 1)];
    }
    if (out_total) *out_total = s_guest_tty_total;
    return static_cast<size_t>(n);
}

void psx_guest_tty_reset(void) {
    s_guest_tty_total = 0;
    s_guest_tty_line_len = 0;
}

}  // extern "C"
