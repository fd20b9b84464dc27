/* vb_music.h — what the shell's music player routines share: the voice level of a volume.
   V (v0) sign-extended from its low byte, times 256, goes to both sides (a1 = a2) unless the
   stereo switch (0x80043D48) is set: then channels 0 and 3 play left only, the others right only.
   index = the channel's index register; changes v0, v1, a1, a2. */
#pragma once

#define MUSIC_STEREO_LEVEL(index)               \
    sll     $v0, $v0, 24;                       \
    sra     $a1, $v0, 16;                       \
    lui     $v1, 0x8004;                        \
    lw      $v1, 0x3D48($v1);                   \
    move    $a2, $a1;                           \
    beq     $v1, $zero, 9f;                     \
    andi    $v1, index, 1;                      \
    srl     $v0, index, 1;                      \
    beq     $v1, $v0, 9f;                       \
    move    $a2, $zero;                         \
    move    $a2, $a1;                           \
    move    $a1, $zero;                         \
9:

/* a0 = period: the voice pitch (7093789 / (2 period) << 12) / 44100 to voice register +4 of
   base, after the division check; v0 = the pitch, v1 changed. clock holds 7093789 (it may be
   $v0: the macro reads it before writing v0). */
#define MUSIC_PITCH(clock, base)                \
    sll     $v1, $a0, 1;                        \
    bne     $v1, $zero, 8f;                     \
    nop;                                        \
    break   7;                                  \
8:  div     $zero, clock, $v1;                  \
    mflo    $v0;                                \
    ori     $v1, $zero, 44100;                  \
    sll     $v0, $v0, 12;                       \
    div     $zero, $v0, $v1;                    \
    mflo    $v0;                                \
    sh      $v0, 4(base)
