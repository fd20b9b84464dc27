/* A disc program with one function that only a run of it shows: `hidden_step` is entered through a
 * pointer made at run time from a word that is not its address (the address plus a bias, kept in
 * data, the bias taken off again by a subtraction), so neither the calls, the jump tables, the
 * constants in the code nor the words in the data name it. Every round it calls the function that
 * way and `shown_step` directly; every 65,536 rounds a line with both results goes to the debug port. */
#include "debug_port.h"

#define NOINLINE __attribute__((noipa))

/* Not static: the data word below refers to it, and nothing else does. */
NOINLINE unsigned hidden_step(unsigned v) { return (v << 5) ^ (v >> 3) ^ 0x2468ACE1u; }

NOINLINE unsigned shown_step(unsigned v) { return v * 2654435761u + 1u; }

/* The function's address plus 0x40000000: kseg2, never code of the executable. */
__asm__(".data\n.align 2\n.globl hidden_ref\nhidden_ref: .word hidden_step + 0x40000000\n.text\n");
extern volatile unsigned hidden_ref;

typedef unsigned (*Step)(unsigned);

int main(void) {
    unsigned a = 1, b = 1;
    for (unsigned round = 0;; ++round) {
        const Step step = (Step)(hidden_ref - 0x40000000u);
        a = step(a);
        b = shown_step(b);
        if (round % 65536 == 0) {
            dp_text("training game: round ");
            dp_dec(round);
            dp_text(" ");
            dp_hex(a, 8);
            dp_text(" ");
            dp_hex(b, 8);
            dp_line();
        }
    }
}
