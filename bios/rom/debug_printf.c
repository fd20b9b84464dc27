/* The debug printf: formats straight onto the debug port. Conversions d i u x p s c and %%, a
   decimal width used only by s; no flags, precision or length letters. The characters it writes
   besides the caller's come from ROM texts at fixed addresses. */
#include "vb_rom.h"

/* Walks the format once, sending literal text in runs and each conversion's characters as they are
   produced, so no complete line is ever assembled in memory. The start of the pending literal run
   is the loop's main state, and each finished conversion moves it just past its letter. Arguments
   are fetched in order by letter alone, so the caller's types must match the format. */
typedef __builtin_va_list va_list;
#define va_start(ap, last) __builtin_va_start(ap, last)
#define va_arg(ap, type) __builtin_va_arg(ap, type)
#define va_end(ap) __builtin_va_end(ap)

static int text_length(const char* s) {
    int n = 0;
    while (s[n]) ++n;
    return n;
}

void rom_debug_printf(const char* fmt, ...) {
    const char* digits = VB_TEXT(VB_DIGITS);
    char buf[11];
    va_list ap;
    if (!fmt) return;
    va_start(ap, fmt);
    const char* run = fmt;
    for (;;) {
        const char* p = run;
        while (*p && *p != '%') ++p;
        if (p != run || *p) rom_tty_write(run, p - run);
        if (!*p) break;
        ++p;
        int width = 0;
        while ((unsigned char)(*p - '0') <= 9) width = 10 * width + (*p++ - '0');
        const char c = *p;
        /* The format ended inside a conversion: stop here, since stepping past the NUL would read
           beyond the string. */
        if (c == 0) {
            rom_tty_putc_at(VB_TEXT(VB_PRINTF_PERCENT));
            break;
        }
        if (c == 'd' || c == 'i' || c == 'u') {
            unsigned v = va_arg(ap, unsigned);
            if (c != 'u' && (int)v < 0) {
                rom_tty_putc_at(VB_TEXT(VB_PRINTF_MINUS));
                /* Unsigned negation also holds for the lowest int: 0x80000000 stays 2147483648. */
                v = -v;
            }
            /* Digits come out lowest first, so they fill the buffer from its end; 4294967295 needs
               10 of the 11 bytes. */
            char* d = buf + sizeof buf;
            do {
                *--d = digits[v % 10];
                v /= 10;
            } while (v);
            rom_tty_write(d, buf + sizeof buf - d);
        } else if (c == 'x') {
            const unsigned v = va_arg(ap, unsigned);
            for (int shift = 28; shift >= 0; shift -= 4)
                if (v >> shift) rom_tty_putc_at(&digits[(v >> shift) & 0xF]);
            if (v == 0) rom_tty_putc_at(VB_TEXT(VB_PRINTF_ZERO));
        } else if (c == 'p') {
            const unsigned v = va_arg(ap, unsigned);
            rom_tty_write(VB_TEXT(VB_PRINTF_POINTER), 2);
            for (int shift = 28; shift >= 0; shift -= 4) rom_tty_putc_at(&digits[(v >> shift) & 0xF]);
        } else if (c == 's') {
            const char* s = va_arg(ap, const char*);
            /* A null string prints only its padding; text longer than the width is not cut. */
            const int n = s ? text_length(s) : 0;
            for (int i = n; i < width; ++i) rom_tty_putc_at(VB_TEXT(VB_PRINTF_PAD));
            if (s) rom_tty_write(s, n);
        } else if (c == 'c') {
            const char ch = (char)va_arg(ap, int);
            rom_tty_putc_at(&ch);
        } else if (c == '%') {
            rom_tty_putc_at(VB_TEXT(VB_PRINTF_PERCENT));
        } else {
            /* No argument is consumed here, so the next conversion takes the one meant for this
               letter. */
            rom_tty_write(VB_TEXT(VB_PRINTF_UNKNOWN), 22);
            rom_tty_putc_at(p);
            rom_tty_putc_at(VB_TEXT(VB_PRINTF_UNKNOWN_END));
        }
        run = p + 1;
    }
    va_end(ap);
}
