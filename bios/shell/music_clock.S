/* The intro music's clock: root counter 1 counting horizontal blanks, a player step whenever
   the 16-bit deadline has passed, the step length from the tempo, and the intro's requests to
   move the song to order positions 2, 3 and 4. The player's words live at 0x80043D30 on
   (position copies, request mark, master volume in the shell data; the rest cleared). */
#include "vb_asm.h"

#define COPY_PATTERN 0x3D30
#define COPY_ORDER 0x3D34
#define COPY_ROW 0x3D38
#define MARK 0x3D3C
#define TICKS 0x3D44
#define JUMP_TARGET 0x3D58
#define JUMP_PENDING 0x3D5C
#define TEMPO 0x3D6C
#define ROW 0x3D78
#define PATTERN 0x3D7C
#define ORDER 0x3D80
#define SAVED_MODE 0x4E84
#define DEADLINE 0x4E86

/* A jump to order position pos at the next row; t0 = 0x80040000. */
#define REQUEST(pos)                            \
    addiu   $t4, $zero, pos;                    \
    sw      $t4, JUMP_TARGET($t0);              \
    addiu   $t4, $zero, 1;                      \
    sw      $t4, JUMP_PENDING($t0)

/* Branches to skip unless the song is past its opening: order position not 0, and at order 1 only
   from row 31 on; t0 = 0x80040000. */
#define PAST_OPENING(skip)                      \
    lw      $t2, ORDER($t0);                    \
    lw      $t3, ROW($t0);                      \
    beq     $t2, $zero, skip;                   \
    addiu   $t4, $zero, 1;                      \
    bne     $t2, $t4, 1f;                       \
    sltiu   $t5, $t3, 31;                       \
    bne     $t5, $zero, skip;                   \
    nop;                                        \
1:

/* Counter 1 to horizontal blanks (its mode kept for the stop), the module loaded, the first
   deadline one step away. */
FUNC(sh_music_start)
    addiu   $sp, $sp, -24
    sw      $s0, 16($sp)
    sw      $ra, 20($sp)
    lui     $s0, 0xBF80
    lhu     $t0, 0x1114($s0)
    lui     $t1, 0x8004
    sh      $t0, SAVED_MODE($t1)
    addiu   $t0, $zero, 0x0100
    sh      $t0, 0x1114($s0)
    lui     $a0, 0x8003
    jal     sh_music_load
    ori     $a0, $a0, 0x3B6C
    lhu     $t0, 0x1110($s0)
    lui     $t1, 0x8004
    lw      $t2, TICKS($t1)
    nop
    addu    $t0, $t0, $t2
    sh      $t0, DEADLINE($t1)
    lw      $ra, 20($sp)
    lw      $s0, 16($sp)
    jr      $ra
    addiu   $sp, $sp, 24
END(sh_music_start)

/* One player step when the deadline has passed; the next deadline counts from this one. */
FUNC(sh_music_poll)
    addiu   $sp, $sp, -24
    sw      $s0, 16($sp)
    sw      $ra, 20($sp)
    lui     $s0, 0x8004
    lui     $t0, 0xBF80
    lhu     $t1, 0x1110($t0)
    lhu     $t2, DEADLINE($s0)
    nop
    subu    $t3, $t2, $t1
    sll     $t3, $t3, 16
    sra     $t3, $t3, 16
    bgtz    $t3, 9f
    nop
    jal     sh_music_step
    nop
    lhu     $t2, DEADLINE($s0)
    lw      $t3, TICKS($s0)
    nop
    addu    $t2, $t2, $t3
    sh      $t2, DEADLINE($s0)
    lw      $t0, ORDER($s0)
    lw      $t1, ROW($s0)
    beq     $t0, $zero, 1f
    addiu   $t2, $zero, 60
    bne     $t1, $t2, 1f
    nop
    addiu   $t1, $zero, 59
    sw      $t1, ROW($s0)
1:  lw      $t2, PATTERN($s0)
    lw      $t3, COPY_ROW($s0)
    lw      $t4, COPY_ORDER($s0)
    lw      $t5, COPY_PATTERN($s0)
    bne     $t1, $t3, 2f
    nop
    bne     $t0, $t4, 2f
    nop
    beq     $t2, $t5, 9f
    nop
2:  sw      $t2, COPY_PATTERN($s0)
    sw      $t0, COPY_ORDER($s0)
    sw      $t1, COPY_ROW($s0)
9:  lw      $ra, 20($sp)
    lw      $s0, 16($sp)
    jr      $ra
    addiu   $sp, $sp, 24
END(sh_music_poll)

/* Counter 1 back to its mode, then every voice silenced. */
FUNC(sh_music_stop)
    lui     $t0, 0x8004
    lhu     $t1, SAVED_MODE($t0)
    lui     $t2, 0xBF80
    j       sh_music_silence
    sh      $t1, 0x1114($t2)
END(sh_music_stop)

/* The outline pulse's request: position 2, once the one-time request has set the mark. */
FUNC(sh_music_to_chorus)
    lui     $t0, 0x8004
    lw      $t1, MARK($t0)
    nop
    beq     $t1, $zero, 9f
    nop
    PAST_OPENING(9f)
    REQUEST(2)
9:  jr      $ra
    nop
END(sh_music_to_chorus)

/* The recovery's request: position 2, only while the mark is clear; it sets the mark. */
FUNC(sh_music_to_chorus_once)
    lui     $t0, 0x8004
    lw      $t1, MARK($t0)
    addiu   $t2, $zero, 1
    bne     $t1, $zero, 9f
    nop
    sw      $t2, MARK($t0)
    REQUEST(2)
9:  jr      $ra
    nop
END(sh_music_to_chorus_once)

/* The exit's request: the mark cleared, position 3 once the song is past its opening. */
FUNC(sh_music_to_outro)
    lui     $t0, 0x8004
    sw      $zero, MARK($t0)
    PAST_OPENING(9f)
    REQUEST(3)
9:  jr      $ra
    nop
END(sh_music_to_outro)

/* The failure's request: the mark cleared, position 4. */
FUNC(sh_music_to_alarm)
    lui     $t0, 0x8004
    sw      $zero, MARK($t0)
    REQUEST(4)
    jr      $ra
    nop
END(sh_music_to_alarm)

/* a0 = tempo: ticks per step = horizontal blanks in 2.5 seconds / tempo, by video standard and
   region. Changes only v0, v1, a1 and HI/LO; a tempo of 0 stops at the division check, whose
   break sits at 0x80032B00 (the PAL case falls into it, the NTSC case branches back to it). */
FUNC(sh_music_tempo)
    lui     $v1, 0x8004
    sw      $a0, TEMPO($v1)
    lui     $v1, 0x1F80
    lw      $v0, 0x1814($v1)        /* GPU status: bit 20 PAL */
    lui     $v1, 0xBFC8
    lb      $a1, -0xAE($v1)         /* the region byte at 0xBFC7FF52 */
    lui     $v1, 0x0010
    and     $v0, $v0, $v1
    beq     $v0, $zero, 5f
    addiu   $v1, $zero, 0x45
    beq     $a1, $v1, 3f
    ori     $v0, $zero, 39062
    b       3f
    ori     $v0, $zero, 39422
3:  bne     $a0, $zero, 4f
    lui     $v1, 0x8004
    break   7
5:  bne     $a1, $v1, 3b
    ori     $v0, $zero, 39336
    b       3b
    ori     $v0, $zero, 38977
4:  divu    $zero, $v0, $a0
    mflo    $v0
    jr      $ra
    sw      $v0, TICKS($v1)
END(sh_music_tempo)
