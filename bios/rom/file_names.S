/* file_names: the console string writer and formatted print, rename and delete by name through the device's
   handlers, the descriptor error reset, and the stop of a device operation the device does not
   offer. */
#include "files.h"

/* write string: a0 = text (0 writes the null marker text), byte by byte to the character
   writer; no line end added. */
FUNC(rom_console_puts)
    addiu   $sp, $sp, -24
    sw      $s0, 16($sp)
    sw      $ra, 20($sp)
    bne     $a0, $zero, 1f
    move    $s0, $a0
    lui     $s0, %hi(VB_NULL_TEXT)
    addiu   $s0, $s0, %lo(VB_NULL_TEXT)
1:  lb      $a0, 0($s0)
    nop
    beq     $a0, $zero, 2f
    nop
    jal     VB_F_rom_console_putchar
    addiu   $s0, $s0, 1
    b       1b
    nop
2:  lw      $ra, 20($sp)
    lw      $s0, 16($sp)
    jr      $ra
    addiu   $sp, $sp, 24
END(rom_console_puts)

/* console print: a0 = format, a1 to a3 and the caller's stack words = the values; formats
   through the byte-run writer onto the console (B0 function 0x3D). v0 = the engine's result. */
FUNC(rom_console_print)
    addiu   $sp, $sp, -32
    sw      $a1, 36($sp)
    sw      $a2, 40($sp)
    sw      $a3, 44($sp)
    sw      $ra, 28($sp)
    addiu   $a3, $sp, 36
    sw      $a3, 16($sp)
    move    $a2, $a0
    lui     $a0, %hi(VB_F_rom_console_write_run)
    addiu   $a0, $a0, %lo(VB_F_rom_console_write_run)
    jal     VB_F_rom_printf_engine
    move    $a1, $zero
    lw      $ra, 28($sp)
    nop
    jr      $ra
    addiu   $sp, $sp, 32
END(rom_console_print)

/* rename: a0 = old path, a1 = new path, both on one unit; v0 = 1, or 0 with the error word
   set (24 no descriptor, 19 no device, 18 different units, or the handler's error). The two
   descriptors are distinct: the first is held while the second is taken. */
FUNC(rom_file_rename)
    addiu   $sp, $sp, -56
    sw      $s0, 36($sp)
    sw      $s1, 40($sp)
    sw      $s2, 44($sp)
    sw      $s3, 48($sp)
    sw      $ra, 52($sp)
    sw      $a1, 60($sp)
    jal     VB_F_rom_fd_allocate
    move    $s2, $a0
    beq     $v0, $zero, 8f
    addiu   $t0, $zero, 24
    move    $s0, $v0
    addiu   $t1, $zero, 1
    jal     VB_F_rom_fd_allocate
    sw      $t1, 0($s0)
    beq     $v0, $zero, 7f
    addiu   $t0, $zero, 24
    move    $s1, $v0
    move    $a0, $s2
    addiu   $a1, $sp, 16
    jal     VB_F_rom_device_path
    addiu   $a2, $sp, 20
    addiu   $t0, $zero, -1
    beq     $v0, $t0, 6f
    addiu   $t0, $zero, 19
    move    $s3, $v0
    lw      $a0, 60($sp)
    addiu   $a1, $sp, 24
    jal     VB_F_rom_device_path
    addiu   $a2, $sp, 28
    lw      $t1, 20($sp)
    lw      $t2, 28($sp)
    nop
    bne     $t1, $t2, 6f
    addiu   $t0, $zero, 18
    addiu   $t3, $zero, -1
    beq     $v0, $t3, 6f
    addiu   $t0, $zero, 19
    move    $a3, $v0
    lw      $t4, 16($sp)
    lw      $t5, 24($sp)
    sw      $t1, 4($s0)
    sw      $t4, 28($s0)
    sw      $t1, 4($s1)
    sw      $t5, 28($s1)
    lw      $t6, 68($t4)
    move    $a0, $s0
    move    $a1, $s3
    jalr    $t6
    move    $a2, $s1
    beq     $v0, $zero, 5f
    nop
    lw      $t0, 24($s0)
6:  sw      $zero, 0($s0)
    b       8f
    sw      $zero, 0($s1)
5:  sw      $zero, 0($s0)
    sw      $zero, 0($s1)
    b       9f
    addiu   $v0, $zero, 1
7:  sw      $zero, 0($s0)
8:  sw      $t0, FILE_ERROR($zero)
    move    $v0, $zero
9:  lw      $ra, 52($sp)
    lw      $s3, 48($sp)
    lw      $s2, 44($sp)
    lw      $s1, 40($sp)
    lw      $s0, 36($sp)
    jr      $ra
    addiu   $sp, $sp, 56
END(rom_file_rename)

/* delete: a0 = path; the device's delete handler gets the record and the path's rest. v0 = 1, or
   0 with the error word set (24, 19 or the handler's error). */
FUNC(rom_file_delete)
    file_op_by_path 44, "move $a1, $v0"
END(rom_file_delete)

/* clear a descriptor's error number: a0 = the descriptor record. */
FUNC(rom_file_clear_error)
    jr      $ra
    sw      $zero, 24($a0)
END(rom_file_clear_error)

/* unsupported device operation: reports the caller's return address on the debug port, marks
   the stop and halts. */
FUNC(rom_device_unsupported)
    addiu   $sp, $sp, -24
    sw      $ra, 20($sp)
    move    $a2, $ra
    lui     $a0, %hi(VB_UNSUPPORTED)
    addiu   $a0, $a0, %lo(VB_UNSUPPORTED)
    lui     $a1, %hi(VB_UNSUPPORTED_WHAT)
    jal     VB_F_rom_debug_printf
    addiu   $a1, $a1, %lo(VB_UNSUPPORTED_WHAT)
    lui     $a0, %hi(VB_HALT_TRAILER)
    jal     VB_F_rom_debug_printf
    addiu   $a0, $a0, %lo(VB_HALT_TRAILER)
    lui     $t0, 0xBF80
    j       VB_F_rom_device_halt
    sb      $zero, 0x2081($t0)
END(rom_device_unsupported)

/* the unsupported-operation stop's halt: interrupts are still taken, control never leaves. */
FUNC(rom_device_halt)
1:  b       1b
    nop
END(rom_device_halt)
