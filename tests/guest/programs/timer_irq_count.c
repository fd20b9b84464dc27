/* Root-counter interrupts seen by polling: counter 2 interrupts every 800 CPU cycles (an eighth of
 * the clock, target 100) and counter 1 every 8000 (the CPU clock, target 8000), both started
 * together. main(periods) acknowledges both lines in I_STAT as they come, counts counter 2's
 * interrupts until counter 1 has interrupted `periods` times, and returns that count: 10 a period. */
#define REG(address) (*(volatile unsigned int*)(address))
#define I_STAT REG(0x1F801070)
#define COUNTER_MODE(n) REG(0x1F801104 + 0x10 * (n))
#define COUNTER_TARGET(n) REG(0x1F801108 + 0x10 * (n))

enum {
    IRQ_COUNTER1 = 1 << 5,
    IRQ_COUNTER2 = 1 << 6,
    /* reset at the target, interrupt at the target, repeat */
    MODE_PERIODIC = 0x0058,
    MODE_CLOCK_DIV8 = 0x0200,
};

unsigned main(unsigned periods) {
    COUNTER_TARGET(2) = 100;
    COUNTER_TARGET(1) = 8000;
    I_STAT = ~(unsigned)(IRQ_COUNTER1 | IRQ_COUNTER2);
    COUNTER_MODE(2) = MODE_PERIODIC | MODE_CLOCK_DIV8;
    COUNTER_MODE(1) = MODE_PERIODIC;
    unsigned fast = 0, slow = 0;
    while (slow < periods) {
        const unsigned status = I_STAT;
        if (status & IRQ_COUNTER2) {
            I_STAT = ~(unsigned)IRQ_COUNTER2;
            ++fast;
        }
        if (status & IRQ_COUNTER1) {
            I_STAT = ~(unsigned)IRQ_COUNTER1;
            ++slow;
        }
    }
    return fast;
}
