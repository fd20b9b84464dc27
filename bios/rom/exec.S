/* The executable loader: a PS-X EXE file's header sector, its text placed in RAM, and the start of
   a loaded program, which may return to the starter. The header's bytes 0x10 to 0x4B are the
   15-word execution record: +0 entry, +4 gp, +8/+12 text address and size, +24/+28 zero area,
   +32/+36 stack base and size, +40..+56 the starter's sp, fp, gp, ra and s0. */
#include "vb_asm.h"

#define SECTOR_BUFFER 0x859C         /* one 2048-byte sector; the record is its bytes 0x10-0x4B */
#define FIXED_RECORD 0x855C          /* the load-and-start routine's record; 0x8558/0x8554 keep its stack */
#define PATH_ROOM 36                 /* the load-and-start routine's path buffer, ";1" and NUL included */

#define B0_CALL(n)                      \
    addiu   $t2, $zero, 0xB0;           \
    jalr    $t2;                        \
    addiu   $t1, $zero, n

/* a0 = open descriptor, a1 = record: reads one sector; 1 and the record copied when all 2048
   bytes came (an error counts as short), else 0 with the record untouched. */
FUNC(rom_exe_read_header)
    addiu   $sp, $sp, -24
    sw      $ra, 20($sp)
    sw      $a1, 28($sp)
    ori     $a1, $zero, SECTOR_BUFFER
    ori     $a2, $zero, 0x800
    B0_CALL(0x34)
    slti    $v0, $v0, 0x800
    bne     $v0, $zero, 1f
    move    $v0, $zero
    lw      $a0, 28($sp)
    ori     $a1, $zero, SECTOR_BUFFER + 0x10
    jal     rom_memcpy
    addiu   $a2, $zero, 60
    addiu   $v0, $zero, 1
1:  lw      $ra, 20($sp)
    addiu   $sp, $sp, 24
    jr      $ra
    nop
END(rom_exe_read_header)

/* a0 = path, a1 = record: the header alone; 1 or 0. The file is closed whatever the read gave. */
FUNC(rom_exe_header_by_path)
    addiu   $sp, $sp, -40
    sw      $ra, 36($sp)
    sw      $s1, 32($sp)
    sw      $s0, 28($sp)
    move    $s1, $a1
    addiu   $a1, $zero, 1
    B0_CALL(0x32)
    bltz    $v0, 1f
    move    $s0, $zero
    sw      $v0, 16($sp)
    move    $a0, $v0
    jal     rom_exe_read_header
    move    $a1, $s1
    move    $s0, $v0
    lw      $a0, 16($sp)
    B0_CALL(0x36)
1:  move    $v0, $s0
    lw      $ra, 36($sp)
    lw      $s1, 32($sp)
    lw      $s0, 28($sp)
    jr      $ra
    addiu   $sp, $sp, 40
END(rom_exe_header_by_path)

/* a0 = path, a1 = record: the header, then the text at its address (how much of it came is not
   looked at: a header may round its size up), the close and the instruction-cache flush. 1 when
   the header came, else 0. */
FUNC(rom_exe_load)
    addiu   $sp, $sp, -40
    sw      $ra, 36($sp)
    sw      $s2, 32($sp)
    sw      $s1, 28($sp)
    sw      $s0, 24($sp)
    move    $s1, $a1
    addiu   $a1, $zero, 1
    B0_CALL(0x32)
    move    $s2, $v0
    bltz    $s2, 2f
    move    $v0, $zero
    sw      $s2, 16($sp)
    move    $a0, $s2
    jal     rom_exe_read_header
    move    $a1, $s1
    beq     $v0, $zero, 1f
    move    $s0, $v0
    move    $a0, $s2
    lw      $a1, 8($s1)
    lw      $a2, 12($s1)
    B0_CALL(0x34)
1:  move    $a0, $s2
    B0_CALL(0x36)
    beq     $s0, $zero, 2f
    move    $v0, $zero
    jal     rom_icache_flush
    nop
    addiu   $v0, $zero, 1
2:  lw      $ra, 36($sp)
    lw      $s2, 32($sp)
    lw      $s1, 28($sp)
    lw      $s0, 24($sp)
    jr      $ra
    addiu   $sp, $sp, 40
END(rom_exe_load)

/* a0 = record, a1 and a2 = the program's two arguments. Keeps the caller's registers in the
   record, clears the zero area (a size that is no multiple of 4 clears one more word), moves to
   the record's stack when it names one, and calls the entry; a program that returns comes back
   with v0 = 1 and the caller's registers. The arithmetic traps on overflow, as the record's
   values are the program's. */
FUNC(rom_exe_start)
    sw      $s0, 56($a0)
    sw      $ra, 52($a0)
    sw      $sp, 40($a0)
    sw      $fp, 44($a0)
    sw      $gp, 48($a0)
    move    $s0, $a0
    lw      $t0, 28($s0)
    lw      $t1, 24($s0)
    lw      $t2, 32($s0)
    beq     $t0, $zero, 2f
    lw      $t3, 36($s0)
1:  sw      $zero, 0($t1)
    addi    $t0, $t0, -4
    bgtz    $t0, 1b
    addi    $t1, $t1, 4
2:  beq     $t2, $zero, 3f
    lw      $gp, 4($s0)
    add     $sp, $t2, $t3
    move    $fp, $sp
3:  lw      $t2, 0($s0)
    move    $a0, $a1
    jalr    $t2
    move    $a1, $a2
    lw      $ra, 52($s0)
    lw      $sp, 40($s0)
    lw      $fp, 44($s0)
    lw      $gp, 48($s0)
    lw      $s0, 56($s0)
    jr      $ra
    addiu   $v0, $zero, 1
END(rom_exe_start)

/* As rom_exe_start, after an interrupt-enable and -disable pair of system calls and the display
   switched on (GP1 0x03000000, once): the program starts with interrupts off. */
FUNC(rom_exe_prepare_start)
    move    $v1, $a0
    addiu   $a0, $zero, 2
    syscall
    addiu   $a0, $zero, 1
    syscall
    lui     $t0, 0x0300
    lui     $t1, 0x1F80
    sw      $t0, 0x1814($t1)
    j       rom_exe_start
    move    $a0, $v1
END(rom_exe_prepare_start)

/* a0 = path, a1 = stack base, a2 = stack size: loads and starts the program by its path, then
   the default program (path 0) with the stack of its own header; never returns. The path is
   copied into a 36-byte buffer, upper-cased after the device's colon and given ";1" when it has
   no version: a path that does not fit fails as a missing file would (the buffer's neighbours
   are the saved registers). */
FUNC(rom_exe_load_and_start)
    addiu   $sp, $sp, -80
    sw      $s0, 52($sp)
    sw      $s1, 56($sp)
    sw      $s2, 60($sp)
    sw      $s3, 64($sp)
    sw      $s4, 68($sp)
    sw      $s5, 72($sp)
    sw      $ra, 76($sp)
    move    $s2, $a1
    move    $s1, $a2
    /* the room the normalised path needs: its bytes, the NUL and ";1" without a ';' */
    move    $t0, $a0
    move    $t2, $zero
    addiu   $t4, $zero, 59
1:  lb      $t1, 0($t0)
    addiu   $t0, $t0, 1
    bne     $t1, $t4, 2f
    nop
    addiu   $t2, $zero, 1
2:  bne     $t1, $zero, 1b
    nop
    subu    $t0, $t0, $a0
    bne     $t2, $zero, 3f
    nop
    addiu   $t0, $t0, 2
3:  sltiu   $s3, $t0, PATH_ROOM + 1
    beq     $s3, $zero, 8f          /* s3 = 0: too long, no load */
    addiu   $t0, $sp, 16
    move    $t2, $zero              /* past the colon */
    addiu   $t4, $zero, 58
4:  lb      $t1, 0($a0)
    addiu   $a0, $a0, 1
    beq     $t2, $zero, 5f
    addiu   $t3, $t1, -97
    sltiu   $t3, $t3, 26
    beq     $t3, $zero, 5f
    nop
    xori    $t1, $t1, 0x20
5:  bne     $t1, $t4, 6f
    sb      $t1, 0($t0)
    addiu   $t2, $zero, 1
6:  bne     $t1, $zero, 4b
    addiu   $t0, $t0, 1
    addiu   $t0, $sp, 16
    addiu   $t4, $zero, 59
7:  lb      $t1, 0($t0)
    nop
    beq     $t1, $t4, 8f
    nop
    bne     $t1, $zero, 7b
    addiu   $t0, $t0, 1
    sb      $t4, -1($t0)
    addiu   $t1, $zero, 49
    sb      $t1, 0($t0)
    sb      $zero, 1($t0)
8:  ori     $s0, $zero, FIXED_RECORD
    lw      $t0, 32($s0)
    lw      $t1, 36($s0)
    sw      $t0, -4($s0)
    sw      $t1, -8($s0)
    addiu   $a0, $zero, 2
    syscall
    beq     $s3, $zero, 10f
    nop
    addiu   $a0, $sp, 16
    jal     rom_exe_load
    move    $a1, $s0
    beq     $v0, $zero, 10f
    nop
    sw      $s2, 32($s0)
    sw      $s1, 36($s0)
    move    $a0, $s0
    addiu   $a1, $zero, 1
    jal     rom_exe_start
    move    $a2, $zero
    b       11f
    nop
10: move    $a2, $zero
    lui     $a0, %hi(VB_LOAD_FAILED)
    jal     VB_F_rom_console_print
    addiu   $a0, $a0, %lo(VB_LOAD_FAILED)
11: move    $a1, $zero
    lui     $a0, %hi(VB_LOAD_DEFAULT)
    jal     VB_F_rom_console_print
    addiu   $a0, $a0, %lo(VB_LOAD_DEFAULT)
    addiu   $a0, $zero, 2
    syscall
    move    $a0, $zero
    jal     rom_exe_load
    move    $a1, $s0
    beq     $v0, $zero, 12f
    nop
    lw      $t0, -4($s0)
    lw      $t1, -8($s0)
    sw      $t0, 32($s0)
    sw      $t1, 36($s0)
    move    $a0, $s0
    addiu   $a1, $zero, 1
    jal     rom_exe_start
    move    $a2, $zero
12: lui     $a0, %hi(VB_LOAD_STOPPED)
    jal     VB_F_rom_console_print
    addiu   $a0, $a0, %lo(VB_LOAD_STOPPED)
13: b       13b
    nop
END(rom_exe_load_and_start)
