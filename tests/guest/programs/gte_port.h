/* gte_port.h — the GTE's registers for the guest test programs: moves to and from its data and
 * control registers, each followed by the load delay slot the R3000 needs. */
#pragma once

#define CTC2(reg, value) __asm__ volatile("ctc2 %0, $" #reg "\n\tnop" : : "r"(value))
#define MTC2(reg, value) __asm__ volatile("mtc2 %0, $" #reg "\n\tnop" : : "r"(value))
#define MFC2(reg)                                                 \
    ({                                                            \
        unsigned v_;                                              \
        __asm__ volatile("mfc2 %0, $" #reg "\n\tnop" : "=r"(v_)); \
        v_;                                                       \
    })
#define CFC2(reg)                                                 \
    ({                                                            \
        unsigned v_;                                              \
        __asm__ volatile("cfc2 %0, $" #reg "\n\tnop" : "=r"(v_)); \
        v_;                                                       \
    })
