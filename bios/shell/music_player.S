/* The music player's step, once per clock tick: between rows the tick effects; at a row the
   pending jump and break, the row's cells (sample, note with key-on, row command) and the row
   advance. s0 = 0x80040000 (the player's words), s1 = the pattern delay outside the channel loop
   and the sample slots inside it. Channel loop registers, which the row handlers keep: t1 =
   channel, a3 = its record, t6 = its voice registers, t5 = its cell, s6 = channels; per cell t0 =
   parameter, s5 = x, t2 = y, t4 = period, t8 = sample slot, t3 = effect; sp+16 = the row
   handler table. */
#include "vb_asm.h"
#include "vb_music.h"

#define TICK 0x3D70
#define SPEED 0x3D74
#define ROW 0x3D78
#define PATTERN 0x3D7C
#define ORDER 0x3D80
#define SONG 0x3D84
#define CHANNELS 0x3D88
#define DELAY 0x3D54
#define JUMP_TARGET 0x3D58
#define JUMP 0x3D5C
#define BREAK_ROW 0x3D60
#define BREAK 0x3D64
#define CELLS 0x3D68
#define ORDERS 0x5008
#define PERIODS 0x37D4

/* t7 = order table, t3 = song length, t1 = the new order position (0 at the song's end): stores
   it and its pattern. */
#define SET_ORDER                               \
    sltu    $t2, $t1, $t3;                      \
    bne     $t2, $zero, 7f;                     \
    nop;                                        \
    move    $t1, $zero;                         \
7:  sw      $t1, ORDER($s0);                    \
    addu    $t2, $t7, $t1;                      \
    lbu     $t2, 0($t2);                        \
    nop;                                        \
    sw      $t2, PATTERN($s0)

FUNC(sh_music_step)
    addiu   $sp, $sp, -64
    sw      $ra, 60($sp)
    sw      $fp, 56($sp)
    sw      $s7, 52($sp)
    sw      $s6, 48($sp)
    sw      $s5, 44($sp)
    sw      $s4, 40($sp)
    sw      $s3, 36($sp)
    sw      $s2, 32($sp)
    sw      $s1, 28($sp)
    sw      $s0, 24($sp)
    lui     $s0, 0x8004
    lbu     $s1, DELAY($s0)
    lw      $t0, TICK($s0)
    lw      $t1, SPEED($s0)
    addiu   $t0, $t0, 1
    sw      $t0, TICK($s0)
    sltu    $t2, $t0, $t1
    beq     $t2, $zero, 1f
    nop
    jal     sh_tick_pass            /* between rows */
    nop
    b       sh_row_exit
    nop
1:  sw      $zero, TICK($s0)
    beq     $s1, $zero, 2f
    nop
    addiu   $s1, $s1, -1            /* the row held */
    jal     sh_tick_pass
    nop
    b       sh_row_exit
    nop
2:  lw      $t0, JUMP($s0)
    lw      $t7, ORDERS($s0)
    lw      $t3, SONG($s0)
    beq     $t0, $zero, 3f
    nop
    sw      $zero, ROW($s0)
    lw      $t1, JUMP_TARGET($s0)
    nop
    SET_ORDER
3:  lw      $t4, BREAK($s0)
    nop
    beq     $t4, $zero, 4f
    nop
    lw      $t5, BREAK_ROW($s0)
    nop
    srl     $t6, $t5, 4
    sll     $t8, $t6, 3
    sll     $t6, $t6, 1
    addu    $t6, $t6, $t8
    andi    $t5, $t5, 15
    addu    $t5, $t5, $t6           /* two decimal digits, the low one unchecked */
    sltiu   $t6, $t5, 64
    bne     $t6, $zero, 31f
    nop
    move    $t5, $zero
31: sw      $t5, ROW($s0)
    bne     $t0, $zero, 4f          /* a jump already moved the order position */
    nop
    lw      $t1, ORDER($s0)
    nop
    addiu   $t1, $t1, 1
    SET_ORDER
4:  lw      $s6, CHANNELS($s0)
    lw      $t1, PATTERN($s0)
    lw      $t2, ROW($s0)
    sll     $t1, $t1, 6
    addu    $t1, $t1, $t2
    multu   $t1, $s6
    mflo    $t1
    sll     $t1, $t1, 2
    addu    $t1, $t1, $t7
    addiu   $t5, $t1, 132
    sw      $zero, BREAK($s0)
    sw      $zero, JUMP($s0)
    sw      $t5, CELLS($s0)
    move    $t1, $zero
    ori     $a3, $s0, 0x4E88
    lui     $t6, 0x1F80
    ori     $t6, $t6, 0x1C00
    ori     $s1, $s0, 0x500C
    ori     $t9, $s0, 0x3768
    sw      $t9, 16($sp)
    .globl  sh_row_test
sh_row_test:
    beq     $t1, $s6, sh_row_done
    nop
    lbu     $v0, 0($t5)
    lbu     $v1, 1($t5)
    lbu     $t3, 2($t5)
    lbu     $t0, 3($t5)
    andi    $t4, $v0, 15
    sll     $t4, $t4, 8
    or      $t4, $t4, $v1           /* period */
    andi    $v0, $v0, 0xF0
    srl     $v1, $t3, 4
    or      $fp, $v0, $v1           /* sample number */
    andi    $t3, $t3, 15            /* effect */
    srl     $s5, $t0, 4
    andi    $t2, $t0, 15
    addiu   $v0, $zero, 9
    beq     $t3, $v0, 5f
    nop
    sh      $zero, 14($a3)          /* the sample offset lasts only while effect 9 does */
5:  beq     $fp, $zero, 6f
    move    $t8, $zero
    addiu   $t8, $fp, -1
    sb      $t8, 8($a3)
    sll     $v0, $t8, 2
    addu    $v0, $v0, $s1
    lbu     $v1, 3($v0)             /* the slot's volume, at most 63 */
    lhu     $s3, 0($v0)             /* its SPU address / 16 */
    sltiu   $a0, $v1, 64
    bne     $a0, $zero, 51f
    nop
    addiu   $v1, $zero, 63
51: sb      $v1, 7($a3)
    addiu   $a0, $zero, 7
    beq     $t3, $a0, 52f
    nop
    jal     sh_row_volume
    move    $v0, $v1
52: lhu     $v0, 14($a3)
    nop
    addiu   $v0, $v0, 4
    andi    $v0, $v0, 31
    sllv    $v1, $s3, $v0
    srl     $v1, $v1, 3
    sh      $v1, 6($t6)             /* start address */
6:  beq     $t4, $zero, 7f
    lui     $v0, 0x8004
    addiu   $a0, $zero, 34          /* the note: finetune 0's entries 34 down to 0 */
61: sll     $v1, $a0, 1
    addu    $v1, $v1, $v0
    lhu     $v1, PERIODS($v1)
    nop
    beq     $v1, $t4, 62f
    nop
    addiu   $a0, $a0, -1
    bgez    $a0, 61b
    nop
62: lbu     $v0, 8($a3)
    nop
    sll     $v0, $v0, 2
    addu    $v0, $v0, $s1
    lbu     $v0, 2($v0)             /* finetune */
    nop
    sll     $v1, $v0, 5
    sll     $v0, $v0, 2
    addu    $v0, $v0, $v1
    addu    $v0, $v0, $a0
    sh      $v0, 0($a3)             /* note index */
    lbu     $v1, 13($a3)
    nop
    andi    $a0, $v1, 0x0C
    bne     $a0, $zero, 63f
    nop
    sb      $zero, 9($a3)
63: sltiu   $a0, $v1, 64
    beq     $a0, $zero, 64f
    nop
    sb      $zero, 10($a3)
64: addiu   $a0, $t3, -3
    andi    $a0, $a0, 0xFD
    beq     $a0, $zero, 65f         /* a tone slide keeps the playing note */
    nop
    jal     sh_spu_wait_idle
    nop
    addiu   $v1, $zero, 1
    sllv    $v0, $v1, $t1
    lui     $v1, 0x1F80
    sh      $v0, 0x1D88($v1)        /* key on */
    srl     $v0, $v0, 16
    sh      $v0, 0x1D8A($v1)
    lhu     $v0, 0($a3)
    nop
    sll     $v0, $v0, 1
    lui     $v1, 0x8004
    addu    $v0, $v0, $v1
    lhu     $v0, PERIODS($v0)
    nop
    sh      $v0, 2($a3)
65: jal     sh_row_pitch
    lh      $a0, 2($a3)
7:  addiu   $v0, $t3, -3
    sltiu   $v1, $v0, 13
    beq     $v1, $zero, sh_row_next
    sll     $v0, $v0, 2
    lw      $v1, 16($sp)
    nop
    addu    $v0, $v0, $v1
    lw      $v0, 0($v0)
    nop
    jr      $v0
    nop
sh_row_done:
    lbu     $s1, DELAY($s0)
    lw      $t0, ROW($s0)
    lw      $t1, BREAK($s0)
    addiu   $t0, $t0, 1
    sltiu   $t2, $t0, 64
    beq     $t2, $zero, sh_row_end_of_pattern
    nop
    bne     $t1, $zero, sh_row_end_of_pattern
    nop
    sw      $t0, ROW($s0)
    .globl  sh_row_exit
sh_row_exit:
    sb      $s1, DELAY($s0)
    lw      $ra, 60($sp)
    lw      $fp, 56($sp)
    lw      $s7, 52($sp)
    lw      $s6, 48($sp)
    lw      $s5, 44($sp)
    lw      $s4, 40($sp)
    lw      $s3, 36($sp)
    lw      $s2, 32($sp)
    lw      $s1, 28($sp)
    lw      $s0, 24($sp)
    jr      $ra
    addiu   $sp, $sp, 64
/* a0 = period: the channel's voice pitch. */
    .globl  sh_row_pitch
sh_row_pitch:
    lui     $v0, 0x006C
    addiu   $v0, $v0, 15901
    MUSIC_PITCH($v0, $t6)
    jr      $ra
    nop
/* v0 = volume: the channel's voice volumes. Keeps its return in the frame's spare word. */
    .globl  sh_row_volume
sh_row_volume:
    sw      $ra, 20($sp)
    MUSIC_STEREO_LEVEL($t1)
    jal     sh_spu_voice_volume
    move    $a0, $t1
    lw      $ra, 20($sp)
    nop
    jr      $ra
    nop
END(sh_music_step)

/* Effect 3: the slide speed, and the decoded note as its target. */
FUNC(sh_row_tone)
    beq     $t0, $zero, 1f
    nop
    sb      $t0, 6($a3)
1:  lhu     $v0, 0($a3)
    beq     $t4, $zero, sh_row_next
    sll     $v0, $v0, 1
    lui     $v1, 0x8004
    addu    $v0, $v0, $v1
    lhu     $v0, PERIODS($v0)
    j       sh_row_next
    sh      $v0, 4($a3)
END(sh_row_tone)

FUNC(sh_row_next)
    addiu   $t5, $t5, 4
    .globl  sh_row_next_channel
sh_row_next_channel:
    addiu   $t1, $t1, 1
    addiu   $a3, $a3, 16
    j       sh_row_test
    addiu   $t6, $t6, 16
END(sh_row_next)

/* The speed nibble of the byte at off(a3) from x when x is not 0; then, when y is not 0, its
   high nibble from the instruction given last, which puts it in a0. */
#define SPEED_AND_DEPTH(off, ...)               \
    lbu     $v0, off($a3);                      \
    beq     $s5, $zero, 1f;                     \
    andi    $v1, $v0, 0xF0;                     \
    or      $v0, $v1, $s5;                      \
    sb      $v0, off($a3);                      \
1:  beq     $t2, $zero, sh_row_next;            \
    andi    $v1, $v0, 0x0F;                     \
    __VA_ARGS__;                                \
    or      $v0, $v1, $a0;                      \
    j       sh_row_next;                        \
    sb      $v0, off($a3)

/* Effect 4: speed from x, depth from the parameter's high nibble. */
FUNC(sh_row_vibrato)
    SPEED_AND_DEPTH(11, andi $a0, $t0, 0xF0)
END(sh_row_vibrato)

/* Effect 7: speed from x, y kept in the high nibble. */
FUNC(sh_row_tremolo)
    SPEED_AND_DEPTH(12, sll $a0, $t2, 4)
END(sh_row_tremolo)

/* Effect 9: the sample offset, P x 128 bytes. */
FUNC(sh_row_offset)
    beq     $t0, $zero, sh_row_next
    sll     $v0, $t0, 7
    j       sh_row_next
    sh      $v0, 14($a3)
END(sh_row_offset)

/* Effect 11: a jump to order position P, the first of a row only. */
FUNC(sh_row_jump)
    lw      $v0, JUMP($s0)
    addiu   $v1, $zero, 1
    bne     $v0, $zero, sh_row_next
    nop
    sw      $v1, JUMP($s0)
    j       sh_row_next
    sw      $t0, JUMP_TARGET($s0)
END(sh_row_jump)

/* Effect 12: the volume, 63 above 64. Its store and voice volume serve the fine volume slides. */
FUNC(sh_row_volume_effect)
    sltiu   $v0, $t0, 65
    bne     $v0, $zero, 1f
    move    $v0, $t0
    addiu   $v0, $zero, 63
    .globl  sh_row_store_volume
sh_row_store_volume:
1:  sb      $v0, 7($a3)
    jal     sh_row_volume
    nop
    j       sh_row_next
    nop
END(sh_row_volume_effect)

/* Effect 13: a pattern break to row P (two decimal digits), the first of a row only. */
FUNC(sh_row_break)
    lw      $v0, BREAK($s0)
    addiu   $v1, $zero, 1
    bne     $v0, $zero, sh_row_next
    nop
    sw      $v1, BREAK($s0)
    j       sh_row_next
    sw      $t0, BREAK_ROW($s0)
END(sh_row_break)

/* Effect 14: extended command x = 1..14. */
FUNC(sh_row_extended)
    addiu   $v0, $s5, -1
    andi    $v0, $v0, 0xFF
    sltiu   $v1, $v0, 14
    beq     $v1, $zero, sh_row_next
    sll     $v0, $v0, 2
    lui     $v1, 0x8004
    addu    $v0, $v0, $v1
    lw      $v0, 0x379C($v0)
    nop
    jr      $v0
    nop
END(sh_row_extended)

/* Extended 1: the period down by y, no limit; the fine slide down joins it. */
FUNC(sh_row_fine_up)
    lh      $a0, 2($a3)
    nop
    subu    $a0, $a0, $t2
    .globl  sh_row_set_period
sh_row_set_period:
    sh      $a0, 2($a3)
    jal     sh_row_pitch
    nop
    j       sh_row_next
    nop
    .globl  sh_row_add_period
sh_row_add_period:
    j       sh_row_set_period
    addu    $a0, $a0, $t2
END(sh_row_fine_up)

/* Extended 2: the period up by y. */
FUNC(sh_row_fine_down)
    lh      $a0, 2($a3)
    j       sh_row_add_period
    nop
END(sh_row_fine_down)

/* Extended 4: the vibrato's wave control. */
FUNC(sh_row_vibrato_wave)
    lbu     $v0, 13($a3)
    nop
    andi    $v0, $v0, 0xF0
    or      $v0, $v0, $t2
    j       sh_row_next
    sb      $v0, 13($a3)
END(sh_row_vibrato_wave)

/* Extended 5: the finetune of the cell's sample slot (slot 0 when it names none). */
FUNC(sh_row_finetune)
    sll     $v0, $t8, 2
    addu    $v0, $v0, $s1
    j       sh_row_next
    sb      $t2, 2($v0)
END(sh_row_finetune)

/* Extended 6: the pattern loop, y times back to the loop row. */
FUNC(sh_row_loop)
    lw      $v0, 0x3D4C($s0)
    nop
    beq     $v0, $zero, 1f
    addiu   $v1, $v0, -1
    b       2f
    move    $v0, $v1
1:  move    $v0, $t2
2:  sw      $v0, 0x3D4C($s0)
    beq     $v0, $zero, sh_row_next
    lw      $v1, 0x3D50($s0)
    j       sh_row_next
    sw      $v1, ROW($s0)
END(sh_row_loop)

/* Extended 7: the tremolo's wave control, in the high nibble. */
FUNC(sh_row_tremolo_wave)
    lbu     $v0, 13($a3)
    sll     $v1, $t2, 4
    andi    $v0, $v0, 0x0F
    or      $v0, $v0, $v1
    j       sh_row_next
    sb      $v0, 13($a3)
END(sh_row_tremolo_wave)

/* Extended 10: the volume up by y, 63 at 64 or more. */
FUNC(sh_row_fine_volume_up)
    lbu     $v0, 7($a3)
    nop
    addu    $v0, $v0, $t2
    sltiu   $v1, $v0, 64
    bne     $v1, $zero, sh_row_store_volume
    nop
    j       sh_row_store_volume
    addiu   $v0, $zero, 63
END(sh_row_fine_volume_up)

/* Extended 11: the volume down by y, not below 0. */
FUNC(sh_row_fine_volume_down)
    lbu     $v0, 7($a3)
    nop
    subu    $v0, $v0, $t2
    bgez    $v0, sh_row_store_volume
    nop
    j       sh_row_store_volume
    move    $v0, $zero
END(sh_row_fine_volume_down)

/* Extended 14: the pattern delay, y rows. */
FUNC(sh_row_delay)
    j       sh_row_next
    sb      $t2, DELAY($s0)
END(sh_row_delay)

/* Effect 15: the speed below 32, the tempo from 32 on. Also the step's end of a pattern. */
FUNC(sh_row_speed)
    beq     $t0, $zero, sh_row_next
    sltiu   $v0, $t0, 32
    beq     $v0, $zero, 1f
    nop
    j       sh_row_next
    sw      $t0, SPEED($s0)
1:  jal     sh_music_tempo
    move    $a0, $t0
    j       sh_row_next
    nop
    .globl  sh_row_end_of_pattern
sh_row_end_of_pattern:
    lw      $t1, ORDER($s0)
    lw      $t3, SONG($s0)
    lw      $t7, ORDERS($s0)
    addiu   $t1, $t1, 1
    sw      $zero, ROW($s0)
    SET_ORDER
    j       sh_row_exit
    nop
END(sh_row_speed)
