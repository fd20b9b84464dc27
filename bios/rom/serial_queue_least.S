/* serial_queue_least: the least form of the kernel's serial receive queue (C0 functions 0x15,
   0x16, 0x17) and of its input/output abort (C0 function 0x19), served from ROM: the RAM kernel
   has no room for them. A queue record is a control word, the read and the write position, then
   256 bytes of ring storage (the queue at 0xAF44 ends where the serial device's register words
   begin, 0xB050). Positions outside the storage (as the serial device's init leaves them) make
   an empty queue. */
#include "vb_asm.h"

#define Q_READ    4
#define Q_WRITE   8
#define Q_BYTES   12
#define Q_END     (Q_BYTES + 256)

/* Branches to `bad` unless t0 <= reg < t1. */
#define IN_STORAGE(reg, bad)    \
    sltu    $t4, reg, $t0;      \
    bne     $t4, $zero, bad;    \
    sltu    $t4, reg, $t1;      \
    beq     $t4, $zero, bad;    \
    nop

/* put: a0 = queue, a1 = value; its low byte is appended, or dropped when the queue is full. */
FUNC(rom_queue_put)
    addiu   $t0, $a0, Q_BYTES
    addiu   $t1, $a0, Q_END
    lw      $t2, Q_READ($a0)
    lw      $t3, Q_WRITE($a0)
    IN_STORAGE($t2, 8f)
    IN_STORAGE($t3, 8f)
1:  addiu   $t5, $t3, 1
    bne     $t5, $t1, 2f
    nop
    move    $t5, $t0
2:  beq     $t5, $t2, 9f
    nop
    sb      $a1, 0($t3)
    sw      $t5, Q_WRITE($a0)
9:  jr      $ra
    nop
8:  move    $t2, $t0
    move    $t3, $t0
    sw      $t0, Q_READ($a0)
    b       1b
    sw      $t0, Q_WRITE($a0)
END(rom_queue_put)

/* take: a0 = queue; v0 = the oldest byte, removed, or -1 when the queue is empty. */
FUNC(rom_queue_take)
    addiu   $t0, $a0, Q_BYTES
    addiu   $t1, $a0, Q_END
    lw      $t2, Q_READ($a0)
    lw      $t3, Q_WRITE($a0)
    IN_STORAGE($t2, 9f)
    beq     $t2, $t3, 9f
    nop
    lbu     $v0, 0($t2)
    addiu   $t2, $t2, 1
    bne     $t2, $t1, 1f
    nop
    move    $t2, $t0
1:  jr      $ra
    sw      $t2, Q_READ($a0)
9:  jr      $ra
    addiu   $v0, $zero, -1
END(rom_queue_take)

/* wait: called while the serial device waits for a byte or for its transmitter; a byte
   received meanwhile goes into the serial queue (once the device has been set up). */
FUNC(rom_queue_wait)
    addiu   $sp, $sp, -24
    sw      $ra, 20($sp)
    ori     $t0, $zero, 0xAF44
    lw      $t1, 0x110($t0)
    nop
    beq     $t1, $zero, 9f
    nop
    jal     VB_F_rom_sio_poll
    nop
    beq     $v0, $zero, 9f
    ori     $a0, $zero, 0xAF44
    jal     rom_queue_put
    move    $a1, $v0
9:  lw      $ra, 20($sp)
    nop
    jr      $ra
    addiu   $sp, $sp, 24
END(rom_queue_wait)

/* abort: a0 = the reason's text, printed on the debug port; v0 = -1 for the failed request. */
FUNC(rom_io_abort)
    addiu   $sp, $sp, -24
    sw      $ra, 20($sp)
    jal     VB_F_rom_tty_puts
    nop
    lw      $ra, 20($sp)
    addiu   $v0, $zero, -1
    jr      $ra
    addiu   $sp, $sp, 24
END(rom_io_abort)
