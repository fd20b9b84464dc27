/* The formatted output engine behind the console printf: a0 = output routine, a1 = an opaque
   word passed to each of its calls as a2, a2 = format, a3 = argument pointer. Literal runs and
   fields go out through the routine as (text, length >= 1, opaque); the result is the count of
   characters written, or -1 for a format that ends in a lone '%'.

   The engine parses a conversion (flags - 0 = # + space, width or *, precision or .*, one
   'l'), finds the conversion character in the ROM conversion table and jumps through the handler
   table to a handler. Handlers are guest entries of their own that run on the engine's frame and
   registers and end in the shared field-output step, which pads the field's text (right, left or
   centred) and writes it. Widths are capped at 90, precisions at 60.

   Registers shared by the engine and its handlers: s4 output routine, s1 format cursor, s3
   argument pointer, fp count, s0/s2 text and length of the field, s5 centre, s6 left-justify,
   s7 width, a0 precision (-1: none), t3 '#', t4 '0', t5 ' ', t6 '+', v1 the conversion
   character, a2 its row index, a1 twice that, t2 the table's first row, t8 the handler kind.
   Frame (184 bytes): sp+16..115 the field's text, sp+120 the pad text's address, sp+124
   0xBFC20000 (the table base is formed from it), sp+128 the handler table's address, sp+132 a
   length kept across a call, sp+140 the pad routine's return, saved s0..s7, fp, ra at sp+144..180,
   the opaque word in the caller's a1 home slot at sp+188. */
#include "vb_asm.h"

#define FRAME 184
#define OPAQUE 188
#define TABLE_BASE 0xBFC20000
#define PAD_TEXT VB_FIELD_PAD
#define PAD_CHUNK 52

/* Calls the output routine with a0 and a1 set (the call's delay slot loads the opaque word). */
#define OUTPUT          \
    jalr    $s4;        \
    lw      $a2, OPAQUE($sp)

FUNC(rom_printf_engine)
    addiu   $sp, $sp, -FRAME
    sw      $s0, 144($sp)
    sw      $s1, 148($sp)
    sw      $s2, 152($sp)
    sw      $s3, 156($sp)
    sw      $s4, 160($sp)
    sw      $s5, 164($sp)
    sw      $s6, 168($sp)
    sw      $s7, 172($sp)
    sw      $fp, 176($sp)
    sw      $ra, 180($sp)
    move    $s4, $a0
    sw      $a1, OPAQUE($sp)
    move    $s1, $a2
    move    $s3, $a3
    move    $fp, $zero
    move    $s0, $zero
    move    $s2, $zero
    lui     $v0, %hi(TABLE_BASE)
    addiu   $v1, $v0, PAD_TEXT - TABLE_BASE
    sw      $v1, 120($sp)
    sw      $v0, 124($sp)
    addiu   $v1, $v0, VB_D_1FC1E244 - TABLE_BASE
    sw      $v1, 128($sp)
    /* The main loop and the field-output step keep the console's addresses. */
    .org 0x68
    .globl rom_printf_next
rom_printf_next:
    lb      $v1, 0($s1)
    addiu   $t0, $zero, '%'
    beq     $v1, $zero, pf_finish
    nop
    beq     $v1, $t0, pf_spec
    addiu   $s0, $zero, 1
1:  addu    $v0, $s1, $s0
    lb      $v0, 0($v0)
    nop
    beq     $v0, $zero, 2f
    nop
    bne     $v0, $t0, 1b
    addiu   $s0, $s0, 1
    addiu   $s0, $s0, -1
2:  move    $a0, $s1
    move    $a1, $s0
    OUTPUT
    addu    $fp, $fp, $s0
    addu    $s1, $s1, $s0
    lb      $v0, 0($s1)
    nop
    beq     $v0, $zero, pf_finish
    subu    $s0, $s1, $s0
pf_spec:
    lb      $v1, 1($s1)
    nop
    bne     $v1, $zero, 3f
    nop
    lui     $a0, %hi(VB_PRINTF_PERCENT)
    addiu   $a0, $a0, %lo(VB_PRINTF_PERCENT)
    addiu   $a1, $zero, 1
    OUTPUT
    b       pf_finish
    addiu   $fp, $zero, -1
3:  addiu   $s1, $s1, 1
    move    $a0, $zero
    move    $t4, $zero
    move    $s5, $zero
    move    $t3, $zero
    move    $t6, $zero
    move    $t5, $zero
    /* Flags, until another character or the end of the format. */
4:  addiu   $v0, $zero, '-'
    beq     $v1, $v0, 41f
    addiu   $v0, $zero, '0'
    beq     $v1, $v0, 42f
    addiu   $v0, $zero, '='
    beq     $v1, $v0, 43f
    addiu   $v0, $zero, '#'
    beq     $v1, $v0, 44f
    addiu   $v0, $zero, '+'
    beq     $v1, $v0, 45f
    addiu   $v0, $zero, ' '
    bne     $v1, $v0, 5f
    nop
    b       46f
    addiu   $t5, $zero, 1
41: b       46f
    addiu   $a0, $zero, 1
42: b       46f
    addiu   $t4, $zero, 1
43: b       46f
    addiu   $s5, $zero, 1
44: b       46f
    addiu   $t3, $zero, 1
45: addiu   $t6, $zero, 1
46: addiu   $s1, $s1, 1
    lb      $v1, 0($s1)
    nop
    bne     $v1, $zero, 4b
    nop
    /* '=' cancels '-'. */
5:  sltiu   $v0, $s5, 1
    and     $s6, $a0, $v0
    /* Width: a negative '*' argument left-justifies whatever the centre flag. */
    addiu   $v0, $zero, '*'
    bne     $v1, $v0, 6f
    move    $a0, $zero
    lw      $a0, 0($s3)
    addiu   $s3, $s3, 4
    bgez    $a0, 51f
    addiu   $s1, $s1, 1
    subu    $a0, $zero, $a0
    addiu   $s6, $zero, 1
51: lb      $v1, 0($s1)
    b       8f
    nop
6:  addiu   $v0, $v1, -48
    sltiu   $t0, $v0, 10
    beq     $t0, $zero, 8f
    sll     $t0, $a0, 2
    addu    $a0, $t0, $a0
    sll     $a0, $a0, 1
    addu    $a0, $a0, $v0
    addiu   $s1, $s1, 1
    lb      $v1, 0($s1)
    b       6b
    nop
8:  slti    $t0, $a0, 91
    bne     $t0, $zero, 9f
    move    $s7, $a0
    addiu   $s7, $zero, 90
    /* Precision: a negative '.*' argument is made positive. */
9:  addiu   $a0, $zero, -1
    addiu   $v0, $zero, '.'
    bne     $v1, $v0, 12f
    nop
    lb      $v0, 1($s1)
    move    $a0, $zero
    addiu   $t0, $zero, '*'
    bne     $v0, $t0, 10f
    nop
    lw      $a0, 0($s3)
    addiu   $s3, $s3, 4
    sra     $t0, $a0, 31
    xor     $a0, $a0, $t0
    subu    $a0, $a0, $t0
    addiu   $s1, $s1, 2
    lb      $v1, 0($s1)
    b       11f
    nop
10: addiu   $s1, $s1, 1
101:lb      $v1, 0($s1)
    nop
    addiu   $v0, $v1, -48
    sltiu   $t0, $v0, 10
    beq     $t0, $zero, 11f
    sll     $t0, $a0, 2
    addu    $a0, $t0, $a0
    sll     $a0, $a0, 1
    addu    $a0, $a0, $v0
    b       101b
    addiu   $s1, $s1, 1
11: slti    $t0, $a0, 61
    bne     $t0, $zero, 12f
    nop
    addiu   $a0, $zero, 60
    /* One length letter. */
12: addiu   $v0, $zero, 'l'
    bne     $v1, $v0, 13f
    nop
    addiu   $s1, $s1, 1
    lb      $v1, 0($s1)
    nop
    /* Conversion lookup. */
13: lw      $t2, 124($sp)
    move    $a2, $zero
    addiu   $t2, $t2, VB_D_1FC1E2B0 - TABLE_BASE
    move    $t0, $t2
    addiu   $t1, $zero, 22
14: lw      $v0, 0($t0)
    nop
    beq     $v0, $v1, 15f
    nop
    addiu   $a2, $a2, 1
    bne     $a2, $t1, 14b
    addiu   $t0, $t0, 24
    j       rom_printf_unknown
    nop
15: sll     $a1, $a2, 1
    lw      $t8, 20($t0)
    addiu   $v0, $zero, 'p'
    bne     $v1, $v0, 16f
    nop
    addiu   $t3, $zero, 1
    addiu   $s7, $zero, 8
16: sltiu   $v0, $t8, 13
    beq     $v0, $zero, rom_printf_empty_field
    sll     $v0, $t8, 2
    lw      $t0, 128($sp)
    nop
    addu    $t0, $t0, $v0
    lw      $t0, 0($t0)
    nop
    jr      $t0
    nop
    /* No handler: an empty field, padded as given (the console wrote the previous field again). */
    .globl rom_printf_empty_field
rom_printf_empty_field:
    j       rom_printf_field
    move    $s2, $zero
pf_finish:
    move    $v0, $fp
    lw      $ra, 180($sp)
    lw      $s0, 144($sp)
    lw      $s1, 148($sp)
    lw      $s2, 152($sp)
    lw      $s3, 156($sp)
    lw      $s4, 160($sp)
    lw      $s5, 164($sp)
    lw      $s6, 168($sp)
    lw      $s7, 172($sp)
    lw      $fp, 176($sp)
    jr      $ra
    addiu   $sp, $sp, FRAME
END(rom_printf_engine)

/* A character without a row: the first two characters of the text at 0xBFC09F00, "%?" (one
   when the format ended there, and then the cursor steps back onto the NUL), then an empty
   field. */
FUNC(rom_printf_unknown)
    addiu   $v0, $zero, '%'
    sb      $v0, 16($sp)
    sb      $v1, 17($sp)
    sltu    $a1, $zero, $v1
    addiu   $a1, $a1, 1
    sw      $a1, 132($sp)
    lui     $a0, %hi(VB_PRINTF_PERCENT)
    addiu   $a0, $a0, %lo(VB_PRINTF_PERCENT)
    OUTPUT
    lw      $v0, 132($sp)
    addiu   $v1, $zero, 2
    beq     $v0, $v1, 1f
    addu    $fp, $fp, $v0
    addiu   $s1, $s1, -1
1:  j       rom_printf_field
    move    $s2, $zero
END(rom_printf_unknown)

/* Integers of any base (row +4), digits from row +8, signed when row +12 is set, the '#' prefix
   at row +16 (kept reversed: each of its characters goes before the text's first). Kind 12 adds
   an ordinal suffix. '0' works through the precision; '+' wins over ' '. The function also holds
   the field-output step. */
FUNC(rom_printf_integer)
    addu    $v0, $a1, $a2
    sll     $v0, $v0, 3
    addu    $a1, $t2, $v0
    lw      $s0, 0($s3)
    addiu   $t7, $s3, 4
    lw      $s2, 4($a1)
    move    $v1, $s0
    /* A zero value keeps '#' in octal only: "%#x" of 0 is "0". */
    bne     $s0, $zero, 1f
    xori    $v0, $s2, 8
    sltiu   $v0, $v0, 1
    and     $t3, $t3, $v0
1:  lw      $s3, 12($a1)
    nop
    beq     $s3, $zero, 3f
    move    $t9, $zero
    bltz    $s0, 2f
    sll     $t9, $t5, 5
    beq     $t6, $zero, 3f
    nop
    b       3f
    addiu   $t9, $zero, '+'
2:  subu    $v1, $zero, $s0
    addiu   $t9, $zero, '-'
3:  beq     $t4, $zero, 4f
    sltu    $v0, $zero, $t9
    subu    $v0, $s7, $v0
    slt     $t0, $a0, $v0
    beq     $t0, $zero, 4f
    nop
    move    $a0, $v0
4:  addiu   $s0, $sp, 116
    addiu   $v0, $zero, 12
    bne     $t8, $v0, pf_digits
    nop
    /* st, nd, rd by the last digit unless the last two are 11..13; else th. */
    addiu   $t4, $zero, 10
    divu    $zero, $v1, $t4
    mfhi    $t4
    addiu   $t5, $zero, 100
    divu    $zero, $v1, $t5
    mfhi    $t5
    addiu   $t5, $t5, -11
    sltiu   $t5, $t5, 3
    bne     $t5, $zero, 47f
    addiu   $t4, $t4, -1
    sltiu   $t5, $t4, 3
    beq     $t5, $zero, 47f
    sll     $t4, $t4, 1
    lui     $t5, %hi(pf_suffixes)
    addu    $t5, $t5, $t4
    lhu     $t4, %lo(pf_suffixes)($t5)
    b       48f
    nop
47: ori     $t4, $zero, 0x6874
48: sh      $t4, 114($sp)
    addiu   $s0, $sp, 114
    /* Digits, lowest first, at least one. */
pf_digits:
    lw      $t4, 4($a1)
    lw      $t5, 8($a1)
    bne     $t4, $zero, 6f
    nop
    break   7
6:  divu    $zero, $v1, $t4
    sltu    $t0, $v1, $t4
    addiu   $s0, $s0, -1
    mfhi    $t1
    addu    $t1, $t5, $t1
    lbu     $t1, 0($t1)
    mflo    $v1
    sb      $t1, 0($s0)
    beq     $t0, $zero, 6b
    nop
    addiu   $t0, $sp, 116
    subu    $t0, $t0, $s0
7:  slt     $t1, $t0, $a0
    beq     $t1, $zero, 8f
    addiu   $t1, $zero, '0'
    addiu   $s0, $s0, -1
    sb      $t1, 0($s0)
    b       7b
    addiu   $t0, $t0, 1
8:  beq     $t9, $zero, 9f
    nop
    addiu   $s0, $s0, -1
    sb      $t9, 0($s0)
9:  beq     $t3, $zero, 11f
    nop
    lw      $t1, 16($a1)
    move    $t2, $a1
    beq     $t1, $zero, 11f
    nop
    lb      $t0, 0($t1)
    lb      $v0, 0($s0)
    nop
    beq     $t0, $v0, 11f
    nop
10: lb      $t0, 0($t1)
    nop
    beq     $t0, $zero, 11f
    addiu   $t1, $t1, 1
    addiu   $s0, $s0, -1
    b       10b
    sb      $t0, 0($s0)
11: addiu   $t0, $sp, 116
    subu    $s2, $t0, $s0
    move    $s3, $t7

    /* Field output: s0/s2 the text, s7 the width, s6 left, s5 centre; the pad text goes out in
       pieces of up to 52 characters. */
    .org 0x1A0
    .globl rom_printf_field
rom_printf_field:
    bne     $s6, $zero, rom_printf_left
    nop
    .globl rom_printf_pad_before
rom_printf_pad_before:
    subu    $s6, $s7, $s2
    bgtz    $s6, 3f
    nop
    bgtz    $s2, rom_printf_write
    move    $s6, $zero
    b       pf_done
    nop
3:  beq     $s5, $zero, 4f
    sra     $t0, $s6, 1
    subu    $s7, $s7, $t0
    move    $s6, $t0
4:  jal     rom_printf_pad
    addu    $fp, $fp, $s6
    move    $s6, $s5
    blez    $s2, pf_after
    nop
    .org 0x1F4
    .globl rom_printf_write
rom_printf_write:
    move    $a0, $s0
    move    $a1, $s2
    OUTPUT
    addu    $fp, $fp, $s2
    move    $s5, $s6
pf_after:
    subu    $s7, $s7, $s2
    beq     $s5, $zero, pf_done
    nop
    .globl rom_printf_trail
rom_printf_trail:
    blez    $s7, pf_done
    move    $s6, $s7
    jal     rom_printf_pad
    addu    $fp, $fp, $s7
    .org 0x244
pf_done:
    j       rom_printf_next
    addiu   $s1, $s1, 1

END(rom_printf_integer)

/* An 8-byte argument (a double) is skipped, 8-aligned; the field is empty. */
FUNC(rom_printf_skip8)
    addiu   $v1, $zero, -8
    addiu   $s3, $s3, 7
    and     $s3, $s3, $v1
    j       rom_printf_empty_field
    addiu   $s3, $s3, 8
END(rom_printf_skip8)

/* %n: the count so far into the word the argument names; the field is empty and unpadded. */
FUNC(rom_printf_count)
    lw      $v1, 0($s3)
    move    $s7, $zero
    sw      $fp, 0($v1)
    addiu   $s3, $s3, 4
    j       rom_printf_field
    move    $s2, $zero
END(rom_printf_count)

/* %%, padded like any field; also the one-character path of the character handler. */
FUNC(rom_printf_percent)
    addiu   $v1, $zero, '%'
    sb      $v1, 16($sp)
    .globl rom_printf_one_char
rom_printf_one_char:
    addiu   $s2, $zero, 1
    bne     $s6, $zero, rom_printf_write
    addiu   $s0, $sp, 16
    j       rom_printf_pad_before
    nop
END(rom_printf_percent)

/* A character repeated by the precision (once without one, never for 0). Kind 7 takes it from
   the argument, other kinds from the format character after the conversion. */
FUNC(rom_printf_char)
    addiu   $v1, $zero, 7
    bne     $t8, $v1, 1f
    nop
    lbu     $v1, 0($s3)
    b       2f
    addiu   $s3, $s3, 4
1:  lb      $v1, 1($s1)
    addiu   $s1, $s1, 1
2:  sb      $v1, 16($sp)
    bltz    $a0, rom_printf_one_char
    addiu   $a1, $zero, 1
3:  slt     $a2, $a1, $a0
    beq     $a2, $zero, 4f
    addu    $a2, $sp, $a1
    sb      $v1, 16($a2)
    b       3b
    addiu   $a1, $a1, 1
4:  addiu   $s0, $sp, 16
    j       rom_printf_field
    move    $s2, $a0
END(rom_printf_char)

/* A string in place, cut by the precision; a null address prints the text at 0xBFC09EF8. */
FUNC(rom_printf_string)
    lw      $s0, 0($s3)
    addiu   $s3, $s3, 4
    bne     $s0, $zero, 1f
    move    $s2, $zero
    lui     $s0, %hi(VB_PRINTF_NULL)
    addiu   $s0, $s0, %lo(VB_PRINTF_NULL)
1:  addu    $v1, $s0, $s2
    lb      $v1, 0($v1)
    nop
    beq     $v1, $zero, 2f
    nop
    b       1b
    addiu   $s2, $s2, 1
2:  bltz    $a0, rom_printf_field
    slt     $v1, $a0, $s2
    beq     $v1, $zero, rom_printf_field
    nop
    j       rom_printf_field
    move    $s2, $a0
END(rom_printf_string)

/* A string with control characters (and bytes from 0x7F up) as '^' and (c & 0x1F) | 0x40, built
   in the frame, at most 100 bytes, cut by the precision. A null address reads guest address 0. */
FUNC(rom_printf_caret)
    lw      $a1, 0($s3)
    addiu   $s0, $sp, 16
    addiu   $t0, $s3, 4
    move    $s2, $zero
1:  lb      $v1, 0($a1)
    nop
    beq     $v1, $zero, 3f
    addiu   $a1, $a1, 1
    addiu   $a2, $v1, -32
    sltiu   $a2, $a2, 95
    beq     $a2, $zero, 2f
    addu    $t3, $s0, $s2
    sb      $v1, 0($t3)
    b       25f
    addiu   $s2, $s2, 1
2:  addiu   $a2, $zero, '^'
    sb      $a2, 0($t3)
    andi    $v1, $v1, 0x1F
    ori     $v1, $v1, 0x40
    sb      $v1, 1($t3)
    addiu   $s2, $s2, 2
25: slti    $a2, $s2, 99
    bne     $a2, $zero, 1b
    nop
3:  move    $s3, $t0
    bltz    $a0, rom_printf_field
    slt     $v1, $a0, $s2
    beq     $v1, $zero, rom_printf_field
    nop
    j       rom_printf_field
    move    $s2, $a0

/* The left-justified start of the field-output step and its padding, in this function's body. */
    .globl rom_printf_left
rom_printf_left:
    bgtz    $s2, rom_printf_write
    nop
    b       rom_printf_trail
    subu    $s7, $s7, $s2

/* s6 characters of pad text; the engine's ra is in its frame, so this may use ra. */
    .globl rom_printf_pad
rom_printf_pad:
    sw      $ra, 140($sp)
1:  slti    $t0, $s6, PAD_CHUNK
    bne     $t0, $zero, 2f
    lw      $a0, 120($sp)
    addiu   $a1, $zero, PAD_CHUNK
    OUTPUT
    b       1b
    addiu   $s6, $s6, -PAD_CHUNK
2:  blez    $s6, 3f
    move    $a1, $s6
    OUTPUT
3:  lw      $ra, 140($sp)
    nop
    jr      $ra
    nop
END(rom_printf_caret)

/* The handler table: kind k -> handler. Kinds 8 to 11 have no row and name the integer handler. */
    .section .rodata.rom_printf_handlers, "a", @progbits
    .type rom_printf_handlers, @object
rom_printf_handlers:
    .word rom_printf_integer, rom_printf_skip8, rom_printf_count, rom_printf_percent
    .word rom_printf_char, rom_printf_string, rom_printf_caret, rom_printf_char
    .word rom_printf_integer, rom_printf_integer, rom_printf_integer, rom_printf_integer
    .word rom_printf_integer
    .size rom_printf_handlers, .-rom_printf_handlers

/* Prefixes, reversed (see the integer handler), and the upper-case digits. */
    .section .rodata.rom_printf_texts, "a", @progbits
pf_prefix_hex: .asciz "x0"
pf_prefix_hex_upper: .asciz "X0"
pf_prefix_octal: .asciz "0"
pf_digits_upper: .asciz "0123456789ABCDEF"
    .align 1
pf_suffixes: .ascii "stndrd"

/* The conversion table: character, base, digits, signed, '#' prefix, handler kind. d i u o x X
   p D U O as integers, N an ordinal (1st, 2nd, ...), c a character argument, C a character from
   the format ("%.3C-" writes ---), s a string, r a string in caret notation, n the count, %
   itself, and e f g E G skip their double argument. */
#define ROW(c, base, digits, sign, prefix, kind) .word c, base, digits, sign, prefix, kind
#define LOWER VB_DIGITS
    .section .rodata.rom_printf_conversions, "a", @progbits
    .type rom_printf_conversions, @object
rom_printf_conversions:
    ROW('d', 10, LOWER, 1, 0, 0)
    ROW('i', 10, LOWER, 1, 0, 0)
    ROW('u', 10, LOWER, 0, 0, 0)
    ROW('x', 16, LOWER, 0, pf_prefix_hex, 0)
    ROW('X', 16, pf_digits_upper, 0, pf_prefix_hex_upper, 0)
    ROW('o', 8, LOWER, 0, pf_prefix_octal, 0)
    ROW('p', 16, LOWER, 0, pf_prefix_hex, 0)
    ROW('s', 10, LOWER, 0, 0, 5)
    ROW('c', 10, LOWER, 0, 0, 7)
    ROW('%', 10, LOWER, 0, 0, 3)
    ROW('n', 10, LOWER, 0, 0, 2)
    ROW('D', 10, LOWER, 1, 0, 0)
    ROW('U', 10, LOWER, 0, 0, 0)
    ROW('O', 8, LOWER, 0, pf_prefix_octal, 0)
    ROW('N', 10, LOWER, 0, 0, 12)
    ROW('r', 10, LOWER, 0, 0, 6)
    ROW('C', 10, LOWER, 0, 0, 4)
    ROW('f', 10, LOWER, 0, 0, 1)
    ROW('e', 10, LOWER, 0, 0, 1)
    ROW('g', 10, LOWER, 0, 0, 1)
    ROW('E', 10, LOWER, 0, 0, 1)
    ROW('G', 10, LOWER, 0, 0, 1)
    .size rom_printf_conversions, .-rom_printf_conversions
