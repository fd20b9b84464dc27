/* Text to the debug port, the byte at 0x1F802080: one store per character, no waiting. */
#include "vb_asm.h"

/* a0 = a NUL-ended text. */
FUNC(rom_tty_puts)
    lui     $v1, 0x1F80
1:  lb      $v0, 0($a0)
    addiu   $a0, $a0, 1
    beq     $v0, $zero, 2f
    nop
    b       1b
    sb      $v0, 0x2080($v1)
2:  jr      $ra
    nop
END(rom_tty_puts)

/* a0 = the character. */
FUNC(rom_tty_putc)
    lui     $v0, 0x1F80
    jr      $ra
    sb      $a0, 0x2080($v0)
END(rom_tty_putc)

/* a0 = address, a1 = count: each byte through rom_tty_putc. */
FUNC(rom_tty_write)
    addiu   $sp, $sp, -32
    sw      $s1, 24($sp)
    sw      $s0, 20($sp)
    sw      $ra, 28($sp)
    move    $s0, $a0
    addu    $s1, $a0, $a1
1:  beq     $s0, $s1, 2f
    nop
    lb      $a0, 0($s0)
    jal     rom_tty_putc
    addiu   $s0, $s0, 1
    b       1b
    nop
2:  lw      $ra, 28($sp)
    lw      $s1, 24($sp)
    lw      $s0, 20($sp)
    jr      $ra
    addiu   $sp, $sp, 32
END(rom_tty_write)

/* a0 = address of the character. */
FUNC(rom_tty_putc_at)
    lb      $a0, 0($a0)
    j       rom_tty_putc
    nop
END(rom_tty_putc_at)
