/* The kernel's CD-ROM driver: the request functions, the controller's initialisation, the sector
   transfer by DMA channel 3 and the two interrupt records (CD-ROM: verifier 0xA8C, handler 0xA14;
   DMA: verifier 0x978, handler 0xA50).

   A request writes its command and records in the command state word 0x5F14 what it waits for;
   the CD-ROM verifier answers each controller interrupt by that word (and by the saved state
   0x5F10 of a read that a seek interrupted) and reports to the game through CD-ROM events
   (class 0xF0000003): 0x10 the last sector's DMA ended, 0x20 command complete, 0x40 data ready,
   0x80 data end, 0x200 unexpected interrupt, 0x8000 error. The driver's words:
     0x5EDC, 0x5EE0  the handlers of interrupts 2 and 3 end the exception when set
     0x5EE4 (byte)   controller interrupt flags as last read
     0x5EE5..0x5EE7  first, last and next track of the track-table scan (plain numbers)
     0x5EE8          initialisation result: 0 pending, 1 done, 2 failed
     0x5EEC          1 while the reset after an error is outstanding
     0x5EF0, 0x5EF1  error code and status byte of the last error
     0x5EF4          mode of the read request (bit 0x100: read command 0x1B)
     0x5EF8          destination of the next sector
     0x5EFC          sectors whose DMA has not ended; 0x5F00 sectors still to start
     0x5F04          where the status request stores the status byte
     0x5F08          words per sector; 0x5F0C 1 once the read command was acknowledged
   The verifier runs in a 32-byte frame (ra +28, s1 +24, s0 +20) from its type jump on; every case
   leaves through the shared exit, which makes the verifier answer 1.

   The routines are cut at the kernel's fixed entries: a piece that ends at the next entry runs on
   into it. */
#include "vb_asm.h"

#define PIECE_END(this, next) .org (next) - (this)
#define AT(this, addr) .org (addr) - (this)

/* Calls B0 function `fn` (t2 = the vector); the delay slot sets t1. */
#define CALL_B0(fn)             \
    addiu   $t2, $zero, 0xB0;   \
    jalr    $t2;                \
    addiu   $t1, $zero, fn

/* Takes back one CD-ROM event: s0 = the B0 vector, s1 = 0xF0000000. */
#define TAKE_BACK(spec)         \
    addiu   $t1, $zero, 0x20;   \
    ori     $a1, $zero, spec;   \
    jalr    $s0;                \
    ori     $a0, $s1, 3

/* ---- Taking back events an earlier command left delivered ------------------------------------ */

/* Specs 0x20, 0x80, 0x8000, 0x100, then 0x200 by a tail jump; for the seek request. */
FUNC(k_cd_take_back_seek)
    addiu   $sp, $sp, -32
    sw      $ra, 28($sp)
    sw      $s1, 24($sp)
    sw      $s0, 20($sp)
    lui     $s1, 0xF000
    PIECE_END(VB_F_k_cd_take_back_seek, VB_F_k_cd_take_back_seek_70C)
END(k_cd_take_back_seek)
FUNC(k_cd_take_back_seek_70C)
    addiu   $s0, $zero, 0xB0
    TAKE_BACK(0x20)
    TAKE_BACK(0x80)
    TAKE_BACK(0x8000)
    TAKE_BACK(0x100)
    ori     $a0, $s1, 3
    addiu   $a1, $zero, 0x200
    addiu   $t1, $zero, 0x20
    lw      $ra, 28($sp)
    lw      $s1, 24($sp)
    lw      $s0, 20($sp)
    addiu   $t0, $zero, 0xB0
    jr      $t0
    addiu   $sp, $sp, 32
END(k_cd_take_back_seek_70C)

/* Specs 0x40, 0x10, 0x20, 0x80, 0x8000, 0x100, then 0x200; for the other requests. */
FUNC(k_cd_take_back)
    addiu   $sp, $sp, -32
    sw      $ra, 28($sp)
    sw      $s1, 24($sp)
    sw      $s0, 20($sp)
    lui     $s1, 0xF000
    addiu   $s0, $zero, 0xB0
    TAKE_BACK(0x40)
    TAKE_BACK(0x10)
    TAKE_BACK(0x20)
    TAKE_BACK(0x80)
    TAKE_BACK(0x8000)
    TAKE_BACK(0x100)
    ori     $a0, $s1, 3
    addiu   $t1, $zero, 0x20
    lw      $ra, 28($sp)
    lw      $s1, 24($sp)
    addiu   $t0, $zero, 0xB0
    PIECE_END(VB_F_k_cd_take_back, VB_F_k_cd_take_back_800)
END(k_cd_take_back)
FUNC(k_cd_take_back_800)
    lw      $s0, 20($sp)
    addiu   $a1, $zero, 0x200
END(k_cd_take_back_800)
FUNC(k_cd_take_back_808)
    jr      $t0
    addiu   $sp, $sp, 32
END(k_cd_take_back_808)

/* ---- Sector transfer and recovery ------------------------------------------------------------- */

/* One sector from the controller into RAM by DMA channel 3; after the request's last sector the
   drive is paused (state 0xFFF). Entered with 0x5F00 = 0 (a sector the request did not ask for)
   it still transfers, to the next destination, and sends nothing. */
FUNC(k_cd_transfer)
    lw      $v0, 0x5F00($zero)
    nop
    bne     $v0, $zero, 1f
    addiu   $v1, $zero, -1
    sw      $v1, 0x5F00($zero)
1:  lui     $a0, 0x1F80
    sb      $zero, 0x1800($a0)
    lbu     $v0, 0x1800($a0)
    sb      $zero, 0x1803($a0)
    lbu     $v0, 0x1803($a0)
    sb      $zero, 0x1800($a0)
    addiu   $v0, $zero, 0x80
    sb      $v0, 0x1803($a0)        /* the sector to the data port */
    lui     $v0, 2
    ori     $v0, $v0, 0x0943
    sw      $v0, 0x1018($a0)
    addiu   $v0, $zero, 0x132C
    sw      $v0, 0x1020($a0)
    lw      $v0, 0x5F00($zero)
    nop
    addiu   $v0, $v0, -1
    sw      $v0, 0x5F00($zero)
    lw      $v0, 0x10F4($a0)        /* channel 3's interrupt on, no flag cleared */
    lui     $v1, 0x00FF
    ori     $v1, $v1, 0xFFFF
    and     $v0, $v0, $v1
    lui     $v1, 0x0088
    or      $v0, $v0, $v1
    sw      $v0, 0x10F4($a0)
    lw      $v0, 0x10F0($a0)
    nop
    ori     $v0, $v0, 0x8000
    sw      $v0, 0x10F0($a0)
    lw      $v0, 0x5EF8($zero)
    lw      $v1, 0x5F08($zero)
    sw      $v0, 0x10B0($a0)
    lui     $t0, 1
    or      $t0, $v1, $t0
    sw      $t0, 0x10B4($a0)
    lui     $t0, 0x1100
    sw      $t0, 0x10B8($a0)
    sll     $v1, $v1, 2
    addu    $v0, $v0, $v1
    sw      $v0, 0x5EF8($zero)
    lw      $v0, 0x5F00($zero)
    nop
    bne     $v0, $zero, 9f
    addiu   $v0, $zero, 9
    sb      $zero, 0x1800($a0)
    sb      $v0, 0x1801($a0)        /* pause */
    addiu   $v0, $zero, 0xFFF
    sw      $v0, 0x5F14($zero)
9:  jr      $ra
    nop
END(k_cd_transfer)

/* The driver gives up: resets the controller (state 0xDDD) and records status 1, code 0x80. */
FUNC(k_cd_give_up)
    lui     $a0, 0x1F80
    sb      $zero, 0x1800($a0)
    addiu   $v0, $zero, 0x0A
    sb      $v0, 0x1801($a0)
    addiu   $v0, $zero, 0xDDD
    sw      $v0, 0x5F14($zero)
    ori     $v0, $zero, 0xFFFF
    sw      $v0, 0x5F10($zero)
    addiu   $v0, $zero, 1
    sb      $v0, 0x5EF1($zero)
    addiu   $v1, $zero, 0x80
    sb      $v1, 0x5EF0($zero)
    jr      $ra
    sw      $v0, 0x5EEC($zero)
END(k_cd_give_up)

/* A seek that interrupted a read is done: the read's state comes back; spec 0x20. */
FUNC(k_cd_restore_parked)
    lw      $v0, 0x5F10($zero)
    ori     $v1, $zero, 0xFFFF
    sw      $v0, 0x5F14($zero)
    sw      $v1, 0x5F10($zero)
    lui     $a0, 0xF000
    ori     $a0, $a0, 3
    addiu   $a1, $zero, 0x20
    addiu   $t2, $zero, 0xB0
    jr      $t2
    addiu   $t1, $zero, 7
END(k_cd_restore_parked)

/* ---- DMA interrupt record ------------------------------------------------------------------- */

/* Verifier: 1 when interrupt 3 is enabled and pending. Acknowledges channel 3 and counts the
   sector; the last one of a request delivers spec 0x10. */
FUNC(k_cd_dma_verifier)
    lui     $v1, 0xBF80
    lw      $v0, 0x1074($v1)
    nop
    andi    $v0, $v0, 8
    beq     $v0, $zero, 9f
    nop
    lw      $v0, 0x1070($v1)
    nop
    andi    $v0, $v0, 8
    beq     $v0, $zero, 9f
    lui     $a0, 0x1F80
    lw      $v0, 0x10F4($a0)
    lui     $t0, 0x00FF
    ori     $t0, $t0, 0xFFFF
    and     $v0, $v0, $t0
    lui     $t0, 0x8800
    or      $v0, $v0, $t0
    sw      $v0, 0x10F4($a0)
    lw      $v0, 0x5EFC($zero)
    nop
    addiu   $v0, $v0, -1
    bne     $v0, $zero, 8f
    sw      $v0, 0x5EFC($zero)
    addiu   $sp, $sp, -24
    sw      $ra, 20($sp)
    lui     $a0, 0xF000
    ori     $a0, $a0, 3
    addiu   $a1, $zero, 0x10
    CALL_B0(7)
    lw      $ra, 20($sp)
    addiu   $sp, $sp, 24
8:  jr      $ra
    addiu   $v0, $zero, 1
9:  jr      $ra
    move    $v0, $zero
END(k_cd_dma_verifier)

/* Handlers of both records: with their word set they acknowledge the interrupt and end the
   exception (B0 function 0x17, which does not come back); otherwise the walk goes on. The call
   sits at +0x2C so that it returns at +0x34 (0xA48, 0xA84), the bare return both paths share. */
#define SECOND_STAGE(word, ack)         \
    lw      $v0, word($zero);           \
    nop;                                \
    beq     $v0, $zero, 9f;             \
    lui     $v0, 0xBF80;                \
    addiu   $sp, $sp, -24;              \
    sw      $ra, 20($sp);               \
    addiu   $v1, $zero, ack;            \
    sw      $v1, 0x1070($v0);           \
    .org    0x28;                       \
    CALL_B0(0x17);                      \
9:  jr      $ra;                        \
    nop

FUNC(k_cd_handler)
    SECOND_STAGE(0x5EDC, -5)
END(k_cd_handler)

FUNC(k_cd_dma_handler)
    SECOND_STAGE(0x5EE0, -9)
END(k_cd_dma_handler)

/* ---- CD-ROM interrupt record: the verifier --------------------------------------------------- */

/* 0 when interrupt 2 is not enabled or not pending. Otherwise reads and acknowledges the
   controller's flags and runs the case of the interrupt type through the table at 0xBFC0A070
   (1 data ready, 2 complete, 3 acknowledge, 4 data end, 5 error); 1 for any other type. */
FUNC(k_cd_verifier)
    lui     $v1, 0xBF80
    lw      $v0, 0x1074($v1)
    nop
    andi    $v0, $v0, 4
    beq     $v0, $zero, 9f
    nop
    lw      $v0, 0x1070($v1)
    nop
    andi    $v0, $v0, 4
    beq     $v0, $zero, 9f
    lui     $a0, 0x1F80
    addiu   $v0, $zero, 1
    sb      $v0, 0x1800($a0)
    lbu     $v0, 0x1803($a0)
    nop
    sb      $v0, 0x5EE4($zero)
    andi    $v0, $v0, 7
    beq     $v0, $zero, 1f
    addiu   $v1, $zero, 1
    sb      $v1, 0x1800($a0)
    addiu   $v1, $zero, 7
    sb      $v1, 0x1803($a0)
    sw      $zero, 0($zero)         /* the four stores only let the flags settle */
    sw      $zero, 0($zero)
    sw      $zero, 0($zero)
    sw      $zero, 0($zero)
1:  lbu     $v0, 0x5EE4($zero)
    nop
    andi    $v0, $v0, 0x18
    beq     $v0, $zero, 2f
    addiu   $v1, $zero, 1
    sb      $v1, 0x1800($a0)
    sb      $v0, 0x1803($a0)
    sw      $zero, 0($zero)
    sw      $zero, 0($zero)
    sw      $zero, 0($zero)
    sw      $zero, 0($zero)
2:  lbu     $v0, 0x5EE4($zero)
    nop
    andi    $v0, $v0, 7
    addiu   $v0, $v0, -1
    andi    $v0, $v0, 0xFF
    sltiu   $v1, $v0, 5
    beq     $v1, $zero, 8f
    sll     $v0, $v0, 2
    addiu   $sp, $sp, -32
    sw      $ra, 28($sp)
    sw      $s1, 24($sp)
    sw      $s0, 20($sp)
    lui     $v1, 0xBFC1
    addu    $v1, $v1, $v0
    lw      $v1, -0x5F90($v1)       /* 0xBFC0A070 + 4 (type - 1) */
    nop
    jr      $v1
    nop
8:  jr      $ra
    addiu   $v0, $zero, 1
9:  jr      $ra
    move    $v0, $zero
END(k_cd_verifier)

/* Type 1, data ready: a read started by a read request (current or saved state 0xF6, 0xFB)
   takes the sector by DMA; a parked or plain read (0xE6, 0xEB) reports spec 0x40; states 3 to 5
   keep the 8-byte answer at 0x4BE8 and report 0x40; anything else is unexpected (0x200). The
   shared exits of the verifier's cases follow it. */
FUNC(k_cd_data_ready)
    lui     $a0, 0x1F80
    lbu     $v1, 0x1801($a0)        /* status */
    lw      $v0, 0x5F10($zero)
    addiu   $t0, $zero, 0xF6
    beq     $v0, $t0, .Ltransfer
    addiu   $t0, $zero, 0xFB
    beq     $v0, $t0, .Ltransfer
    addiu   $t0, $zero, 0xE6
    beq     $v0, $t0, .Lspec40
    addiu   $t0, $zero, 0xEB
    beq     $v0, $t0, .Lspec40
    nop
    lw      $v0, 0x5F14($zero)
    addiu   $t0, $zero, 0xE6
    beq     $v0, $t0, .Lspec40
    addiu   $t0, $zero, 0xEB
    beq     $v0, $t0, .Lspec40
    addiu   $t0, $zero, 0xF6
    beq     $v0, $t0, .Ltransfer
    addiu   $t0, $zero, 0xFB
    beq     $v0, $t0, .Ltransfer
    addiu   $t0, $v0, -3
    sltiu   $t0, $t0, 3
    bne     $t0, $zero, .Lanswer
    addiu   $t1, $zero, 0x4BE9
    b       .Ldeliver
    addiu   $a1, $zero, 0x200
.Lspec40:
    b       .Ldeliver
    addiu   $a1, $zero, 0x40
/* The transfer returns straight to the shared exit at 0xC00. */
    AT(VB_F_k_cd_data_ready, 0xBF8)
.Ltransfer:
    jal     k_cd_transfer
    nop
/* Exits: the verifier answers 1; before that .Ldeliver delivers the CD-ROM event a1 (0x200 from
   .Lspec200). */
.Lexit:
    lw      $ra, 28($sp)
    lw      $s1, 24($sp)
    lw      $s0, 20($sp)
    addiu   $v0, $zero, 1
    jr      $ra
    addiu   $sp, $sp, 32
.Lspec200:
    addiu   $a1, $zero, 0x200
.Ldeliver:
    lui     $a0, 0xF000
    ori     $a0, $a0, 3
    CALL_B0(7)
    b       .Lexit
    nop
/* States 3 to 5: the status byte and seven more answer bytes at 0x4BE8, then spec 0x40. */
.Lanswer:
    sb      $v1, 0x4BE8($zero)
    addiu   $t2, $zero, 0x4BF0
1:  lbu     $t0, 0x1801($a0)
    addiu   $t1, $t1, 1
    bne     $t1, $t2, 1b
    sb      $t0, -1($t1)
    b       .Ldeliver
    addiu   $a1, $zero, 0x40
END(k_cd_data_ready)

/* Type 2, complete: the second answer of a command. */
FUNC(k_cd_complete)
    lui     $a0, 0x1F80
    lbu     $v1, 0x1801($a0)        /* status, not used */
    lw      $v0, 0x5F14($zero)
    PIECE_END(VB_F_k_cd_complete, VB_F_k_cd_complete_cases)
END(k_cd_complete)
FUNC(k_cd_complete_cases)
    addiu   $t0, $zero, 0x1A
    beq     $v0, $t0, .Ltrap_read1
    addiu   $t0, $zero, 0xDDD
    beq     $v0, $t0, .Lrecovered
    ori     $t0, $zero, 0xFFFF
    beq     $v0, $t0, .Lspec200
    addiu   $t0, $zero, 0xCCC
    beq     $v0, $t0, .Linit_done
    addiu   $t0, $zero, 0x12
    beq     $v0, $t0, .Ltrack0
    sltiu   $t0, $v0, 32
    j       .Lcomplete_more
    nop
END(k_cd_complete_cases)
/* A seek or pause that ends a parked read's wait: the saved state goes too. */
FUNC(k_cd_clear_saved)
    ori     $v1, $zero, 0xFFFF
    sw      $v1, 0x5F10($zero)
END(k_cd_clear_saved)
/* The command is done: idle, spec 0x20. */
FUNC(k_cd_idle20)
    ori     $v0, $zero, 0xFFFF
    sw      $v0, 0x5F14($zero)
    j       .Ldeliver
    addiu   $a1, $zero, 0x20
/* Complete in states below 32 (t0 = 1): 8, 9, 0x15 and 0x16 end a parked read's wait. */
.Lcomplete_more:
    beq     $t0, $zero, k_cd_idle20
    addiu   $t1, $zero, 1
    sllv    $t1, $t1, $v0
    lui     $t0, 0x0060
    ori     $t0, $t0, 0x0300
    and     $t0, $t0, $t1
    beq     $t0, $zero, k_cd_idle20
    nop
    lw      $v1, 0x5F10($zero)
    addiu   $t0, $zero, 0xE6
    beq     $v1, $t0, k_cd_clear_saved
    addiu   $t0, $zero, 0xEB
    beq     $v1, $t0, k_cd_clear_saved
    addiu   $t0, $v1, -3
    sltiu   $t0, $t0, 3
    bne     $t0, $zero, k_cd_clear_saved
    nop
    j       k_cd_idle20
    nop
/* The initialisation's reset completed. */
.Linit_done:
    ori     $t0, $zero, 0xFFFF
    sw      $t0, 0x5F14($zero)
    addiu   $v1, $zero, 1
/* v1 = the initialisation's result. */
.Linit_result:
    j       .Lexit
    sw      $v1, 0x5EE8($zero)
/* The reset after an error completed: idle, spec 0x8000. */
.Lrecovered:
    sw      $zero, 0x5EEC($zero)
.Lerror_idle:
    ori     $v0, $zero, 0xFFFF
    sw      $v0, 0x5F14($zero)
    j       .Ldeliver
    ori     $a1, $zero, 0x8000
/* Complete in state 0x12: the position of track 0 is asked for. */
.Ltrack0:
    lbu     $t0, 0x1800($a0)
    nop
    andi    $t0, $t0, 0x10
    beq     $t0, $zero, .Lgive_up
    addiu   $t0, $zero, 0xF14
    sw      $t0, 0x5F14($zero)
    sb      $zero, 0x1800($a0)
    sb      $zero, 0x1802($a0)
    addiu   $t0, $zero, 0x14
    j       .Lexit
    sb      $t0, 0x1801($a0)
/* The controller takes no parameter: the driver gives up and resets it. */
.Lgive_up:
    jal     k_cd_give_up
    nop
    j       .Lexit
    nop
END(k_cd_idle20)

/* Type 3, acknowledge: the first answer of every command (status byte first, in a1). States 1
   to 25 go through the table at 0xBFC0A084; the read, mode and seek states are compared. */
FUNC(k_cd_ack)
    lw      $v0, 0x5F14($zero)
    lui     $a0, 0x1F80
    addiu   $t0, $zero, 0x10
    beq     $v0, $t0, .Ltrap_read1
    addiu   $t0, $zero, 0x11
    bne     $v0, $t0, 1f
    nop
    lw      $v0, 0x5F10($zero)
    nop
    sw      $v0, 0x5F14($zero)
    lbu     $t0, 0x1801($a0)
    lbu     $t0, 0x1801($a0)
    lbu     $t0, 0x1801($a0)
    lbu     $t0, 0x1801($a0)
    lbu     $t0, 0x1801($a0)
    j       .Ltrap
    nop
1:  lbu     $a1, 0x1801($a0)
    beq     $v0, $zero, .Lexit
    sltiu   $t0, $v0, 26
    beq     $t0, $zero, .Lack_high
    sll     $t0, $v0, 2
    lui     $t1, 0xBFC1
    addu    $t1, $t1, $t0
    lw      $t1, -0x5F80($t1)       /* 0xBFC0A084 + 4 (state - 1) */
    nop
    jr      $t1                     /* 0xE58: the layout lists its targets */
    nop
.Lack_high:
    addiu   $t0, $zero, 0x50
    beq     $v0, $t0, .Lack_parked
    addiu   $t0, $zero, 0xE2
    beq     $v0, $t0, .Lack_seek16
    addiu   $t0, $zero, 0xE6
    beq     $v0, $t0, .Lack_read
    addiu   $t0, $zero, 0xEB
    beq     $v0, $t0, .Lack_read
    addiu   $t0, $zero, 0xF6
    beq     $v0, $t0, .Lack_read
    addiu   $t0, $zero, 0xFB
    beq     $v0, $t0, .Lack_read
    addiu   $t0, $zero, 0xEE
    beq     $v0, $t0, .Lack_mode
    addiu   $t0, $zero, 0xFE
    beq     $v0, $t0, .Lack_mode
    addiu   $t0, $zero, 0xF2
    beq     $v0, $t0, .Lack_seek15
    addiu   $t0, $zero, 0xF14
    beq     $v0, $t0, .Ltrap_read1
    ori     $t0, $zero, 0xFFFF
    beq     $v0, $t0, .Lspec200
    nop
/* States with nothing to do on their acknowledgement (a second answer follows, or none). */
.Lack_nothing:
    j       .Lexit
    nop
/* A mode request's command was taken: done. */
.Lack_idle20:
    j       k_cd_idle20
    nop
/* The driver's stop for states that only a game's store can make. */
.Ltrap:
    sb      $zero, 0($zero)
    break   0

/* State 1: the status request's answer goes where it asked; done. */
    AT(VB_F_k_cd_ack, 0xF40)
.Lack_status:
    lw      $t0, 0x5F04($zero)
    nop
    sb      $a1, 0($t0)
    j       k_cd_idle20
    nop

/* State 0x14: one row of the track table (the answer's two bytes at 3 n - 3, 3 n - 2 for the
   track n - 1 = 0x5EE7 - 1), then the next track or the end of the scan. Rows stop before 0x80,
   so a disc of many tracks never overwrites the exception vector and the tables above it. */
    AT(VB_F_k_cd_ack, 0xF60)
.Lack_scan:
    lbu     $t0, 0x5EE7($zero)
    lbu     $t1, 0x1801($a0)
    lbu     $t2, 0x1801($a0)
    sll     $t3, $t0, 1
    addu    $t3, $t3, $t0
    sltiu   $t4, $t3, 0x82
    beq     $t4, $zero, 1f
    nop
    sb      $t1, -3($t3)
    sb      $t2, -2($t3)
1:  lbu     $t4, 0x5EE6($zero)
    nop
    sltu    $t4, $t4, $t0
    bne     $t4, $zero, k_cd_idle20
    nop
    lbu     $t4, 0x1800($a0)
    nop
    andi    $t4, $t4, 0x10
    beq     $t4, $zero, .Lgive_up
    nop
    sb      $zero, 0x1800($a0)
    addiu   $t4, $t0, 1
    sb      $t4, 0x5EE7($zero)
    addiu   $t4, $zero, 10
    divu    $zero, $t0, $t4
    mflo    $t5
    mfhi    $t6
    sll     $t5, $t5, 4
    addu    $t5, $t5, $t6
    sb      $t5, 0x1802($a0)
    addiu   $t4, $zero, 0x14
    sw      $t4, 0x5F14($zero)
    j       .Lexit
    sb      $t4, 0x1801($a0)

/* State 0x13, the track count: first and last track (BCD) as plain numbers, then the position
   of the first track, or the driver gives up when the controller takes no parameter. */
    AT(VB_F_k_cd_ack, 0x1008)
.Lack_tracks:
    lui     $a1, 0x1F80
    lbu     $a3, 0x1801($a1)
    nop
    srl     $v0, $a3, 4
    sll     $a0, $v0, 2
    addu    $v0, $v0, $a0
    andi    $a0, $a3, 0xF
    sll     $v0, $v0, 1
    addu    $v0, $a0, $v0
    sb      $v0, 0x5EE5($zero)
    lbu     $a2, 0x1801($a1)
    nop
    srl     $a0, $a2, 4
    sll     $t1, $a0, 2
    addu    $a0, $a0, $t1
    sll     $a0, $a0, 1
    andi    $t1, $a2, 0xF
    addu    $a0, $a0, $t1
    sb      $a0, 0x5EE6($zero)
    lbu     $t0, 0x1800($a1)
    nop
    andi    $t0, $t0, 0x10
    bne     $t0, $zero, 1f
    nop
    j       .Lgive_up
    sb      $v0, 0x5EE7($zero)
1:  sb      $zero, 0x1800($a1)
    addiu   $t0, $v0, 1
    sb      $t0, 0x5EE7($zero)
    sb      $a3, 0x1802($a1)
    addiu   $t0, $zero, 0x14
    sw      $t0, 0x5F14($zero)
    j       .Lexit
    sb      $t0, 0x1801($a1)

/* The seek target was taken: seek (0x15, or 0x16 from state 0xE2). */
.Lack_seek15:
    b       1f
    addiu   $t0, $zero, 0x15
.Lack_seek16:
    addiu   $t0, $zero, 0x16
1:  sw      $t0, 0x5F14($zero)
    sb      $zero, 0x1800($a0)
    j       .Lexit
    sb      $t0, 0x1801($a0)
/* The read command was taken. */
.Lack_read:
    addiu   $t0, $zero, 1
    j       .Lexit
    sw      $t0, 0x5F0C($zero)
/* The seek of a parked read is done. */
.Lack_parked:
    jal     k_cd_restore_parked
    nop
    j       .Lexit
    nop
/* The mode command was taken: the read command (0x1B with mode bit 0x100, else 0x06). */
.Lack_mode:
    sb      $zero, 0x1800($a0)
    lw      $t0, 0x5EF4($zero)
    addiu   $t1, $zero, 0xFE
    andi    $t0, $t0, 0x100
    beq     $t0, $zero, 2f
    addiu   $t3, $zero, 0x06
    addiu   $t3, $zero, 0x1B
    bne     $v0, $t1, 3f
    addiu   $t2, $zero, 0xEB
    b       3f
    addiu   $t2, $zero, 0xFB
2:  bne     $v0, $t1, 3f
    addiu   $t2, $zero, 0xE6
    addiu   $t2, $zero, 0xF6
3:  sw      $t2, 0x5F14($zero)
    j       .Lexit
    sb      $t3, 0x1801($a0)
/* Acknowledge in state 0xF14, complete and error in 0x1A, acknowledge in 0x10 and states
   without a case: one more answer byte, then the driver's stop. */
    AT(VB_F_k_cd_ack, 0x111C)
.Ltrap_read1:
    lbu     $v0, 0x1801($a0)
    j       .Ltrap
    nop

/* Type 4, data end. s0 = the state, s1 = the saved state (kept across the deliveries). */
    AT(VB_F_k_cd_ack, 0x1128)
.Ldata_end:
    lw      $s0, 0x5F14($zero)
    lw      $s1, 0x5F10($zero)
    ori     $t1, $zero, 0xFFFF      /* the idle value, kept in t1 */
    addiu   $t0, $zero, 0xF6
    beq     $s0, $t0, 1f
    addiu   $t0, $zero, 0xFB
    beq     $s0, $t0, 1f
    addiu   $t0, $zero, 0xF6
    beq     $s1, $t0, 1f
    addiu   $t0, $zero, 0xFB
    bne     $s1, $t0, 2f
    nop
1:  lw      $t0, 0x5EFC($zero)      /* a read of a read request */
    nop
    blez    $t0, 3f
    lui     $a0, 0xF000
    ori     $a0, $a0, 3
    addiu   $a1, $zero, 0x80
    CALL_B0(7)
3:  ori     $t1, $zero, 0xFFFF      /* the delivery changed t1 */
    addiu   $t0, $zero, 0xF6
    beq     $s0, $t0, 4f
    addiu   $t0, $zero, 0xFB
    beq     $s0, $t0, 4f
    nop
    sw      $t1, 0x5F10($zero)
    b       2f
    move    $s1, $t1
4:  sw      $t1, 0x5F14($zero)
    move    $s0, $t1
2:  addiu   $t0, $zero, 0xE6
    beq     $s0, $t0, 5f
    addiu   $t0, $zero, 0xEB
    bne     $s0, $t0, 6f
    nop
5:  j       .Lspec200
    sw      $t1, 0x5F14($zero)
6:  addiu   $t0, $zero, 0xE6
    beq     $s1, $t0, 7f
    addiu   $t0, $zero, 0xEB
    bne     $s1, $t0, 8f
    nop
7:  sw      $t1, 0x5F10($zero)
8:  addiu   $t0, $s0, -3
    sltiu   $t0, $t0, 3
    beq     $t0, $zero, .Lspec200
    lui     $a0, 0xF000
    ori     $a0, $a0, 3
    addiu   $a1, $zero, 0x80
    CALL_B0(7)
    ori     $t1, $zero, 0xFFFF
    j       .Lexit
    sw      $t1, 0x5F14($zero)
END(k_cd_ack)

/* Type 5, error: status and code kept at 0x5EF1 and 0x5EF0. The initialisation's reset fails
   (0x5EE8 = 2); otherwise the first error resets the controller (state 0xDDD) and only a second
   one reports spec 0x8000 at once. */
FUNC(k_cd_error)
    lui     $a0, 0x1F80
    lbu     $t0, 0x1801($a0)
    lbu     $t1, 0x1801($a0)
    sb      $t0, 0x5EF1($zero)
    sb      $t1, 0x5EF0($zero)
    lw      $v0, 0x5F14($zero)
    addiu   $t0, $zero, 0x1A
    beq     $v0, $t0, .Ltrap_read1
    addiu   $t0, $zero, 0xCCC
    beq     $v0, $t0, .Linit_result
    addiu   $v1, $zero, 2
    lw      $t0, 0x5EEC($zero)
    ori     $t1, $zero, 0xFFFF
    beq     $t0, $zero, 1f
    sw      $t1, 0x5F10($zero)
    j       .Lerror_idle
    sw      $zero, 0x5EEC($zero)
1:  addiu   $t0, $zero, 1
    sw      $t0, 0x5EEC($zero)
    sb      $zero, 0x1800($a0)
    addiu   $t0, $zero, 0x0A
    sb      $t0, 0x1801($a0)
    addiu   $t0, $zero, 0xDDD
    j       .Lexit
    sw      $t0, 0x5F14($zero)
END(k_cd_error)

/* ---- Requests --------------------------------------------------------------------------------- */

/* a0 = three position bytes: the seek target (command 0x02, state 0xF2); also while a read runs
   once its command was acknowledged (the read's state is parked in 0x5F10). 1 when sent. */
FUNC(k_cd_seek)
    addiu   $sp, $sp, -24
    sw      $ra, 20($sp)
    sw      $s0, 16($sp)
    lw      $v0, 0x5F14($zero)
    ori     $t0, $zero, 0xFFFF
    beq     $v0, $t0, 1f
    addiu   $t0, $zero, 0xE6
    beq     $v0, $t0, 2f
    addiu   $t0, $zero, 0xEB
    bne     $v0, $t0, 8f
    nop
2:  lw      $t0, 0x5F0C($zero)
    nop
    beq     $t0, $zero, 8f
    nop
1:  lui     $s0, 0x1F80
    lbu     $t0, 0x1800($s0)
    nop
    andi    $t0, $t0, 0x10
    beq     $t0, $zero, 8f
    nop
    jal     k_cd_take_back_seek
    sw      $a0, 24($sp)
    lw      $v0, 0x5F14($zero)
    addiu   $t0, $zero, 0xE6
    beq     $v0, $t0, 3f
    addiu   $t0, $zero, 0xEB
    bne     $v0, $t0, 4f
    nop
3:  sw      $v0, 0x5F10($zero)
4:  lw      $a0, 24($sp)
    sb      $zero, 0x1800($s0)
    lbu     $t0, 0($a0)
    lbu     $t1, 1($a0)
    lbu     $t2, 2($a0)
    sb      $t0, 0x1802($s0)
    sb      $t1, 0x1802($s0)
    sb      $t2, 0x1802($s0)
    addiu   $t0, $zero, 0x02
    sb      $t0, 0x1801($s0)
    addiu   $t0, $zero, 0xF2
    sw      $t0, 0x5F14($zero)
    b       9f
    addiu   $v0, $zero, 1
8:  move    $v0, $zero
9:  lw      $ra, 20($sp)
    lw      $s0, 16($sp)
    jr      $ra
    addiu   $sp, $sp, 24
END(k_cd_seek)

/* The status, read and mode requests: 0 at once (8:) unless the driver is idle. */
#define REQUEST_IDLE_OR_0           \
    lw      $v0, 0x5F14($zero);     \
    ori     $t0, $zero, 0xFFFF;     \
    bne     $v0, $t0, 8f;           \
    nop

/* A 24-byte frame (ra +20) and the events an earlier command left taken back; a0 kept. */
#define REQUEST_TAKE_BACK           \
    addiu   $sp, $sp, -24;          \
    sw      $ra, 20($sp);           \
    jal     k_cd_take_back;         \
    sw      $a0, 24($sp);           \
    lw      $a0, 24($sp)

/* t0 = 0x1F800000: v0 = 0 and to 7: when the parameter queue takes no byte. */
#define QUEUE_READY_OR_0            \
    lbu     $t1, 0x1800($t0);       \
    nop;                            \
    andi    $t1, $t1, 0x10;         \
    beq     $t1, $zero, 7f;         \
    move    $v0, $zero

/* 7: the frame's end with v0 as it is; 8: 0 without a frame. */
#define REQUEST_END                 \
7:  lw      $ra, 20($sp);           \
    addiu   $sp, $sp, 24;           \
    jr      $ra;                    \
    nop;                            \
8:  jr      $ra;                    \
    move    $v0, $zero

/* a0 = where the status byte goes: command 0x01 (state 1). 1 when sent. */
FUNC(k_cd_status)
    REQUEST_IDLE_OR_0
    REQUEST_TAKE_BACK
    lui     $t0, 0x1F80
    sb      $zero, 0x1800($t0)
    addiu   $t1, $zero, 1
    sw      $t1, 0x5F14($zero)
    sb      $t1, 0x1801($t0)
    sw      $a0, 0x5F04($zero)
    lw      $ra, 20($sp)
    addiu   $sp, $sp, 24
    jr      $ra
    addiu   $v0, $zero, 1
8:  jr      $ra
    move    $v0, $zero
END(k_cd_status)

/* a0 = sectors, a1 = destination, a2 = mode: records the read, then sets the mode (command 0x0E,
   state 0xFE); the acknowledgement starts the read. 1 when sent; with the controller not taking
   a parameter 0, the read's words already recorded. */
FUNC(k_cd_read)
    REQUEST_IDLE_OR_0
    blez    $a0, 8f
    nop
    addiu   $sp, $sp, -24
    sw      $ra, 20($sp)
    sw      $a0, 24($sp)
    sw      $a1, 28($sp)
    jal     k_cd_take_back
    sw      $a2, 32($sp)
    lw      $a2, 32($sp)
    lw      $a0, 24($sp)
    lw      $a1, 28($sp)
    andi    $t0, $a2, 0x10
    bne     $t0, $zero, 1f
    addiu   $t1, $zero, 0x246
    andi    $t0, $a2, 0x20
    bne     $t0, $zero, 1f
    addiu   $t1, $zero, 0x249
    addiu   $t1, $zero, 0x200
1:  sw      $zero, 0x5F0C($zero)
    sw      $t1, 0x5F08($zero)
    sw      $a0, 0x5F00($zero)
    sw      $a0, 0x5EFC($zero)
    sw      $a1, 0x5EF8($zero)
    sw      $a2, 0x5EF4($zero)
    lui     $t0, 0x1F80
    QUEUE_READY_OR_0
    addiu   $t1, $zero, 0xFE
    sw      $t1, 0x5F14($zero)
    sb      $zero, 0x1800($t0)
    sb      $a2, 0x1802($t0)
    addiu   $t1, $zero, 0x0E
    sb      $t1, 0x1801($t0)
    addiu   $v0, $zero, 1
    REQUEST_END
END(k_cd_read)

/* a0 = mode byte: command 0x0E (state 0x0E). 1 when sent; the mode is recorded either way. */
FUNC(k_cd_mode)
    REQUEST_IDLE_OR_0
    REQUEST_TAKE_BACK
    lui     $t0, 0x1F80
    sw      $a0, 0x5EF4($zero)
    QUEUE_READY_OR_0
    sb      $zero, 0x1800($t0)
    sb      $a0, 0x1802($t0)
    addiu   $t1, $zero, 0x0E
    sw      $t1, 0x5F14($zero)
    sb      $t1, 0x1801($t0)
    addiu   $v0, $zero, 1
    REQUEST_END
END(k_cd_mode)

/* ---- Initialisation ----------------------------------------------------------------------------- */

/* Acknowledges all five controller interrupt flags. */
FUNC(k_cd_flags_clear)
    lui     $t0, 0x1F80
    addiu   $t1, $zero, 1
    sb      $t1, 0x1800($t0)
    addiu   $t1, $zero, 0x1F
    sb      $t1, 0x1803($t0)
    sw      $zero, 0($zero)         /* the stores only let the flags settle */
    addiu   $t1, $zero, 1
    sw      $t1, 0($zero)
    addiu   $t1, $zero, 2
    sw      $t1, 0($zero)
    addiu   $t1, $zero, 3
    jr      $ra
    sw      $t1, 0($zero)
END(k_cd_flags_clear)

/* Enables all five controller interrupts. */
FUNC(k_cd_irq_enable)
    lui     $t0, 0x1F80
    addiu   $t1, $zero, 1
    sb      $t1, 0x1800($t0)
    addiu   $t1, $zero, 0x1F
    jr      $ra
    sb      $t1, 0x1802($t0)
END(k_cd_irq_enable)

/* Resets the controller and waits for the interrupt handling to report it (0x5EE8): 1 done,
   0 failed or no answer within 30000 polls. The interrupt and DMA registers change inside a
   critical section; interrupts 2 and 3 are enabled before the reset is sent. */
FUNC(k_cd_init)
    addiu   $sp, $sp, -24
    sw      $ra, 20($sp)
    sw      $s0, 16($sp)
    sw      $zero, 0x5EE8($zero)
    sw      $zero, 0x5EEC($zero)
    addiu   $a0, $zero, 1
    syscall
    lui     $s0, 0xBF80
    lw      $t0, 0x1074($s0)
    addiu   $t1, $zero, -5
    and     $t0, $t0, $t1
    sw      $t0, 0x1074($s0)
    lw      $t0, 0x1074($s0)
    addiu   $t1, $zero, -9
    and     $t0, $t0, $t1
    sw      $t0, 0x1074($s0)
    lw      $t0, 0x1070($s0)
    addiu   $t1, $zero, -5
    and     $t0, $t0, $t1
    sw      $t0, 0x1070($s0)
    lw      $t0, 0x1070($s0)
    addiu   $t1, $zero, -9
    and     $t0, $t0, $t1
    sw      $t0, 0x1070($s0)
    addiu   $t0, $zero, 1
    sw      $t0, 0x5EDC($zero)
    sw      $t0, 0x5EE0($zero)
    lui     $t2, 0x1F80
    ori     $t0, $zero, 0x9099
    sw      $t0, 0x10F0($t2)
    lw      $t0, 0x10F4($t2)
    lui     $t1, 0x00FF
    ori     $t1, $t1, 0xFFFF
    and     $t0, $t0, $t1
    lui     $t1, 0x8800
    or      $t0, $t0, $t1
    sw      $t0, 0x10F4($t2)
    ori     $t0, $zero, 0xFFFF
    sw      $t0, 0x5F10($zero)
    addiu   $t0, $zero, 0xCCC
    sw      $t0, 0x5F14($zero)
    jal     k_cd_flags_clear
    sw      $zero, 0x5F0C($zero)
    jal     k_cd_irq_enable
    nop
    lw      $t0, 0x1070($s0)
    addiu   $t1, $zero, -5
    and     $t0, $t0, $t1
    sw      $t0, 0x1070($s0)
    lw      $t0, 0x1074($s0)
    nop
    ori     $t0, $t0, 4
    sw      $t0, 0x1074($s0)
    lw      $t0, 0x1074($s0)
    nop
    ori     $t0, $t0, 8
    sw      $t0, 0x1074($s0)
    addiu   $a0, $zero, 2
    syscall
    lui     $t2, 0x1F80
    sb      $zero, 0x1800($t2)
    addiu   $t0, $zero, 0x0A
    sb      $t0, 0x1801($t2)
    addiu   $t3, $zero, 30000
1:  lw      $t0, 0x5EE8($zero)
    addiu   $t1, $zero, 2
    beq     $t0, $t1, 8f
    addiu   $t1, $zero, 1
    beq     $t0, $t1, 9f
    addiu   $t3, $t3, -1
    bne     $t3, $zero, 1b
    nop
8:  b       7f
    move    $v0, $zero
9:  addiu   $v0, $zero, 1
7:  lw      $ra, 20($sp)
    lw      $s0, 16($sp)
    jr      $ra
    addiu   $sp, $sp, 24
END(k_cd_init)

/* ---- The verifier's tables in ROM ------------------------------------------------------------- */

/* By interrupt type 1..5. */
    .section .rodata.k_cd_type_table, "a"
    .word   VB_F_k_cd_data_ready, VB_F_k_cd_complete, VB_F_k_cd_ack, .Ldata_end, VB_F_k_cd_error

/* Acknowledge by command state 1..25 (0x10 and 0x11 are taken before the table; 26 and above
   are compared). */
#define NOTHING .Lack_nothing
#define TRAP .Ltrap_read1
    .section .rodata.k_cd_ack_table, "a"
    .word   .Lack_status                /* 1 status request */
    .word   TRAP                        /* 2 */
    .word   NOTHING, NOTHING, NOTHING   /* 3..5: the answer comes with data ready */
    .word   TRAP, TRAP                  /* 6, 7 */
    .word   NOTHING, NOTHING, NOTHING   /* 8 pause, 9, 0x0A reset: completion follows */
    .word   TRAP, TRAP, TRAP            /* 0x0B..0x0D */
    .word   .Lack_idle20                /* 0x0E mode request: done */
    .word   TRAP, TRAP, TRAP            /* 0x0F..0x11 */
    .word   NOTHING                     /* 0x12: completion follows */
    .word   .Lack_tracks                /* 0x13 track count */
    .word   .Lack_scan                  /* 0x14 track position */
    .word   NOTHING, NOTHING            /* 0x15, 0x16 seek: completion follows */
    .word   TRAP, TRAP, TRAP            /* 0x17..0x19 */
