/* The kernel's process and thread tables, found through the directory words 0x108/0x10C (process
   table: entry 0 = the running thread's record) and 0x110/0x114 (192-byte thread records: +0
   status 0x1000 free, 0x4000 in use; +8 + 4n register n; +136 resume address). A handle is
   0xFF000000 | index; only its low 16 bits are read. The switch itself is the runtime's system
   call 3, which takes the record address in a1.
   A handle whose index lies past the table touches nothing: close answers 1, the switch -1. */
#include "vb_asm.h"

/* a0 = handle -> v1 = its record; to `bad` when the index lies past the table. Changes v0, a0,
   v1. */
#define THREAD_RECORD(bad)          \
    andi    $a0, $a0, 0xFFFF;       \
    sll     $v0, $a0, 6;            \
    sll     $a0, $a0, 7;            \
    addu    $a0, $a0, $v0;          \
    lw      $v0, 0x114($zero);      \
    lw      $v1, 0x110($zero);      \
    sltu    $v0, $a0, $v0;          \
    beq     $v0, $zero, bad;        \
    addu    $v1, $v1, $a0

/* a0 = n process entries, a1 = m thread records: allocates both tables (B0 function 0x00), frees
   every record but record 0, which stands for the code running now. v0 = 192 m + 4 n, or 0 when
   an allocation fails (the directory's address words then untouched). */
FUNC(rom_thread_tables_build)
    addiu   $sp, $sp, -56
    sw      $ra, 48($sp)
    sw      $s5, 44($sp)
    sw      $s4, 40($sp)
    sw      $s3, 36($sp)
    sw      $s2, 32($sp)
    sw      $s1, 28($sp)
    sw      $s0, 24($sp)
    move    $s0, $a0
    move    $s1, $a1
    lui     $a0, %hi(VB_THREAD_TABLE)
    jal     VB_F_rom_console_print
    addiu   $a0, $a0, %lo(VB_THREAD_TABLE)
    sll     $s2, $s0, 2             /* 4 n */
    sw      $s2, 0x10C($zero)
    move    $a0, $s2
    addiu   $t2, $zero, 0xB0
    jalr    $t2
    move    $t1, $zero
    beq     $v0, $zero, 9f
    move    $s3, $v0                /* the process table */
    sll     $v1, $s1, 6
    sll     $s4, $s1, 7
    addu    $s4, $s4, $v1           /* 192 m */
    sw      $s4, 0x114($zero)
    move    $a0, $s4
    addiu   $t2, $zero, 0xB0
    jalr    $t2
    move    $t1, $zero
    beq     $v0, $zero, 9f
    move    $s5, $v0                /* the thread table */
    move    $v1, $zero
1:  slt     $t0, $v1, $s0
    beq     $t0, $zero, 2f
    sll     $t1, $v1, 2
    addu    $t1, $s3, $t1
    sw      $zero, 0($t1)
    b       1b
    addiu   $v1, $v1, 1
2:  move    $v1, $zero
    move    $t1, $s5
    addiu   $t2, $zero, 0x1000
3:  slt     $t0, $v1, $s1
    beq     $t0, $zero, 4f
    nop
    sw      $t2, 0($t1)
    addiu   $t1, $t1, 192
    b       3b
    addiu   $v1, $v1, 1
4:  addiu   $t0, $zero, 0x4000
    sw      $t0, 0($s5)
    sw      $s5, 0($s3)
    sw      $s5, 0x110($zero)
    sw      $s3, 0x108($zero)
    addu    $v0, $s4, $s2
9:  lw      $ra, 48($sp)
    lw      $s5, 44($sp)
    lw      $s4, 40($sp)
    lw      $s3, 36($sp)
    lw      $s2, 32($sp)
    lw      $s1, 28($sp)
    lw      $s0, 24($sp)
    jr      $ra
    addiu   $sp, $sp, 56
END(rom_thread_tables_build)

/* v0 = the index of the first free record, or -1; LO = the number of whole records, HI = the
   bytes left over. Changes v1 and t0 to t2; the open keeps a0 to a2 across it. */
FUNC(rom_thread_find_free)
    addiu   $t1, $zero, 192
    lw      $t0, 0x114($zero)
    lw      $v1, 0x110($zero)
    divu    $t0, $t1
    mflo    $t0
    move    $v0, $zero
    addiu   $t2, $zero, 0x1000
1:  beq     $v0, $t0, 8f
    nop
    lw      $t1, 0($v1)
    nop
    beq     $t1, $t2, 9f
    nop
    addiu   $v0, $v0, 1
    b       1b
    addiu   $v1, $v1, 192
8:  addiu   $v0, $zero, -1
9:  jr      $ra
    nop
END(rom_thread_find_free)

/* a0 = entry address, a1 = stack pointer, a2 = global pointer: v0 = the handle of a new thread
   (v1 = 0xFF000000), or -1 (v1 = -1) when no record is free. */
FUNC(rom_thread_open)
    addiu   $sp, $sp, -24
    sw      $ra, 20($sp)
    jal     rom_thread_find_free
    nop
    lw      $ra, 20($sp)
    addiu   $v1, $zero, -1
    beq     $v0, $v1, 9f
    addiu   $sp, $sp, 24
    sll     $t0, $v0, 6
    sll     $t1, $v0, 7
    addu    $t0, $t0, $t1
    lw      $t1, 0x110($zero)
    nop
    addu    $t0, $t1, $t0
    addiu   $t1, $zero, 0x4000
    sw      $t1, 0($t0)
    addiu   $t1, $zero, 0x1000
    sw      $t1, 4($t0)
    sw      $a1, 124($t0)
    sw      $a1, 128($t0)
    sw      $a0, 136($t0)
    sw      $a2, 120($t0)
    lui     $v1, 0xFF00
    or      $v0, $v0, $v1
9:  jr      $ra
    nop
END(rom_thread_open)

/* The record becomes free; closing the running thread is not refused. v0 = 1. */
FUNC(rom_thread_close)
    THREAD_RECORD(9f)
    addiu   $a0, $zero, 0x1000
    sw      $a0, 0($v1)
9:  jr      $ra
    addiu   $v0, $zero, 1
END(rom_thread_close)

/* Switches to the thread of the handle through system call 3 (a1 = its record); returns when the
   calling thread is switched back to, with v0 as the switch left it. */
FUNC(rom_thread_switch)
    THREAD_RECORD(9f)
    move    $a1, $v1
    addiu   $a0, $zero, 3
    syscall
    jr      $ra
    nop
9:  jr      $ra
    addiu   $v0, $zero, -1
END(rom_thread_switch)
