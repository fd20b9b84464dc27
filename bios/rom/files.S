/* files: the file layer's tables and operations. Ten device records of 80 bytes at 0x5F1C and
   sixteen descriptor records of 44 bytes at 0x623C; a device is free when its name word is 0, a
   descriptor when its flags word is 0. Failures leave their number in the file error word 0x4BF0:
   9 bad descriptor, 19 no such device, 22 bad seek origin, 24 no free descriptor, or the
   descriptor's own +24 when a device handler failed. */
#include "files.h"

#define DEV_TABLE 0x5F1C
#define DEV_END   0x623C
#define FD_TABLE  0x623C
#define FD_END    0x64FC
#define OPTION    0x5F18

/* A kernel table call: A0 function n. */
#define A0_CALL(n) addiu $t2, $zero, 0xA0; jalr $t2; addiu $t1, $zero, n

/* Descriptor check: a0 = number; falls through with v0 = the record and t0 = its flags word,
   branches to `bad` for a number of 16 or more or a free record. */
#define FD_CHECK(bad)                   \
    jal     VB_F_rom_fd_address;              \
    nop;                                \
    beq     $v0, $zero, bad;            \
    nop;                                \
    lw      $t0, 0($v0);                \
    nop;                                \
    beq     $t0, $zero, bad;            \
    nop

/* descriptor address: a0 = number; v0 = its record, 0 for 16 or more (unsigned). */
FUNC(rom_fd_address)
    sltiu   $v0, $a0, 16
    beq     $v0, $zero, 1f
    addiu   $v1, $zero, 44
    mult    $a0, $v1
    mflo    $v0
    addiu   $v0, $v0, FD_TABLE
1:  jr      $ra
    nop
END(rom_fd_address)

/* Long jump to the boot recovery buffer with v0 = a0 (0 passes as 0: the boot flow then sees its
   checkpoint's first return again). */
FUNC(rom_file_long_jump)
    addiu   $sp, $sp, -24
    sw      $ra, 20($sp)
    move    $a1, $a0
    ori     $a0, $zero, 0xAE5C
    jal     VB_F_rom_longjmp
    nop
END(rom_file_long_jump)

/* The file layer's fatal stop: a1..a3 are the message's arguments; ends in A0 function 0xB2. */
FUNC(rom_file_fatal)
    addiu   $sp, $sp, -24
    sw      $ra, 20($sp)
    lui     $a0, %hi(VB_FILE_FATAL)
    jal     VB_F_rom_printf_trampoline
    addiu   $a0, $a0, %lo(VB_FILE_FATAL)
    addiu   $a0, $zero, 1
    addiu   $t2, $zero, 0xA0
    lw      $ra, 20($sp)
    addiu   $sp, $sp, 24
    jr      $t2
    addiu   $t1, $zero, 0xB2
END(rom_file_fatal)

/* descriptor allocation: v0 = the first free record, not marked used (the caller sets its
   flags); none free is fatal, and 0 should the stop come back. */
FUNC(rom_fd_allocate)
    addiu   $v0, $zero, FD_TABLE
    addiu   $v1, $zero, FD_END
1:  lw      $t0, 0($v0)
    nop
    beq     $t0, $zero, 2f
    nop
    addiu   $v0, $v0, 44
    bne     $v0, $v1, 1b
    nop
    addiu   $sp, $sp, -24
    sw      $ra, 20($sp)
    lui     $a0, %hi(VB_FILE_NO_FD)
    addiu   $a0, $a0, %lo(VB_FILE_NO_FD)
    lui     $a1, %hi(VB_FILE_NO_FD_DETAIL)
    jal     VB_F_rom_file_fatal
    addiu   $a1, $a1, %lo(VB_FILE_NO_FD_DETAIL)
    lw      $ra, 20($sp)
    addiu   $sp, $sp, 24
    move    $v0, $zero
2:  jr      $ra
    nop
END(rom_fd_allocate)

/* option word read and write */
FUNC(rom_file_option_get)
    lw      $v0, OPTION($zero)
    jr      $ra
    nop
END(rom_file_option_get)

FUNC(rom_file_option_set)
    jr      $ra
    sw      $a0, OPTION($zero)
END(rom_file_option_set)

/* device list: one line per installed device, its name and description. */
FUNC(rom_device_list)
    addiu   $sp, $sp, -40
    sw      $s0, 28($sp)
    sw      $s1, 32($sp)
    sw      $ra, 36($sp)
    addiu   $s0, $zero, DEV_TABLE
    addiu   $s1, $zero, DEV_END
1:  lw      $a1, 0($s0)
    nop
    beq     $a1, $zero, 2f
    nop
    lui     $a0, %hi(VB_DEVICE_LINE)
    addiu   $a0, $a0, %lo(VB_DEVICE_LINE)
    sw      $a0, 16($sp)
    lw      $a2, 12($s0)
    jal     VB_F_rom_printf_trampoline
    nop
2:  addiu   $s0, $s0, 80
    bne     $s0, $s1, 1b
    nop
    lw      $ra, 36($sp)
    lw      $s1, 32($sp)
    lw      $s0, 28($sp)
    jr      $ra
    addiu   $sp, $sp, 40
END(rom_device_list)

/* device lookup: a0 = name; v0 = the first record of that name in table order, or 0 after a
   report and the device list. */
FUNC(rom_device_find)
    addiu   $sp, $sp, -32
    sw      $s0, 16($sp)
    sw      $s1, 20($sp)
    sw      $s2, 24($sp)
    sw      $ra, 28($sp)
    sw      $a0, 32($sp)
    move    $s1, $a0
    addiu   $s0, $zero, DEV_TABLE
    addiu   $s2, $zero, DEV_END
1:  lw      $a0, 0($s0)
    nop
    beq     $a0, $zero, 2f
    move    $a1, $s1
    A0_CALL(0x17)
    beq     $v0, $zero, 3f
    move    $v0, $s0
2:  addiu   $s0, $s0, 80
    bne     $s0, $s2, 1b
    nop
    move    $a1, $s1
    lui     $a0, %hi(VB_DEVICE_UNKNOWN)
    jal     VB_F_rom_printf_trampoline
    addiu   $a0, $a0, %lo(VB_DEVICE_UNKNOWN)
    lui     $a0, %hi(VB_DEVICE_KNOWN)
    jal     VB_F_rom_printf_trampoline
    addiu   $a0, $a0, %lo(VB_DEVICE_KNOWN)
    jal     VB_F_rom_device_list
    nop
    move    $v0, $zero
3:  lw      $ra, 28($sp)
    lw      $s2, 24($sp)
    lw      $s1, 20($sp)
    lw      $s0, 16($sp)
    jr      $ra
    addiu   $sp, $sp, 32
END(rom_device_find)

/* device removal: a0 = name; the first record of that name runs its removal handler (a0 = the
   name) and is freed: v0 = 1; none: v0 = 0. */
FUNC(rom_device_remove)
    addiu   $sp, $sp, -32
    sw      $s0, 16($sp)
    sw      $s1, 20($sp)
    sw      $s2, 24($sp)
    sw      $ra, 28($sp)
    sw      $a0, 32($sp)
    move    $s1, $a0
    addiu   $s0, $zero, DEV_TABLE
    addiu   $s2, $zero, DEV_END
1:  lw      $a1, 0($s0)
    nop
    beq     $a1, $zero, 2f
    move    $a0, $s1
    A0_CALL(0x17)
    bne     $v0, $zero, 2f
    nop
    lw      $t0, 72($s0)
    nop
    jalr    $t0
    move    $a0, $s1
    sw      $zero, 0($s0)
    b       3f
    addiu   $v0, $zero, 1
2:  addiu   $s0, $s0, 80
    bne     $s0, $s2, 1b
    nop
    move    $v0, $zero
3:  lw      $ra, 28($sp)
    lw      $s2, 24($sp)
    lw      $s1, 20($sp)
    lw      $s0, 16($sp)
    jr      $ra
    addiu   $sp, $sp, 32
END(rom_device_remove)

/* device install: a0 = an 80-byte record copied into the first free slot, then the cache flush
   and the new device's init handler; v0 = 1, or 0 with the table full. */
FUNC(rom_device_install)
    addiu   $sp, $sp, -32
    sw      $s0, 20($sp)
    sw      $s1, 24($sp)
    sw      $ra, 28($sp)
    move    $s1, $a0
    addiu   $s0, $zero, DEV_TABLE
    addiu   $t0, $zero, DEV_END
1:  lw      $v0, 0($s0)
    nop
    beq     $v0, $zero, 2f
    move    $a0, $s0
    addiu   $s0, $s0, 80
    bne     $s0, $t0, 1b
    nop
    b       3f
    move    $v0, $zero
2:  move    $a1, $s1
    addiu   $a2, $zero, 80
    A0_CALL(0x2A)
    A0_CALL(0x44)
    lw      $t0, 16($s0)
    nop
    jalr    $t0
    nop
    addiu   $v0, $zero, 1
3:  lw      $ra, 28($sp)
    lw      $s1, 24($sp)
    lw      $s0, 20($sp)
    jr      $ra
    addiu   $sp, $sp, 32
END(rom_device_install)

/* device path parser: a0 = path, a1 = word for the device record, a2 = word for the unit.
   "  cd1a2:rest" looks up "cd" with unit 0x102 (hexadecimal places, a letter counting 0) and
   answers the address of "rest"; a path without a colon is the whole name, unit 0, answering
   its NUL. v0 = 0xFFFFFFFF when no device has the name; a name of 32 characters or more does
   not fit the buffer and names no device (device 0, unit 0). a1 and a2 come back unchanged. */
FUNC(rom_device_path)
    addiu   $sp, $sp, -56
    sw      $s0, 48($sp)
    sw      $ra, 52($sp)
    sw      $a1, 60($sp)
    sw      $a2, 64($sp)
    addiu   $t0, $zero, 0x20
1:  lb      $t1, 0($a0)
    nop
    beq     $t1, $t0, 1b
    addiu   $a0, $a0, 1
    addiu   $a0, $a0, -1
    addiu   $t2, $sp, 16
    addiu   $t3, $sp, 47
    addiu   $t0, $zero, 0x3A
2:  lb      $t1, 0($a0)
    nop
    beq     $t1, $zero, 4f
    nop
    beq     $t1, $t0, 5f
    nop
    beq     $t2, $t3, 9f
    sb      $t1, 0($t2)
    addiu   $t2, $t2, 1
    b       2b
    addiu   $a0, $a0, 1
4:  sb      $zero, 0($t2)
    move    $s0, $a0
    b       7f
    move    $v1, $zero
5:  sb      $zero, 0($t2)
    addiu   $s0, $a0, 1
    addiu   $t2, $sp, 16
6:  lb      $t1, 0($t2)
    nop
    beq     $t1, $zero, 61f
    addiu   $t4, $t1, -0x30
    sltiu   $t5, $t4, 10
    bne     $t5, $zero, 61f
    nop
    b       6b
    addiu   $t2, $t2, 1
61: move    $t6, $t2
    move    $v1, $zero
62: lb      $t1, 0($t2)
    nop
    beq     $t1, $zero, 64f
    addiu   $t4, $t1, -0x30
    sltiu   $t5, $t4, 10
    sll     $v1, $v1, 4
    beq     $t5, $zero, 62b
    addiu   $t2, $t2, 1
    b       62b
    addu    $v1, $v1, $t4
64: sb      $zero, 0($t6)
7:  sw      $v1, 0($a2)
    jal     VB_F_rom_device_find
    addiu   $a0, $sp, 16
    lw      $a1, 60($sp)
    lw      $a2, 64($sp)
    sw      $v0, 0($a1)
    bne     $v0, $zero, 8f
    move    $v0, $s0
    addiu   $v0, $zero, -1
8:  lw      $ra, 52($sp)
    lw      $s0, 48($sp)
    jr      $ra
    addiu   $sp, $sp, 56
9:  lw      $a1, 60($sp)
    sw      $zero, 0($a2)
    sw      $zero, 0($a1)
    b       8b
    addiu   $v0, $zero, -1
END(rom_device_path)

/* flush pass: control 0x6602 on every descriptor whose flags ask for it (bit 0x1000). */
FUNC(rom_file_flush)
    addiu   $sp, $sp, -40
    sw      $s0, 28($sp)
    sw      $s1, 32($sp)
    sw      $ra, 36($sp)
    move    $s0, $zero
    addiu   $s1, $zero, FD_TABLE
1:  lw      $t0, 0($s1)
    nop
    andi    $t0, $t0, 0x1000
    beq     $t0, $zero, 2f
    nop
    sw      $s0, 16($sp)
    move    $a0, $s0
    ori     $a1, $zero, 0x6602
    jal     VB_F_rom_file_control
    move    $a2, $zero
2:  addiu   $s0, $s0, 1
    addiu   $s1, $s1, 44
    sltiu   $t0, $s0, 16
    bne     $t0, $zero, 1b
    nop
    lw      $ra, 36($sp)
    lw      $s1, 32($sp)
    lw      $s0, 28($sp)
    jr      $ra
    addiu   $sp, $sp, 40
END(rom_file_flush)

/* device-flag query: a0 = descriptor number; bit 1 of its device's flags, 0 past the table. */
FUNC(rom_file_device_flag)
    addiu   $sp, $sp, -24
    sw      $ra, 20($sp)
    jal     VB_F_rom_fd_address
    nop
    beq     $v0, $zero, 1f
    nop
    lw      $t0, 28($v0)
    nop
    lw      $t1, 4($t0)
    nop
    srl     $v0, $t1, 1
    andi    $v0, $v0, 1
1:  lw      $ra, 20($sp)
    addiu   $sp, $sp, 24
    jr      $ra
    nop
END(rom_file_device_flag)

/* open: a0 = path, a1 = flags; v0 = the descriptor number, or -1. */
FUNC(rom_file_open)
    addiu   $sp, $sp, -40
    sw      $s0, 28($sp)
    sw      $s1, 32($sp)
    sw      $ra, 36($sp)
    sw      $a0, 40($sp)
    jal     VB_F_rom_fd_allocate
    move    $s1, $a1
    bne     $v0, $zero, 1f
    move    $s0, $v0
    b       8f
    addiu   $t0, $zero, 24
1:  parse_path_into_record 40, "move $a1, $v0"
    lw      $t1, 16($sp)
    sw      $s1, 0($s0)
    sw      $t0, 4($s0)
    sw      $t1, 28($s0)
    lw      $t2, 4($t1)
    lw      $t3, 20($t1)
    sw      $t2, 20($s0)
    move    $a0, $s0
    jalr    $t3
    move    $a2, $s1
    beq     $v0, $zero, 3f
    nop
    lw      $t0, 24($s0)
    b       8f
    sw      $zero, 0($s0)
3:  sw      $zero, 16($s0)
    b       9f
    lw      $v0, 40($s0)
8:  sw      $t0, FILE_ERROR($zero)
    addiu   $v0, $zero, -1
9:  lw      $ra, 36($sp)
    lw      $s1, 32($sp)
    lw      $s0, 28($sp)
    jr      $ra
    addiu   $sp, $sp, 40
END(rom_file_open)

/* seek: a0 = descriptor, a1 = offset, a2 = origin: 0 from the start, 1 from the position, 2
   answers the position unchanged; v0 = the position, or -1 (error 22) for another origin. */
FUNC(rom_file_seek)
    addiu   $sp, $sp, -24
    sw      $s0, 16($sp)
    sw      $ra, 20($sp)
    sw      $a1, 28($sp)
    sw      $a2, 32($sp)
    FD_CHECK(8f)
    move    $s0, $v0
    lw      $v0, 16($s0)
    addiu   $t0, $zero, 1
    bne     $a2, $t0, 1f
    nop
    addu    $v0, $v0, $a1
    b       9f
    sw      $v0, 16($s0)
1:  addiu   $t0, $zero, 2
    beq     $a2, $t0, 9f
    nop
    bne     $a2, $zero, 2f
    nop
    move    $v0, $a1
    b       9f
    sw      $v0, 16($s0)
2:  lui     $a0, %hi(VB_FILE_BAD_SEEK)
    jal     VB_F_rom_printf_trampoline
    addiu   $a0, $a0, %lo(VB_FILE_BAD_SEEK)
    addiu   $t0, $zero, 22
    sw      $t0, 24($s0)
    sw      $t0, FILE_ERROR($zero)
    b       9f
    addiu   $v0, $zero, -1
8:  addiu   $t0, $zero, 9
    sw      $t0, FILE_ERROR($zero)
    addiu   $v0, $zero, -1
9:  lw      $ra, 20($sp)
    lw      $s0, 16($sp)
    jr      $ra
    addiu   $sp, $sp, 24
END(rom_file_seek)

/* read and write: a0 = descriptor, a1 = buffer, a2 = length. A direct device gets the call as it
   is; a block device gets whole blocks from an aligned position and its positive answer advances
   the position. v0 = the handler's answer, negative with the handler's error, or -1. */
#define TRANSFER(name, direct, dir)     \
FUNC(name);                             \
    addiu   $sp, $sp, -32;              \
    sw      $s0, 16($sp);               \
    sw      $s1, 20($sp);               \
    sw      $s2, 24($sp);               \
    sw      $ra, 28($sp);               \
    move    $s1, $a1;                   \
    move    $s2, $a2;                   \
    FD_CHECK(8f);                       \
    jal     VB_F_rom_file_flush;              \
    move    $s0, $v0;                   \
    lw      $t0, 20($s0);               \
    lw      $t1, 28($s0);               \
    andi    $t0, $t0, 0x10;             \
    beq     $t0, $zero, 1f;             \
    nop;                                \
    lw      $t2, direct($t1);           \
    move    $a0, $s0;                   \
    move    $a1, $s1;                   \
    jalr    $t2;                        \
    move    $a2, $s2;                   \
    b       6f;                         \
    nop;                                \
1:  sw      $s1, 8($s0);                \
    sw      $s2, 12($s0);               \
    lw      $t0, 4($t1);                \
    nop;                                \
    andi    $t0, $t0, 4;                \
    beq     $t0, $zero, 3f;             \
    nop;                                \
    lw      $t2, 8($t1);                \
    lw      $t3, 16($s0);               \
    bne     $t2, $zero, 2f;             \
    nop;                                \
    break   7;                          \
2:  divu    $zero, $t3, $t2;            \
    mfhi    $t4;                        \
    nop;                                \
    bne     $t4, $zero, 7f;             \
    nop;                                \
    divu    $zero, $s2, $t2;            \
    mflo    $t5;                        \
    sw      $t5, 12($s0);               \
3:  lw      $t1, 28($s0);               \
    move    $a0, $s0;                   \
    lw      $t2, 24($t1);               \
    addiu   $a1, $zero, dir;            \
    jalr    $t2;                        \
    nop;                                \
    blez    $v0, 6f;                    \
    nop;                                \
    lw      $t0, 16($s0);               \
    nop;                                \
    addu    $t0, $t0, $v0;              \
    b       9f;                         \
    sw      $t0, 16($s0);               \
6:  bgez    $v0, 9f;                    \
    nop;                                \
    lw      $t0, 24($s0);               \
    nop;                                \
    b       9f;                         \
    sw      $t0, FILE_ERROR($zero);     \
7:  lui     $a0, %hi(VB_FILE_UNALIGNED);\
    jal     VB_F_rom_printf_trampoline;              \
    addiu   $a0, $a0, %lo(VB_FILE_UNALIGNED); \
    b       9f;                         \
    addiu   $v0, $zero, -1;             \
8:  addiu   $t0, $zero, 9;              \
    sw      $t0, FILE_ERROR($zero);     \
    addiu   $v0, $zero, -1;             \
9:  lw      $ra, 28($sp);               \
    lw      $s2, 24($sp);               \
    lw      $s1, 20($sp);               \
    lw      $s0, 16($sp);               \
    jr      $ra;                        \
    addiu   $sp, $sp, 32;               \
END(name)

TRANSFER(rom_file_read, 36, 1)
TRANSFER(rom_file_write, 40, 2)

/* close: a0 = descriptor; freed whatever its handler answers; v0 = the number, or -1. */
FUNC(rom_file_close)
    addiu   $sp, $sp, -32
    sw      $s0, 24($sp)
    sw      $ra, 28($sp)
    FD_CHECK(8f)
    move    $s0, $a0
    lw      $t1, 28($v0)
    sw      $v0, 16($sp)
    lw      $t2, 28($t1)
    move    $a0, $v0
    jalr    $t2
    nop
    lw      $t0, 16($sp)
    nop
    sw      $zero, 0($t0)
    beq     $v0, $zero, 9f
    move    $v0, $s0
    b       7f
    lw      $t0, 24($t0)
8:  addiu   $t0, $zero, 9
7:  sw      $t0, FILE_ERROR($zero)
    addiu   $v0, $zero, -1
9:  lw      $ra, 28($sp)
    lw      $s0, 24($sp)
    jr      $ra
    addiu   $sp, $sp, 32
END(rom_file_close)

/* control: a0 = descriptor, a1 = command, a2 = argument. 0x6601 sets (argument nonzero) or
   clears the non-blocking bit 0x4 itself; others go to the device. v0 = 1 done, 0 the device
   failed, -1 bad descriptor. */
FUNC(rom_file_control)
    addiu   $sp, $sp, -32
    sw      $ra, 28($sp)
    sw      $a1, 36($sp)
    sw      $a2, 40($sp)
    FD_CHECK(8f)
    ori     $t1, $zero, 0x6601
    bne     $a1, $t1, 1f
    ori     $t0, $t0, 4
    bne     $a2, $zero, 3f
    nop
    xori    $t0, $t0, 4
3:  sw      $t0, 0($v0)
    b       9f
    addiu   $v0, $zero, 1
1:  sw      $v0, 16($sp)
    lw      $t1, 28($v0)
    move    $a0, $v0
    lw      $t2, 32($t1)
    nop
    jalr    $t2
    nop
    bgez    $v0, 9f
    addiu   $v0, $zero, 1
    lw      $t0, 16($sp)
    nop
    lw      $t0, 24($t0)
    move    $v0, $zero
    b       9f
    sw      $t0, FILE_ERROR($zero)
8:  addiu   $t0, $zero, 9
    sw      $t0, FILE_ERROR($zero)
    addiu   $v0, $zero, -1
9:  lw      $ra, 28($sp)
    addiu   $sp, $sp, 32
    jr      $ra
    nop
END(rom_file_control)

/* directory search, first: a0 = path or pattern, a1 = entry buffer. One descriptor, kept in
   0x4BF4, serves every search; v0 = the device's answer, or 0. */
FUNC(rom_file_first)
    addiu   $sp, $sp, -32
    sw      $s0, 24($sp)
    sw      $ra, 28($sp)
    sw      $a0, 32($sp)
    sw      $a1, 36($sp)
    lw      $s0, SEARCH_FD($zero)
    nop
    bne     $s0, $zero, 1f
    nop
    jal     VB_F_rom_fd_allocate
    nop
    move    $s0, $v0
    bne     $v0, $zero, 1f
    sw      $v0, SEARCH_FD($zero)
    b       8f
    addiu   $t0, $zero, 24
1:  parse_path_into_record 32, "move $a1, $v0"
    lw      $t1, 16($sp)
    sw      $t0, 4($s0)
    sw      $t1, 28($s0)
    lw      $t2, 52($t1)
    move    $a0, $s0
    jalr    $t2
    lw      $a2, 36($sp)
    b       9f
    nop
8:  sw      $t0, FILE_ERROR($zero)
    move    $v0, $zero
9:  lw      $ra, 28($sp)
    lw      $s0, 24($sp)
    jr      $ra
    addiu   $sp, $sp, 32
END(rom_file_first)

/* directory search, next: a0 = entry buffer; the device's answer for the search that search-first
   began. Before any search began there is no device to ask: 0, error 9. */
FUNC(rom_file_next)
    move    $a1, $a0
    lw      $a0, SEARCH_FD($zero)
    nop
    beq     $a0, $zero, 1f
    addiu   $t0, $zero, 9
    lw      $t1, 28($a0)
    nop
    lw      $t2, 56($t1)
    nop
    jr      $t2
    nop
1:  sw      $t0, FILE_ERROR($zero)
    jr      $ra
    move    $v0, $zero
END(rom_file_next)

/* device command: a0 = path; the device's command handler works on the unit the path names (a1
   is the parser's device word). v0 = 1 done, 0 failure. */
FUNC(rom_file_command)
    file_op_by_path 60, "nop"
END(rom_file_command)
