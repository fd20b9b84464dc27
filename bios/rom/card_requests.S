/* The memory-card requests and their completion waits, between the card file code and the RAM
   kernel's card engine. A request fills one port's slots of the kernel's card tables and marks
   the port busy; the kernel runs it later, one step per card interrupt. The waits poll the
   completion word 0x4C00 and the failure words 0xAEA0 (error), 0xAEA4 (time-out), 0xAEA8 (new
   card) and 0xAEAC, which the card driver's callbacks set, and then reset them together with
   the card events (class 0xF4000001, specs 0x0004, 0x8000, 0x2000, 0x0100).

   Kernel card tables, by port p = device code / 16: 0x4C08 sector, 0x4C10 device code, 0x4C18
   the sequence that serves the request (0x2B5C read, 0x2F44 write, 0x330C probe), 0x4C28
   buffer, 0x4C4C the status byte (bit 0: the port takes a request), 0x4C48 the step. */
#include "vb_asm.h"

/* Reset: the five words cleared, then B0 0x20 takes back the four card events; the last call
   returns straight to the caller. */
FUNC(rom_card_flags_reset)
    addiu   $sp, $sp, -32
    sw      $ra, 28($sp)
    sw      $s1, 24($sp)
    sw      $s0, 20($sp)
    sw      $zero, 0x4C00($zero)
    lui     $t0, 1
    sw      $zero, 0xAEA0 - 0x10000($t0)
    sw      $zero, 0xAEA4 - 0x10000($t0)
    sw      $zero, 0xAEA8 - 0x10000($t0)
    sw      $zero, 0xAEAC - 0x10000($t0)
    addiu   $s0, $zero, 0xB0
    lui     $s1, 0xF400
    .irp spec, 0x0004, 0x8000, 0x2000
    ori     $a0, $s1, 1
    ori     $a1, $zero, \spec
    jalr    $s0
    addiu   $t1, $zero, 0x20
    .endr
    ori     $a0, $s1, 1
    ori     $a1, $zero, 0x0100
    addiu   $t1, $zero, 0x20
    addiu   $t2, $zero, 0xB0
    lw      $ra, 28($sp)
    lw      $s1, 24($sp)
    lw      $s0, 20($sp)
    jr      $t2
    addiu   $sp, $sp, 32
END(rom_card_flags_reset)

/* Waits until the request finished (1) or a failure word is set (0); resets the words. No time
   limit: every pass ends a block, so the card interrupts and callbacks run meanwhile. */
FUNC(rom_card_wait_done)
    addiu   $sp, $sp, -32
    sw      $ra, 28($sp)
1:  lw      $v0, 0x4C00($zero)
    ori     $t0, $zero, 0xAEA0
    bne     $v0, $zero, 2f
    addiu   $t1, $t0, 16
4:  lw      $v0, 0($t0)
    addiu   $t0, $t0, 4
    bne     $v0, $zero, 3f
    nop
    bne     $t0, $t1, 4b
    nop
    b       1b
    nop
2:  jal     rom_card_flags_reset
    nop
    b       9f
    addiu   $v0, $zero, 1
3:  jal     rom_card_flags_reset
    nop
    move    $v0, $zero
9:  lw      $ra, 28($sp)
    nop
    jr      $ra
    addiu   $sp, $sp, 32
END(rom_card_wait_done)

/* Waits as above: 0 when the request finished, else 1 to 4 for the first failure word set. The
   four words after the return are the card fast path's hook, which the kernel's service set-up
   copies into the exception entry: v0 = 0x3554, a call with the return address after them. */
FUNC(rom_card_wait_code)
    addiu   $sp, $sp, -24
    sw      $ra, 20($sp)
    sw      $s0, 16($sp)
1:  lw      $v0, 0x4C00($zero)
    ori     $t0, $zero, 0xAEA0
    bne     $v0, $zero, 3f
    move    $s0, $zero
4:  lw      $v0, 0($t0)
    addiu   $t0, $t0, 4
    bne     $v0, $zero, 3f
    addiu   $s0, $s0, 1
    slti    $v0, $s0, 4
    bne     $v0, $zero, 4b
    nop
    b       1b
    nop
3:  jal     rom_card_flags_reset
    nop
    move    $v0, $s0
    lw      $ra, 20($sp)
    lw      $s0, 16($sp)
    jr      $ra
    addiu   $sp, $sp, 24
    .org 0xBFC076F4 - VB_F_rom_card_wait_code
    lui     $v0, 0
    ori     $v0, $v0, 0x3554
    jalr    $v0
    nop
END(rom_card_wait_code)

/* The card file code asks the kernel to skip the flag checks (new card, write error). */
FUNC(rom_card_skip_flag_checks)
    addiu   $v1, $zero, 1
    sw      $v1, 0x4C44($zero)
    jr      $ra
    move    $v0, $zero
END(rom_card_skip_flag_checks)

/* A request for port a0 / 16 (rounded toward zero): refused (0) when the port does not take
   one; the sector requests also refuse a sector above 0x400. A port outside 0 and 1 is refused
   too, where the tables would otherwise be written past their ends. */
#define CARD_REQUEST(sector_check, sequence, kind, sector, buffer)  \
    bgez    $a0, 1f;                            \
    move    $t0, $a0;                           \
    addiu   $t0, $a0, 15;                       \
1:  sra     $t0, $t0, 4;                        \
    sltiu   $v0, $t0, 2;                        \
    beq     $v0, $zero, 9f;                     \
    nop;                                        \
    lbu     $v0, 0x4C4C($t0);                   \
    nop;                                        \
    andi    $v0, $v0, 1;                        \
    beq     $v0, $zero, 9f;                     \
    sltiu   $v1, $a1, 0x401;                    \
    sector_check;                               \
    sll     $t1, $t0, 2;                        \
    sw      $zero, 0x4C48($zero);               \
    sw      $a0, 0x4C10($t1);                   \
    sw      buffer, 0x4C28($t1);                \
    addiu   $v1, $zero, sequence;               \
    sw      $v1, 0x4C18($t1);                   \
    sw      sector, 0x4C08($t1);                \
    addiu   $v1, $zero, kind;                   \
    sb      $v1, 0x4C4C($t0);                   \
    jr      $ra;                                \
    addiu   $v0, $zero, 1;                      \
9:  jr      $ra;                                \
    move    $v0, $zero

#define SECTOR_CHECK beq $v1, $zero, 9f; nop
#define NO_CHECK nop

/* a0 = device code, a1 = sector, a2 = 128-byte buffer: read it (kernel sequence 0x2B5C). */
FUNC(rom_card_request_read)
    CARD_REQUEST(SECTOR_CHECK, 0x2B5C, 2, $a1, $a2)
END(rom_card_request_read)

/* The same for a write (kernel sequence 0x2F44). */
FUNC(rom_card_request_write)
    CARD_REQUEST(SECTOR_CHECK, 0x2F44, 4, $a1, $a2)
END(rom_card_request_write)

/* a0 = device code: probe the card (kernel sequence 0x330C; no sector, no buffer). */
FUNC(rom_card_request_probe)
    CARD_REQUEST(NO_CHECK, 0x330C, 0, $zero, $zero)
END(rom_card_request_probe)

/* The device code of the port named in the last card event. v1 = 0x4C10. */
FUNC(rom_card_event_device)
    lw      $v0, 0x4C54($zero)
    ori     $v1, $zero, 0x4C10
    sll     $v0, $v0, 2
    addu    $v0, $v0, $v1
    lw      $v0, 0($v0)
    jr      $ra
    nop
END(rom_card_event_device)
