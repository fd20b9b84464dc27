/* Boot-time steps: the kernel install, the A0 table, the sound mute, the boot failure stop, the
   first kernel table directory block and the zero fill it uses. */
#include "vb_asm.h"

FUNC(rom_install_kernel)
    addiu   $sp, $sp, -24
    sw      $ra, 20($sp)
    lui     $a2, %hi(VB_KERNEL_SIZE)
    lw      $a2, %lo(VB_KERNEL_SIZE)($a2)
    addiu   $a0, $zero, 0x500
    lui     $a1, 0xBFC1
    jal     rom_memcpy
    ori     $a1, $a1, 0xE4D4
    lw      $ra, 20($sp)
    lui     $a2, %hi(VB_KERNEL_ZERO_SIZE)
    lw      $a2, %lo(VB_KERNEL_ZERO_SIZE)($a2)
    addiu   $a0, $zero, 0x4BA0
    move    $a1, $zero
    j       rom_memset
    addiu   $sp, $sp, 24
END(rom_install_kernel)

/* Also allows library code that the patch lists do not know to go on (the word 0x4C70, read by the
   patch engine): this BIOS knows no library fingerprints yet, and a stop there would end every
   program that asks for the B0 or C0 table. The flag goes through v1, which the copy sets anyway,
   so no register beyond the copy's own changes. */
FUNC(rom_install_a0_table)
    addiu   $v1, $zero, 1
    sw      $v1, 0x4C70($zero)
    addiu   $a0, $zero, 0x200
    addiu   $a1, $zero, VB_A0_TABLE_IMAGE
    j       rom_memcpy
    addiu   $a2, $zero, 0x300
END(rom_install_a0_table)

/* Main and reverb volumes to 0, highest register first; only v0 changes. */
FUNC(rom_mute_spu)
    lui     $v0, 0x1F80
    sh      $zero, 0x1D86($v0)
    sh      $zero, 0x1D84($v0)
    sh      $zero, 0x1D82($v0)
    jr      $ra
    sh      $zero, 0x1D80($v0)
END(rom_mute_spu)

/* a0 = failure code: POST 0x0F, then A0 function 0xA1 with class 'B'; not expected to return. */
FUNC(rom_boot_failure)
    addiu   $sp, $sp, -24
    sw      $ra, 20($sp)
    move    $a1, $a0
    lui     $t0, 0xBF80
    addiu   $t1, $zero, 0x0F
    sb      $t1, 0x2041($t0)
    addiu   $t2, $zero, 0xA0
    addiu   $a0, $zero, 0x42
    jalr    $t2
    addiu   $t1, $zero, 0xA1
END(rom_boot_failure)

/* a0 = address, a1 = count: zeroes the bytes and returns a0; returns 0 and writes nothing for a
   null address or a count of 0 or less. */
FUNC(rom_zero_fill)
    beq     $a0, $zero, 1f
    nop
    blez    $a1, 1f
    nop
    addiu   $sp, $sp, -24
    sw      $ra, 20($sp)
    move    $a2, $a1
    jal     rom_memset
    move    $a1, $zero
    lw      $ra, 20($sp)
    addiu   $sp, $sp, 24
    jr      $ra
    nop
1:  jr      $ra
    move    $v0, $zero
END(rom_zero_fill)

/* The kernel table directory's first pair: a zeroed 32-byte block from the kernel heap (B0
   function 0x00) at RAM 0x100, its size at 0x104. v0 = 0x100, or 0 with both words untouched
   when the allocation fails. */
FUNC(rom_first_directory_block)
    addiu   $sp, $sp, -32
    sw      $ra, 28($sp)
    addiu   $t2, $zero, 0xB0
    addiu   $a0, $zero, 32
    jalr    $t2
    move    $t1, $zero
    beq     $v0, $zero, 1f
    sw      $v0, 16($sp)
    move    $a0, $v0
    jal     rom_zero_fill
    addiu   $a1, $zero, 32
    lw      $v0, 16($sp)
    addiu   $v1, $zero, 32
    sw      $v0, 0x100($zero)
    sw      $v1, 0x104($zero)
    addiu   $v0, $zero, 0x100
1:  lw      $ra, 28($sp)            /* v0 is 0 here when the allocation failed */
    addiu   $sp, $sp, 32
    jr      $ra
    nop
END(rom_first_directory_block)
