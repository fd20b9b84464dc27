/* Expansion-ROM hooks and the payload start. A hook acts only when the image's first word is
   0xBFC00000 (this image's is an instruction, so both hooks are off); then an expansion ROM whose
   identification text equals the image's gets control through its entry word. */
#include "vb_asm.h"

#define EXPANSION_HOOK(id_text, entry_word)     \
    lui     $v0, 0xBFC0;                        \
    lw      $v1, 0($v0);                        \
    nop;                                        \
    bne     $v1, $v0, 3f;                       \
    lui     $v0, %hi(VB_EXPANSION_ID);          \
    addiu   $v0, $v0, %lo(VB_EXPANSION_ID);     \
    lui     $v1, 0x1F00;                        \
    ori     $v1, $v1, id_text;                  \
1:  lb      $a0, 0($v1);                        \
    lb      $a1, 0($v0);                        \
    addiu   $v1, $v1, 1;                        \
    bne     $a1, $a0, 3f;                       \
    nop;                                        \
    bne     $a0, $zero, 1b;                     \
    addiu   $v0, $v0, 1;                        \
    lui     $v0, 0x1F00;                        \
    lw      $t9, entry_word($v0);               \
    nop;                                        \
    jr      $t9;                                \
    nop;                                        \
3:  jr      $ra;                                \
    nop

FUNC(rom_expansion_hook_early)
    EXPANSION_HOOK(0x84, 0x80)
END(rom_expansion_hook_early)

FUNC(rom_expansion_hook_late)
    EXPANSION_HOOK(0x04, 0x00)
END(rom_expansion_hook_late)

FUNC(rom_empty_hook)
    jr      $ra
    nop
END(rom_empty_hook)

/* a0 = the value handed to the payload. Copies the payload to RAM 0x80030000 in chunks of at most
   0x8000 bytes, flushes the instruction cache and jumps to it; it returns to our caller. */
FUNC(rom_payload_start)
    addiu   $sp, $sp, -48
    sw      $s0, 32($sp)
    sw      $s2, 40($sp)
    sw      $s1, 36($sp)
    sw      $ra, 44($sp)
    move    $s2, $a0
    lui     $a1, 0xBFC0
    ori     $a1, $a1, 0xA500
    lui     $a0, 0x8003
    lui     $s0, 0x0001
    ori     $s0, $s0, 0x3D44
    ori     $s1, $zero, 0x8001
1:  beq     $s0, $zero, 3f
    sltu    $t0, $s0, $s1
    bne     $t0, $zero, 2f
    move    $a2, $s0
    ori     $a2, $zero, 0x8000
2:  sw      $a0, 16($sp)
    sw      $a1, 20($sp)
    jal     rom_memcpy
    sw      $a2, 24($sp)
    lw      $a2, 24($sp)
    lw      $a0, 16($sp)
    lw      $a1, 20($sp)
    subu    $s0, $s0, $a2
    addu    $a0, $a0, $a2
    b       1b
    addu    $a1, $a1, $a2
3:  jal     rom_icache_flush
    nop
    lw      $ra, 44($sp)
    lw      $s1, 36($sp)
    lw      $s0, 32($sp)
    move    $a0, $s2
    lw      $s2, 40($sp)
    lui     $t9, 0x8003
    jr      $t9
    addiu   $sp, $sp, 48
END(rom_payload_start)
