/* serial: the character device on the serial interface of expansion region 2 (status at
   0x1F802000: bit 4 a received byte waits, bit 3 the transmitter takes a byte; data at
   0x1F802002; 0x1F802030 and 0x1F802032 acknowledge). Received bytes go through the kernel's
   serial queue at 0xAF44 (C0 functions 0x15 put, 0x16 wait, 0x17 take): its control word (bit 0
   set by control 0x7401, bit 1 holds writes back), read and write positions, then the bytes.
   After each acknowledgement a read of the ROM's first byte lets the device settle. */
#include "vb_asm.h"

#define QUEUE     0xAF44
#define Q_READ    4
#define Q_WRITE   8
#define Q_BYTES   12
#define Q_ACK     0x10C    /* 0xB050: the acknowledge register */
#define Q_BASE    0x110    /* 0xB054: the status register, the data two above */

/* Bit 4 of the byte at off(base) set; tmp is changed. */
#define SET_BIT4(base, off, tmp) \
    lbu     tmp, off(base);     \
    nop;                        \
    ori     tmp, tmp, 0x10;     \
    sb      tmp, off(base)
/* The acknowledgement at off(base): 0x20 written there, bit 4 set two above. */
#define ACKNOWLEDGE(base, off, tmp) \
    addiu   tmp, $zero, 0x20;   \
    sb      tmp, off(base);     \
    SET_BIT4(base, off + 2, tmp)
/* The read of the ROM's first byte that follows an acknowledgement. */
#define SETTLE(tmp)             \
    lui     tmp, 0xBFC0;        \
    lbu     tmp, 0(tmp)

/* init handler: the register words, the interface acknowledged, the queue positions cleared.
   v0 = the queue. */
FUNC(rom_sio_init)
    ori     $t8, $zero, QUEUE
    lui     $t0, 0x1F80
    ori     $t1, $t0, 0x2000
    sw      $t1, Q_BASE($t8)
    lbu     $t2, 0x2032($t0)
    nop
    andi    $t2, $t2, 0xFE
    sb      $t2, 0x2032($t0)
    ori     $t1, $t0, 0x2030
    sw      $t1, Q_ACK($t8)
    SETTLE($t4)
    ACKNOWLEDGE($t0, 0x2030, $t2)
    SETTLE($t4)
    sw      $zero, Q_WRITE($t8)
    sw      $zero, Q_READ($t8)
    jr      $ra
    move    $v0, $t8
END(rom_sio_init)

/* open handler: a0 = descriptor; units 0 and 1 (v0 = 0, the flush pass asked for, the queue
   emptied), any other unit error 6 and v0 = -1. */
FUNC(rom_sio_open)
    lui     $t0, 0xBF80
    addiu   $t1, $zero, 0x0C
    sb      $t1, 0x2041($t0)
    lw      $t2, 4($a0)
    nop
    sltiu   $t3, $t2, 2
    bne     $t3, $zero, 1f
    addiu   $t1, $zero, 6
    sw      $t1, 24($a0)
    jr      $ra
    addiu   $v0, $zero, -1
1:  lw      $t2, 0($a0)
    ori     $t8, $zero, QUEUE
    ori     $t2, $t2, 0x1000
    sw      $t2, 0($a0)
    addiu   $t1, $t8, Q_BYTES
    sw      $t1, Q_WRITE($t8)
    sw      $t1, Q_READ($t8)
    jr      $ra
    move    $v0, $zero
END(rom_sio_open)

/* poll one byte: v0 = 0x100 OR the received byte (acknowledged), or 0 when none waits. */
FUNC(rom_sio_poll)
    ori     $t8, $zero, QUEUE
    lw      $t0, Q_BASE($t8)
    lw      $t2, Q_ACK($t8)
    lbu     $t1, 0($t0)
    nop
    andi    $t1, $t1, 0x10
    beq     $t1, $zero, 9f
    move    $v0, $zero
    lbu     $v0, 2($t0)
    ACKNOWLEDGE($t2, 0, $t4)
    SETTLE($t3)
    ori     $v0, $v0, 0x100
9:  jr      $ra
    nop
END(rom_sio_poll)

/* block transfer: a0 = descriptor (+8 buffer, +12 count), a1 = 1 read or 2 write.
   A read drains the device into the queue and takes bytes from it: a non-blocking descriptor
   (flag 0x4) stops when the queue runs dry, a blocking one waits in C0 function 0x16. A write
   (descriptor open for writing, flag 0x2) sends each byte when the queue's hold bit 1 is clear
   and the transmitter is ready. v0 = the bytes left (0 when all moved). Any other request ends
   in C0 function 0x19 with the text at 0xBFC09D08. */
FUNC(rom_sio_transfer)
    addiu   $sp, $sp, -48
    sw      $s0, 20($sp)
    sw      $s1, 24($sp)
    sw      $s2, 28($sp)
    sw      $s3, 32($sp)
    sw      $s4, 36($sp)
    sw      $s5, 40($sp)
    sw      $ra, 44($sp)
    move    $s1, $a0
    lw      $s0, 12($a0)
    ori     $s3, $zero, QUEUE
    addiu   $t0, $zero, 1
    bne     $a1, $t0, 20f
    addiu   $s2, $zero, 0xC0
10: blez    $s0, 90f
    nop
11: jal     VB_F_rom_sio_poll
    nop
    beq     $v0, $zero, 12f
    move    $a0, $s3
    move    $a1, $v0
    jalr    $s2
    addiu   $t1, $zero, 0x15
    b       11b
    nop
12: lw      $t2, 0($s1)
    lw      $t0, Q_READ($s3)
    lw      $t1, Q_WRITE($s3)
    andi    $t2, $t2, 4
    bne     $t0, $t1, 14f
    nop
    beq     $t2, $zero, 13f
    nop
    b       91f
    move    $v0, $zero
13: jalr    $s2
    addiu   $t1, $zero, 0x16
    lw      $t0, Q_READ($s3)
    lw      $t1, Q_WRITE($s3)
    nop
    beq     $t0, $t1, 13b
    nop
14: move    $a0, $s3
    jalr    $s2
    addiu   $t1, $zero, 0x17
    lw      $t0, 8($s1)
    lw      $t1, 12($s1)
    sb      $v0, 0($t0)
    addiu   $t0, $t0, 1
    addiu   $s0, $t1, -1
    sw      $t0, 8($s1)
    b       10b
    sw      $s0, 12($s1)

20: addiu   $t0, $zero, 2
    bne     $a1, $t0, 80f
    nop
    lw      $t2, 0($s1)
    nop
    andi    $t2, $t2, 2
    beq     $t2, $zero, 80f
    nop
21: blez    $s0, 90f
    nop
    lw      $t0, 8($s1)
    nop
    lb      $s4, 0($t0)
    addiu   $t0, $t0, 1
    sw      $t0, 8($s1)
22: lw      $t0, 0($s3)
    nop
    andi    $t0, $t0, 2
    beq     $t0, $zero, 23f
    nop
    jalr    $s2
    addiu   $t1, $zero, 0x16
    b       22b
    nop
23: lw      $t0, Q_BASE($s3)
    nop
    lbu     $t1, 0($t0)
    nop
    andi    $t1, $t1, 8
    bne     $t1, $zero, 24f
    nop
    jalr    $s2
    addiu   $t1, $zero, 0x16
    b       23b
    nop
24: sb      $s4, 2($t0)
    lw      $t2, Q_ACK($s3)
    nop
    SET_BIT4($t2, 2, $t3)
    SETTLE($t3)
    lw      $t4, 12($s1)
    nop
    /* The count after this byte is what is left: n bytes send n and end the count at 0. */
    addiu   $s0, $t4, -1
    b       21b
    sw      $s0, 12($s1)

80: lui     $a0, %hi(VB_SERIAL_BAD_REQUEST)
    addiu   $a0, $a0, %lo(VB_SERIAL_BAD_REQUEST)
    lw      $ra, 44($sp)
    lw      $s5, 40($sp)
    lw      $s4, 36($sp)
    lw      $s3, 32($sp)
    lw      $s2, 28($sp)
    lw      $s1, 24($sp)
    lw      $s0, 20($sp)
    addiu   $sp, $sp, 48
    addiu   $t2, $zero, 0xC0
    jr      $t2
    addiu   $t1, $zero, 0x19

90: move    $v0, $s0
91: lw      $ra, 44($sp)
    lw      $s5, 40($sp)
    lw      $s4, 36($sp)
    lw      $s3, 32($sp)
    lw      $s2, 28($sp)
    lw      $s1, 24($sp)
    lw      $s0, 20($sp)
    jr      $ra
    addiu   $sp, $sp, 48
END(rom_sio_transfer)

/* control handler: a0 = descriptor, a1 = command, a2 = argument. 0x7402 empties the queue,
   0x7403 opens again, 0x6602 drains the device into the queue (a received 0 ends the drain and
   is not queued), 0x7401 sets (argument not 0) or clears bit 0 of the queue's control word;
   v0 = 0. Any other command: error 22, v0 = -1. */
FUNC(rom_sio_control)
    ori     $t8, $zero, QUEUE
    addiu   $t0, $zero, 0x7402
    bne     $a1, $t0, 1f
    addiu   $t0, $zero, 0x7403
    addiu   $t1, $t8, Q_BYTES
    sw      $t1, Q_WRITE($t8)
    sw      $t1, Q_READ($t8)
    jr      $ra
    move    $v0, $zero
1:  bne     $a1, $t0, 2f
    addiu   $t0, $zero, 0x6602
    j       VB_F_rom_sio_open
    nop
2:  bne     $a1, $t0, 4f
    addiu   $t0, $zero, 0x7401
    addiu   $sp, $sp, -32
    sw      $s0, 20($sp)
    sw      $s1, 24($sp)
    sw      $ra, 28($sp)
    addiu   $s1, $zero, 0xC0
3:  jal     VB_F_rom_sio_poll
    nop
    sll     $a1, $v0, 24
    sra     $a1, $a1, 24
    beq     $a1, $zero, 31f
    ori     $a0, $zero, QUEUE
    jalr    $s1
    addiu   $t1, $zero, 0x15
    b       3b
    nop
31: lw      $ra, 28($sp)
    lw      $s1, 24($sp)
    lw      $s0, 20($sp)
    move    $v0, $zero
    jr      $ra
    addiu   $sp, $sp, 32
4:  bne     $a1, $t0, 5f
    nop
    lw      $t1, 0($t8)
    addiu   $t3, $zero, -2
    ori     $t2, $t1, 1
    beq     $a2, $zero, 41f
    nop
    b       42f
    nop
41: and     $t2, $t1, $t3
42: sw      $t2, 0($t8)
    jr      $ra
    move    $v0, $zero
5:  addiu   $t0, $zero, 22
    sw      $t0, 24($a0)
    jr      $ra
    addiu   $v0, $zero, -1
END(rom_sio_control)
