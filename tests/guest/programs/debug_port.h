/* debug_port.h — text on the debug port (0x1F802080) for the guest test programs: each byte is a
 * character of the guest's debug terminal, which the runtime prints line by line as "tty: ...". */
#pragma once

#define DEBUG_PORT (*(volatile unsigned char*)0x1F802080)

static inline void tty_str(const char* s) {
    while (*s) DEBUG_PORT = (unsigned char)*s++;
}

static inline void tty_hex(unsigned v) {
    for (int shift = 28; shift >= 0; shift -= 4) DEBUG_PORT = (unsigned char)"0123456789abcdef"[(v >> shift) & 15];
}

static inline void tty_dec(unsigned v) {
    char digits[12];
    int n = 0;
    do {
        digits[n++] = (char)('0' + v % 10);
        v /= 10;
    } while (v);
    while (n) DEBUG_PORT = (unsigned char)digits[--n];
}
