/* card_irq.S — the memory-card driver's interrupt side: the card interrupt handler with its job
   continuations and exits, the card event callbacks, the job routines, the frame check bytes and
   the stops. The handler and everything it dispatches to run on one 120-byte frame (s0 at +80 to
   ra at +116) with one register contract:
     s0 = port index p, s1 = 4p, s2 = the job's descriptor, s3 = 0x4BA4, s4 = the port code the
     kernel answered, s5 = 0, s6 = 0x4BAC
   so that a continuation finds its port's words at CARD_x(s1) and the descriptor in s2. */
#include "vb_asm.h"
#include "card.h"

/* Kernel services by number. */
#define B0_CALL(n) addiu $t2, $zero, 0xB0; jalr $t2; addiu $t1, $zero, n

/* dst = src / 16 rounded toward zero (the port index of a port code). */
#define PORT_INDEX(dst, src)    \
    sra     $t8, src, 31;       \
    andi    $t8, $t8, 15;       \
    addu    $t8, src, $t8;      \
    sra     dst, $t8, 4

/* The handler frame's saved registers back (ra first: a return may follow at once). */
#define FRAME_RESTORE           \
    lw      $ra, 116($sp);      \
    lw      $s0, 80($sp);       \
    lw      $s1, 84($sp);       \
    lw      $s2, 88($sp);       \
    lw      $s3, 92($sp);       \
    lw      $s4, 96($sp);       \
    lw      $s5, 100($sp);      \
    lw      $s6, 104($sp);      \
    lw      $s7, 108($sp);      \
    lw      $fp, 112($sp)

/* Kernel services for the C sources: a0..a2 as given, the number in a3 (or a1 for C0). */
FUNC(rom_card_b0)
    move    $t1, $a3
    addiu   $t2, $zero, 0xB0
    jr      $t2
    nop
END(rom_card_b0)

FUNC(rom_card_c0)
    move    $t1, $a1
    addiu   $t2, $zero, 0xC0
    jr      $t2
    nop
END(rom_card_c0)

/* The XOR of bytes 0..126 of the frame at a0 into `sum`, `count` running 0..127 (both cleared
   first), `end` = 127, `byte` the last byte read; t0 the address. */
.macro frame_xor count, sum, end, byte
    move    \count, $zero
    move    \sum, $zero
    addiu   \end, $zero, 127
1:  addu    $t0, $a0, \count
    lbu     \byte, 0($t0)
    addiu   \count, \count, 1
    bne     \count, \end, 1b
    xor     \sum, \sum, \byte
.endm

/* Check byte: byte 127 = XOR of bytes 0..126. Leaves v0 = 127, v1 = the byte, a1 = 127. */
FUNC(rom_card_check_byte)
    frame_xor $v0, $v1, $a1, $a2
    jr      $ra
    sb      $v1, 127($a0)
END(rom_card_check_byte)

/* Check test: 1 when byte 127 is the XOR of bytes 0..126. */
FUNC(rom_card_check_test)
    frame_xor $v1, $a1, $a2, $a3
    lbu     $t0, 127($a0)
    nop
    xor     $v0, $a1, $t0
    jr      $ra
    sltiu   $v0, $v0, 1
END(rom_card_check_test)

/* The write-back's selection predicates: 0 picks the entry. */
FUNC(rom_card_not_middle)
    xori    $v0, $a0, CARD_MIDDLE_BLOCK
    jr      $ra
    sltu    $v0, $zero, $v0
END(rom_card_not_middle)

FUNC(rom_card_not_first)
    xori    $v0, $a0, CARD_FIRST_BLOCK
    jr      $ra
    sltu    $v0, $zero, $v0
END(rom_card_not_first)

/* Finish job: a0 = port index, a1 = spec; the port idle, then the card event delivered. */
FUNC(rom_card_finish)
    sll     $t0, $a0, 2
    sw      $zero, CARD_STATE($t0)
    sw      $zero, CARD_LOAD_STEP($t0)
    sw      $zero, CARD_LOAD_COUNT($t0)
    lui     $a0, 0xF400
    ori     $a0, $a0, 1
    addiu   $t2, $zero, 0xB0
    jr      $t2
    addiu   $t1, $zero, 7
END(rom_card_finish)

/* The card interrupt: the kernel calls it when a card command has completed. */
FUNC(rom_card_irq)
    addiu   $sp, $sp, -120
    sw      $s0, 80($sp)
    sw      $s1, 84($sp)
    sw      $s2, 88($sp)
    sw      $s3, 92($sp)
    sw      $s4, 96($sp)
    sw      $s5, 100($sp)
    sw      $s6, 104($sp)
    sw      $s7, 108($sp)
    sw      $fp, 112($sp)
    sw      $ra, 116($sp)
    move    $s5, $zero
    addiu   $t0, $zero, 1
    sw      $t0, CARD_DONE($s5)
    B0_CALL(0x58)
    move    $s4, $v0
    PORT_INDEX($s0, $s4)
    sll     $s1, $s0, 2
    ori     $s3, $zero, CARD_STATE
    ori     $s6, $zero, CARD_JOB_FD
    lw      $s2, CARD_JOB_FD($s1)
    lw      $v0, CARD_STATE($s1)
    nop
    sltiu   $t0, $v0, 9
    beq     $t0, $zero, 1f
    sll     $t0, $v0, 2
    lui     $t1, %hi(rom_card_states)
    addu    $t1, $t1, $t0
    lw      $t1, %lo(rom_card_states)($t1)
    nop
    jr      $t1
    nop
1:  j       rom_card_error_exit
    nop
END(rom_card_irq)

/* The plain exit: v0 as it stands. */
FUNC(rom_card_exit)
    FRAME_RESTORE
    jr      $ra
    addiu   $sp, $sp, 120
END(rom_card_exit)

/* Exit with event: a1 = spec; the frame closed, then finish job for the port. */
FUNC(rom_card_exit_event)
    move    $a0, $s0
    FRAME_RESTORE
    j       VB_F_rom_card_finish
    addiu   $sp, $sp, 120
END(rom_card_exit_event)

/* Error exit: a refused frame command, a bad state or a job past its file's chain. */
FUNC(rom_card_error_exit)
    sw      $zero, CARD_DONE($s5)
    ori     $t0, $zero, CARD_FLAG_ERROR
    addiu   $t1, $zero, 1
    sw      $t1, 0($t0)
    j       rom_card_exit_event
    ori     $a1, $zero, 0x8000
END(rom_card_error_exit)

/* Frame command tail: t1 = B0 0x4E or 0x4F, a1 = frame, a2 = buffer, for the port code s4. */
FUNC(rom_card_frame_tail)
    addiu   $t2, $zero, 0xB0
    jalr    $t2
    move    $a0, $s4
    beq     $v0, $zero, 1f
    nop
    j       rom_card_exit
    nop
1:  j       rom_card_error_exit
    nop
END(rom_card_frame_tail)

/* The next frame of a job: buffer, position and file frame one on; a1 = the card frame to use
   (branches to `past` when the file's chain has ended), a2 = the new buffer. */
.macro next_job_frame past
    lw      $t0, CARD_JOB_BUF($s1)
    lw      $t1, 16($s2)
    addiu   $t0, $t0, 128
    sw      $t0, CARD_JOB_BUF($s1)
    addiu   $t1, $t1, 128
    sw      $t1, 16($s2)
    lw      $a2, CARD_JOB_OFFSET($s1)
    lw      $a1, 36($s2)
    addiu   $a2, $a2, 1
    sw      $a2, CARD_JOB_OFFSET($s1)
    jal     rom_card_frame_to_use
    move    $a0, $s0
    addiu   $t0, $zero, -1
    beq     $v0, $t0, \past
    move    $a1, $v0
    lw      $a2, CARD_JOB_BUF($s1)
.endm

/* State 1: a status command alone ends with the job-done event. */
FUNC(rom_card_status_done)
    j       rom_card_exit_event
    addiu   $a1, $zero, 4
END(rom_card_status_done)

/* State 7: the closing status of a write: the file's event, the last frame's 128 bytes on the
   position, then the card's event. */
FUNC(rom_card_write_closed)
    lw      $a0, 40($s2)
    addiu   $a1, $zero, 4
    B0_CALL(7)
    lw      $t0, 16($s2)
    nop
    addiu   $t0, $t0, 128
    j       VB_F_rom_card_status_done
    sw      $t0, 16($s2)
END(rom_card_write_closed)

/* State 2: a frame of a read job has arrived. The last frame does not move the position: a read
   of n frames moves it by 128 x (n - 1), as programs expect of this driver. */
FUNC(rom_card_read_step)
    lw      $t0, CARD_JOB_COUNT($s1)
    nop
    addiu   $t0, $t0, -1
    beq     $t0, $zero, 2f
    sw      $t0, CARD_JOB_COUNT($s1)
    next_job_frame 1f
    j       rom_card_frame_tail
    addiu   $t1, $zero, 0x4F
1:  j       rom_card_error_exit
    nop
2:  move    $a0, $s0
    jal     VB_F_rom_card_finish
    addiu   $a1, $zero, 4
    lw      $s2, CARD_JOB_FD($s1)
    addiu   $a1, $zero, 4
    lw      $a0, 40($s2)
    FRAME_RESTORE
    addiu   $sp, $sp, 120
    addiu   $t2, $zero, 0xB0
    jr      $t2
    addiu   $t1, $zero, 7
END(rom_card_read_step)

/* State 3 by way of its own store (the table enters the write step directly). */
FUNC(rom_card_write_state)
    addiu   $t0, $zero, 3
    j       VB_F_rom_card_write_step
    sw      $t0, CARD_STATE($s1)
END(rom_card_write_state)

/* State 3: a frame of a write job has been written. After the last one a status command closes
   the job (state 7). */
FUNC(rom_card_write_step)
    lw      $t0, CARD_JOB_COUNT($s1)
    nop
    addiu   $t0, $t0, -1
    bne     $t0, $zero, 1f
    sw      $t0, CARD_JOB_COUNT($s1)
    sw      $zero, CARD_DONE($s5)
    jal     VB_F_rom_card_status_start
    move    $a0, $s4
    beq     $v0, $zero, 2f
    addiu   $t0, $zero, 7
    j       rom_card_exit
    sw      $t0, CARD_STATE($s1)
2:  ori     $t0, $zero, CARD_FLAG_ERROR
    addiu   $t1, $zero, 1
    sw      $t1, 0($t0)
    move    $a0, $s0
    jal     VB_F_rom_card_finish
    ori     $a1, $zero, 0x8000
    j       rom_card_exit
    nop
1:  j       VB_F_rom_card_write_next
    nop
END(rom_card_write_step)

FUNC(rom_card_write_next)
    next_job_frame 1f
    sw      $a1, CARD_JOB_FRAME($s1)
    j       rom_card_frame_tail
    addiu   $t1, $zero, 0x4E
1:  j       rom_card_error_exit
    nop
END(rom_card_write_next)

/* A frame of the card load has arrived: when its check byte holds, its first `bytes` bytes go to
   entry k (of 1 << `shift` bytes) of the table in `table`; then the load counter k moves on and the
   next frame (k + 1 + `first`) is requested, or, after `count` frames, the load goes on at `done`. */
.macro load_frame_copy shift, bytes, count, first, table, done
    lw      $s7, CARD_LOAD_COUNT($s1)
    jal     VB_F_rom_card_check_test
    move    $a0, $s2
    beq     $v0, $zero, 1f
    sll     $a0, $s7, \shift
    addu    $a0, \table, $a0
    move    $a1, $s2
    jal     VB_F_rom_memcpy
    addiu   $a2, $zero, \bytes
1:  addiu   $s7, $s7, 1
    sw      $s7, CARD_LOAD_COUNT($s1)
    slti    $t0, $s7, \count
    beq     $t0, $zero, \done
    addiu   $a1, $s7, \first
    move    $a2, $s2
    j       rom_card_frame_tail
    addiu   $t1, $zero, 0x4F
.endm

/* The first frame of the load's next part: frame `frame` requested, the counter back at 0 and the
   sub-state `step`; a refused request goes to `refused`. */
.macro load_request frame, step, refused
    move    $a0, $s4
    addiu   $a1, $zero, \frame
    move    $a2, $s2
    B0_CALL(0x4F)
    beq     $v0, $zero, \refused
    addiu   $t0, $zero, \step
    sw      $zero, CARD_LOAD_COUNT($s1)
    j       rom_card_exit
    sw      $t0, CARD_LOAD_STEP($s1)
.endm

/* State 4: a frame of a card load has arrived (s6 = 0x4C80, s2 = the frame buffer, fp = the
   directory cache, s3 = the relocation list from here on). */
FUNC(rom_card_load_step)
    ori     $s6, $zero, CARD_LOAD_STEP
    sll     $t0, $s0, 7
    addiu   $s2, $t0, CARD_FRAME_BUF
    sll     $t0, $s0, 5
    sll     $t1, $s0, 9
    subu    $t0, $t1, $t0
    addiu   $fp, $t0, CARD_DIR
    sll     $t0, $s0, 4
    sll     $t1, $s0, 6
    addu    $t0, $t0, $t1
    addiu   $s3, $t0, CARD_RELOC
    addu    $t0, $s6, $s1
    lw      $t0, 0($t0)
    addiu   $t1, $zero, 2
    beq     $t0, $t1, 20f
    addiu   $t1, $zero, 3
    beq     $t0, $t1, 30f
    addiu   $t1, $zero, 1
    beq     $t0, $t1, 10f
    nop
    j       rom_card_exit
    nop

    /* the header: "MC", or the card is not one this driver knows */
10: lbu     $t0, 0($s2)
    addiu   $t1, $zero, 0x4D
    bne     $t0, $t1, 19f
    lbu     $t0, 1($s2)
    addiu   $t1, $zero, 0x43
    bne     $t0, $t1, 19f
    move    $s7, $zero
11: addu    $a0, $fp, $s7
    jal     VB_F_rom_zero_fill
    addiu   $a1, $zero, 32
    addu    $t0, $fp, $s7
    sw      $zero, 4($t0)
    addiu   $t1, $zero, -1
    sh      $t1, 8($t0)
    addiu   $t1, $zero, CARD_FREE
    sw      $t1, 0($t0)
    addiu   $s7, $s7, 32
    addiu   $t1, $zero, 480
    bne     $s7, $t1, 11b
    nop
    load_request 1, 2, 18f
18: j       rom_card_error_exit
    nop
19: sw      $zero, CARD_DONE($s5)
    ori     $t0, $zero, CARD_FLAG_NEW
    addiu   $t1, $zero, 1
    sw      $t1, 0($t0)
    j       rom_card_exit_event
    ori     $a1, $zero, 0x2000

    /* a directory frame: a bad one leaves its entry free */
20: load_frame_copy 5, 32, 15, 1, $fp, 22f
22: move    $a0, $s0
    addiu   $a1, $sp, 16
    jal     rom_card_recount
    move    $a2, $zero
    addiu   $t0, $zero, -1
    move    $t1, $zero
23: addu    $t2, $s3, $t1
    sw      $t0, 0($t2)
    addiu   $t1, $t1, 4
    addiu   $t2, $zero, 80
    bne     $t1, $t2, 23b
    nop
    load_request 16, 3, 24f
24: move    $a0, $s0
    jal     VB_F_rom_card_finish
    ori     $a1, $zero, 0x8000
    j       rom_card_exit
    nop

    /* a relocation frame: a bad one leaves its slot free */
30: load_frame_copy 2, 4, 20, 16, $s3, 32f
32: j       VB_F_rom_card_status_done
    nop
END(rom_card_load_step)

/* A fatal stop of the card driver, reached through data only; both stops end in the device
   layer's halt loop. */
FUNC(rom_card_fatal)
    lui     $a0, %hi(VB_CARD_FATAL)
    addiu   $a0, $a0, %lo(VB_CARD_FATAL)
    lui     $a1, %hi(VB_CARD_FATAL_WHAT)
    addiu   $a1, $a1, %lo(VB_CARD_FATAL_WHAT)
    jal     VB_F_rom_debug_printf
    addiu   $a2, $zero, 5
    lui     $a0, %hi(VB_HALT_TRAILER)
    jal     VB_F_rom_debug_printf
    addiu   $a0, $a0, %lo(VB_HALT_TRAILER)
    lui     $t0, 0x1F80
    j       VB_F_rom_device_halt
    sb      $zero, 0x2081($t0)
END(rom_card_fatal)

/* The card event callbacks: the flag for the synchronous waits, then a running job on the port
   ends with the event of the same kind. */
.macro card_callback name, flag, spec
FUNC(\name)
    addiu   $sp, $sp, -24
    sw      $ra, 20($sp)
    ori     $t0, $zero, \flag
    addiu   $t1, $zero, 1
    sw      $t1, 0($t0)
    B0_CALL(0x58)
    PORT_INDEX($a0, $v0)
    sll     $t0, $a0, 2
    lw      $t1, CARD_STATE($t0)
    lw      $ra, 20($sp)
    beq     $t1, $zero, 1f
    addiu   $sp, $sp, 24
    j       VB_F_rom_card_finish
    ori     $a1, $zero, \spec
1:  jr      $ra
    nop
END(\name)
.endm
card_callback rom_card_on_error, CARD_FLAG_ERROR, 0x8000
card_callback rom_card_on_timeout, CARD_FLAG_TIMEOUT, 0x0100
card_callback rom_card_on_new_card, CARD_FLAG_NEW, 0x2000

/* Auto-format switch: a0 the new value, v0 the old one. */
FUNC(rom_card_autoformat)
    lw      $v0, CARD_AUTOFORMAT($zero)
    sw      $a0, CARD_AUTOFORMAT($zero)
    jr      $ra
    nop
END(rom_card_autoformat)

/* The card device's stand-in for an operation it does not offer. */
FUNC(rom_card_unsupported)
    move    $a2, $ra
    lui     $a0, %hi(VB_UNSUPPORTED)
    addiu   $a0, $a0, %lo(VB_UNSUPPORTED)
    lui     $a1, %hi(VB_CARD_NAME)
    jal     VB_F_rom_debug_printf
    addiu   $a1, $a1, %lo(VB_CARD_NAME)
    lui     $a0, %hi(VB_HALT_TRAILER)
    jal     VB_F_rom_debug_printf
    addiu   $a0, $a0, %lo(VB_HALT_TRAILER)
    lui     $t0, 0x1F80
    j       VB_F_rom_device_halt
    sb      $zero, 0x2081($t0)
END(rom_card_unsupported)

/* The handler's continuations by job state (5, 6 and 8 are set by nothing: the error exit). */
    .section .rodata.rom_card_states, "a"
    .globl rom_card_states
    .type rom_card_states, @object
rom_card_states:
    .word VB_F_rom_card_exit, VB_F_rom_card_status_done, VB_F_rom_card_read_step, VB_F_rom_card_write_step, VB_F_rom_card_load_step
    .word rom_card_error_exit, rom_card_error_exit, VB_F_rom_card_write_closed, rom_card_error_exit
    .size rom_card_states, 36
