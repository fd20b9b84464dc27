/* Hardware interrupt events: the verifier of the kernel's handler record 0x462C. Each source
   that is enabled in I_MASK and pending in I_STAT has its event (class, spec 0x1000) delivered
   and, when its auto-acknowledge word (0x6510 + 4 x interrupt number) is set, its I_STAT bit
   cleared afterwards, so the game's handlers run before the acknowledgement. The order: CD-ROM,
   SPU, GPU, parallel port, SIO, VBlank, timers 0-2, controller port, DMA. Timer 2 delivers
   timer 1's class 0xF0000006, as games expect of this kernel. Returns v0 = 0, so the walk calls
   no handler after it. The routine is cut at fixed entries (0x1800 on): each piece runs into
   the next. */
#include "vb_asm.h"

/* One source; s0 = 0xBF800000. */
#define IRQ_SOURCE(bit, cls, ackword)           \
    lw      $v0, 0x1074($s0);                   \
    lw      $v1, 0x1070($s0);                   \
    nop;                                        \
    and     $v0, $v0, $v1;                      \
    andi    $v0, $v0, bit;                      \
    beq     $v0, $zero, 1f;                     \
    ori     $a1, $zero, 0x1000;                 \
    lui     $a0, 0xF000;                        \
    jal     k_deliver_event;                    \
    ori     $a0, $a0, cls;                      \
    lw      $v0, ackword($zero);                \
    nop;                                        \
    beq     $v0, $zero, 1f;                     \
    nop;                                        \
    lw      $v0, 0x1070($s0);                   \
    addiu   $v1, $zero, ~(bit);                 \
    and     $v0, $v0, $v1;                      \
    sw      $v0, 0x1070($s0);                   \
1:

/* A piece that ends exactly at the next entry: control runs on into it. */
#define PIECE_END(this, next) .org (next) - (this)

FUNC(k_irq_events)
    addiu   $sp, $sp, -24
    sw      $s0, 16($sp)
    sw      $ra, 20($sp)
    lui     $s0, 0xBF80
    IRQ_SOURCE(0x004, 0x03, 0x6518)
    IRQ_SOURCE(0x200, 0x09, 0x6534)
    IRQ_SOURCE(0x002, 0x02, 0x6514)
    lw      $v0, 0x1074($s0)
    lw      $v1, 0x1070($s0)
    nop
    and     $v0, $v0, $v1
    andi    $v0, $v0, 0x400
    beq     $v0, $zero, k_irq_events_1830
    ori     $a1, $zero, 0x1000
    PIECE_END(VB_F_k_irq_events, VB_F_k_irq_events_1800)
END(k_irq_events)

FUNC(k_irq_events_1800)
    lui     $a0, 0xF000
END(k_irq_events_1800)
FUNC(k_irq_events_1804)
    jal     k_deliver_event
END(k_irq_events_1804)
FUNC(k_irq_events_1808)
    addiu   $a0, $a0, 10            /* the call's delay slot */
END(k_irq_events_1808)
FUNC(k_irq_events_180C)
    move    $v0, $zero
END(k_irq_events_180C)
FUNC(k_irq_events_1810)
    lw      $v0, 0x6538($zero)
END(k_irq_events_1810)
FUNC(k_irq_events_1814)
    nop
END(k_irq_events_1814)
FUNC(k_irq_events_1818)
    beq     $v0, $zero, k_irq_events_1830
    nop
END(k_irq_events_1818)
FUNC(k_irq_events_1820)
    lw      $v0, 0x1070($s0)
    addiu   $v1, $zero, ~0x400
    and     $v0, $v0, $v1
    sw      $v0, 0x1070($s0)
END(k_irq_events_1820)
FUNC(k_irq_events_1830)
    lui     $s0, 0xBF80
END(k_irq_events_1830)
FUNC(k_irq_events_1834)
    lw      $v0, 0x1074($s0)
END(k_irq_events_1834)
FUNC(k_irq_events_1838)
    lw      $v1, 0x1070($s0)
    nop
END(k_irq_events_1838)
FUNC(k_irq_events_1840)
    and     $v0, $v0, $v1
END(k_irq_events_1840)
FUNC(k_irq_events_1844)
    andi    $v0, $v0, 0x100
END(k_irq_events_1844)
FUNC(k_irq_events_1848)
    beq     $v0, $zero, k_irq_events_1880 + 4
    ori     $a1, $zero, 0x1000
END(k_irq_events_1848)
FUNC(k_irq_events_1850)
    lui     $a0, 0xF000
    jal     k_deliver_event
    ori     $a0, $a0, 0x0B
    move    $v0, $zero
END(k_irq_events_1850)
FUNC(k_irq_events_1860)
    lw      $v0, 0x6530($zero)
    nop
    beq     $v0, $zero, k_irq_events_1880
    nop
END(k_irq_events_1860)
FUNC(k_irq_events_1870)
    lw      $v0, 0x1070($s0)
    addiu   $v1, $zero, ~0x100
END(k_irq_events_1870)
FUNC(k_irq_events_1878)
    and     $v0, $v0, $v1
    sw      $v0, 0x1070($s0)
END(k_irq_events_1878)
FUNC(k_irq_events_1880)
    lui     $s0, 0xBF80             /* entering at 0x1884 skips it */
    IRQ_SOURCE(0x001, 0x01, 0x6510)
    IRQ_SOURCE(0x010, 0x05, 0x6520)
    IRQ_SOURCE(0x020, 0x06, 0x6524)
    IRQ_SOURCE(0x040, 0x06, 0x6528)
    IRQ_SOURCE(0x080, 0x08, 0x652C)
    IRQ_SOURCE(0x008, 0x04, 0x651C)
    lw      $ra, 20($sp)
    lw      $s0, 16($sp)
    addiu   $sp, $sp, 24
    jr      $ra
    move    $v0, $zero
END(k_irq_events_1880)
