/* A root counter's kernel events as a game uses them, on the built-in BIOS after its boot set-up:
 * main(counter) (0-2 a timer, 3 the VBlank counter) arms the counter's interrupt, opens the
 * counter's event (class 0xF2000000 + counter, spec 2) marked on delivery and waits for it five
 * times by testing it in a loop, then opens it again with a handler and waits until the handler
 * has run three times. Every wait gives up after a bounded number of tries, so a kernel that never delivers
 * ends the program with a short count instead of hanging it. Result: the waits that saw the event
 * (bits 0-7), the handler calls seen when the loop ended (bits 8-15), and bit 16 when every
 * handler call had the event's class and spec: 0x10305 when the kernel does its part. */
unsigned bios_init_timer(unsigned counter, unsigned target, unsigned flags);
unsigned bios_enable_timer_irq(unsigned counter);
unsigned bios_disable_timer_irq(unsigned counter);
unsigned bios_open_event(unsigned cls, unsigned spec, unsigned mode, void (*handler)(unsigned, unsigned));
unsigned bios_close_event(unsigned event);
unsigned bios_test_event(unsigned event);
unsigned bios_enable_event(unsigned event);
unsigned bios_disable_event(unsigned event);
void bios_enter_critical(void);
void bios_exit_critical(void);

enum {
    SPEC_COUNTER = 2,
    MODE_HANDLER = 0x1000,
    MODE_MARK = 0x2000,
    TIMER_IRQ_AT_TARGET = 0x1000,
    TIMER_TARGET = 0x4000,
};

/* Some thirty times the tries one VBlank period takes (a try is about a hundred cycles). */
static const unsigned kSpins = 200000;

static volatile unsigned s_calls, s_wrong;
static unsigned s_class;

/* Called by the kernel's event delivery inside the interrupt, on the kernel's stack. */
static void on_counter(unsigned cls, unsigned spec) {
    ++s_calls;
    if (cls != s_class || spec != SPEC_COUNTER) ++s_wrong;
}

/* 1 when the event was delivered within kSpins tests (the test takes the delivery back). */
static unsigned wait_for(unsigned event) {
    for (unsigned n = 0; n < kSpins; ++n)
        if (bios_test_event(event) == 1) return 1;
    return 0;
}

unsigned main(unsigned counter) {
    s_class = 0xF2000000u + counter;
    bios_enter_critical();
    if (counter < 3) bios_init_timer(counter, TIMER_TARGET, TIMER_IRQ_AT_TARGET);
    bios_enable_timer_irq(counter);
    const unsigned marked = bios_open_event(s_class, SPEC_COUNTER, MODE_MARK, 0);
    bios_enable_event(marked);
    bios_exit_critical();

    unsigned waits = 0;
    for (int i = 0; i < 5; ++i) waits += wait_for(marked);

    bios_enter_critical();
    bios_disable_event(marked);
    bios_close_event(marked);
    const unsigned called = bios_open_event(s_class, SPEC_COUNTER, MODE_HANDLER, on_counter);
    bios_enable_event(called);
    bios_exit_critical();
    unsigned calls = 0;
    for (unsigned n = 0; n < 3 * kSpins && (calls = s_calls) < 3; ++n) bios_test_event(called);

    bios_enter_critical();
    bios_disable_timer_irq(counter);
    bios_disable_event(called);
    bios_close_event(called);
    bios_exit_critical();
    return (waits & 0xFF) | (calls & 0xFF) << 8 | (s_wrong == 0) << 16;
}
