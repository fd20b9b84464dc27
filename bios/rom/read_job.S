/* The ROM's CD-ROM sector read: a0 = sector count, a1 = first sector, a2 = destination.
   Converts the sector into a disc position (sector + 150 frames, as BCD minute, second, frame),
   asks the kernel driver for a seek there (A0 0x78) and then for the read (A0 0x7E), and waits for
   the driver's events: 0x4BE0 completion, 0x4BD4 error, 0x4BD8 data end. v0 = a0 when the read
   completed, -1 when it failed; each failure is reported through A0 0xA1 with 0x44 and its code
   (0x0B seek never accepted, 0x0C read never accepted, error while seeking or no attempt left,
   0x16 error while reading, 0x17 data end while reading). Ten attempts; each request is retried
   up to 99999 times while the driver is busy.

   Written by hand to the address: every block boundary of this routine is a resume point that the
   native read-job wait (generated/bios/vesbios_read_job.cpp) names by its address, so the places of
   the calls, the loop heads and the shared tails below must not move. Registers: s0 = count,
   s1 = retry counter or the B0 vector, s2 = attempts left, s3 = the A0 vector, s4 = 0x10000
   (99999 = s4 | 0x869F), s5..s7 = 0 as the base of the descriptor loads, s6 = the A0 vector while
   the read request is retried. Frame of 64 bytes: position at +16, s0..s7 at +28..+56, ra at +60;
   the destination stays in the caller's argument slot (+72). */
#include "vb_asm.h"

#define AT(addr) .org (addr) - 0xBFC03A78

FUNC(rom_read_job)
    addiu   $v0, $a1, 150           /* frames from the disc's start */
    addiu   $t0, $zero, 4500
    bne     $t0, $zero, 1f
    div     $zero, $v0, $t0
    break   7
1:  addiu   $sp, $sp, -64           /* 0xBFC03A8C */
    sw      $ra, 60($sp)
    sw      $s7, 56($sp)
    sw      $s6, 52($sp)
    sw      $s5, 48($sp)
    sw      $s4, 44($sp)
    sw      $s3, 40($sp)
    sw      $s2, 36($sp)
    sw      $s1, 32($sp)
    sw      $s0, 28($sp)
    sw      $a2, 72($sp)
    move    $s0, $a0
    lui     $s4, 1
    addiu   $s2, $zero, 10
    addiu   $s3, $zero, 0xA0
    mflo    $t1                     /* minute */
    mfhi    $t2                     /* frames within the minute */
    addiu   $t3, $zero, 10
    addiu   $t4, $zero, 75
    addiu   $t5, $zero, 750
    bne     $t3, $zero, 1f
    div     $zero, $t1, $t3
    break   7
1:  mflo    $t6                     /* 0xBFC03AE8 */
    mfhi    $t7
    sll     $t6, $t6, 4
    addu    $t6, $t6, $t7
    bne     $t4, $zero, 1f
    div     $zero, $t2, $t4
    break   7
1:  sb      $t6, 16($sp)            /* 0xBFC03B04: minute in BCD */
    mflo    $t6                     /* second */
    mfhi    $t7                     /* frame */
    nop
    nop
    bne     $t5, $zero, 1f
    div     $zero, $t2, $t5
    break   7
1:  mflo    $t8                     /* 0xBFC03B24: tens of the second */
    sll     $t8, $t8, 4
    bne     $t3, $zero, 1f
    div     $zero, $t6, $t3
    break   7
1:  mfhi    $t9                     /* 0xBFC03B38 */
    addu    $t8, $t8, $t9
    sb      $t8, 17($sp)            /* second in BCD */
    bne     $t3, $zero, 1f
    div     $zero, $t7, $t3
    break   7
1:  mflo    $t6                     /* 0xBFC03B50 */
    mfhi    $t7
    sll     $t6, $t6, 4
    addu    $t6, $t6, $t7
    sb      $t6, 18($sp)            /* frame in BCD */
    nop
    /* Seek request, retried while the driver is busy. */
    AT(0xBFC03B68)
.Lattempt:
    ori     $s1, $s4, 0x869F
    addiu   $t1, $zero, 0x78
.Lseek_call:                        /* 0xBFC03B70 */
    jalr    $s3
    addiu   $a0, $sp, 16
    beq     $v0, $zero, .Lseek_refused   /* 0xBFC03B78 */
    addiu   $s1, $s1, -1
    addiu   $s1, $zero, 0xB0        /* 0xBFC03B80 */
    move    $s5, $zero
    move    $s6, $zero
    nop
.Lseek_wait:                        /* 0xBFC03B90 */
    lw      $a0, 0x4BE0($s5)
    jalr    $s1
    addiu   $t1, $zero, 0x0B
    beq     $v0, $zero, .Lseek_error_test    /* 0xBFC03B9C */
    nop
    ori     $s1, $s4, 0x869F        /* 0xBFC03BA4 */
    addiu   $s6, $zero, 0xA0
    addiu   $t1, $zero, 0x7E
    nop
.Lread_call:                        /* 0xBFC03BB4 */
    lw      $a1, 72($sp)
    addiu   $a2, $zero, 0x80
    jalr    $s6
    move    $a0, $s0
    beq     $v0, $zero, .Lread_refused   /* 0xBFC03BC4 */
    addiu   $s1, $s1, -1
    addiu   $s1, $zero, 0xB0        /* 0xBFC03BCC */
    move    $s6, $zero
    move    $s7, $zero
    nop
.Lread_wait:                        /* 0xBFC03BDC */
    lw      $a0, 0x4BE0($s7)
    jalr    $s1
    addiu   $t1, $zero, 0x0B
    bne     $v0, $zero, .Lreturn     /* 0xBFC03BE8: done */
    move    $v0, $s0
    lw      $a0, 0x4BD4($s7)        /* 0xBFC03BF0 */
    jalr    $s1
    addiu   $t1, $zero, 0x0B
    bne     $v0, $zero, .Lread_error /* 0xBFC03BFC */
    nop
    lw      $a0, 0x4BD8($s7)        /* 0xBFC03C04 */
    jalr    $s1
    addiu   $t1, $zero, 0x0B
    bne     $v0, $zero, .Lreport_0C_or  /* 0xBFC03C10: data end */
    addiu   $a1, $zero, 0x17
    b       .Lread_wait             /* 0xBFC03C18 */
    nop
.Lseek_refused:                     /* 0xBFC03C20 */
    bne     $s1, $zero, .Lseek_call
    addiu   $t1, $zero, 0x78
    addiu   $a0, $zero, 0x44        /* 0xBFC03C28 */
    addiu   $t1, $zero, 0xA1
    jalr    $s3
    addiu   $a1, $zero, 0x0B
    addiu   $v0, $zero, -1          /* 0xBFC03C38 */
.Lreturn:                           /* 0xBFC03C3C */
    lw      $ra, 60($sp)
    lw      $s7, 56($sp)
    lw      $s6, 52($sp)
    lw      $s5, 48($sp)
    lw      $s4, 44($sp)
    lw      $s3, 40($sp)
    lw      $s2, 36($sp)
    lw      $s1, 32($sp)
    lw      $s0, 28($sp)
    nop
    jr      $ra
    addiu   $sp, $sp, 64
.Lseek_error_test:                  /* 0xBFC03C6C */
    lw      $a0, 0x4BD4($s5)
    jalr    $s1
    addiu   $t1, $zero, 0x0B
    beq     $v0, $zero, .Lseek_wait  /* 0xBFC03C78 */
    nop
    addiu   $a1, $zero, 0x0C        /* 0xBFC03C80 */
.Lreport_0C_or:                     /* 0xBFC03C84: a1 = the code */
    addiu   $t1, $zero, 0xA1
    jalr    $s3
    addiu   $a0, $zero, 0x44
    b       .Lreturn                /* 0xBFC03C90 */
    addiu   $v0, $zero, -1
.Lread_refused:                     /* 0xBFC03C98 */
    bne     $s1, $zero, .Lread_call
    addiu   $t1, $zero, 0x7E
    addiu   $a0, $zero, 0x44        /* 0xBFC03CA0 */
    addiu   $a1, $zero, 0x0C
    jalr    $s3
    addiu   $t1, $zero, 0xA1
    b       .Lreturn                /* 0xBFC03CB0 */
    addiu   $v0, $zero, -1
.Lread_error:                       /* 0xBFC03CB8 */
    addiu   $s2, $s2, -1
    addiu   $a0, $zero, 0x44
    addiu   $a1, $zero, 0x16
    addiu   $t1, $zero, 0xA1
    jalr    $s3
    nop
    bne     $s2, $zero, .Lattempt    /* 0xBFC03CD0: a new attempt */
    addiu   $a0, $zero, 0x44
    addiu   $a1, $zero, 0x0C        /* 0xBFC03CD8: no attempt left */
    jalr    $s3
    addiu   $t1, $zero, 0xA1
    b       .Lreturn                /* 0xBFC03CE4 */
    addiu   $v0, $zero, -1
END(rom_read_job)
