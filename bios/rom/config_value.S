/* The configuration text parser of the boot: one "KEY = hexvalue" request at a time over the
   text in the sector buffer at RAM 0x859C (lines end at byte 10 or 13), and the white-space test
   and bounded comparison it shares with the boot flow. */
#include "vb_asm.h"

#define CONFIG_TEXT 0x859C

/* 1 for 32 and 9..13, else 0; a0 is left as a0 - 9 unless it was 32, v1 = 32. */
FUNC(rom_is_space)
    addiu   $v1, $zero, 32
    beq     $a0, $v1, 1f
    addiu   $v0, $zero, 1
    addiu   $a0, $a0, -9
    sltiu   $v0, $a0, 5
1:  jr      $ra
    nop
END(rom_is_space)

/* a0, a1 = texts, a2 = most bytes: 0 when they agree that far or end together; changes v1, a3. */
FUNC(rom_text_compare)
    BOUNDED_COMPARE_BODY
END(rom_text_compare)

/* a0 = result word, a1 = key. Finds the first line that begins with the key; white space, '='
   and white space (line breaks too, before the first digit) must follow, then hexadecimal digits
   ended by white space or the text's end. Stores the value and reports it on the console with
   the text at 0xBFC09A84 (tail call: the result is the console print's); 0 when the key is absent
   or its first line is malformed ("ABC = 1" before "AB = 2" fails a request for AB; "12G" fails).
   Each digit shifts the value by 4, so only the last eight count. */
FUNC(rom_config_value)
    addiu   $sp, $sp, -24
    sw      $ra, 20($sp)
    move    $t3, $a0
    move    $a2, $zero
1:  addu    $v0, $a1, $a2
    lb      $v0, 0($v0)
    nop
    bne     $v0, $zero, 1b
    addiu   $a2, $a2, 1
    addiu   $a2, $a2, -1
    lui     $a0, %hi(CONFIG_TEXT)
    addiu   $a0, $a0, %lo(CONFIG_TEXT)
    addiu   $t0, $zero, 10
    b       2f
    addiu   $t2, $zero, 13
3:  lb      $v0, 0($a0)
    nop
    beq     $v0, $zero, 20f
    addiu   $a0, $a0, 1
    beq     $v0, $t0, 2f
    nop
    bne     $v0, $t2, 3b
    nop
2:  jal     rom_text_compare
    nop
    bne     $v0, $zero, 3b
    move    $t1, $zero
    addu    $a3, $a0, $a2
    addiu   $a2, $zero, 61
5:  lb      $a0, 0($a3)
    addiu   $a3, $a3, 1
    beq     $a0, $zero, 6f
    nop
    beq     $a0, $a2, 6f
    nop
    jal     rom_is_space
    nop
    bne     $v0, $zero, 5b
    nop
20: lw      $ra, 20($sp)
    move    $v0, $zero
    jr      $ra
    addiu   $sp, $sp, 24
6:  move    $a2, $zero
    addiu   $t4, $zero, -33
7:  lb      $t0, 0($a3)
    nop
    jal     rom_is_space
    move    $a0, $t0
    move    $t2, $t0
    beq     $v0, $zero, 8f
    addiu   $v1, $t0, -48
    bne     $t1, $zero, 8f
    nop
    b       7b
    addiu   $a3, $a3, 1
8:  sltiu   $a0, $v1, 10
    beq     $a0, $zero, 9f
    nop
    sll     $a2, $a2, 4
    or      $a2, $a2, $v1
    addiu   $t1, $zero, 1
    b       7b
    addiu   $a3, $a3, 1
9:  and     $a0, $t0, $t4
    addiu   $a0, $a0, -65
    andi    $a0, $a0, 0xFF
    sltiu   $a0, $a0, 6
    beq     $a0, $zero, 11f
    nop
    sll     $a2, $a2, 4
    addiu   $a0, $t0, -65
    sltiu   $a0, $a0, 26
    beq     $a0, $zero, 10f
    nop
    ori     $t0, $t0, 0x20
    ori     $t2, $t2, 0x20
10: addiu   $t2, $t2, -87
    or      $a2, $a2, $t2
    addiu   $t1, $zero, 1
    b       7b
    addiu   $a3, $a3, 1
11: beq     $t0, $zero, 12f
    nop
    beq     $v0, $zero, 20b
    nop
12: lw      $ra, 20($sp)
    sw      $a2, 0($t3)
    lui     $a0, %hi(VB_CONFIG_REPORT)
    addiu   $a0, $a0, %lo(VB_CONFIG_REPORT)
    j       VB_F_rom_console_print
    addiu   $sp, $sp, 24
END(rom_config_value)
