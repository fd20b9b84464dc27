/* Kanji font lookup: a Shift-JIS code to the ROM address of its 30-byte glyph. The non-kanji
   block 0x8140..0x84BE has its glyphs from 0xBFC66000, the level-1 kanji 0x889F..0x9872 from
   0xBFC69D68 (524 glyphs later). A range table maps each run of consecutive assigned codes to
   consecutive glyph numbers. */
#include "vb_asm.h"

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

/* The range tables: {first code, glyph number of that code} halfword pairs over the codes that
   JIS X 0208 assigns, the non-kanji glyphs numbered from 0 and the kanji glyphs from 0 again,
   ended by an entry above 0x9872. The spare table holds the same rows. */
#define KANJI_RANGES \
    .hword 0x8140, 0, 0x8180, 63, 0x81B8, 108, 0x81C8, 116; \
    .hword 0x81DA, 123, 0x81F0, 138, 0x81FC, 146, 0x824F, 147; \
    .hword 0x8260, 157, 0x8281, 183, 0x829F, 209, 0x8340, 292; \
    .hword 0x8380, 355, 0x839F, 378, 0x83BF, 402, 0x8440, 426; \
    .hword 0x8470, 459, 0x8480, 474, 0x849F, 492, 0x889F, 0; \
    .hword 0x8940, 94, 0x8980, 157, 0x8A40, 282, 0x8A80, 345; \
    .hword 0x8B40, 470, 0x8B80, 533, 0x8C40, 658, 0x8C80, 721; \
    .hword 0x8D40, 846, 0x8D80, 909, 0x8E40, 1034, 0x8E80, 1097; \
    .hword 0x8F40, 1222, 0x8F80, 1285, 0x9040, 1410, 0x9080, 1473; \
    .hword 0x9140, 1598, 0x9180, 1661, 0x9240, 1786, 0x9280, 1849; \
    .hword 0x9340, 1974, 0x9380, 2037, 0x9440, 2162, 0x9480, 2225; \
    .hword 0x9540, 2350, 0x9580, 2413, 0x9640, 2538, 0x9680, 2601; \
    .hword 0x9740, 2726, 0x9780, 2789, 0x9840, 2914, 0xFFFF, 0

    .section .rodata.rom_kanji_ranges, "a", @progbits
    .type rom_kanji_ranges, @object
rom_kanji_ranges:
    KANJI_RANGES
    .size rom_kanji_ranges, .-rom_kanji_ranges

    .section .rodata.rom_kanji_ranges_spare, "a", @progbits
    .type rom_kanji_ranges_spare, @object
rom_kanji_ranges_spare:
    KANJI_RANGES
    .size rom_kanji_ranges_spare, .-rom_kanji_ranges_spare
