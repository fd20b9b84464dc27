/* console_device_least: the least console device the kernel's console installer adds (the
   console of mode 0): no input, and output straight onto the debug port 0x1F802080, where the
   host prints each line. The console writes a carriage return where a line ends (its character
   writer sends a line feed as one), so a carriage return goes to the port as the line end. */
#include "vb_asm.h"

/* direct write: a0 = descriptor, a1 = buffer, a2 = count; v0 = the count. */
FUNC(rom_tty_device_write)
    lui     $t0, 0x1F80
    addu    $t1, $a1, $a2
    addiu   $t3, $zero, 13
1:  beq     $a1, $t1, 3f
    nop
    lbu     $t2, 0($a1)
    addiu   $a1, $a1, 1
    bne     $t2, $t3, 2f
    nop
    addiu   $t2, $zero, 10
2:  b       1b
    sb      $t2, 0x2080($t0)
3:  jr      $ra
    move    $v0, $a2
END(rom_tty_device_write)

/* direct read: there is no keyboard; v0 = 0 bytes. */
FUNC(rom_tty_device_read)
    jr      $ra
    move    $v0, $zero
END(rom_tty_device_read)
