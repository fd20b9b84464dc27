/* The GP1 commands beyond the display set that the console's GPU takes: 09h allows GP0 E1h's
 * texture-disable bit (GPUSTAT bit 15), and 0Ah-0Fh and 20h-3Fh (and their mirrors) do nothing.
 * A line per command word tells what GPUSTAT and GPUREAD show after it, on the debug port.
 * main(arg) returns when arg is DEBUG_PORT_RETURN, else stays in a loop as a game does. */
#include "debug_port.h"
#include "gpu_port.h"

/* GPUSTAT without the bits that move by themselves (the odd-line bit and the interlace field). */
static unsigned still_status(void) { return GPUSTAT & ~0x80002000u; }

static void texture_disable(unsigned gp1, unsigned e1) {
    GP1 = gp1;
    gpu_command(e1);
    dp_text("gp1 ");
    dp_hex(gp1, 8);
    dp_text(" then e1 ");
    dp_hex(e1, 8);
    dp_text(": texture disable bit ");
    dp_hex((GPUSTAT >> 15) & 1, 1);
    dp_line();
}

static const unsigned kIgnored[] = {0x0A000001u, 0x0B000000u, 0x0C000000u, 0x0D0000FFu, 0x0E000000u, 0x0F000000u,
                                    0x20000504u, 0x2A000000u, 0x3F000000u, 0x4A000000u, 0xFF000000u};

int main(unsigned arg) {
    gpu_display_320x240();
    texture_disable(0x00000000u, 0xE1000800u);
    texture_disable(0x09000001u, 0xE1000800u);
    texture_disable(0x09000001u, 0xE1000000u);
    texture_disable(0x09000000u, 0xE1000800u);
    GP1 = 0x10000007u; /* GPUREAD: the GPU version */
    for (unsigned i = 0; i < sizeof kIgnored / sizeof kIgnored[0]; ++i) {
        const unsigned before = still_status();
        GP1 = kIgnored[i];
        const unsigned after = still_status(), read = GPUREAD;
        dp_text("gp1 ");
        dp_hex(kIgnored[i], 8);
        dp_text(after == before ? ": status kept" : ": status changed");
        dp_text(", gpuread ");
        dp_hex(read, 8);
        dp_line();
    }
    return program_finish("gp1 accepted", arg);
}
