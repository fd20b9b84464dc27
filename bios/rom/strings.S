/* The character, string and byte-array routines the kernel's tables name: close to their ISO C
   namesakes, with the console's differences. Text bytes are read as signed bytes (the byte search
   alone reads unsigned ones); a character argument is compared as the whole register; no routine
   checks for a null pointer. Leaf routines change only the registers their comments name. */
#include "vb_asm.h"

/* toupper: only 'a'..'z' change, tested on the whole value (0x161 stays 0x161). Changes v1. */
FUNC(rom_toupper)
    addiu   $v1, $a0, -0x61
    sltiu   $v1, $v1, 26
    beq     $v1, $zero, 1f
    move    $v0, $a0
    addiu   $v1, $zero, -33
    and     $v0, $a0, $v1
1:  jr      $ra
    nop
END(rom_toupper)

/* tolower: only 'A'..'Z' change. Changes v1. */
FUNC(rom_tolower)
    addiu   $v1, $a0, -0x41
    sltiu   $v1, $v1, 26
    beq     $v1, $zero, 1f
    move    $v0, $a0
    ori     $v0, $a0, 0x20
1:  jr      $ra
    nop
END(rom_tolower)

/* memchr: a0 = address, a1 = value, a2 = count; the first byte (unsigned) equal to all of a1, or
   0. Changes v1 and a2 (= a0 + count). */
FUNC(rom_memchr)
    move    $v0, $a0
    beq     $a2, $zero, 2f
    addu    $a2, $a0, $a2
1:  lbu     $v1, 0($v0)
    nop
    beq     $v1, $a1, 3f
    nop
    addiu   $v0, $v0, 1
    bne     $v0, $a2, 1b
    nop
2:  move    $v0, $zero
3:  jr      $ra
    nop
END(rom_memchr)

/* strcat: returns a0. Changes v1, a0, a1. */
FUNC(rom_strcat)
    move    $v0, $a0
    TEXT_END($v1)
    TEXT_COPY($v1)
    jr      $ra
    nop
END(rom_strcat)

/* strcpy: returns a0. Changes v1, a0, a1. */
FUNC(rom_strcpy)
    move    $v0, $a0
    TEXT_COPY($v1)
    jr      $ra
    nop
END(rom_strcpy)

/* strncpy: writes exactly a2 bytes, the source up to its NUL and then zeroes; no NUL is added
   when the source is a2 bytes or longer. Returns a0; changes v1, a0 to a3. */
FUNC(rom_strncpy)
    move    $v0, $a0
    beq     $a2, $zero, 3f
    addu    $a2, $a0, $a2
    move    $a3, $zero
1:  bne     $a3, $zero, 2f
    move    $v1, $zero
    lb      $v1, 0($a1)
    addiu   $a1, $a1, 1
    sltiu   $a3, $v1, 1
2:  sb      $v1, 0($a0)
    addiu   $a0, $a0, 1
    bne     $a0, $a2, 1b
    nop
3:  jr      $ra
    nop
END(rom_strncpy)

/* strchr: the first byte equal to a1, or 0; stops at the NUL before comparing it, so a1 = 0
   gives 0. Changes v1. */
FUNC(rom_strchr)
    move    $v0, $a0
1:  lb      $v1, 0($v0)
    nop
    beq     $v1, $zero, 2f
    nop
    beq     $v1, $a1, 3f
    nop
    b       1b
    addiu   $v0, $v0, 1
2:  move    $v0, $zero
3:  jr      $ra
    nop
END(rom_strchr)

/* strrchr: the last byte equal to a1, or 0 (also for a1 = 0). Changes v1, a0. */
FUNC(rom_strrchr)
    move    $v0, $zero
1:  lb      $v1, 0($a0)
    nop
    beq     $v1, $zero, 2f
    nop
    bne     $v1, $a1, 1b
    addiu   $a0, $a0, 1
    b       1b
    addiu   $v0, $a0, -1
2:  jr      $ra
    nop
END(rom_strrchr)

/* strlen. Changes v1 only: the substring search relies on it. */
FUNC(rom_strlen)
    move    $v0, $zero
1:  addu    $v1, $a0, $v0
    lb      $v1, 0($v1)
    nop
    bne     $v1, $zero, 1b
    addiu   $v0, $v0, 1
    jr      $ra
    addiu   $v0, $v0, -1
END(rom_strlen)

/* strncat: at most a2 source bytes after the destination's text, then always one NUL. Returns
   a0; changes v1, a0 to a2. */
FUNC(rom_strncat)
    move    $v0, $a0
    TEXT_END($v1)
    beq     $a2, $zero, 3f
    addu    $a2, $a0, $a2
2:  lb      $v1, 0($a1)
    addiu   $a1, $a1, 1
    beq     $v1, $zero, 3f
    nop
    sb      $v1, 0($a0)
    addiu   $a0, $a0, 1
    bne     $a0, $a2, 2b
    nop
3:  jr      $ra
    sb      $zero, 0($a0)
END(rom_strncat)

/* strcmp: the difference of the first unequal signed bytes, or 0. Changes v1, a0, a1. */
FUNC(rom_strcmp)
1:  lb      $v0, 0($a0)
    lb      $v1, 0($a1)
    addiu   $a0, $a0, 1
    bne     $v0, $v1, 2f
    addiu   $a1, $a1, 1
    bne     $v0, $zero, 1b
    nop
2:  jr      $ra
    subu    $v0, $v0, $v1
END(rom_strcmp)

/* strncmp: as strcmp over at most a2 positions; a2 = 0 reads nothing. Changes v1, a3. */
FUNC(rom_strncmp)
    BOUNDED_COMPARE_BODY
END(rom_strncmp)

/* strstr: the first position of the pattern, or 0; an empty pattern matches at once unless the
   text is empty. Keeps the cursor in a0, the pattern in a1 and its length in a2 across the
   length and bounded-compare calls, which leave them alone. */
FUNC(rom_strstr)
    addiu   $sp, $sp, -24
    sw      $ra, 20($sp)
    move    $a3, $a0
    jal     rom_strlen
    move    $a0, $a1
    move    $a2, $v0
    move    $a0, $a3
1:  lb      $v1, 0($a0)
    nop
    beq     $v1, $zero, 2f
    move    $v0, $zero
    jal     rom_strncmp
    nop
    bne     $v0, $zero, 1b
    addiu   $a0, $a0, 1
    addiu   $v0, $a0, -1
2:  lw      $ra, 20($sp)
    addiu   $sp, $sp, 24
    jr      $ra
    nop
END(rom_strstr)

/* atoi: strtol in base 10 without an end pointer. */
FUNC(rom_atoi)
    move    $a1, $zero
    j       VB_F_rom_strtol
    addiu   $a2, $zero, 10
END(rom_atoi)

/* atol: the same conversion. */
FUNC(rom_atol)
    j       rom_atoi
    nop
END(rom_atol)
