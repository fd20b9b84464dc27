/* The kernel's event table: 28-byte records at the word 0x120, the table's byte size at 0x124.
   Record: +0 class, +4 status (0 free, 0x1000 disabled, 0x2000 enabled, 0x4000 ready), +8 spec,
   +12 mode, +16 handler. A handle is 0xF1000000 | index; only its low 16 bits are read. The
   kernel's delivery is the only writer of the ready state.
   A handle whose index lies past the table touches nothing: test and wait answer 0, enable,
   disable and close answer 1 as for a free record. */
#include "vb_asm.h"

/* a0 = handle -> v1 = its record; to `bad` when the index lies past the table. Changes v0, a0,
   v1. */
#define EVENT_RECORD(bad)           \
    andi    $a0, $a0, 0xFFFF;       \
    sll     $v0, $a0, 5;            \
    sll     $a0, $a0, 2;            \
    subu    $a0, $v0, $a0;          \
    lw      $v0, 0x124($zero);      \
    lw      $v1, 0x120($zero);      \
    sltu    $v0, $a0, $v0;          \
    beq     $v0, $zero, bad;        \
    addu    $v1, $v1, $a0

/* a0 = number of records: prints it, allocates the table (B0 function 0x00) and marks every
   record free. v0 = the table's byte size, or 0 with 0x120/0x124 untouched when the allocation
   fails. */
FUNC(rom_event_table_create)
    addiu   $sp, $sp, -32
    sw      $ra, 28($sp)
    sw      $a0, 32($sp)
    move    $a1, $a0
    lui     $a0, %hi(VB_EVENT_TABLE)
    jal     VB_F_rom_console_print
    addiu   $a0, $a0, %lo(VB_EVENT_TABLE)
    lw      $a0, 32($sp)
    nop
    sll     $v1, $a0, 5
    sll     $t1, $a0, 2
    subu    $a0, $v1, $t1           /* 28 n */
    sw      $a0, 16($sp)
    addiu   $t2, $zero, 0xB0
    jalr    $t2
    move    $t1, $zero
    lw      $t1, 16($sp)
    beq     $v0, $zero, 9f          /* v0 = 0: the allocation failed */
    nop
    sw      $t1, 0x124($zero)
    sw      $v0, 0x120($zero)
    addu    $a1, $v0, $t1
    move    $v1, $v0
1:  sltu    $a0, $v1, $a1
    beq     $a0, $zero, 2f
    nop
    sw      $zero, 4($v1)
    b       1b
    addiu   $v1, $v1, 28
2:  move    $v0, $t1
9:  lw      $ra, 28($sp)
    addiu   $sp, $sp, 32
    jr      $ra
    nop
END(rom_event_table_create)

/* v0 = the index of the first free record, or -1. Changes only v0, v1, a0 and a1: the open keeps
   its mode and handler in a2 and a3 across it. */
FUNC(rom_event_find_free)
    lw      $a1, 0x124($zero)
    lw      $v1, 0x120($zero)
    move    $v0, $zero
    addu    $a1, $v1, $a1
1:  sltu    $a0, $v1, $a1
    beq     $a0, $zero, 8f
    nop
    lw      $a0, 4($v1)
    nop
    beq     $a0, $zero, 9f
    nop
    addiu   $v1, $v1, 28
    b       1b
    addiu   $v0, $v0, 1
8:  addiu   $v0, $zero, -1
9:  jr      $ra
    nop
END(rom_event_find_free)

/* a0 = class, a1 = spec, a2 = mode, a3 = handler: v0 = the handle of a new disabled event, or -1
   (v1 = -1 too) when no record is free. */
FUNC(rom_event_open)
    addiu   $sp, $sp, -24
    sw      $ra, 20($sp)
    move    $t3, $a0
    jal     rom_event_find_free
    move    $t2, $a1
    lw      $ra, 20($sp)
    addiu   $v1, $zero, -1
    beq     $v0, $v1, 9f
    addiu   $sp, $sp, 24
    sll     $t0, $v0, 5
    sll     $t1, $v0, 2
    subu    $t0, $t0, $t1
    lw      $t1, 0x120($zero)
    nop
    addu    $t0, $t1, $t0
    addiu   $t1, $zero, 0x1000
    sw      $t1, 4($t0)
    sw      $t3, 0($t0)
    sw      $t2, 8($t0)
    sw      $a2, 12($t0)
    sw      $a3, 16($t0)
    lui     $v1, 0xF100
    or      $v0, $v0, $v1
9:  jr      $ra
    nop
END(rom_event_open)

/* Enable and disable: the status becomes 0x2000 or 0x1000 unless the record is free. v0 = 1. */
#define EVENT_SET_UNLESS_FREE(status)   \
    EVENT_RECORD(9f);                   \
    lw      $a0, 4($v1);                \
    nop;                                \
    beq     $a0, $zero, 9f;             \
    addiu   $a0, $zero, status;         \
    sw      $a0, 4($v1);                \
9:  jr      $ra;                        \
    addiu   $v0, $zero, 1

FUNC(rom_event_enable)
    EVENT_SET_UNLESS_FREE(0x2000)
END(rom_event_enable)

FUNC(rom_event_disable)
    EVENT_SET_UNLESS_FREE(0x1000)
END(rom_event_disable)

/* The record becomes free, whatever it was. v0 = 1. */
FUNC(rom_event_close)
    EVENT_RECORD(9f)
    sw      $zero, 4($v1)
9:  jr      $ra
    addiu   $v0, $zero, 1
END(rom_event_close)

/* v0 = 1 when the event was ready (it is enabled again: each occurrence reported once), else 0. */
FUNC(rom_event_test)
    EVENT_RECORD(9f)
    lw      $a0, 4($v1)
    addiu   $a1, $zero, 0x4000
    bne     $a0, $a1, 9f
    addiu   $a1, $zero, 0x2000
    sw      $a1, 4($v1)
    jr      $ra
    addiu   $v0, $zero, 1
9:  jr      $ra
    move    $v0, $zero
END(rom_event_test)

/* Waits for an enabled event to become ready (the kernel's delivery runs from interrupt handling
   between two blocks), takes the occurrence and answers 1; a free or disabled event answers 0 at
   once. The poll has no limit. Changes v1 and a0. */
FUNC(rom_event_wait)
    EVENT_RECORD(9f)
    lw      $a0, 4($v1)
    addiu   $v0, $zero, 0x4000
    beq     $a0, $v0, 2f
    addiu   $v0, $zero, 0x2000
    bne     $a0, $v0, 9f
    nop
1:  lw      $a0, 4($v1)
    addiu   $v0, $zero, 0x4000
    bne     $a0, $v0, 1b
    nop
2:  addiu   $v0, $zero, 0x2000
    sw      $v0, 4($v1)
    jr      $ra
    addiu   $v0, $zero, 1
9:  jr      $ra
    move    $v0, $zero
END(rom_event_wait)
