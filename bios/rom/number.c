/* String to integer: the console's strtol, quirks included, since programs reach it through the
   kernel's tables and may rely on what it does. */
#include "vb_rom.h"

/* The error-number words: a fixed one and the one the word at 0x4B88 points at. */
#define ERRNO_WORD (*(volatile int*)0x4C74)
#define ERRNO_POINTER (*(int* volatile*)0x4B88)
#define SET_ERRNO(e) (ERRNO_WORD = (e), *ERRNO_POINTER = (e))

enum { EINVAL = 22, ERANGE = 34 };

/* Letters count from -10 ('a' and 'A') to 15 ('z' and 'Z'): "1a" in base 16 is 6. A magnitude of
   0x7FFFFFFF already overflows. The 0x prefix is taken in base 0 only; white space after a sign
   ends the scan. */
int rom_strtol(const char* text, const char** end, int base) {
    if (base > 36 || base == 1) {
        SET_ERRNO(EINVAL);
        return 0;
    }
    int automatic = base == 0;
    if (automatic) base = 10;
    unsigned value = 0;
    int started = 0, negative = 0, prefixed = 0;
    for (;;) {
        const int c = (signed char)*text++;
        if (c == 0) break;
        if (c == ' ' || (c >= 9 && c <= 13)) {
            if (started) break;
            continue;
        }
        if (c == '+' || c == '-') {
            if (started) break;
            negative |= c == '-';
            started = 1;
            continue;
        }
        if (c == '0' && value == 0 && !prefixed && automatic) {
            base = 8;
            prefixed = started = 1;
            continue;
        }
        if (c == 'x' && value == 0 && prefixed && automatic) {
            base = 16;
            automatic = 0;
            started = 1;
            continue;
        }
        int digit;
        if (c >= '0' && c <= '9') digit = c - '0';
        else if (c >= 'a' && c <= 'z') digit = (signed char)(c - 107);
        else if (c >= 'A' && c <= 'Z') digit = (signed char)(c - 75);
        else break;
        if (digit >= base) break;
        const unsigned next = value * (unsigned)base + (unsigned)digit;
        if (next < value || next >= 0x7FFFFFFFu) {
            SET_ERRNO(ERANGE);
            if (end) *end = text;
            return negative ? (int)0x80000000u : 0x7FFFFFFF;
        }
        value = next;
        started = 1;
    }
    if (end) *end = text;
    return negative ? -(int)value : (int)value;
}
