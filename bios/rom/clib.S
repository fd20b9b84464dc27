/* The ROM's own small C library besides the string routines: number helpers, set searches, the
   tokenizer, guarded copy and compare, the random generator, two searches through a caller's
   compare function, the register save and restore pair, and a string copy and append that
   return 0. Reached through the kernel's tables, so they keep the MIPS calling convention; bytes
   are read signed. Guest words: the random seed at 0x854C, the tokenizer position at 0x8550. */
#include "vb_asm.h"

#define RAND_SEED 0x854C
#define TOKEN_POSITION 0x8550

FUNC(rom_return_zero)
    jr      $ra
    move    $v0, $zero
END(rom_return_zero)

/* The value of a hexadecimal digit, or 9999999. The letter test clears bit 5 of the whole word. */
FUNC(rom_hex_digit_value)
    addiu   $v1, $a0, -48
    sltiu   $v0, $v1, 10
    bne     $v0, $zero, 1f
    addiu   $v1, $zero, -33
    and     $v1, $a0, $v1
    addiu   $v1, $v1, -65
    sltiu   $v1, $v1, 6
    beq     $v1, $zero, 2f
    nop
    ori     $v0, $a0, 0x20
    jr      $ra
    addiu   $v0, $v0, -87
1:  jr      $ra
    addiu   $v0, $a0, -48
2:  lui     $v0, 0x0098
    jr      $ra
    ori     $v0, $v0, 0x967F
END(rom_hex_digit_value)

/* abs; 0x80000000 stays itself. */
FUNC(rom_abs)
    sra     $v1, $a0, 31
    xor     $a0, $a0, $v1
    jr      $ra
    subu    $v0, $a0, $v1
END(rom_abs)

/* a0 = text, a1 = result word: the base-10 number stored there; returns where it ended. */
FUNC(rom_decimal_number)
    addiu   $sp, $sp, -32
    sw      $ra, 28($sp)
    sw      $a1, 20($sp)
    addiu   $a1, $sp, 16
    jal     VB_F_rom_strtol
    addiu   $a2, $zero, 10
    lw      $v1, 20($sp)
    lw      $ra, 28($sp)
    sw      $v0, 0($v1)
    lw      $v0, 16($sp)
    jr      $ra
    addiu   $sp, $sp, 32
END(rom_decimal_number)

/* strpbrk: the first byte of a0 found in the set a1, or 0. Changes v1, a0, a2, t0 (not a3: the
   tokenizer's caller may). */
FUNC(rom_strpbrk)
1:  lb      $v1, 0($a0)
    nop
    beq     $v1, $zero, 4f
    move    $t0, $a1
2:  lb      $a2, 0($t0)
    nop
    beq     $a2, $zero, 3f
    addiu   $t0, $t0, 1
    bne     $a2, $v1, 2b
    nop
    jr      $ra
    move    $v0, $a0
3:  b       1b
    addiu   $a0, $a0, 1
4:  jr      $ra
    move    $v0, $zero
END(rom_strpbrk)

/* The longest run of consecutive bytes of a0 whose membership in the set a1 is `member`:
   v0 = longest, v1 = the current run. Unlike strspn the scan goes on past a byte that breaks a
   run ("aab-aaa" and "a" give 3). */
#define LONGEST_RUN(found, missing) \
    move    $v0, $zero;             \
    move    $v1, $zero;             \
1:  lb      $a2, 0($a0);            \
    addiu   $a0, $a0, 1;            \
    beq     $a2, $zero, 9f;         \
    move    $t0, $a1;               \
2:  lb      $a3, 0($t0);            \
    nop;                            \
    beq     $a3, $zero, missing;    \
    addiu   $t0, $t0, 1;            \
    bne     $a3, $a2, 2b;           \
    nop;                            \
    b       found;                  \
    nop;                            \
4:  b       1b;                     \
    move    $v1, $zero;             \
5:  addiu   $v1, $v1, 1;            \
    sltu    $a3, $v0, $v1;          \
    beq     $a3, $zero, 1b;         \
    nop;                            \
    b       1b;                     \
    move    $v0, $v1;               \
9:  jr      $ra;                    \
    nop

FUNC(rom_longest_run_inside)
    LONGEST_RUN(5f, 4f)
END(rom_longest_run_inside)

FUNC(rom_longest_run_outside)
    LONGEST_RUN(4f, 5f)
END(rom_longest_run_outside)

/* strtok, the console's form: leading delimiters are not skipped and the position word keeps
   the delimiter itself (now 0), so the call after a found delimiter returns an empty token and
   the one after that searches guest address 0. */
FUNC(rom_strtok)
    addiu   $sp, $sp, -24
    sw      $ra, 20($sp)
    bne     $a0, $zero, 1f
    lui     $v1, %hi(TOKEN_POSITION)
    lw      $a0, %lo(TOKEN_POSITION)($v1)
1:  jal     rom_strpbrk
    sw      $a0, 16($sp)
    lui     $v1, %hi(TOKEN_POSITION)
    beq     $v0, $zero, 2f
    sw      $v0, %lo(TOKEN_POSITION)($v1)
    sb      $zero, 0($v0)
2:  lw      $ra, 20($sp)
    lw      $v0, 16($sp)
    jr      $ra
    addiu   $sp, $sp, 24
END(rom_strtok)

/* bcopy-like: a0 = source, a1 = destination, a2 = count; copies unless the source is 0 or the
   count negative; returns a0 (0 for a null source). The copy leaves the source in a1. */
FUNC(rom_copy_source_first)
    beq     $a0, $zero, 2f
    move    $v0, $a0
    bltz    $a2, 2f
    move    $v1, $a0
    addiu   $sp, $sp, -24
    sw      $ra, 20($sp)
    move    $a0, $a1
    jal     rom_memcpy
    move    $a1, $v1
    lw      $ra, 20($sp)
    move    $v0, $a1
    addiu   $sp, $sp, 24
2:  jr      $ra
    nop
END(rom_copy_source_first)

/* memcmp unless either block is 0 (then 0). */
FUNC(rom_guarded_compare)
    beq     $a0, $zero, 1f
    nop
    beq     $a1, $zero, 1f
    nop
    j       rom_memcmp
    nop
1:  jr      $ra
    move    $v0, $zero
END(rom_guarded_compare)

/* rand: seed = seed * 1103515245 + 12345; returns bits 16..30. LO keeps the product. */
FUNC(rom_rand)
    lui     $v1, %hi(RAND_SEED)
    lw      $v0, %lo(RAND_SEED)($v1)
    lui     $a0, 0x41C6
    ori     $a0, $a0, 0x4E6D
    multu   $v0, $a0
    mflo    $v0
    addiu   $v0, $v0, 12345
    sw      $v0, %lo(RAND_SEED)($v1)
    srl     $v0, $v0, 16
    jr      $ra
    andi    $v0, $v0, 0x7FFF
END(rom_rand)

/* srand; v0 is left with no meaning. */
FUNC(rom_srand)
    lui     $v0, %hi(RAND_SEED)
    jr      $ra
    sw      $a0, %lo(RAND_SEED)($v0)
END(rom_srand)

/* a0, a1 = values, a2 = count, sp+16 = compare function: calls it with (a0, a1) up to a2 times
   and returns a1 at the first 0, else 0. a1 is not advanced. The arguments live in their home
   slots of the caller's frame across the calls. */
FUNC(rom_repeated_compare)
    blez    $a2, 3f
    move    $v0, $zero
    addiu   $sp, $sp, -24
    sw      $ra, 20($sp)
    sw      $a0, 24($sp)
    sw      $a1, 28($sp)
    sw      $a2, 32($sp)
1:  lw      $t9, 40($sp)
    lw      $a0, 24($sp)
    jalr    $t9
    lw      $a1, 28($sp)
    beq     $v0, $zero, 2f
    lw      $v0, 28($sp)
    lw      $v1, 32($sp)
    nop
    addiu   $v1, $v1, -1
    bne     $v1, $zero, 1b
    sw      $v1, 32($sp)
    move    $v0, $zero
2:  lw      $ra, 20($sp)
    addiu   $sp, $sp, 24
3:  jr      $ra
    nop
END(rom_repeated_compare)

/* bsearch, the console's form: a0 = key, a1 = base, a2 = count, a3 = size, sp+16 = compare
   function called with (element, key). The middle index is half the distance between the bounds
   (not the lower bound plus that half); a positive result sets lo = middle + 1, a negative one
   hi = middle - 1. Some absent keys therefore never end the search. */
FUNC(rom_bsearch)
    addiu   $sp, $sp, -40
    sw      $s0, 16($sp)
    sw      $s1, 20($sp)
    sw      $s2, 24($sp)
    sw      $s3, 28($sp)
    sw      $ra, 32($sp)
    sw      $a0, 40($sp)
    sw      $a3, 52($sp)
    move    $s2, $a1
    move    $s1, $zero
    move    $s3, $a2
1:  slt     $v0, $s1, $s3
    beq     $v0, $zero, 4f
    move    $v0, $zero
    subu    $s0, $s3, $s1
    sra     $s0, $s0, 1
    lw      $v1, 52($sp)
    lw      $t9, 56($sp)
    mult    $s0, $v1
    mflo    $a0
    addu    $a0, $s2, $a0
    sw      $a0, 36($sp)
    jalr    $t9
    lw      $a1, 40($sp)
    bgtz    $v0, 2f
    addiu   $v1, $s0, 1
    bne     $v0, $zero, 1b
    addiu   $s3, $s0, -1
    b       4f
    lw      $v0, 36($sp)
2:  b       1b
    move    $s1, $v1
4:  lw      $ra, 32($sp)
    lw      $s3, 28($sp)
    lw      $s2, 24($sp)
    lw      $s1, 20($sp)
    lw      $s0, 16($sp)
    jr      $ra
    addiu   $sp, $sp, 40
END(rom_bsearch)

/* setjmp: ra, sp, fp, s0..s7, gp into the 12 words at a0; returns 0. */
FUNC(rom_setjmp)
    sw      $ra, 0($a0)
    sw      $sp, 4($a0)
    sw      $fp, 8($a0)
    sw      $s0, 12($a0)
    sw      $s1, 16($a0)
    sw      $s2, 20($a0)
    sw      $s3, 24($a0)
    sw      $s4, 28($a0)
    sw      $s5, 32($a0)
    sw      $s6, 36($a0)
    sw      $s7, 40($a0)
    sw      $gp, 44($a0)
    jr      $ra
    move    $v0, $zero
END(rom_setjmp)

/* longjmp: reloads the record at a0 and returns a1 (0 included) at the saved ra. Its jr ends
   with the state-restore escape, which leaves any host-side nesting of a guest exception. */
FUNC(rom_longjmp)
    lw      $ra, 0($a0)
    lw      $sp, 4($a0)
    lw      $fp, 8($a0)
    lw      $s0, 12($a0)
    lw      $s1, 16($a0)
    lw      $s2, 20($a0)
    lw      $s3, 24($a0)
    lw      $s4, 28($a0)
    lw      $s5, 32($a0)
    lw      $s6, 36($a0)
    lw      $s7, 40($a0)
    lw      $gp, 44($a0)
    jr      $ra
    move    $v0, $a1
END(rom_longjmp)

/* String copy returning 0 (the terminator); changes only v0, a0, a1. */
FUNC(rom_strcpy_zero)
    TEXT_COPY($v0)
    jr      $ra
    nop
END(rom_strcpy_zero)

/* String append returning 0; changes only v0, a0, a1. */
FUNC(rom_strcat_zero)
    TEXT_END($v0)
    TEXT_COPY($v0)
    jr      $ra
    nop
END(rom_strcat_zero)
