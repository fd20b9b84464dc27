/* Root counters and interrupt set-up: the four counter interrupt routine pairs (handler records
   0x45EC-0x461C), the services that install them and the interrupt event dispatch (record
   0x462C), program, read and reset a counter, switch a counter's interrupt in I_MASK and set the
   auto-acknowledge words (counters 0x6500 + 4n, interrupts 0x6510 + 4n). */
#include "vb_asm.h"

/* The verifier of counter n: its interrupt enabled and pending delivers (0xF2000000 + n, 2) and
   returns 1; otherwise 0 and nothing delivered. I_STAT is never changed here. */
#define RCNT_VERIFIER(bit, n)                   \
    lui     $v1, 0xBF80;                        \
    lw      $v0, 0x1074($v1);                   \
    nop;                                        \
    andi    $v0, $v0, bit;                      \
    beq     $v0, $zero, 1f;                     \
    lw      $v0, 0x1070($v1);                   \
    nop;                                        \
    andi    $v0, $v0, bit;                      \
    beq     $v0, $zero, 1f;                     \
    lui     $a0, 0xF200;                        \
    addiu   $sp, $sp, -24;                      \
    sw      $ra, 20($sp);                       \
    ori     $a0, $a0, n;                        \
    jal     k_deliver_event;                    \
    addiu   $a1, $zero, 2;                      \
    lw      $ra, 20($sp);                       \
    addiu   $sp, $sp, 24;                       \
    jr      $ra;                                \
    addiu   $v0, $zero, 1;                      \
1:  jr      $ra;                                \
    move    $v0, $zero

FUNC(k_rcnt3_verifier)
    RCNT_VERIFIER(0x01, 3)
END(k_rcnt3_verifier)
FUNC(k_rcnt2_verifier)
    RCNT_VERIFIER(0x40, 2)
END(k_rcnt2_verifier)
FUNC(k_rcnt1_verifier)
    RCNT_VERIFIER(0x20, 1)
END(k_rcnt1_verifier)
FUNC(k_rcnt0_verifier)
    RCNT_VERIFIER(0x10, 0)
END(k_rcnt0_verifier)

/* The handlers: with the counter's auto-acknowledge word set, each clears its I_STAT bit (one
   store of the complement) and ends the exception (ra = its own return, never used); otherwise it
   returns with v0 = 0xBF800000. The routines are cut at fixed entries; a piece that ends without
   a jump runs on into the next. The VBlank and timer 2 returns take their delay slot from the next
   routine's first word (a no-op); timers 1 and 0 have their own, so timer 0's first word (v0 = 0)
   never runs after timer 1's return. */
/* v0 = the auto-acknowledge word: set, the bit's acknowledgement and the end of the exception;
   clear, the return (its delay slot is the word after the macro). */
#define RCNT_ACK_OR_RETURN(bit)                 \
    beq     $v0, $zero, 1f;                     \
    lui     $v0, 0xBF80;                        \
    addiu   $sp, $sp, -24;                      \
    addiu   $v1, $zero, ~(bit);                 \
    sw      $ra, 20($sp);                       \
    sw      $v1, 0x1070($v0);                   \
    j       k_exception_return;                 \
    addiu   $ra, $zero, %lo(1f);                \
1:  jr      $ra

FUNC(k_rcnt3_handler)
    lw      $v0, 0x650C($zero)
    nop
    nop
    RCNT_ACK_OR_RETURN(0x01)
END(k_rcnt3_handler)

FUNC(k_rcnt2_handler)
    nop
END(k_rcnt2_handler)
FUNC(k_rcnt2_handler_1C04)
    lw      $v0, 0x6508($zero)
    nop
    nop
    beq     $v0, $zero, k_rcnt2_handler_1C1C + 0x14
END(k_rcnt2_handler_1C04)
FUNC(k_rcnt2_handler_1C14)
    lui     $v0, 0xBF80             /* the branch's delay slot */
END(k_rcnt2_handler_1C14)
FUNC(k_rcnt2_handler_1C18)
    addiu   $sp, $sp, -24
END(k_rcnt2_handler_1C18)
FUNC(k_rcnt2_handler_1C1C)
    addiu   $v1, $zero, ~0x40
    sw      $ra, 20($sp)
    sw      $v1, 0x1070($v0)
    j       k_exception_return
    addiu   $ra, $zero, %lo(1f)
1:  jr      $ra
END(k_rcnt2_handler_1C1C)

FUNC(k_rcnt1_handler)
    nop
END(k_rcnt1_handler)
FUNC(k_rcnt1_handler_1C38)
    lw      $v0, 0x6504($zero)
    nop
    nop
END(k_rcnt1_handler_1C38)
FUNC(k_rcnt1_handler_1C44)
    beq     $v0, $zero, k_rcnt1_handler_1C58 + 0xC
END(k_rcnt1_handler_1C44)
FUNC(k_rcnt1_handler_1C48)
    lui     $v0, 0xBF80             /* the branch's delay slot */
END(k_rcnt1_handler_1C48)
FUNC(k_rcnt1_handler_1C4C)
    addiu   $sp, $sp, -24
    addiu   $v1, $zero, ~0x20
    sw      $ra, 20($sp)
END(k_rcnt1_handler_1C4C)
FUNC(k_rcnt1_handler_1C58)
    sw      $v1, 0x1070($v0)
    j       k_exception_return
    addiu   $ra, $zero, %lo(1f)
1:  jr      $ra
    nop
END(k_rcnt1_handler_1C58)

FUNC(k_rcnt0_handler)
    move    $v0, $zero
END(k_rcnt0_handler)
FUNC(k_rcnt0_handler_1C70)
    lw      $v0, 0x6500($zero)
    nop
END(k_rcnt0_handler_1C70)
FUNC(k_rcnt0_handler_1C78)
    RCNT_ACK_OR_RETURN(0x10)
    nop
END(k_rcnt0_handler_1C78)

/* a0 = priority: clears the interrupt auto-acknowledge words and pushes record 0x462C. */
FUNC(k_irq_events_install)
    addiu   $v0, $zero, 0x6510
    addiu   $v1, $zero, 0x653C
1:  sb      $zero, 0($v0)
    addiu   $v0, $v0, 1
    bne     $v0, $v1, 1b
    nop
    j       k_chain_push
    addiu   $a1, $zero, 0x462C
END(k_irq_events_install)

/* a0 = interrupt number, a1 = value: the auto-acknowledge word. A number above 10 is refused
   (the words end at the heap sentinel). */
FUNC(k_irq_autoack_set)
    sltiu   $v1, $a0, 11
    beq     $v1, $zero, 1f
    sll     $v1, $a0, 2
    sw      $a1, 0x6510($v1)
1:  jr      $ra
    addiu   $v0, $zero, 0x6510
END(k_irq_autoack_set)

/* a0 = priority: counter interrupts 0x71 off, every counter auto-acknowledged, the four counter
   records pushed (0x45EC first, so 0x461C runs first), counters 0-2 stopped and cleared. */
FUNC(k_rcnt_install)
    addiu   $sp, $sp, -40
    sw      $s0, 24($sp)
    sw      $s1, 28($sp)
    sw      $s2, 32($sp)
    sw      $ra, 36($sp)
    lui     $v1, 0xBF80
    lw      $v0, 0x1074($v1)
    addiu   $t0, $zero, -114        /* 0xFFFFFF8E */
    and     $v0, $v0, $t0
    sw      $v0, 0x1074($v1)
    addiu   $s0, $zero, 0x6500
    addiu   $s1, $zero, 0x6510
    addiu   $s2, $zero, 1
    addiu   $a1, $zero, 0x45EC
1:  sw      $s2, 0($s0)
    sw      $a1, 16($sp)
    jal     k_chain_push
    sw      $a0, 40($sp)
    lw      $a1, 16($sp)
    lw      $a0, 40($sp)
    addiu   $s0, $s0, 4
    bne     $s0, $s1, 1b
    addiu   $a1, $a1, 16
    lui     $v1, 0xBF80
    sh      $zero, 0x1104($v1)
    sh      $zero, 0x1108($v1)
    sh      $zero, 0x1100($v1)
    sh      $zero, 0x1114($v1)
    sh      $zero, 0x1118($v1)
    sh      $zero, 0x1110($v1)
    sh      $zero, 0x1124($v1)
    sh      $zero, 0x1128($v1)
    sh      $zero, 0x1120($v1)
    lw      $ra, 36($sp)
    lw      $s2, 32($sp)
    lw      $s1, 28($sp)
    lw      $s0, 24($sp)
    jr      $ra
    addiu   $sp, $sp, 40
END(k_rcnt_install)

/* a0 = counter 0-3, a1 = value: sets its auto-acknowledge word, returns the previous one; a
   counter above 3 is refused (v0 = 0). */
FUNC(k_rcnt_autoack_set)
    sltiu   $v0, $a0, 4
    beq     $v0, $zero, 1f
    sll     $v1, $a0, 2
    lw      $v0, 0x6500($v1)
    sw      $a1, 0x6500($v1)
1:  jr      $ra
    nop
END(k_rcnt_autoack_set)

/* a0 = counter 0-2: its count; 0 for any other number (all 32 bits count). */
FUNC(k_rcnt_read)
    sltiu   $v0, $a0, 3
    beq     $v0, $zero, 1f
    sll     $v1, $a0, 4
    lui     $v0, 0xBF80
    addu    $v0, $v0, $v1
    lhu     $v0, 0x1100($v0)
1:  jr      $ra
    nop
END(k_rcnt_read)

/* a0 = counter (low 16 bits), a1 = target, a2 = flags (0x10 counts the system clock / 8 or the
   line clock, 0x01 the other source, 0x1000 interrupts at the target): v0 = 1, or 0 for a
   counter above 2. The counter resets at the target and repeats its interrupt. */
FUNC(k_rcnt_program)
    andi    $a0, $a0, 0xFFFF
    sltiu   $v0, $a0, 3
    beq     $v0, $zero, 9f
    sll     $a0, $a0, 4
    lui     $v0, 0xBF80
    addu    $a0, $a0, $v0
    andi    $v1, $a2, 0x10
    sltu    $v1, $zero, $v1
    addiu   $v1, $v1, 0x48
    sll     $t0, $a2, 8
    andi    $t0, $t0, 0x100
    sh      $zero, 0x1104($a0)
    or      $v1, $v1, $t0
    sh      $a1, 0x1108($a0)
    andi    $t0, $a2, 0x1000
    beq     $t0, $zero, 1f
    nop
    ori     $v1, $v1, 0x10
1:  sh      $v1, 0x1104($a0)
    addiu   $v0, $zero, 1
9:  jr      $ra
    nop
END(k_rcnt_program)

/* a0 = counter (low 16 bits): ORs its interrupt bit from the ROM table into I_MASK; v0 = 1 for
   counters 0-2, else 0. Counter 3 is the VBlank bit; above 3 I_MASK is written back unchanged
   (the table has four words). */
FUNC(k_rcnt_irq_on)
    andi    $a0, $a0, 0xFFFF
    sll     $v1, $a0, 2
    lui     $t0, %hi(VB_RCNT_IRQ_BITS)
    addu    $t0, $t0, $v1
    lw      $t0, %lo(VB_RCNT_IRQ_BITS)($t0)
    lui     $a1, 0xBF80
    lw      $v1, 0x1074($a1)
    sltiu   $a2, $a0, 4
    beq     $a2, $zero, 1f
    sltiu   $v0, $a0, 3
    or      $v1, $v1, $t0
1:  jr      $ra
    sw      $v1, 0x1074($a1)
END(k_rcnt_irq_on)

/* a0 = counter (low 16 bits): clears its interrupt bit in I_MASK; v0 = 1, or 0 for a counter
   above 3, which leaves I_MASK unchanged. */
FUNC(k_rcnt_irq_off)
    andi    $a0, $a0, 0xFFFF
    sll     $v1, $a0, 2
    lui     $t0, %hi(VB_RCNT_IRQ_BITS)
    addu    $t0, $t0, $v1
    lw      $t0, %lo(VB_RCNT_IRQ_BITS)($t0)
    lui     $a1, 0xBF80
    lw      $v1, 0x1074($a1)
    sltiu   $v0, $a0, 4
    beq     $v0, $zero, 1f
    nor     $t0, $t0, $zero
    and     $v1, $v1, $t0
1:  jr      $ra
    sw      $v1, 0x1074($a1)
END(k_rcnt_irq_off)

/* a0 = counter (low 16 bits): its count to 0; v0 = 1, or 0 for a counter above 2. */
FUNC(k_rcnt_reset)
    andi    $a0, $a0, 0xFFFF
    sltiu   $v0, $a0, 3
    beq     $v0, $zero, 1f
    sll     $a0, $a0, 4
    lui     $v1, 0xBF80
    addu    $v1, $v1, $a0
    sh      $zero, 0x1100($v1)
1:  jr      $ra
    nop
END(k_rcnt_reset)
