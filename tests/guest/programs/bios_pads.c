/* The kernel's pad service as a game uses it, on the built-in BIOS after its boot set-up.
 * main(0) starts the service with the typed start (type 0x20000001 and a result word of ours),
 * opens the VBlank counter's event to count VBlanks, and waits until the result word shows the
 * pads; main(1) waits until the word changes (the host has changed the pad in between); main(2)
 * stops the service. Every wait gives up after a bounded number of tries. Results at 0x80007E00:
 * +0 the typed start's result, +4 the first result word, +8 the VBlanks until it came, +12 the
 * changed result word, +16 the VBlanks until the change, +20 the event. */
unsigned bios_open_event(unsigned cls, unsigned spec, unsigned mode, void (*handler)(unsigned, unsigned));
unsigned bios_test_event(unsigned event);
unsigned bios_enable_event(unsigned event);
unsigned bios_pad_typed_start(unsigned type, volatile unsigned* result, unsigned a2, unsigned a3);
void bios_pad_stop(void);

#define OUT ((volatile unsigned*)0x80007E00)
#define RESULT ((volatile unsigned*)0x80007E40)

enum { UNTOUCHED = 0x5A5A5A5A, SPEC_COUNTER = 2, MODE_MARK = 0x2000 };
static const unsigned kSpins = 400000;

/* Tries until the result word differs from `before`; returns the VBlanks seen until then, the
 * one that changed it included (its counter event comes in the same exception, before the pad
 * service), or 0xFF when it never changed. */
static unsigned wait_change(unsigned before) {
    unsigned vblanks = 0;
    for (unsigned i = 0; i < kSpins; ++i) {
        if (*RESULT != before) return vblanks + bios_test_event(OUT[5]);
        vblanks += bios_test_event(OUT[5]);
    }
    return 0xFF;
}

int main(unsigned phase) {
    if (phase == 0) {
        *RESULT = UNTOUCHED;
        OUT[5] = bios_open_event(0xF2000003, SPEC_COUNTER, MODE_MARK, 0);
        bios_enable_event(OUT[5]);
        OUT[0] = bios_pad_typed_start(0x20000001, RESULT, 0, 0);
        OUT[2] = wait_change(UNTOUCHED);
        OUT[1] = *RESULT;
        return (int)OUT[1];
    }
    if (phase == 1) {
        OUT[4] = wait_change(OUT[1]);
        OUT[3] = *RESULT;
        return (int)OUT[3];
    }
    bios_pad_stop();
    return 0;
}
