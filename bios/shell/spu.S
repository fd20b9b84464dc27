/* The intro music's SPU access: start-up of the SPU and its DMA channel, voice reset, voice
   volume scaled by the player's master volume (0x80043D40), and the idle wait. Leaves without a
   frame; they change only v0, v1 and a0. */
#include "vb_asm.h"

FUNC(sh_spu_init)
    lui     $a0, 0x1F80
    lw      $v0, 0x10F0($a0)
    lui     $v1, 0x000B             /* DMA channel 4 on, priority 3 */
    or      $v0, $v0, $v1
    sw      $v0, 0x10F0($a0)
    addiu   $v0, $zero, 0x3800
    sh      $v0, 0x1D80($a0)
    sh      $v0, 0x1D82($a0)
    sh      $zero, 0x1DAA($a0)
    sh      $zero, 0x1D88($a0)
    sh      $zero, 0x1D8A($a0)
    ori     $v0, $zero, 0xFFFF      /* every voice keyed off */
    sh      $v0, 0x1D8C($a0)
    sh      $v0, 0x1D8E($a0)
    addiu   $v0, $zero, 4
    sh      $v0, 0x1DAC($a0)
    sh      $zero, 0x1DB0($a0)
    sh      $zero, 0x1DB2($a0)
    sh      $zero, 0x1D90($a0)
    sh      $zero, 0x1D92($a0)
    sh      $zero, 0x1D94($a0)
    sh      $zero, 0x1D96($a0)
    sh      $zero, 0x1D98($a0)
    sh      $zero, 0x1D9A($a0)
    sh      $zero, 0x1DB4($a0)
    sh      $zero, 0x1DB6($a0)
    ori     $v0, $zero, 0x8000
    jr      $ra
    sh      $v0, 0x1DAA($a0)
END(sh_spu_init)

/* a0 = voice: volumes, pitch, addresses and envelope cleared (ADSR low 0x000F); v0 = 15. */
FUNC(sh_spu_voice_reset)
    sll     $a0, $a0, 4
    lui     $v0, 0x1F80
    addu    $a0, $a0, $v0
    sh      $zero, 0x1C00($a0)
    sh      $zero, 0x1C02($a0)
    sh      $zero, 0x1C04($a0)
    sh      $zero, 0x1C06($a0)
    addiu   $v0, $zero, 15
    sh      $v0, 0x1C08($a0)
    sh      $zero, 0x1C0C($a0)
    sh      $zero, 0x1C0E($a0)
    jr      $ra
    sh      $zero, 0x1C0A($a0)
END(sh_spu_voice_reset)

/* a0 = voice, a1 / a2 = left / right factor: each volume is bits 16..31 of master * factor. */
FUNC(sh_spu_voice_volume)
    lui     $v0, 0x8004
    lw      $v0, 0x3D40($v0)
    sll     $a0, $a0, 4
    mult    $v0, $a1
    mflo    $v1
    mult    $v0, $a2
    lui     $v0, 0x1F80
    addu    $a0, $a0, $v0
    srl     $v1, $v1, 16
    sh      $v1, 0x1C00($a0)
    mflo    $v1
    srl     $v1, $v1, 16
    jr      $ra
    sh      $v1, 0x1C02($a0)
END(sh_spu_voice_volume)

/* Returns once the SPU status shows no operation pending, reading it after each busy count. */
FUNC(sh_spu_wait_idle)
1:  addiu   $v0, $zero, 2045
2:  bne     $v0, $zero, 2b
    addiu   $v0, $v0, -1
    lui     $v1, 0x1F80
    lhu     $v1, 0x1DAE($v1)
    nop
    andi    $v1, $v1, 0x7FF
    bne     $v1, $zero, 1b
    nop
    jr      $ra
    nop
END(sh_spu_wait_idle)

/* a0 = module: the load with the samples inside the module. */
FUNC(sh_music_load)
    j       sh_music_load_module
    move    $a1, $zero
END(sh_music_load)

/* The SPU set up again and every voice reset: all sound stops, the player's state stays. */
FUNC(sh_music_silence)
    addiu   $sp, $sp, -24
    sw      $ra, 20($sp)
    jal     sh_spu_init
    addiu   $a1, $zero, 24
    move    $v1, $zero
1:  jal     sh_spu_voice_reset
    move    $a0, $v1
    addiu   $v1, $v1, 1
    bne     $v1, $a1, 1b
    nop
    lw      $ra, 20($sp)
    nop
    jr      $ra
    addiu   $sp, $sp, 24
END(sh_music_silence)
