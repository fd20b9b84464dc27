/* The intro music's module: its channel count from the signature, the sample upload to SPU RAM
   by DMA channel 4, the load that resets the player. A module: title, 31 sample headers (length
   big-endian, finetune, volume), song length, 128 order bytes, the signature ("HIT" + a digit or
   "HM" + two digits), patterns of 64 rows of one 4-byte cell per channel, then the samples in SPU
   format. */
#include "vb_asm.h"

/* a0 = module: v0 = channels, 0 for an unknown signature. Changes only v0 and v1. */
FUNC(sh_music_channels)
    lbu     $v0, 1080($a0)
    addiu   $v1, $zero, 0x48        /* H */
    bne     $v0, $v1, 9f
    lbu     $v0, 1081($a0)
    addiu   $v1, $zero, 0x49        /* I */
    bne     $v0, $v1, 1f
    addiu   $v1, $zero, 0x4D        /* M */
    lbu     $v0, 1082($a0)
    addiu   $v1, $zero, 0x54        /* T */
    bne     $v0, $v1, 9f
    nop
    lbu     $v0, 1083($a0)
    jr      $ra
    addiu   $v0, $v0, -0x30
1:  bne     $v0, $v1, 9f
    lbu     $v0, 1082($a0)
    nop
    sll     $v1, $v0, 2
    addu    $v0, $v1, $v0
    addiu   $v0, $v0, -240
    sll     $v0, $v0, 1
    lbu     $v1, 1083($a0)
    nop
    addu    $v0, $v0, $v1
    jr      $ra
    addiu   $v0, $v0, -48
9:  jr      $ra
    move    $v0, $zero
END(sh_music_channels)

/* a0 = the data, a1 = bytes: to SPU RAM from byte 0x1010 in blocks of 64 bytes. Changes only
   v0, v1 and a0..a2; v0 = 0. */
FUNC(sh_music_upload)
    lui     $v1, 0x1F80
    addiu   $v0, $zero, 0x0202
    sh      $v0, 0x1DA6($v1)        /* transfer address, in 8-byte units */
    srl     $a2, $a1, 6
    andi    $v0, $a1, 63
    beq     $v0, $zero, 1f
    nop
    addiu   $a2, $a2, 1
1:  lhu     $v0, 0x1DAA($v1)
    nop
    andi    $v0, $v0, 0xFFCF
    ori     $v0, $v0, 0x0020        /* DMA write */
    sh      $v0, 0x1DAA($v1)
    addiu   $a1, $zero, 0x0020
2:  lhu     $v0, 0x1DAA($v1)
    nop
    andi    $v0, $v0, 0x0030
    bne     $v0, $a1, 2b
    nop
    lw      $v0, 0x1014($v1)
    lui     $a1, 0xF0FF
    ori     $a1, $a1, 0xFFFF
    and     $v0, $v0, $a1
    sw      $v0, 0x1014($v1)        /* SPU delay and size */
    sw      $a0, 0x10C0($v1)
    sll     $a2, $a2, 16
    ori     $a2, $a2, 0x10
    sw      $a2, 0x10C4($v1)
    lui     $a1, 0x0100
    ori     $a1, $a1, 0x0201
    sw      $a1, 0x10C8($v1)
    lui     $a2, 0x0100
3:  lw      $v0, 0x10C8($v1)
    nop
    and     $v0, $v0, $a2
    bne     $v0, $zero, 3b
    nop
    jr      $ra
    move    $v0, $zero
END(sh_music_upload)

/* a0 = module, a1 = samples: 0 inside the module after the patterns, -1 none, else their address.
   The SPU set up, the sample slots, song and order table read, the samples uploaded, the player at
   order 0 row 0 (the first step starts it), every voice and channel reset, tempo 125.
   v0 = channels x patterns x 256 + 132, 0 for an unknown signature. */
FUNC(sh_music_load_module)
    addiu   $sp, $sp, -32
    sw      $ra, 28($sp)
    sw      $s1, 24($sp)
    sw      $s0, 20($sp)
    move    $t0, $a0
    jal     sh_spu_init
    nop
    jal     sh_music_channels
    move    $a0, $t0
    lui     $s0, 0x8004
    sw      $v0, 0x3D88($s0)
    beq     $v0, $zero, 9f
    move    $s1, $v0                /* C */
    addiu   $t1, $zero, 0x1010      /* the next sample's SPU byte address */
    ori     $t2, $s0, 0x500C        /* slot 0 */
    move    $t3, $t0
    addiu   $t4, $zero, 31
1:  srl     $t5, $t1, 4
    sh      $t5, 0($t2)
    lbu     $t5, 44($t3)
    lbu     $t6, 45($t3)
    sb      $t5, 2($t2)
    sb      $t6, 3($t2)
    lbu     $t5, 42($t3)
    lbu     $t6, 43($t3)
    sll     $t5, $t5, 8
    or      $t5, $t5, $t6
    addu    $t1, $t1, $t5
    addiu   $t3, $t3, 30
    addiu   $t4, $t4, -1
    bne     $t4, $zero, 1b
    addiu   $t2, $t2, 4
    lbu     $t5, 950($t0)
    nop
    sw      $t5, 0x3D84($s0)        /* song length */
    move    $t5, $zero              /* the highest pattern of all 128 order bytes */
    addiu   $t3, $t0, 952
    addiu   $t4, $zero, 128
2:  lbu     $t6, 0($t3)
    addiu   $t4, $t4, -1
    sltu    $t7, $t5, $t6
    beq     $t7, $zero, 3f
    addiu   $t3, $t3, 1
    move    $t5, $t6
3:  bne     $t4, $zero, 2b
    nop
    addiu   $t5, $t5, 1             /* P */
    addiu   $a3, $t0, 952
    sw      $a3, 0x5008($s0)        /* the order table */
    addiu   $t6, $zero, -1
    beq     $a1, $t6, 5f
    nop
    bne     $a1, $zero, 4f
    move    $a0, $a1
    multu   $t5, $s1
    mflo    $a0
    sll     $a0, $a0, 8
    addu    $a0, $a0, $t0
    addiu   $a0, $a0, 1084
4:  jal     sh_music_upload
    addiu   $a1, $t1, -0x1010
5:  sw      $zero, 0x3D80($s0)      /* order position */
    lbu     $t6, 952($t0)
    sw      $zero, 0x3D78($s0)      /* row */
    sw      $t6, 0x3D7C($s0)        /* pattern */
    addiu   $t7, $zero, 6
    sw      $t7, 0x3D74($s0)        /* speed */
    sw      $t7, 0x3D70($s0)        /* tick: the first step starts row 0 */
    multu   $s1, $t6
    mflo    $t7
    sll     $t7, $t7, 8
    addu    $t7, $t7, $t0
    addiu   $t7, $t7, 952 + 132
    sw      $t7, 0x3D68($s0)        /* the row's first cell */
    move    $v1, $zero
    addiu   $a1, $zero, 24
6:  jal     sh_spu_voice_reset
    move    $a0, $v1
    addiu   $v1, $v1, 1
    bne     $v1, $a1, 6b
    nop
    sw      $zero, 0x3D64($s0)      /* break pending */
    sw      $zero, 0x3D5C($s0)      /* jump pending */
    sw      $zero, 0x3D50($s0)      /* loop row */
    sw      $zero, 0x3D4C($s0)      /* loop counter */
    sb      $zero, 0x3D54($s0)      /* pattern delay */
    ori     $a0, $s0, 0x4E88
    move    $a1, $zero
    jal     sh_byte_fill
    addiu   $a2, $zero, 384         /* the channel records */
    lui     $t6, 0x1F80
    ori     $t7, $zero, 0xC000
    sh      $t7, 0x1DAA($t6)        /* SPU on, unmuted */
    jal     sh_music_tempo
    addiu   $a0, $zero, 125
    lw      $v0, 0x3D88($s0)
    nop
    multu   $v0, $t5
    mflo    $v0
    sll     $v0, $v0, 8
    addiu   $v0, $v0, 132
9:  lw      $ra, 28($sp)
    lw      $s1, 24($sp)
    lw      $s0, 20($sp)
    jr      $ra
    addiu   $sp, $sp, 32
END(sh_music_load_module)
