/* cdrom: the CD-ROM file driver's drive side. It talks to the drive only through the kernel: A0
   functions start drive commands (0x78 seek, 0x7C status, 0x7E read) and five events of class
   0xF0000003 tell how a command ended. Their handles live at 0x4BE4 (spec 0x10), 0x4BE0 (0x20,
   done), 0x4BDC (0x40), 0x4BD8 (0x80, end of data) and 0x4BD4 (0x8000, failed). Drive trouble is
   reported through A0 function 0xA1 with the letter D (0x44) and a code.
   Here: opening and closing the events, the start-up, the command wait, the current directory and
   the interrupt glue the kernel's CD-ROM code registers. The sector read is read_job.S, the ISO
   9660 side (volume, path lookup, device operations) cdrom_files.c. */
#include "vb_asm.h"

#define EV_10   0x4BE4
#define EV_DONE 0x4BE0
#define EV_40   0x4BDC
#define EV_END  0x4BD8
#define EV_FAIL 0x4BD4
#define CD_CWD  0x5E3C

#define A0_CALL(n) addiu $t2, $zero, 0xA0; jalr $t2; addiu $t1, $zero, n
#define B0_CALL(n) addiu $t2, $zero, 0xB0; jalr $t2; addiu $t1, $zero, n
#define C0_CALL(n) addiu $t2, $zero, 0xC0; jalr $t2; addiu $t1, $zero, n

/* One CD-ROM event: opened with mode 0x2000 and no handler (s0 = the class, s1 = the mode), its
   handle stored at `word`. */
#define EVENT_OPEN(spec, word)          \
    move    $a0, $s0;                   \
    ori     $a1, $zero, spec;           \
    move    $a2, $s1;                   \
    move    $a3, $zero;                 \
    B0_CALL(0x08);                      \
    sw      $v0, word($zero)

#define EVENT_CALL(n, word)             \
    lw      $a0, word($zero);           \
    B0_CALL(n)

/* Opens and enables the five events (after A0 function 0xA2), turns interrupts on and empties the
   current directory; returns 0. */
FUNC(rom_cd_events_open)
    addiu   $sp, $sp, -48
    sw      $ra, 44($sp)
    sw      $s1, 24($sp)
    sw      $s0, 20($sp)
    A0_CALL(0xA2)
    lui     $s0, 0xF000
    ori     $s0, $s0, 3
    addiu   $s1, $zero, 0x2000
    EVENT_OPEN(0x10, EV_10)
    EVENT_OPEN(0x20, EV_DONE)
    EVENT_OPEN(0x40, EV_40)
    EVENT_OPEN(0x80, EV_END)
    EVENT_OPEN(0x8000, EV_FAIL)
    EVENT_CALL(0x0C, EV_10)
    EVENT_CALL(0x0C, EV_DONE)
    EVENT_CALL(0x0C, EV_40)
    EVENT_CALL(0x0C, EV_END)
    EVENT_CALL(0x0C, EV_FAIL)
    addiu   $a0, $zero, 2
    syscall
    sb      $zero, CD_CWD($zero)
    lw      $ra, 44($sp)
    lw      $s1, 24($sp)
    lw      $s0, 20($sp)
    addiu   $sp, $sp, 48
    jr      $ra
    move    $v0, $zero
END(rom_cd_events_open)

/* Turns interrupts off and closes the five events; ends in A0 function 0xA3, whose result is the
   result. Interrupts stay off: the open turns them on again. */
FUNC(rom_cd_events_close)
    addiu   $sp, $sp, -24
    sw      $ra, 20($sp)
    sw      $s0, 16($sp)
    addiu   $a0, $zero, 1
    syscall
    EVENT_CALL(0x09, EV_10)
    EVENT_CALL(0x09, EV_DONE)
    EVENT_CALL(0x09, EV_40)
    EVENT_CALL(0x09, EV_END)
    EVENT_CALL(0x09, EV_FAIL)
    lw      $ra, 20($sp)
    lw      $s0, 16($sp)
    addiu   $sp, $sp, 24
    addiu   $t2, $zero, 0xA0
    jr      $t2
    addiu   $t1, $zero, 0xA3
END(rom_cd_events_close)

/* Start-up: the events, the drive (A0 function 0x95 until it succeeds), a settling delay of 49,999
   passes, then the volume; 1 when it loaded. */
FUNC(rom_cd_start)
    addiu   $sp, $sp, -24
    sw      $ra, 20($sp)
    jal     VB_F_rom_cd_events_open
    sw      $s0, 16($sp)
1:  A0_CALL(0x95)
    beq     $v0, $zero, 1b
    ori     $s0, $zero, 0xC34F
2:  bne     $s0, $zero, 2b
    addiu   $s0, $s0, -1
    lw      $ra, 20($sp)
    lw      $s0, 16($sp)
    j       VB_F_rom_cd_load_volume
    addiu   $sp, $sp, 24
END(rom_cd_start)

/* Waits for the end of the drive command: reads the status byte (9 attempts), then polls the done
   and failed events, done first. v0 = the status byte, or -1 after a report (0x1F status not
   readable, 0x20 command failed). */
FUNC(rom_cd_wait)
    addiu   $sp, $sp, -40
    sw      $ra, 36($sp)
    sw      $s2, 32($sp)
    sw      $s1, 28($sp)
    sw      $s0, 24($sp)
    addiu   $s0, $zero, 9
1:  addiu   $a0, $sp, 16
    A0_CALL(0x7C)
    bne     $v0, $zero, 2f
    addiu   $s0, $s0, -1
    bne     $s0, $zero, 1b
    nop
    b       4f
    addiu   $a1, $zero, 0x1F
2:  EVENT_CALL(0x0B, EV_DONE)
    bne     $v0, $zero, 3f
    nop
    EVENT_CALL(0x0B, EV_FAIL)
    beq     $v0, $zero, 2b
    nop
    addiu   $a1, $zero, 0x20
4:  addiu   $a0, $zero, 0x44
    A0_CALL(0xA1)
    b       9f
    addiu   $v0, $zero, -1
3:  lbu     $v0, 16($sp)
9:  lw      $ra, 36($sp)
    lw      $s2, 32($sp)
    lw      $s1, 28($sp)
    lw      $s0, 24($sp)
    jr      $ra
    addiu   $sp, $sp, 40
END(rom_cd_wait)

/* Appends the text at a1 to the text at a0; a0 ends on the new terminator, a1 past the source's.
   Returns 0. */
FUNC(rom_cd_append)
    TEXT_END($v0)
    TEXT_COPY($v0)
    addiu   $a0, $a0, -1
    jr      $ra
    move    $v0, $zero
END(rom_cd_append)

/* Sets the current directory: a1 copied to 0x5E3C with a-z upper-cased, at most 127 characters
   (a longer text is cut there), then the volume is loaded; its result is the result. */
FUNC(rom_cd_chdir)
    addiu   $a0, $zero, CD_CWD
    addiu   $t0, $zero, CD_CWD + 127
1:  lb      $v0, 0($a1)
    addiu   $a1, $a1, 1
    addiu   $v1, $v0, -0x61
    sltiu   $v1, $v1, 26
    sll     $v1, $v1, 5
    subu    $v0, $v0, $v1
    beq     $a0, $t0, 2f
    sb      $v0, 0($a0)
    bne     $v0, $zero, 1b
    addiu   $a0, $a0, 1
    j       VB_F_rom_cd_load_volume
    nop
2:  j       VB_F_rom_cd_load_volume
    sb      $zero, 0($a0)
END(rom_cd_chdir)

/* The two bytes the kernel last read from the CD-ROM response port: the first to a0, the second to
   a1; v0 = the second. */
FUNC(rom_cd_answer_pair)
    lbu     $v0, 0x5EF1($zero)
    nop
    sb      $v0, 0($a0)
    lbu     $v0, 0x5EF0($zero)
    nop
    jr      $ra
    sb      $v0, 0($a1)
END(rom_cd_answer_pair)

/* Sets CD-ROM interrupt enable word a0 (at 0x5EDC + 4 * a0) to a1; v0 = its old value. */
FUNC(rom_cd_irq_enable_set)
    sll     $a0, $a0, 2
    lw      $v0, 0x5EDC($a0)
    jr      $ra
    sw      $a1, 0x5EDC($a0)
END(rom_cd_irq_enable_set)

/* One interrupt record {0, handler, verifier} at `rec`, registered with C0 function 2. */
#define IRQ_RECORD(rec, handler, verifier)      \
    addiu   $a1, $zero, rec;                    \
    sw      $zero, 0($a1);                      \
    addiu   $v0, $zero, handler;                \
    sw      $v0, 4($a1);                        \
    addiu   $v0, $zero, verifier;               \
    sw      $v0, 8($a1);                        \
    move    $a0, $zero

/* Registers the kernel's CD-ROM and DMA interrupt records (0x5ECC and 0x5EBC) with C0 function 2;
   the result is the second registration's. */
FUNC(rom_cd_irq_register)
    addiu   $sp, $sp, -24
    sw      $ra, 20($sp)
    IRQ_RECORD(0x5ECC, VB_F_k_cd_handler, VB_F_k_cd_verifier)
    C0_CALL(2)
    IRQ_RECORD(0x5EBC, VB_F_k_cd_dma_handler, VB_F_k_cd_dma_verifier)
    lw      $ra, 20($sp)
    addiu   $sp, $sp, 24
    addiu   $t2, $zero, 0xC0
    jr      $t2
    addiu   $t1, $zero, 2
END(rom_cd_irq_register)

/* Removes both records with C0 function 3, leaving their words; the result is the second call's. */
FUNC(rom_cd_irq_remove)
    addiu   $sp, $sp, -24
    sw      $ra, 20($sp)
    move    $a0, $zero
    addiu   $a1, $zero, 0x5ECC
    C0_CALL(3)
    move    $a0, $zero
    addiu   $a1, $zero, 0x5EBC
    lw      $ra, 20($sp)
    addiu   $sp, $sp, 24
    addiu   $t2, $zero, 0xC0
    jr      $t2
    addiu   $t1, $zero, 3
END(rom_cd_irq_remove)
