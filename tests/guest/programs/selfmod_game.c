/* A disc program that overwrites one of its own functions and calls it, for the boot executable
 * compiled ahead of time: `calc` (x * 3 + 1, selfmod_code.S) runs, then its four words are replaced
 * by those of x * 7 + 2 (the instruction cache flushed through the BIOS), and it runs again. Native
 * code compiled from the old words must not run once RAM holds the new ones: the lines on the debug
 * port say which code ran. Then it stays in a loop, as a game does. */
#include "debug_port.h"

unsigned calc(unsigned x);
extern const unsigned calc_replacement[4];
void bios_flush_cache(void);

static void line(const char* what, unsigned v) {
    dp_text("selfmod: ");
    dp_text(what);
    dp_text(" ");
    dp_dec(v);
    dp_text("\n");
}

static unsigned sum_of_calls(unsigned n) {
    unsigned sum = 0;
    for (unsigned i = 0; i < n; ++i) sum += calc(i);
    return sum;
}

int main(void) {
    line("before", calc(5));
    line("before sum", sum_of_calls(100));
    volatile unsigned* code = (volatile unsigned*)(void*)calc;
    for (int i = 0; i < 4; ++i) code[i] = calc_replacement[i];
    bios_flush_cache();
    line("after", calc(5));
    line("after sum", sum_of_calls(100));
    for (;;) {
    }
}
