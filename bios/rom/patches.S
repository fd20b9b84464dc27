/* Library code fingerprints and patches. When a program asks for the B0 or C0 table address, the
   engine fingerprints the 16 instruction words after its call, looks the fingerprint up in the
   table's patch list and runs the listed patch routine, which may rewrite a few instructions of
   the program and point program variables at BIOS routines; flag words tell the RAM kernel which
   variant of the library it serves (0xAEEC pad polling, 0xAEF0 raw send, 0xAEF4 select pulse,
   0xAEF8 no VBlank acknowledge, 0x4BFC no fourth probe byte, 0x4C04 the card byte delay).
   Unlisted code stops the machine unless the word 0x4C70 is non-zero (the kernel installation
   sets it: we know no library code yet, so unlisted code goes on with a message). */
#include "vb_asm.h"

/* One-word routines: a flag word set (or the polling flag cleared). v0 = 0x10000. */
#define SET_FLAG(addr)                  \
    lui     $v0, 1;                     \
    addiu   $t0, $zero, 1;              \
    jr      $ra;                        \
    sw      $t0, (addr) - 0x10000($v0)

FUNC(rom_flag_no_vblank_ack)
    SET_FLAG(0xAEF8)
END(rom_flag_no_vblank_ack)

FUNC(rom_flag_select_pulse)
    SET_FLAG(0xAEF4)
END(rom_flag_select_pulse)

FUNC(rom_flag_send_raw)
    SET_FLAG(0xAEF0)
END(rom_flag_send_raw)

FUNC(rom_flag_pad_polling_on)
    SET_FLAG(0xAEEC)
END(rom_flag_pad_polling_on)

FUNC(rom_flag_pad_polling_off)
    lui     $v0, 1
    jr      $ra
    sw      $zero, 0xAEEC - 0x10000($v0)
END(rom_flag_pad_polling_off)

/* a0 = first word, a1 = mask bytes, a2 = word count: the fingerprint. Each mask byte holds four
   2-bit selectors, lowest first, one per word: 0 the word, 1 its upper 16 bits, 2 its upper 6
   bits, 3 nothing. Arithmetic is modulo 2^32; a count of 0 gives 0x5810D659. */
FUNC(rom_fingerprint)
    lui     $v0, 0x5810
    ori     $v0, $v0, 0xD659
    addiu   $t0, $zero, 1           /* selector store: empty */
    lui     $t3, 0x27D4
    ori     $t3, $t3, 0xEB2F
    lui     $t4, 0xB503
    beq     $a2, $zero, 9f
    ori     $t4, $t4, 0x198F
1:  addiu   $t1, $zero, 1
    bne     $t0, $t1, 2f
    nop
    lbu     $t0, 0($a1)
    addiu   $a1, $a1, 1
    ori     $t0, $t0, 0x100
2:  lw      $t1, 0($a0)
    andi    $t2, $t0, 3
    beq     $t2, $zero, 6f
    addiu   $t5, $zero, 1
    bne     $t2, $t5, 4f
    addiu   $t5, $zero, 2
    lui     $t5, 0xFFFF
    b       6f
    and     $t1, $t1, $t5
4:  bne     $t2, $t5, 5f
    lui     $t5, 0xFC00
    b       6f
    and     $t1, $t1, $t5
5:  move    $t1, $zero
6:  srl     $t2, $t1, 16
    xor     $t1, $t1, $t2
    xori    $t1, $t1, 0x3D
    sll     $t2, $t1, 3
    addu    $t1, $t1, $t2           /* x 9 */
    srl     $t2, $t1, 4
    xor     $t1, $t1, $t2
    multu   $t1, $t3
    mflo    $t1
    srl     $t2, $t1, 15
    xor     $t1, $t1, $t2
    addu    $t1, $t1, $v0
    multu   $t1, $t4
    mflo    $v0
    srl     $t0, $t0, 2
    addiu   $a2, $a2, -1
    bne     $a2, $zero, 1b
    addiu   $a0, $a0, 4
9:  jr      $ra
    nop
END(rom_fingerprint)

#define RESTORE                         \
    lw      $ra, 52($sp);               \
    lw      $s4, 48($sp);               \
    lw      $s3, 44($sp);               \
    lw      $s2, 40($sp);               \
    lw      $s1, 36($sp);               \
    lw      $s0, 32($sp);               \
    addiu   $sp, $sp, 56

#define PRINT(text)                     \
    lui     $a0, %hi(text);             \
    jal     VB_F_rom_printf_trampoline;              \
    addiu   $a0, $a0, %lo(text)

/* a0 = the requesting program's code address (just after its call), a1 = 0 for a B0 and 1 for a
   C0 table request. Code whose words 0, 1 and 3 are all 0 is left alone (v0 = 0). A listed routine
   answering 2 (or 0) leaves the code as it is (v0 = 2); one answering 1 has patched it: the two
   words after the call become no-ops and the engine ends in A0 function 0x44 (the instruction
   cache flush). Messages go through A0 function 0x3F. */
FUNC(rom_patch_engine)
    lw      $v0, 0($a0)
    lw      $v1, 4($a0)
    lw      $t0, 12($a0)
    or      $v0, $v0, $v1
    or      $v0, $v0, $t0
    bne     $v0, $zero, 1f
    nop
    jr      $ra
    move    $v0, $zero
1:  addiu   $sp, $sp, -56
    sw      $ra, 52($sp)
    sw      $s4, 48($sp)
    sw      $s3, 44($sp)
    sw      $s2, 40($sp)
    sw      $s1, 36($sp)
    sw      $s0, 32($sp)
    move    $s0, $a0
    move    $s1, $zero              /* list */
    move    $s2, $zero              /* entries left */
    bne     $a1, $zero, 2f
    addiu   $t0, $zero, 1
    lui     $s1, %hi(VB_D_1FC0A480)
    addiu   $s1, $s1, %lo(VB_D_1FC0A480)
    addiu   $s2, $zero, 10
    lui     $a1, %hi(VB_D_1FC0A4FC)
    addiu   $a1, $a1, %lo(VB_D_1FC0A4FC)
    b       4f
    addiu   $s3, $zero, 66          /* 'B' */
2:  bne     $a1, $t0, 3f
    move    $a1, $zero
    lui     $s1, %hi(VB_D_1FC0A420)
    addiu   $s1, $s1, %lo(VB_D_1FC0A420)
    addiu   $s2, $zero, 8
    lui     $a1, %hi(VB_D_1FC0A4F8)
    addiu   $a1, $a1, %lo(VB_D_1FC0A4F8)
    b       4f
    addiu   $s3, $zero, 67          /* 'C' */
3:  addiu   $s3, $zero, 120         /* 'x': no list */
4:  jal     rom_fingerprint
    addiu   $a2, $zero, 16
    sw      $v0, 24($sp)
    move    $s4, $v0
5:  beq     $s2, $zero, 7f
    nop
    lw      $t0, 0($s1)
    nop
    bne     $t0, $s4, 6f
    nop
    lw      $a3, 8($s1)
    move    $a2, $s4
    move    $a1, $s3
    sw      $s0, 16($sp)
    PRINT(VB_PATCH_MATCH)
    lw      $t0, 4($s1)
    nop
    jalr    $t0
    move    $a0, $s0
    addiu   $t0, $zero, 2
    beq     $v0, $t0, 10f
    nop
    beq     $v0, $zero, 10f         /* no routine answers 0: taken as "left as it is" */
    nop
    sw      $zero, 0($s0)
    sw      $zero, 4($s0)
    RESTORE
    addiu   $t2, $zero, 0xA0
    jr      $t2
    addiu   $t1, $zero, 0x44
6:  addiu   $s2, $s2, -1
    b       5b
    addiu   $s1, $s1, 12
7:  move    $a1, $s3
    move    $a2, $s4
    move    $a3, $s0
    PRINT(VB_PATCH_NO_MATCH)
    lw      $t0, 0x4C70($zero)
    move    $a1, $s3
    beq     $t0, $zero, 8f
    move    $a2, $s4
    lui     $a0, %hi(VB_PATCH_GOING_ON)
    addiu   $a0, $a0, %lo(VB_PATCH_GOING_ON)
    RESTORE
    addiu   $t2, $zero, 0xA0
    jr      $t2
    addiu   $t1, $zero, 0x3F
8:  PRINT(VB_PATCH_STOPPED)
    addiu   $a0, $zero, 1
    syscall
    lui     $t0, 0x1F80
    sb      $zero, 0x2081($t0)
    j       VB_F_rom_fatal_halt
    nop
10: RESTORE
    jr      $ra
    addiu   $v0, $zero, 2
END(rom_patch_engine)

/* Patch routines: a0 = p, the program's code address; 1 = patched, 2 = left unchanged. The
   variable at (m, n) is the address a lui at p+m and the instruction at p+n that adds its low
   half form; 0x1000000k is a branch k instructions on, 0 a no-op. */
#define LEAVE_UNCHANGED(name)           \
    FUNC(name);                         \
    jr      $ra;                        \
    addiu   $v0, $zero, 2;              \
    END(name)

/* Stores `value` (a register) into the variable at (m, n); changes t0 and t1. */
#define STORE_VARIABLE(m, n, value)     \
    lw      $t0, m($a0);                \
    lh      $t1, n($a0);                \
    sll     $t0, $t0, 16;               \
    addu    $t0, $t0, $t1;              \
    sw      value, 0($t0)

/* The flag call first, then p+8 = the branch word, p+12 = 0 (and `more` in between). */
#define FLAGGED_PATCH(name, flag, branch, more) \
    FUNC(name);                         \
    addiu   $sp, $sp, -24;              \
    sw      $ra, 20($sp);               \
    jal     flag;                       \
    sw      $a0, 24($sp);               \
    lw      $a0, 24($sp);               \
    more;                               \
    lui     $t2, 0x1000;                \
    ori     $t2, $t2, branch;           \
    sw      $t2, 8($a0);                \
    lw      $ra, 20($sp);               \
    addiu   $v0, $zero, 1;              \
    sw      $zero, 12($a0);             \
    jr      $ra;                        \
    addiu   $sp, $sp, 24;               \
    END(name)

#define POLLING_VARIABLES(m1, n1, m2, n2)   \
    lui     $t2, 0xBFC0;                    \
    ori     $t2, $t2, 0x7734;               \
    STORE_VARIABLE(m1, n1, $t2);            \
    lui     $t2, 0xBFC0;                    \
    ori     $t2, $t2, 0x7744;               \
    STORE_VARIABLE(m2, n2, $t2)

#define SEND_VARIABLE(m, n)                 \
    addiu   $t2, $zero, 0x40B0;             \
    STORE_VARIABLE(m, n, $t2)

LEAVE_UNCHANGED(rom_patch_08060)
LEAVE_UNCHANGED(rom_patch_08068)
LEAVE_UNCHANGED(rom_patch_08070)

FUNC(rom_patch_08078)
    lui     $v1, 0x1000
    sw      $v1, 8($a0)
    addiu   $v0, $zero, 1
    sw      $v0, 0x4BFC($zero)
    sw      $zero, 12($a0)
    jr      $ra
    sw      $zero, 20($a0)
END(rom_patch_08078)

LEAVE_UNCHANGED(rom_patch_0809C)
LEAVE_UNCHANGED(rom_patch_080A4)

#define BYTE_DELAY_PATCH(name, delay)   \
    FUNC(name);                         \
    lui     $v1, 0x1000;                \
    ori     $v1, $v1, 9;                \
    sw      $v1, 8($a0);                \
    addiu   $v1, $zero, delay;          \
    sw      $v1, 0x4C04($zero);         \
    sw      $zero, 12($a0);             \
    jr      $ra;                        \
    addiu   $v0, $zero, 1;              \
    END(name)

BYTE_DELAY_PATCH(rom_patch_080AC, 200)
BYTE_DELAY_PATCH(rom_patch_080D0, 40)

LEAVE_UNCHANGED(rom_patch_080F4)
LEAVE_UNCHANGED(rom_patch_080FC)
LEAVE_UNCHANGED(rom_patch_08104)

FLAGGED_PATCH(rom_patch_0810C, rom_flag_select_pulse, 0x000B, POLLING_VARIABLES(12, 16, 24, 28))
FLAGGED_PATCH(rom_patch_0817C, rom_flag_select_pulse, 0x000A, POLLING_VARIABLES(4, 12, 16, 28))
FLAGGED_PATCH(rom_patch_081EC, rom_flag_select_pulse, 0x0002, )
FLAGGED_PATCH(rom_patch_08220, rom_flag_no_vblank_ack, 0x0007, )
FLAGGED_PATCH(rom_patch_08254, rom_flag_no_vblank_ack, 0x0005, )
FLAGGED_PATCH(rom_patch_08288, rom_flag_send_raw, 0x000F, SEND_VARIABLE(28, 32))
FLAGGED_PATCH(rom_patch_082DC, rom_flag_send_raw, 0x000C, SEND_VARIABLE(12, 28))

/* The patch lists: {fingerprint, patch routine, a word for the match message}. The fingerprints
   are 0 until the library code they stand for is known (no entry can match real code before). */
#define ENTRY(routine, tag) .word 0, routine, tag

    .section .rodata.rom_patch_list_c0, "a"
    .globl rom_patch_list_c0
rom_patch_list_c0:
    ENTRY(rom_patch_08060, 1)
    ENTRY(rom_patch_08068, 2)
    ENTRY(rom_patch_08070, 3)
    ENTRY(rom_patch_08078, 4)
    ENTRY(rom_patch_0809C, 5)
    ENTRY(rom_patch_080A4, 6)
    ENTRY(rom_patch_080AC, 7)
    ENTRY(rom_patch_080D0, 8)
    .size rom_patch_list_c0, . - rom_patch_list_c0

    .section .rodata.rom_patch_list_b0, "a"
    .globl rom_patch_list_b0
rom_patch_list_b0:
    ENTRY(rom_patch_080F4, 1)
    ENTRY(rom_patch_080FC, 2)
    ENTRY(rom_patch_08104, 3)
    ENTRY(rom_patch_0810C, 4)
    ENTRY(rom_patch_0817C, 5)
    ENTRY(rom_patch_081EC, 6)
    ENTRY(rom_patch_08220, 7)
    ENTRY(rom_patch_08254, 8)
    ENTRY(rom_patch_08288, 9)
    ENTRY(rom_patch_082DC, 10)
    .size rom_patch_list_b0, . - rom_patch_list_b0

/* Mask bytes: selector 1 for every word (opcode and registers, not the immediates that differ from
   one link of the library to the next). */
    .section .rodata.rom_patch_mask_c0, "a"
    .globl rom_patch_mask_c0
rom_patch_mask_c0:
    .byte 0x55, 0x55, 0x55, 0x55
    .size rom_patch_mask_c0, 4

    .section .rodata.rom_patch_mask_b0, "a"
    .globl rom_patch_mask_b0
rom_patch_mask_b0:
    .byte 0x55, 0x55, 0x55, 0x55
    .size rom_patch_mask_b0, 4
