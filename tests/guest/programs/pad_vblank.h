/* Shared by the pad programs that a disc boots through the built-in BIOS: the VBlank counter's
 * event (class 0xF2000003, spec 2, marked on delivery) that paces them, one pad word a frame. Each
 * wait gives up after a bounded number of tries, so a kernel that never delivers shows up as a
 * missing line instead of a hung program. */
#ifndef PAD_VBLANK_H
#define PAD_VBLANK_H

int bios_printf(const char* format, ...);
unsigned bios_open_event(unsigned cls, unsigned spec, unsigned mode, void (*handler)(void));
unsigned bios_test_event(unsigned event);
unsigned bios_enable_event(unsigned event);
unsigned bios_enable_timer_irq(unsigned counter);
void bios_enter_critical(void);
void bios_exit_critical(void);

/* Some thirty times the tries one VBlank period takes. */
#define PAD_VBLANK_SPINS 200000u

/* Opens and enables the VBlank event with the counter's interrupt unmasked (the boot leaves every
 * source masked). */
static inline unsigned pad_vblank_open(void) {
    bios_enter_critical();
    bios_enable_timer_irq(3);
    const unsigned event = bios_open_event(0xF2000003u, 2, 0x2000, 0);
    bios_enable_event(event);
    bios_exit_critical();
    return event;
}

/* 1 when the next VBlank came, 0 when the wait gave up. */
static inline unsigned pad_vblank_wait(unsigned event) {
    for (unsigned n = 0; n < PAD_VBLANK_SPINS; ++n)
        if (bios_test_event(event) == 1) return 1;
    return 0;
}

#endif
