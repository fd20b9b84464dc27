/* The guest side of the mod hooks check: a function called three times, a function a mod
 * overrides and a read a mod's instruction hook counts, then one line with every result through the
 * BIOS's printf, then a loop, as a game never returns to the BIOS. Without mods the line reads
 * "mod hooks: 2 4 6 6 0". */
int bios_printf(const char* format, ...);

volatile unsigned marker;

__attribute__((noinline)) unsigned twice(unsigned x) { return x * 2; }
__attribute__((noinline)) unsigned replaced(unsigned x) { return x + 1; }
__attribute__((noinline)) unsigned read_marker(void) { return marker; }

int main(void) {
    const unsigned a = twice(1), b = twice(2), c = twice(3);
    const unsigned d = replaced(5);
    const unsigned e = read_marker();
    bios_printf("mod hooks: %u %u %u %u %u\n", a, b, c, d, e);
    for (;;) {
    }
}
