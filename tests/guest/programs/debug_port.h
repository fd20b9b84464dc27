/* debug_port.h — lines on the debug port (expansion region 2, 0x1F802080), which the runtime shows
 * as the guest's terminal output, for guest programs that report what they see; and the end of such
 * a program, which a test may ask to return and which otherwise stays, as a game a BIOS started. */
#pragma once

#define DEBUG_PORT_RETURN 0x52455455u /* main's argument that makes program_finish return */

#define DEBUG_PORT (*(volatile unsigned char*)0x1F802080u)

/* Out of line: a program prints many lines, and each copy of the loops is code that the tests
 * recompile. */
static __attribute__((noinline, unused)) void dp_text(const char* s) {
    while (*s) DEBUG_PORT = (unsigned char)*s++;
}
static __attribute__((noinline, unused)) void dp_hex(unsigned v, int digits) {
    for (int i = digits - 1; i >= 0; --i) DEBUG_PORT = (unsigned char)"0123456789ABCDEF"[(v >> (4 * i)) & 15];
}
static __attribute__((noinline, unused)) void dp_dec(unsigned v) {
    char digits[12];
    int n = 0;
    do {
        digits[n++] = (char)('0' + v % 10);
        v /= 10;
    } while (v);
    while (n) DEBUG_PORT = (unsigned char)digits[--n];
}
static inline void dp_line(void) { DEBUG_PORT = '\n'; }

/* The program's end: a line saying so, then back to the caller when asked, else here for good (a
 * program a BIOS started must not return to it). */
static inline int program_finish(const char* name, unsigned arg) {
    dp_text(name);
    dp_text(": done");
    dp_line();
    if (arg == DEBUG_PORT_RETURN) return 0;
    for (;;) {
    }
}
