/* console: the file layer's start-up and the console on descriptors 0 (input) and 1 (output):
   a character writer with tab stops every 8 columns and line feeds sent as carriage returns, a
   7-bit character reader, an edited line input with echo, getc and putc on any descriptor, and
   the byte-run writer the console print outputs through. The POST port shows the start-up's
   progress: 1, 3, 4, 5, 6, 2. */
#include "vb_asm.h"

#define POST_HI   0xBF80
#define POST_LO   0x2041
#define COLUMN    0x64FC
#define MODE      0x4C6C
#define FD_TABLE  0x623C
#define FD_END    0x64FC

#define POST(v) lui $t0, POST_HI; addiu $t1, $zero, v; sb $t1, POST_LO($t0)
#define A0_CALL(n) addiu $t2, $zero, 0xA0; jalr $t2; addiu $t1, $zero, n
#define A0_JUMP(n) addiu $t2, $zero, 0xA0; jr $t2; addiu $t1, $zero, n

/* file-system start-up: a0 = console mode (0 or 1 install a console device). */
FUNC(rom_files_start)
    addiu   $sp, $sp, -24
    sw      $s0, 16($sp)
    sw      $ra, 20($sp)
    addiu   $t0, $zero, 0x2C0
    sw      $t0, 0x144($zero)
    addiu   $t0, $zero, 0x5F1C
    sw      $t0, 0x150($zero)
    addiu   $t0, $zero, FD_TABLE
    sw      $t0, 0x154($zero)
    sw      $t0, 0x140($zero)
    sw      $a0, MODE($zero)
    addiu   $t1, $zero, FD_END
1:  sb      $zero, 0($t0)
    addiu   $t0, $t0, 1
    bne     $t0, $t1, 1b
    nop
    move    $t2, $zero
    addiu   $t0, $zero, FD_TABLE
2:  sw      $t2, 40($t0)
    addiu   $t2, $t2, 1
    sltiu   $t3, $t2, 16
    bne     $t3, $zero, 2b
    addiu   $t0, $t0, 44
    POST(1)
    jal     VB_F_rom_console_setup
    nop
    POST(2)
    sw      $zero, 0x4BF4($zero)
    sw      $zero, 0x5F18($zero)
    A0_CALL(0x96)
    lw      $ra, 20($sp)
    lw      $s0, 16($sp)
    addiu   $sp, $sp, 24
    A0_JUMP(0x97)
END(rom_files_start)

/* console set-up: a0 = console mode; v0 = 6 after a full set-up. */
FUNC(rom_console_setup)
    addiu   $sp, $sp, -32
    sw      $s0, 20($sp)
    sw      $s1, 24($sp)
    sw      $ra, 28($sp)
    move    $s0, $a0
    POST(3)
    sw      $zero, COLUMN($zero)
    lui     $a0, %hi(VB_CONSOLE_NAME)
    jal     VB_F_rom_device_remove
    addiu   $a0, $a0, %lo(VB_CONSOLE_NAME)
    POST(4)
    bne     $s0, $zero, 1f
    addiu   $t0, $zero, 1
    A0_CALL(0x99)
    b       2f
    nop
1:  bne     $s0, $t0, 9f
    addiu   $v0, $zero, 1
    A0_CALL(0x98)
2:  POST(5)
    jal     VB_F_rom_console_reopen
    nop
    POST(6)
    move    $v0, $t1
9:  lw      $ra, 28($sp)
    lw      $s1, 24($sp)
    lw      $s0, 20($sp)
    jr      $ra
    addiu   $sp, $sp, 32
END(rom_console_setup)

/* reopen descriptors 0 (input) and 1 (output) on the console path. */
FUNC(rom_console_reopen)
    addiu   $sp, $sp, -24
    sw      $s0, 16($sp)
    sw      $ra, 20($sp)
    jal     VB_F_rom_file_close
    move    $a0, $zero
    jal     VB_F_rom_file_close
    addiu   $a0, $zero, 1
    lui     $a0, %hi(VB_CONSOLE_PATH)
    addiu   $a0, $a0, %lo(VB_CONSOLE_PATH)
    jal     VB_F_rom_file_open
    addiu   $a1, $zero, 1
    lw      $ra, 20($sp)
    lw      $s0, 16($sp)
    bne     $v0, $zero, 1f
    addiu   $sp, $sp, 24
    lui     $a0, %hi(VB_CONSOLE_PATH)
    addiu   $a0, $a0, %lo(VB_CONSOLE_PATH)
    j       VB_F_rom_file_open
    addiu   $a1, $zero, 2
1:  jr      $ra
    nop
END(rom_console_reopen)

/* file-system reset: closes every descriptor, sets the console up again in its mode and ends in
   A0 function 0x3A with a0. */
FUNC(rom_files_reset)
    addiu   $sp, $sp, -40
    sw      $s0, 28($sp)
    sw      $s1, 32($sp)
    sw      $ra, 36($sp)
    move    $s1, $a0
    move    $s0, $zero
1:  sw      $s0, 16($sp)
    jal     VB_F_rom_file_close
    move    $a0, $s0
    addiu   $s0, $s0, 1
    sltiu   $t0, $s0, 16
    bne     $t0, $zero, 1b
    nop
    lw      $a0, MODE($zero)
    jal     VB_F_rom_console_setup
    nop
    move    $a0, $s1
    lw      $ra, 36($sp)
    lw      $s1, 32($sp)
    lw      $s0, 28($sp)
    addiu   $sp, $sp, 40
    A0_JUMP(0x3A)
END(rom_files_reset)

/* character writer: a0 = character to descriptor 1; a tab pads to the next multiple of 8
   columns (v0 = 0), a line feed goes out as one carriage return and ends the column. */
FUNC(rom_console_putchar)
    addiu   $sp, $sp, -32
    sw      $s0, 24($sp)
    sw      $ra, 28($sp)
    addiu   $t0, $zero, 9
    bne     $a0, $t0, 2f
    addiu   $t0, $zero, 10
1:  jal     VB_F_rom_console_putchar
    addiu   $a0, $zero, 32
    lw      $t0, COLUMN($zero)
    nop
    andi    $t0, $t0, 7
    bne     $t0, $zero, 1b
    nop
    b       9f
    move    $v0, $zero
2:  bne     $a0, $t0, 3f
    nop
    jal     VB_F_rom_console_putchar
    addiu   $a0, $zero, 13
    b       9f
    sw      $zero, COLUMN($zero)
3:  sb      $a0, 16($sp)
    lw      $t0, COLUMN($zero)
    addiu   $a0, $zero, 1
    addiu   $t0, $t0, 1
    sw      $t0, COLUMN($zero)
    addiu   $a1, $sp, 16
    jal     VB_F_rom_file_write
    addiu   $a2, $zero, 1
9:  lw      $ra, 28($sp)
    lw      $s0, 24($sp)
    jr      $ra
    addiu   $sp, $sp, 32
END(rom_console_putchar)

/* character reader: one byte of descriptor 0, 7 bits. */
FUNC(rom_console_getchar)
    addiu   $sp, $sp, -32
    sw      $ra, 28($sp)
    move    $a0, $zero
    addiu   $a1, $sp, 16
    jal     VB_F_rom_file_read
    addiu   $a2, $zero, 1
    lbu     $v0, 16($sp)
    lw      $ra, 28($sp)
    andi    $v0, $v0, 0x7F
    jr      $ra
    addiu   $sp, $sp, 32
END(rom_console_getchar)

/* line input: a0 = buffer of 126 bytes; edits with backspace or delete, a tab enters a space,
   ctrl-V (22) takes the next key as it is, return or line feed ends; at most 125 characters,
   the bell for more. v0 = the buffer. */
FUNC(rom_console_gets)
    addiu   $sp, $sp, -56
    sw      $s0, 20($sp)
    sw      $s1, 24($sp)
    sw      $s2, 28($sp)
    sw      $s3, 32($sp)
    sw      $s4, 36($sp)
    sw      $s5, 40($sp)
    sw      $s6, 44($sp)
    sw      $s7, 48($sp)
    sw      $ra, 52($sp)
    move    $s0, $a0
    move    $s1, $a0
    addiu   $s2, $a0, 125
1:  jal     VB_F_rom_console_getchar
    nop
    move    $s3, $v0
    addiu   $t0, $zero, 8
    beq     $s3, $t0, 2f
    addiu   $t0, $zero, 0x7F
    bne     $s3, $t0, 3f
    nop
2:  sltu    $t0, $s0, $s1
    beq     $t0, $zero, 6f
    nop
    jal     VB_F_rom_console_putchar
    addiu   $a0, $zero, 8
    jal     VB_F_rom_console_putchar
    addiu   $a0, $zero, 32
    addiu   $s1, $s1, -1
    jal     VB_F_rom_console_putchar
    addiu   $a0, $zero, 8
    b       1b
    nop
3:  addiu   $t0, $zero, 9
    bne     $s3, $t0, 4f
    addiu   $t0, $zero, 10
    b       7f
    addiu   $s3, $zero, 32
4:  beq     $s3, $t0, 8f
    addiu   $t0, $zero, 13
    beq     $s3, $t0, 8f
    addiu   $t0, $zero, 22
    bne     $s3, $t0, 6f
    nop
    jal     VB_F_rom_console_getchar
    nop
    b       7f
    move    $s3, $v0
6:  slti    $t0, $s3, 32
    beq     $t0, $zero, 7f
    nop
5:  jal     VB_F_rom_console_putchar
    addiu   $a0, $zero, 7
    b       1b
    nop
7:  andi    $s3, $s3, 0xFF
    sltu    $t0, $s1, $s2
    beq     $t0, $zero, 5b
    nop
    sb      $s3, 0($s1)
    addiu   $s1, $s1, 1
    jal     VB_F_rom_console_putchar
    move    $a0, $s3
    b       1b
    nop
8:  jal     VB_F_rom_console_putchar
    addiu   $a0, $zero, 13
    sb      $zero, 0($s1)
    sw      $zero, COLUMN($zero)
    move    $v0, $s0
    lw      $ra, 52($sp)
    lw      $s7, 48($sp)
    lw      $s6, 44($sp)
    lw      $s5, 40($sp)
    lw      $s4, 36($sp)
    lw      $s3, 32($sp)
    lw      $s2, 28($sp)
    lw      $s1, 24($sp)
    lw      $s0, 20($sp)
    jr      $ra
    addiu   $sp, $sp, 56
END(rom_console_gets)

/* getc: a0 = descriptor; the byte sign-extended, or -1 at failure or end of data. */
FUNC(rom_file_getc)
    addiu   $sp, $sp, -32
    sw      $ra, 28($sp)
    addiu   $a1, $sp, 16
    jal     VB_F_rom_file_read
    addiu   $a2, $zero, 1
    blez    $v0, 1f
    addiu   $v0, $zero, -1
    lb      $v0, 16($sp)
1:  lw      $ra, 28($sp)
    nop
    jr      $ra
    addiu   $sp, $sp, 32
END(rom_file_getc)

/* putc: a0 = character, a1 = descriptor; the column stays. */
FUNC(rom_file_putc)
    addiu   $sp, $sp, -32
    sw      $ra, 28($sp)
    sb      $a0, 16($sp)
    move    $a0, $a1
    addiu   $a1, $sp, 16
    jal     VB_F_rom_file_write
    addiu   $a2, $zero, 1
    lw      $ra, 28($sp)
    nop
    jr      $ra
    addiu   $sp, $sp, 32
END(rom_file_putc)

/* byte-run writer: a0 = address, a1 = count; each byte through B0 function 0x3D. */
FUNC(rom_console_write_run)
    addiu   $sp, $sp, -32
    sw      $s0, 16($sp)
    sw      $s1, 20($sp)
    sw      $s2, 24($sp)
    sw      $ra, 28($sp)
    move    $s0, $a0
    beq     $a1, $zero, 2f
    addu    $s1, $a0, $a1
1:  lb      $a0, 0($s0)
    addiu   $s0, $s0, 1
    addiu   $t2, $zero, 0xB0
    jalr    $t2
    addiu   $t1, $zero, 0x3D
    bne     $s0, $s1, 1b
    nop
2:  lw      $ra, 28($sp)
    lw      $s2, 24($sp)
    lw      $s1, 20($sp)
    lw      $s0, 16($sp)
    jr      $ra
    addiu   $sp, $sp, 32
END(rom_console_write_run)
