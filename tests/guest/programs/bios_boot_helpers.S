# Guest routines that the BIOS boot tests put in place of the B0 services open, read and close: a
# small file system of named byte runs in guest RAM, which the test fills. The test copies the
# image anywhere in RAM (the routines use branches only, and fixed data addresses) and finds each
# routine by its ELF symbol's offset.
#
# Files at 0x801E0000: word 0 = count, then {name, data, size} rows of 12 bytes; a size of
# 0xFFFFFFFF makes every read of that file fail with -1. Descriptors at 0x801E0400: four
# {row, position} pairs, row 0 = free. Counters at 0x801E0500: opens, reads, closes, the mode and
# the path of the last open.
    .set noreorder
    .set noat
    .text

#define FILES 0x801E0000
#define FDS 0x801E0400
#define COUNTS 0x801E0500

/* Counts the call in the word COUNTS + counter, then t9 = descriptor a0's pair; a number past the
   four goes to `bad`. */
#define COUNT_AND_ROW(counter, bad)             \
    lui     $t9, %hi(COUNTS);                   \
    lw      $t0, %lo(COUNTS + counter)($t9);    \
    nop;                                        \
    addiu   $t0, $t0, 1;                        \
    sw      $t0, %lo(COUNTS + counter)($t9);    \
    sltiu   $t0, $a0, 4;                        \
    beq     $t0, $zero, bad;                    \
    sll     $t0, $a0, 3;                        \
    lui     $t9, %hi(FDS);                      \
    addiu   $t9, $t9, %lo(FDS);                 \
    addu    $t9, $t9, $t0

# a0 = path, a1 = mode: v0 = a descriptor for the first file of that exact name, or -1.
    .globl bb_open
    .type bb_open, @function
bb_open:
    lui     $t9, %hi(COUNTS)
    lw      $t0, %lo(COUNTS)($t9)
    sw      $a1, %lo(COUNTS + 12)($t9)
    sw      $a0, %lo(COUNTS + 16)($t9)
    addiu   $t0, $t0, 1
    sw      $t0, %lo(COUNTS)($t9)
    lui     $t9, %hi(FILES)
    lw      $t8, %lo(FILES)($t9)
    addiu   $t7, $t9, %lo(FILES + 4)
1:  beq     $t8, $zero, 9f
    nop
    lw      $t0, 0($t7)             # name
    move    $t1, $a0
2:  lb      $t2, 0($t0)
    lb      $t3, 0($t1)
    addiu   $t0, $t0, 1
    bne     $t2, $t3, 3f
    addiu   $t1, $t1, 1
    bne     $t2, $zero, 2b
    nop
    # found: the first free descriptor
    lui     $t9, %hi(FDS)
    addiu   $t9, $t9, %lo(FDS)
    move    $v0, $zero
    addiu   $t4, $zero, 4
4:  lw      $t0, 0($t9)
    nop
    beq     $t0, $zero, 5f
    nop
    addiu   $v0, $v0, 1
    beq     $v0, $t4, 9f
    addiu   $t9, $t9, 8
    b       4b
    nop
5:  sw      $t7, 0($t9)
    jr      $ra
    sw      $zero, 4($t9)
3:  addiu   $t8, $t8, -1
    b       1b
    addiu   $t7, $t7, 12
9:  jr      $ra
    addiu   $v0, $zero, -1
    .size bb_open, . - bb_open

# a0 = descriptor, a1 = destination, a2 = count: v0 = the bytes copied (up to the file's end), or
# -1 for a free descriptor or a failing file.
    .globl bb_read
    .type bb_read, @function
bb_read:
    COUNT_AND_ROW(4, 9f)
    lw      $t7, 0($t9)             # row
    lw      $t6, 4($t9)             # position
    beq     $t7, $zero, 9f
    nop
    lw      $t5, 8($t7)             # size
    addiu   $t0, $zero, -1
    beq     $t5, $t0, 9f
    subu    $t5, $t5, $t6           # left
    sltu    $t0, $a2, $t5
    beq     $t0, $zero, 1f
    nop
    move    $t5, $a2
1:  lw      $t4, 4($t7)
    move    $v0, $t5
    addu    $t4, $t4, $t6           # source
    addu    $t6, $t6, $t5
    sw      $t6, 4($t9)
2:  beq     $t5, $zero, 3f
    nop
    lbu     $t0, 0($t4)
    addiu   $t4, $t4, 1
    sb      $t0, 0($a1)
    addiu   $a1, $a1, 1
    b       2b
    addiu   $t5, $t5, -1
3:  jr      $ra
    nop
9:  jr      $ra
    addiu   $v0, $zero, -1
    .size bb_read, . - bb_read

# a0 = descriptor: frees it; v0 = 0.
    .globl bb_close
    .type bb_close, @function
bb_close:
    COUNT_AND_ROW(8, 1f)
    sw      $zero, 0($t9)
1:  jr      $ra
    move    $v0, $zero
    .size bb_close, . - bb_close

# In place of the kernel's B0 dispatcher: open, read and close go to the routines above, every
# other number to its table entry, as the kernel's dispatcher does.
    .globl bb_b0
    .type bb_b0, @function
bb_b0:
    addiu   $t0, $zero, 0x32
    beq     $t1, $t0, bb_open
    addiu   $t0, $zero, 0x34
    beq     $t1, $t0, bb_read
    addiu   $t0, $zero, 0x36
    beq     $t1, $t0, bb_close
    sll     $t2, $t1, 2
    addiu   $t2, $t2, 0x49CC
    lw      $t2, 0($t2)
    addiu   $t0, $zero, 0xB0
    jr      $t2
    nop
    .size bb_b0, . - bb_b0

# A long jump to the boot's recovery buffer with the value 5.
    .globl bb_jump_back
    .type bb_jump_back, @function
bb_jump_back:
    ori     $a0, $zero, 0xAE5C
    addiu   $a1, $zero, 5
    lui     $t0, 0xBFC0
    ori     $t0, $t0, 0x66EC
    jr      $t0
    nop
    .size bb_jump_back, . - bb_jump_back

# The start-up code's main: the tests call the routines above directly.
    .globl main
    .type main, @function
main:
    jr      $ra
    move    $v0, $zero
    .size main, .-main
