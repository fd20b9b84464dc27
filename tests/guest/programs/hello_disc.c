/* The test disc's boot program: one line through the BIOS's printf (A0 0x3F), then a wait for
 * three VBlank events (class 0xF2000003, spec 2, marked on delivery), then a second line with the
 * count of the waits that saw the event; then it stays in a loop, as a game never returns to the
 * BIOS. Each wait gives up after a bounded number of tries, so a kernel that never delivers shows
 * a short count instead of hanging the program. */
int bios_printf(const char* format, ...);
unsigned bios_open_event(unsigned cls, unsigned spec, unsigned mode, void (*handler)(void));
unsigned bios_test_event(unsigned event);
unsigned bios_enable_event(unsigned event);
unsigned bios_enable_timer_irq(unsigned counter);
void bios_enter_critical(void);
void bios_exit_critical(void);

/* Some thirty times the tries one VBlank period takes. */
static const unsigned kSpins = 200000;

static unsigned wait_for(unsigned event) {
    for (unsigned n = 0; n < kSpins; ++n)
        if (bios_test_event(event) == 1) return 1;
    return 0;
}

int main(void) {
    bios_printf("hello disc: first line\n");
    bios_enter_critical();
    bios_enable_timer_irq(3); /* the VBlank counter's interrupt: the boot left every source masked */
    const unsigned vblank = bios_open_event(0xF2000003u, 2, 0x2000, 0);
    bios_enable_event(vblank);
    bios_exit_critical();
    unsigned seen = 0;
    for (int i = 0; i < 3; ++i) seen += wait_for(vblank);
    bios_printf("hello disc: second line after %u VBlank events\n", seen);
    for (;;) {
    }
}
