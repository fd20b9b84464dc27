/* Least form of the intro music's player, until the module format, its load and the player step
   are written: the load only initialises the SPU and sets the clock to tempo 125, the step does
   nothing, so the intro runs silent on a running music clock. Replaced by the player itself. */
#include "vb_asm.h"

/* a0 = module, a1 = sample source: SPU set up, tempo 125; v0 = 0 (no channels played). */
FUNC(sh_music_load_module)
    addiu   $sp, $sp, -24
    sw      $ra, 20($sp)
    jal     sh_spu_init
    nop
    jal     sh_music_tempo
    addiu   $a0, $zero, 125
    lw      $ra, 20($sp)
    move    $v0, $zero
    jr      $ra
    addiu   $sp, $sp, 24
END(sh_music_load_module)

/* One clock tick of the player: nothing yet. */
FUNC(sh_music_step)
    jr      $ra
    nop
END(sh_music_step)
