/* Kanji font lookup: a Shift-JIS code to the ROM address of its 30-byte glyph. The non-kanji
   block 0x8140..0x84BE has its glyphs from 0xBFC66000, the level-1 kanji 0x889F..0x9872 from
   0xBFC69D68 (524 glyphs later). A range table maps each run of consecutive assigned codes to
   consecutive glyph numbers. */
#include "vb_asm.h"
#include "vb_kanji_ranges.h"

#define FONT_NON_KANJI 0xBFC66000
#define FONT_KANJI 0xBFC69D68

/* The glyph number of a code (low 16 bits), or 0 outside 0x8140..0x9872. The search starts at
   entry 1 and stops at the first entry whose first code lies above the code. The spare table is
   taken only when the font base is 0, which it never is. */
FUNC(rom_kanji_glyph_number)
    andi    $a0, $a0, 0xFFFF
    ori     $v0, $zero, 0x8140
    subu    $v0, $a0, $v0
    andi    $v0, $v0, 0xFFFF
    sltiu   $v0, $v0, 0x1733
    beq     $v0, $zero, 3f
    move    $v0, $zero
    lui     $v1, %hi(FONT_NON_KANJI)
    addiu   $v1, $v1, %lo(FONT_NON_KANJI)
    bne     $v1, $zero, 1f
    lui     $v1, %hi(VB_D_1FC0A1B8)
    lui     $v1, %hi(VB_D_1FC0A0E8)
    b       2f
    addiu   $v1, $v1, %lo(VB_D_1FC0A0E8)
1:  addiu   $v1, $v1, %lo(VB_D_1FC0A1B8)
2:  addiu   $v1, $v1, 4
4:  lhu     $v0, 0($v1)
    nop
    sltu    $v0, $a0, $v0
    beq     $v0, $zero, 4b
    addiu   $v1, $v1, 4
    lhu     $v0, -6($v1)
    lhu     $t0, -8($v1)
    addu    $v0, $a0, $v0
    subu    $v0, $v0, $t0
    andi    $v0, $v0, 0xFFFF
3:  jr      $ra
    nop
END(rom_kanji_glyph_number)

/* The glyph address of a code, or 0xFFFFFFFF outside both blocks; both range tests use the low
   16 bits only (0x00018140 is 0x8140). */
FUNC(rom_kanji_glyph_address)
    ori     $v0, $zero, 0x8140
    subu    $v0, $a0, $v0
    andi    $v0, $v0, 0xFFFF
    sltiu   $v0, $v0, 0x37F
    beq     $v0, $zero, 1f
    lui     $v1, %hi(FONT_NON_KANJI)
    b       2f
    addiu   $v1, $v1, %lo(FONT_NON_KANJI)
1:  ori     $v0, $zero, 0x889F
    subu    $v0, $a0, $v0
    andi    $v0, $v0, 0xFFFF
    sltiu   $v0, $v0, 0xFD4
    beq     $v0, $zero, 3f
    lui     $v1, %hi(FONT_KANJI)
    addiu   $v1, $v1, %lo(FONT_KANJI)
2:  addiu   $sp, $sp, -24
    sw      $ra, 20($sp)
    sw      $v1, 16($sp)
    jal     rom_kanji_glyph_number
    andi    $a0, $a0, 0xFFFF
    lw      $v1, 16($sp)
    lw      $ra, 20($sp)
    sll     $a0, $v0, 5
    sll     $v0, $v0, 1
    subu    $v0, $a0, $v0
    addu    $v0, $v1, $v0
    jr      $ra
    addiu   $sp, $sp, 24
3:  jr      $ra
    addiu   $v0, $zero, -1
END(rom_kanji_glyph_address)

/* The range tables (vb_kanji_ranges.h): {first code, glyph number} halfword pairs. The spare
   table holds the same rows. */
#define KANJI_RANGE(code, glyph) .hword code, glyph;

    .section .rodata.rom_kanji_ranges, "a", @progbits
    .type rom_kanji_ranges, @object
rom_kanji_ranges:
    KANJI_RANGE_TABLE
    .size rom_kanji_ranges, .-rom_kanji_ranges

    .section .rodata.rom_kanji_ranges_spare, "a", @progbits
    .type rom_kanji_ranges_spare, @object
rom_kanji_ranges_spare:
    KANJI_RANGE_TABLE
    .size rom_kanji_ranges_spare, .-rom_kanji_ranges_spare

/* The glyphs: 15 rows of 16 pixels, two bytes a row, the left pixel in the high bit (converted
   at build time from the Shinonome font; blank without it). */
#ifdef VESBIOS_KANJI_GLYPHS
    .section .rodata.rom_kanji_glyphs_non_kanji, "a", @progbits
    .type rom_kanji_glyphs_non_kanji, @object
rom_kanji_glyphs_non_kanji:
    .incbin "kanji_non_kanji.bin"
    .size rom_kanji_glyphs_non_kanji, .-rom_kanji_glyphs_non_kanji

    .section .rodata.rom_kanji_glyphs_level1, "a", @progbits
    .type rom_kanji_glyphs_level1, @object
rom_kanji_glyphs_level1:
    .incbin "kanji_level1.bin"
    .size rom_kanji_glyphs_level1, .-rom_kanji_glyphs_level1
#else
    .section .rodata.rom_kanji_glyphs_non_kanji, "a", @progbits
rom_kanji_glyphs_non_kanji:
    .space 524 * 30
    .section .rodata.rom_kanji_glyphs_level1, "a", @progbits
rom_kanji_glyphs_level1:
    .space 2965 * 30
#endif
