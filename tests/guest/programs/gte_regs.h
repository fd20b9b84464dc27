/* gte_regs.h — the GTE's registers from C, for the guest programs that look at what its commands
 * leave: CTC2 and MTC2 write a control or data register, CFC2 and MFC2 read one (each followed by
 * the nop that covers the transfer's delay); gte_print_depth tells the depth a projection left. */
#pragma once

#include "debug_port.h"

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

/* ": sz" and SZ3 (SZ1 and SZ2 before it when `vertices` is 3, after RTPT), then MAC3, IR3 and FLAG,
 * on the debug port's current line. */
static inline void gte_print_depth(unsigned vertices) {
    const unsigned sz1 = MFC2(17), sz2 = MFC2(18), sz3 = MFC2(19), mac3 = MFC2(27), ir3 = MFC2(11);
    const unsigned flag = CFC2(31);
    dp_text(": sz ");
    if (vertices == 3) {
        dp_hex(sz1, 4);
        dp_text(" ");
        dp_hex(sz2, 4);
        dp_text(" ");
    }
    dp_hex(sz3, 4);
    dp_text(" mac3 ");
    dp_hex(mac3, 8);
    dp_text(" ir3 ");
    dp_hex(ir3, 8);
    dp_text(" flag ");
    dp_hex(flag, 8);
}
