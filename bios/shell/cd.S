/* The shell's own CD-ROM driver: a polled state machine that initialises the drive (twice), asks
   for the track numbers, the identification and the mode, reads the primary volume descriptor
   (sector 16) and the first root directory sector, and looks there for the boot file. The intro
   starts it once and steps it every frame (a0 = frames a second, the length of a retry pause);
   the frame wait's idle routine polls it with a0 = 0. It never uses the controller's interrupts:
   it reads the flags and DMA channel 3's busy bit.
   Its record at 0x80043D8C: state, the 2048-byte sector buffer, the error count (0x80044590)
   and the retry-delay counter (0x80044594). The step keeps s0 = 0x80040000 and a frame saving
   s0..s5 and ra; every handler runs inside that frame and leaves through sh_cd_end. */
#include "vb_asm.h"

#define STATE 0x3D8C
#define BUFFER 0x3D90
#define ERRORS 0x4590
#define DELAY 0x4594

/* Bank 0 selected, command c sent; t8 = 0x1F800000. */
#define SEND(c)                                 \
    lui     $t8, 0x1F80;                        \
    sb      $zero, 0x1800($t8);                 \
    addiu   $t9, $zero, c;                      \
    sb      $t9, 0x1801($t8)

/* Bank 0 selected, one response byte read and dropped. */
#define READ_BYTE                               \
    lui     $t8, 0x1F80;                        \
    sb      $zero, 0x1800($t8);                 \
    lbu     $t9, 0x1801($t8)

/* Jump to the handler that table[state - 1] names for states 1..count; others end the step. */
#define STATE_JUMP(count, table)                \
    lw      $t0, STATE($s0);                    \
    nop;                                        \
    addiu   $t1, $t0, -1;                       \
    sltiu   $t2, $t1, count;                    \
    beq     $t2, $zero, 1f;                     \
    sll     $t1, $t1, 2;                        \
    addu    $t1, $t1, $s0;                      \
    lw      $t1, table($t1);                    \
    nop;                                        \
    jr      $t1;                                \
    nop;                                        \
1:  j       sh_cd_end;                          \
    nop

/* The sector in the controller's buffer to the driver's buffer by DMA channel 3, then the
   pause command. Does not wait for the transfer. */
FUNC(sh_cd_transfer)
    lui     $t8, 0x1F80
    lui     $t0, 0x0002
    ori     $t0, $t0, 0x0943
    sw      $t0, 0x1018($t8)        /* CD-ROM access timing */
    ori     $t0, $zero, 0x132C
    sw      $t0, 0x1020($t8)        /* common timing */
    sb      $zero, 0x1800($t8)
    lbu     $t0, 0x1800($t8)
    sb      $zero, 0x1803($t8)
    lbu     $t0, 0x1803($t8)
    sb      $zero, 0x1800($t8)
    addiu   $t0, $zero, 0x80
    sb      $t0, 0x1803($t8)        /* the sector to the data port */
    lw      $t0, 0x10F4($t8)
    lui     $t1, 0x00FF
    ori     $t1, $t1, 0xFFFF
    and     $t0, $t0, $t1
    lui     $t1, 0x0088
    or      $t0, $t0, $t1
    sw      $t0, 0x10F4($t8)        /* channel 3's interrupt on, master on */
    lw      $t0, 0x10F0($t8)
    lui     $t1, 0x8004
    ori     $t0, $t0, 0x8000
    sw      $t0, 0x10F0($t8)        /* channel 3 enabled */
    ori     $t1, $t1, BUFFER
    sw      $t1, 0x10B0($t8)
    lui     $t0, 0x0001
    ori     $t0, $t0, 0x0200
    sw      $t0, 0x10B4($t8)        /* one block of 0x200 words */
    lui     $t0, 0x1100
    sw      $t0, 0x10B8($t8)
    sb      $zero, 0x1800($t8)
    addiu   $t0, $zero, 0x09
    jr      $ra
    sb      $t0, 0x1801($t8)        /* pause */
END(sh_cd_transfer)

/* Flags acknowledged, interrupts of every type enabled, the first initialise command sent. */
FUNC(sh_cd_start)
    lui     $t8, 0x1F80
    addiu   $t9, $zero, 1
    sb      $t9, 0x1800($t8)
    addiu   $t0, $zero, 0x1F
    sb      $t0, 0x1803($t8)
    sb      $t9, 0x1800($t8)
    sb      $t0, 0x1802($t8)
    sb      $zero, 0x1800($t8)
    addiu   $t1, $zero, 0x0A
    sb      $t1, 0x1801($t8)
    lui     $t2, 0x8004
    jr      $ra
    sw      $t9, STATE($t2)
END(sh_cd_start)

/* v0 = 1 when stopped or after the tenth error since the last initialisation. */
FUNC(sh_cd_failed)
    lui     $t0, 0x8004
    lw      $t1, STATE($t0)
    lw      $t2, ERRORS($t0)
    beq     $t1, $zero, 1f
    addiu   $v0, $zero, 1
    sltiu   $v0, $t2, 10
    xori    $v0, $v0, 1
1:  jr      $ra
    nop
END(sh_cd_failed)

/* v0 = 1 when the boot file was found (state 14, or 15). */
FUNC(sh_cd_found)
    lui     $t0, 0x8004
    lw      $t1, STATE($t0)
    nop
    addiu   $t1, $t1, -14
    jr      $ra
    sltiu   $v0, $t1, 2
END(sh_cd_found)

/* v0 = 1 in state 15, which the driver never enters. */
FUNC(sh_cd_stuck)
    lui     $t0, 0x8004
    lw      $t1, STATE($t0)
    nop
    xori    $t1, $t1, 15
    jr      $ra
    sltiu   $v0, $t1, 1
END(sh_cd_stuck)

/* a0 = steps a retry pause lasts, 0 = poll only. One interrupt is handled per step; while a pause
   runs nothing is polled, and when it runs out the waiting command is sent again (the start in
   states 1 and 2). */
FUNC(sh_cd_step)
    addiu   $sp, $sp, -48
    sw      $s0, 16($sp)
    sw      $s1, 20($sp)
    sw      $s2, 24($sp)
    sw      $s3, 28($sp)
    sw      $s4, 32($sp)
    sw      $s5, 36($sp)
    sw      $ra, 40($sp)
    lui     $s0, 0x8004
    lw      $t0, STATE($s0)
    addiu   $t1, $zero, 14
    beq     $t0, $t1, 9f
    addiu   $t1, $zero, 12
    beq     $t0, $t1, sh_cd_transfer_check  /* t2 = the state once the sector is in */
    addiu   $t2, $zero, 13
    addiu   $t1, $zero, 8
    beq     $t0, $t1, sh_cd_transfer_check
    addiu   $t2, $zero, 9
    .globl  sh_cd_delay
sh_cd_delay:
    lw      $t3, DELAY($s0)
    nop
    beq     $t3, $zero, sh_cd_poll
    nop
    beq     $a0, $zero, 9f
    sltu    $t4, $t3, $a0
    beq     $t4, $zero, 3f
    addiu   $t3, $t3, 1
    b       9f
    sw      $t3, DELAY($s0)
3:  sw      $zero, DELAY($s0)
    lw      $t0, STATE($s0)
    addiu   $t1, $zero, 3
    bne     $t0, $t1, 4f
    addiu   $t1, $zero, 4
    SEND(0x13)
    b       9f
    nop
4:  beq     $t0, $t1, sh_cd_identify
    addiu   $t1, $t0, -1
    sltiu   $t1, $t1, 2
    bne     $t1, $zero, sh_cd_restart
    nop
9:  j       sh_cd_end
    nop
END(sh_cd_step)

/* The end of the step and of every handler. */
FUNC(sh_cd_end)
    lw      $ra, 40($sp)
    lw      $s5, 36($sp)
    lw      $s4, 32($sp)
    lw      $s3, 28($sp)
    lw      $s2, 24($sp)
    lw      $s1, 20($sp)
    lw      $s0, 16($sp)
    jr      $ra
    addiu   $sp, $sp, 48
END(sh_cd_end)

/* States 8 and 12: once channel 3 has ended, its flag is acknowledged and the state becomes t2. */
FUNC(sh_cd_transfer_check)
    lui     $t8, 0x1F80
    lw      $t3, 0x10B8($t8)
    lui     $t4, 0x0100
    and     $t3, $t3, $t4
    bne     $t3, $zero, 1f
    lui     $t5, 0x00FF
    lw      $t3, 0x10F4($t8)
    ori     $t5, $t5, 0xFFFF
    and     $t3, $t3, $t5
    lui     $t5, 0x8800
    or      $t3, $t3, $t5
    sw      $t3, 0x10F4($t8)
    sw      $t2, STATE($s0)
1:  j       sh_cd_delay
    nop
END(sh_cd_transfer_check)

/* The identification command (again); and the restart of states 1 and 2 after a pause. */
FUNC(sh_cd_identify)
    SEND(0x1A)
    j       sh_cd_end
    nop
    .globl  sh_cd_restart
sh_cd_restart:
    jal     sh_cd_start
    nop
    j       sh_cd_end
    nop
END(sh_cd_identify)

/* The controller's flags: the type and the further flags acknowledged, then the type's handler. */
FUNC(sh_cd_poll)
    lui     $t8, 0x1F80
    addiu   $t9, $zero, 1
    sb      $t9, 0x1800($t8)
    lbu     $t0, 0x1803($t8)
    nop
    andi    $t1, $t0, 7
    beq     $t1, $zero, 1f
    andi    $t2, $t0, 0x18
    sb      $t9, 0x1800($t8)
    addiu   $t3, $zero, 7
    sb      $t3, 0x1803($t8)
1:  beq     $t2, $zero, 2f
    addiu   $t3, $t1, -1
    sb      $t9, 0x1800($t8)
    sb      $t2, 0x1803($t8)
2:  sltiu   $t4, $t3, 5
    beq     $t4, $zero, 3f
    sll     $t3, $t3, 2
    addu    $t4, $s0, $t3
    lw      $t4, 0x35B4($t4)
    nop
    jr      $t4
    nop
3:  lw      $ra, 40($sp)            /* nothing pending: the step's end (s1..s5 untouched here) */
    lw      $s0, 16($sp)
    jr      $ra
    addiu   $sp, $sp, 48
END(sh_cd_poll)

/* Data ready: in states 7 and 11 the sector is moved and the state moves on. */
FUNC(sh_cd_data_ready)
    READ_BYTE
    lw      $t0, STATE($s0)
    addiu   $t1, $zero, 7
    beq     $t0, $t1, 1f
    addiu   $s1, $zero, 8
    addiu   $t1, $zero, 11
    bne     $t0, $t1, 2f
    addiu   $s1, $zero, 12
1:  jal     sh_cd_transfer
    nop
    sw      $s1, STATE($s0)
2:  j       sh_cd_end
    nop
END(sh_cd_data_ready)

/* A completion: its status byte, then the state's handler. */
FUNC(sh_cd_completion)
    lui     $t8, 0x1F80
    lbu     $t9, 0x1801($t8)
    STATE_JUMP(13, 0x35C8)
END(sh_cd_completion)

/* First initialisation done: the second. */
FUNC(sh_cd_init_done)
    addiu   $t0, $zero, 2
    sw      $zero, ERRORS($s0)
    SEND(0x0A)
    j       sh_cd_end
    sw      $t0, STATE($s0)
END(sh_cd_init_done)

/* Second initialisation done: the track numbers. */
FUNC(sh_cd_init2_done)
    addiu   $t0, $zero, 3
    sw      $zero, ERRORS($s0)
    SEND(0x13)
    j       sh_cd_end
    sw      $t0, STATE($s0)
END(sh_cd_init2_done)

/* Identification done (its other 7 bytes dropped): mode 0. */
FUNC(sh_cd_identified)
    READ_BYTE
    addiu   $t0, $zero, 6
1:  addiu   $t0, $t0, -1
    bne     $t0, $zero, 1b
    lbu     $t9, 0x1801($t8)
    sb      $zero, 0x1800($t8)
    sb      $zero, 0x1802($t8)
    addiu   $t9, $zero, 0x0E
    sb      $t9, 0x1801($t8)
    addiu   $t0, $zero, 5
    j       sh_cd_end
    sw      $t0, STATE($s0)
END(sh_cd_identified)

/* BCD of v = reg (below 100) into dst, with t1 = 10. */
#define BCD(dst, reg)                           \
    divu    $zero, reg, $t1;                    \
    mflo    $t7;                                \
    mfhi    $t9;                                \
    sll     $t7, $t7, 4;                        \
    addu    dst, $t7, $t9

/* Sector 16 in: "CD001" and version 1 at offsets 1..6, else a pause and the start again. Then
   a seek to the root directory's first sector. The directory scan of state 13 lives here too. */
#define CHECK_BYTE(off, value)                  \
    lbu     $t0, BUFFER + off($s0);             \
    addiu   $t1, $zero, value;                  \
    bne     $t0, $t1, 8f;                       \
    nop
FUNC(sh_cd_check_volume)
    CHECK_BYTE(1, 0x43)
    CHECK_BYTE(2, 0x44)
    CHECK_BYTE(3, 0x30)
    CHECK_BYTE(4, 0x30)
    CHECK_BYTE(5, 0x31)
    CHECK_BYTE(6, 0x01)
    lhu     $t0, BUFFER + 158($s0)
    lhu     $t1, BUFFER + 160($s0)
    nop
    sll     $t1, $t1, 16
    or      $t0, $t0, $t1           /* the root directory's LBA */
    addiu   $t0, $t0, 150
    addiu   $t1, $zero, 4500
    divu    $zero, $t0, $t1
    mflo    $t2                     /* minutes */
    mfhi    $t3                     /* sectors within the minute */
    addiu   $t1, $zero, 75
    divu    $zero, $t3, $t1
    mflo    $t4                     /* seconds */
    mfhi    $t5                     /* sector */
    addiu   $t1, $zero, 750
    divu    $zero, $t3, $t1
    mflo    $t6                     /* tens of seconds */
    addiu   $t1, $zero, 10
    BCD($s1, $t2)
    divu    $zero, $t4, $t1
    mfhi    $t9
    sll     $t6, $t6, 4
    addu    $s2, $t6, $t9
    BCD($s3, $t5)
    lui     $t8, 0x1F80
    sb      $zero, 0x1800($t8)
    sb      $s1, 0x1802($t8)
    sb      $s2, 0x1802($t8)
    sb      $s3, 0x1802($t8)
    addiu   $t9, $zero, 0x02
    sb      $t9, 0x1801($t8)
    addiu   $t0, $zero, 10
    j       sh_cd_end
    sw      $t0, STATE($s0)
8:  addiu   $t0, $zero, 1           /* not a volume we boot: pause, then start again */
    sw      $t0, STATE($s0)
    j       sh_cd_end
    sw      $t0, DELAY($s0)
/* The directory's records one after another, each name of 9 or 12 characters compared with the
   boot names; the scan stops at an empty record and at (or past) the buffer's end, which a
   record's length could otherwise step over. */
    .globl  sh_cd_scan_records
sh_cd_scan_records:
    ori     $s1, $s0, BUFFER
    move    $s2, $zero              /* found */
    addiu   $s3, $s1, 0x800
1:  lbu     $s4, 0($s1)
    lbu     $t0, 32($s1)
    beq     $s4, $zero, 4f
    nop
    bne     $s2, $zero, 4f
    addiu   $t1, $zero, 9
    beq     $t0, $t1, 2f
    ori     $a1, $s0, 0x34E8
    addiu   $t1, $zero, 12
    bne     $t0, $t1, 3f
    ori     $a1, $s0, 0x34F4
2:  move    $a2, $t0
    addiu   $a0, $s1, 33
    addiu   $t2, $zero, 0xA0
    jalr    $t2
    addiu   $t1, $zero, 0x18        /* strncmp */
    sltiu   $s2, $v0, 1
3:  addu    $s1, $s1, $s4
    sltu    $t0, $s1, $s3
    bne     $t0, $zero, 1b
    nop
4:  beq     $s2, $zero, 8b
    addiu   $t0, $zero, 14
    j       sh_cd_end
    sw      $t0, STATE($s0)
END(sh_cd_check_volume)

/* State 13: the directory sector is in. */
FUNC(sh_cd_scan)
    j       sh_cd_scan_records
    nop
END(sh_cd_scan)

/* An acknowledge: the state's handler (nothing read first). */
FUNC(sh_cd_ack)
    STATE_JUMP(10, 0x35FC)
END(sh_cd_ack)

/* An answer no state needs: its first byte read and dropped. */
FUNC(sh_cd_drop)
    READ_BYTE
    j       sh_cd_end
    nop
END(sh_cd_drop)

/* Track numbers in (3 bytes dropped): the identification. */
FUNC(sh_cd_tracks_done)
    READ_BYTE
    lbu     $t9, 0x1801($t8)
    lbu     $t9, 0x1801($t8)
    addiu   $t0, $zero, 4
    j       sh_cd_identify
    sw      $t0, STATE($s0)
END(sh_cd_tracks_done)

/* Mode set: a seek to 00:02:16, sector 16. */
FUNC(sh_cd_mode_done)
    READ_BYTE
    sb      $zero, 0x1800($t8)
    sb      $zero, 0x1802($t8)
    addiu   $t9, $zero, 0x02
    sb      $t9, 0x1802($t8)
    addiu   $t1, $zero, 0x16
    sb      $t1, 0x1802($t8)
    sb      $t9, 0x1801($t8)
    addiu   $t0, $zero, 6
    j       sh_cd_end
    sw      $t0, STATE($s0)
END(sh_cd_mode_done)

/* Seek to sector 16 done: read it (state 7); the seek to the directory continues here with
   state 11. */
FUNC(sh_cd_seek_done)
    addiu   $t0, $zero, 7
    .globl  sh_cd_read
sh_cd_read:
    READ_BYTE
    sw      $t0, STATE($s0)
    sb      $zero, 0x1800($t8)
    addiu   $t9, $zero, 0x06
    j       sh_cd_end
    sb      $t9, 0x1801($t8)
END(sh_cd_seek_done)

FUNC(sh_cd_dir_seek_done)
    j       sh_cd_read
    addiu   $t0, $zero, 11
END(sh_cd_dir_seek_done)

FUNC(sh_cd_stop)
    j       sh_cd_end
    sw      $zero, STATE($s0)
END(sh_cd_stop)

/* An error: its 2 bytes dropped, counted, a pause; the 21st since the last initialisation
   restarts the driver. */
FUNC(sh_cd_error)
    READ_BYTE
    lbu     $t9, 0x1801($t8)
    lw      $t0, ERRORS($s0)
    addiu   $t2, $zero, 20
    addiu   $t1, $t0, 1
    sw      $t1, ERRORS($s0)
    bne     $t0, $t2, 1f
    addiu   $t3, $zero, 1
    sw      $t3, STATE($s0)
1:  j       sh_cd_end
    sw      $t3, DELAY($s0)
END(sh_cd_error)
