/* gte_regs.h — the GTE's registers from C, for the guest programs that look at what its commands
 * leave: CTC2 and MTC2 write a control or data register, CFC2 and MFC2 read one (each followed by
 * the nop that covers the transfer's delay). */
#pragma once

#define CTC2(reg, value) __asm__ volatile("ctc2 %0, $" #reg "\n\tnop" : : "r"(value))
#define MTC2(reg, value) __asm__ volatile("mtc2 %0, $" #reg "\n\tnop" : : "r"(value))
#define MFC2(reg)                                                     \
    ({                                                                \
        unsigned v_;                                                  \
        __asm__ volatile("mfc2 %0, $" #reg "\n\tnop" : "=r"(v_));     \
        v_;                                                           \
    })
#define CFC2(reg)                                                     \
    ({                                                                \
        unsigned v_;                                                  \
        __asm__ volatile("cfc2 %0, $" #reg "\n\tnop" : "=r"(v_));     \
        v_;                                                           \
    })
