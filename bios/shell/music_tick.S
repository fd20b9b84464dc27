/* The music player's ticks between rows: the current row's cells walked once more, each
   channel's effect continued (arpeggio, slides, tone slide, vibrato, tremolo, volume slides,
   retrigger, note cut). The pass opens its frame only at the first cell whose effect is not 15.
   Loop registers, kept by every handler and by the voice volume routine: t0 = channel, t1 = its
   voice registers, t2 = 7093789, t3 = its cell, t4 = the tick handler table, t5 = channel 0's
   record, t6 = channels, t7 = 1, a3 = the channel's record. A handler starts with v0 = the
   parameter, a0 = x, a1 = y, a2 = 1. */
#include "vb_asm.h"
#include "vb_music.h"

#define TICK 0x3D70
#define PERIODS 0x37D4
#define WAVE 0x3C54
#define VOICE_VOLUME 0x80032A50

/* v0 = amplitude: times the depth (the high nibble of the byte at off(a3), kept in a1), shifted
   right by shift: the swing in v0. */
#define SWING(off, shift)                       \
    lbu     $a1, off($a3);                      \
    nop;                                        \
    srl     $a2, $a1, 4;                        \
    multu   $v0, $a2;                           \
    mflo    $v0;                                \
    srl     $v0, $v0, shift

/* a2 = a0 plus the swing v0, or minus it while the position t8 is negative. */
#define SWUNG                                   \
    bltz    $t8, 1f;                            \
    subu    $a2, $a0, $v0;                      \
    addu    $a2, $a0, $v0;                      \
1:

/* The position t8 moved on by the low nibble of speed, kept in -32..31, stored at off(a3). */
#define MOVE_ON(speed, off)                     \
    andi    $v1, speed, 15;                     \
    addu    $t8, $t8, $v1;                      \
    slti    $v1, $t8, 32;                       \
    bne     $v1, $zero, 2f;                     \
    nop;                                        \
    addiu   $t8, $t8, -64;                      \
2:  sb      $t8, off($a3)

FUNC(sh_tick_pass)
    lui     $t9, 0x8004
    lw      $t3, 0x3D68($t9)        /* the row's first cell */
    lui     $t1, 0x1F80
    ori     $t1, $t1, 0x1C00
    lui     $t2, 0x006C
    addiu   $t2, $t2, 15901
    lui     $t4, 0x8004
    ori     $t4, $t4, 0x372C
    lui     $t5, 0x8004
    ori     $t5, $t5, 0x4E88
    move    $a3, $t5
    lw      $t6, 0x3D88($t9)
    move    $t0, $zero
    addiu   $t7, $zero, 1
    .globl  sh_tick_test
sh_tick_test:
    bne     $t0, $t6, sh_tick_frameless
    nop
    jr      $ra
    nop
END(sh_tick_pass)

FUNC(sh_tick_decode)
    j       sh_tick_decode_framed
    nop
END(sh_tick_decode)

FUNC(sh_tick_dispatch)
    sll     $t8, $v1, 2
    addu    $t8, $t8, $t4
    lw      $t8, 0($t8)
    addiu   $a2, $zero, 1
    jr      $t8
    andi    $a1, $v0, 15
END(sh_tick_dispatch)

/* Effect 0: the note, the note + x, the note + y on ticks 0, 1, 2 mod 3. Its tail is the pitch
   from the period in a0, shared by every handler. */
FUNC(sh_tick_arpeggio)
    beq     $v0, $zero, sh_tick_next
    lui     $t9, 0x8004
    lbu     $t8, TICK($t9)
    addiu   $t9, $zero, 3
    divu    $zero, $t8, $t9
    mfhi    $t8
    addiu   $t9, $zero, 1
    beq     $t8, $t9, sh_tick_arp_x
    addiu   $t9, $zero, 2
    beq     $t8, $t9, sh_tick_arp_y
    nop
    lh      $a0, 2($a3)
    nop
    .globl  sh_tick_pitch
sh_tick_pitch:
    MUSIC_PITCH($t2, $t1)
    j       sh_tick_next
    nop
END(sh_tick_arpeggio)

/* The next channel, or the end of the pass. */
FUNC(sh_tick_next)
    addiu   $t0, $t0, 1
    .globl  sh_tick_next_cell
sh_tick_next_cell:
    addiu   $t3, $t3, 4
    addiu   $a3, $a3, 16
    bne     $t0, $t6, sh_tick_decode
    addiu   $t1, $t1, 16
    lw      $ra, 20($sp)
    nop
    jr      $ra
    addiu   $sp, $sp, 24
END(sh_tick_next)

FUNC(sh_tick_arp_x)
    lhu     $t8, 0($a3)
    nop
    .globl  sh_tick_arp_add
sh_tick_arp_add:
    addu    $t8, $t8, $a0
    sll     $t8, $t8, 1
    lui     $t9, 0x8004
    addu    $t8, $t8, $t9
    lhu     $a0, PERIODS($t8)
    j       sh_tick_pitch
    nop
END(sh_tick_arp_x)

FUNC(sh_tick_arp_y)
    lhu     $t8, 0($a3)
    j       sh_tick_arp_add
    move    $a0, $a1
END(sh_tick_arp_y)

/* Effect 1: the period down by P, not below 108. */
FUNC(sh_tick_slide_up)
    lh      $a0, 2($a3)
    nop
    subu    $a0, $a0, $v0
    slti    $t8, $a0, 108
    beq     $t8, $zero, 1f
    nop
    addiu   $a0, $zero, 108
    .globl  sh_tick_set_period
sh_tick_set_period:
1:  j       sh_tick_pitch
    sh      $a0, 2($a3)
END(sh_tick_slide_up)

/* Effect 2: the period up by P, not above 907. */
FUNC(sh_tick_slide_down)
    lh      $a0, 2($a3)
    nop
    addu    $a0, $a0, $v0
    slti    $t8, $a0, 908
    bne     $t8, $zero, sh_tick_set_period
    nop
    j       sh_tick_set_period
    addiu   $a0, $zero, 907
END(sh_tick_slide_down)

/* Effect 5: the volume slide, then the tone slide. */
FUNC(sh_tick_tone_volume)
    jal     sh_tick_volume_slide
    nop
    jal     sh_tick_level
    nop
    jal     VOICE_VOLUME
    move    $a0, $t0
    j       sh_tick_tone
    nop
END(sh_tick_tone_volume)

/* Effect 3: the period towards the target at the slide speed, stopping on it. */
FUNC(sh_tick_tone)
    lh      $t8, 2($a3)
    lhu     $t9, 4($a3)
    lbu     $v1, 6($a3)
    slt     $a0, $t8, $t9
    beq     $a0, $zero, 1f
    nop
    addu    $t8, $t8, $v1
    slt     $a0, $t9, $t8
    bne     $a0, $zero, 2f
    nop
    b       3f
    nop
1:  slt     $a0, $t9, $t8
    beq     $a0, $zero, 3f
    nop
    subu    $t8, $t8, $v1
    slt     $a0, $t8, $t9
    beq     $a0, $zero, 3f
    nop
2:  move    $t8, $t9
3:  sh      $t8, 2($a3)
    j       sh_tick_pitch
    move    $a0, $t8
END(sh_tick_tone)

/* Effect 6: the volume slide, then the vibrato. Also the voice level of a volume. */
FUNC(sh_tick_vibrato_volume)
    jal     sh_tick_volume_slide
    nop
    jal     sh_tick_level
    nop
    jal     VOICE_VOLUME
    move    $a0, $t0
    j       sh_tick_vibrato
    nop
    .globl  sh_tick_level
sh_tick_level:                      /* v0 = volume: a1, a2 = the sides' levels */
    MUSIC_STEREO_LEVEL($t0)
    jr      $ra
    nop
END(sh_tick_vibrato_volume)

/* Effect 4: the period swung by the wave at the vibrato's depth (not stored), the position moved
   on by its speed. Also the wave's amplitude for both vibrato and tremolo: t8 = position (its sign
   picks the ramp's direction), v1 = index, t9 = wave control; v0 = amplitude. */
FUNC(sh_tick_vibrato)
    lb      $t8, 9($a3)
    lbu     $t9, 13($a3)
    andi    $v1, $t8, 31
    jal     sh_tick_wave
    andi    $t9, $t9, 3
    SWING(11, 7)
    lh      $a0, 2($a3)
    nop
    SWUNG
    MOVE_ON($a1, 9)
    j       sh_tick_pitch
    move    $a0, $a2
    .globl  sh_tick_wave
sh_tick_wave:
    addiu   $a0, $zero, 1
    bne     $t9, $a0, 1f
    addiu   $a0, $zero, 2
    bltz    $t8, 3f
    sll     $v0, $v1, 3
    jr      $ra
    nop
3:  addiu   $a0, $zero, 255
    jr      $ra
    subu    $v0, $a0, $v0
1:  bne     $t9, $a0, 2f
    lui     $a0, 0x8004
    jr      $ra
    addiu   $v0, $zero, 255
2:  addu    $a0, $a0, $v1
    lbu     $v0, WAVE($a0)
    jr      $ra
    nop
END(sh_tick_vibrato)

/* Effect 7: the volume swung by the wave (index and wave from channel 0, depth from this
   channel's waveform control), the position moved on; at most 63. Then the voice volume tail
   that the volume effects share, and their helpers. */
FUNC(sh_tick_tremolo)
    lb      $v1, 10($t5)
    lbu     $t9, 13($t5)
    lb      $t8, 10($a3)
    andi    $v1, $v1, 31
    jal     sh_tick_wave
    andi    $t9, $t9, 3
    SWING(13, 6)
    lbu     $a0, 7($a3)
    nop
    SWUNG
    sll     $a2, $a2, 16
    sra     $a2, $a2, 16
    lbu     $a1, 12($a3)
    nop
    MOVE_ON($a1, 10)
    slti    $v1, $a2, 64
    bne     $v1, $zero, 3f
    move    $v0, $a2
    addiu   $v0, $zero, 63
3:
    .globl  sh_tick_volume
sh_tick_volume:                     /* v0 = volume: the voice's volumes, then the next channel */
    jal     sh_tick_level
    nop
    jal     VOICE_VOLUME
    move    $a0, $t0
    j       sh_tick_next
    nop
    .globl  sh_tick_volume_slide
sh_tick_volume_slide:               /* v0 = P, a0 = x: the volume slid, stored and in v0 */
    lbu     $v1, 7($a3)
    sltiu   $t8, $v0, 17
    beq     $t8, $zero, 1f
    nop
    subu    $v0, $v1, $v0
    bgez    $v0, 2f
    nop
    b       2f
    move    $v0, $zero
1:  addu    $v0, $v1, $a0
    sltiu   $t8, $v0, 64
    bne     $t8, $zero, 2f
    nop
    addiu   $v0, $zero, 63
2:  jr      $ra
    sb      $v0, 7($a3)
END(sh_tick_tremolo)

/* Effect 10: the volume slide. Also the cell decode of the framed pass. */
FUNC(sh_tick_volume_effect)
    jal     sh_tick_volume_slide
    nop
    j       sh_tick_volume
    nop
    .globl  sh_tick_decode_framed
sh_tick_decode_framed:              /* the next cell: effect 15 is passed over */
    lbu     $v1, 2($t3)
    lbu     $v0, 3($t3)
    andi    $v1, $v1, 15
    addiu   $t8, $zero, 15
    beq     $v1, $t8, sh_tick_next
    srl     $a0, $v0, 4
    j       sh_tick_dispatch
    nop
END(sh_tick_volume_effect)

/* Effect 14: x = 9 keys the voice on again every y ticks; x = 12 cuts the note at tick y. Also
   the frameless start of the pass and the framed cell decode. */
FUNC(sh_tick_extended)
    addiu   $t8, $zero, 9
    bne     $a0, $t8, 1f
    lui     $t9, 0x8004
    lw      $v1, TICK($t9)
    bne     $a1, $zero, 2f
    nop
    break   7
2:  divu    $zero, $v1, $a1
    mfhi    $v1
    bne     $v1, $zero, sh_tick_next
    sllv    $v1, $t7, $t0
    lui     $t9, 0x1F80
    sh      $v1, 0x1D88($t9)        /* key on: the low half, then the high half */
    srl     $v1, $v1, 16
    j       sh_tick_next
    sh      $v1, 0x1D8A($t9)
1:  addiu   $t8, $zero, 12
    bne     $a0, $t8, sh_tick_next
    nop
    lw      $v1, TICK($t9)
    nop
    bne     $v1, $a1, sh_tick_next
    nop
    sb      $zero, 7($a3)
    move    $a1, $zero
    move    $a2, $zero
    jal     VOICE_VOLUME
    move    $a0, $t0
    j       sh_tick_next
    nop
/* The pass's start: cells with effect 15 passed without a frame; the frame opened at the first
   other one. */
    .globl  sh_tick_frameless
sh_tick_frameless:
    lbu     $v1, 2($t3)
    addiu   $t8, $zero, 15
    andi    $v1, $v1, 15
    beq     $v1, $t8, 1f
    nop
    addiu   $sp, $sp, -24
    j       sh_tick_decode_framed
    sw      $ra, 20($sp)
1:  addiu   $t3, $t3, 4
    addiu   $t1, $t1, 16
    addiu   $a3, $a3, 16
    j       sh_tick_test
    addiu   $t0, $t0, 1
END(sh_tick_extended)
