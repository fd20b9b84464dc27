/* The boot: the entry that builds the two disc paths, the boot flow from the kernel install to
   the boot program's start (progress on the POST port, 1 to 9), its configuration file stage,
   and the two routines through which others set and read the boot configuration record.

   RAM the boot owns: the argument text at 0x180 (128 bytes), the configuration text in the
   sector buffer 0x859C (2048 bytes and a NUL), the program header record 0x8D9C, the kernel
   heap handed out at each service set-up 0x8DDC (0x2000 bytes), the program path 0xADDC (127
   characters and a NUL), the recovery buffer 0xAE5C (setjmp's 12 words: a long jump back ends
   the boot with the last checkpoint's failure code) and the configuration record 0xAE8C
   {threads, events, stack top}. */
#include "vb_asm.h"

#define ARGS 0x180
#define CONFIG_TEXT 0x859C
#define HEADER 0x8D9C
#define KERNEL_HEAP 0x8DDC
#define PROGRAM_PATH 0xADDC
#define PATH_LAST 0xAE5B            /* the path's last byte: the recovery buffer follows */
#define RECOVERY 0xAE5C
#define CONFIG 0xAE8C

#define POST(n)                         \
    addiu   $v0, $zero, n;              \
    sb      $v0, 0x2041($s0)

#define PRINT(text)                     \
    lui     $a0, %hi(text);             \
    jal     VB_F_rom_console_print;              \
    addiu   $a0, $a0, %lo(text)

#define CALL_VIA(reg, n)                \
    jalr    reg;                        \
    addiu   $t1, $zero, n

/* setjmp on the recovery buffer: a long jump back to it ends the boot with `code`. */
#define CHECKPOINT(code)                \
    jal     rom_setjmp;                 \
    ori     $a0, $zero, RECOVERY;       \
    beq     $v0, $zero, 9f;             \
    nop;                                \
    jal     rom_boot_failure;           \
    addiu   $a0, $zero, code;           \
9:

/* The three default words of the configuration record. */
#define CONFIG_DEFAULTS                             \
    lui     $t0, %hi(VB_BOOT_THREADS);              \
    lw      $t1, %lo(VB_BOOT_THREADS)($t0);         \
    lw      $t2, %lo(VB_BOOT_EVENTS)($t0);          \
    lw      $t3, %lo(VB_BOOT_STACK)($t0);           \
    ori     $t4, $zero, CONFIG;                     \
    sw      $t1, 0($t4);                            \
    sw      $t2, 4($t4);                            \
    sw      $t3, 8($t4)

/* The kernel's services with the record's counts: heap, directory block, system calls,
   interrupt events, the event and thread tables, the counters. */
#define KERNEL_SERVICES                             \
    addiu   $s0, $zero, 0xC0;                       \
    ori     $a0, $zero, KERNEL_HEAP;                \
    addiu   $a1, $zero, 0x2000;                     \
    CALL_VIA($s0, 0x08);                            \
    jal     rom_first_directory_block;              \
    nop;                                            \
    move    $a0, $zero;                             \
    CALL_VIA($s0, 0x01);                            \
    addiu   $a0, $zero, 3;                          \
    CALL_VIA($s0, 0x0C);                            \
    ori     $t0, $zero, CONFIG;                     \
    lw      $a0, 4($t0);                            \
    jal     rom_event_table_create;                 \
    nop;                                            \
    ori     $t0, $zero, CONFIG;                     \
    lw      $a1, 0($t0);                            \
    jal     rom_thread_tables_build;                \
    addiu   $a0, $zero, 1;                          \
    addiu   $a0, $zero, 1;                          \
    CALL_VIA($s0, 0x00)

/* Builds the configuration and default program paths on its frame and runs the boot flow. */
FUNC(rom_boot_entry)
    addiu   $sp, $sp, -184
    sw      $ra, 180($sp)
    lui     $v1, %hi(VB_BOOT_DEVICE)        /* the string routines leave v1 */
    addiu   $a0, $sp, 16
    jal     rom_strcpy_zero
    addiu   $a1, $v1, %lo(VB_BOOT_DEVICE)
    addiu   $a0, $sp, 16
    jal     rom_strcat_zero
    addiu   $a1, $v1, %lo(VB_BOOT_CONFIG_NAME)
    addiu   $a0, $sp, 96
    jal     rom_strcpy_zero
    addiu   $a1, $v1, %lo(VB_BOOT_DEVICE)
    addiu   $a0, $sp, 96
    jal     rom_strcat_zero
    addiu   $a1, $v1, %lo(VB_BOOT_PROGRAM_NAME)
    addiu   $a0, $sp, 16
    jal     rom_boot_flow
    addiu   $a1, $sp, 96
END(rom_boot_entry)

/* a0 = configuration path, a1 = default program path; never returns. */
FUNC(rom_boot_flow)
    addiu   $sp, $sp, -112
    sw      $s0, 96($sp)
    sw      $s1, 100($sp)
    sw      $s2, 104($sp)
    sw      $ra, 108($sp)
    sw      $a0, 112($sp)
    sw      $a1, 116($sp)
    lui     $s0, 0xBF80
    POST(1)
    mfc0    $v0, $12                /* interrupts off: SR bits 0 and 10 */
    lui     $t0, 0xFFFF
    ori     $t0, $t0, 0xFBFE
    and     $v0, $v0, $t0
    mtc0    $v0, $12
    jal     rom_mute_spu
    nop

    /* the kernel, its A0 table and the call vectors */
    POST(2)
    jal     rom_install_kernel
    nop
    POST(3)
    jal     rom_install_a0_table
    nop
    jal     rom_install_call_vectors
    nop
    addiu   $s1, $zero, 0xC0
    CALL_VIA($s1, 0x1C)
    CALL_VIA($s1, 0x07)
    addiu   $t2, $zero, 0xB0
    CALL_VIA($t2, 0x18)
    POST(4)
    jal     rom_mute_spu
    nop
    sw      $zero, 0x1074($s0)
    sw      $zero, 0x1070($s0)
    lw      $a0, 0x4C68($zero)
    CALL_VIA($s1, 0x12)

    /* the banner: the identifier in a zeroed 65-byte buffer */
    POST(5)
    addiu   $a0, $sp, 16
    lui     $a1, %hi(VB_BOOT_ID)
    addiu   $a1, $a1, %lo(VB_BOOT_ID)
    jal     rom_memcpy
    addiu   $a2, $zero, 8
    addiu   $a0, $sp, 24
    move    $a1, $zero
    jal     rom_memset
    addiu   $a2, $zero, 57
    addiu   $a1, $sp, 16
    PRINT(VB_BOOT_BANNER)
    POST(6)
    lui     $s1, 0x0001
    jal     rom_mute_spu
    nop

    /* the kernel's services with the defaults, so that files can be read */
    CONFIG_DEFAULTS
    ori     $s2, $zero, CONFIG
    PRINT(VB_BOOT_SERVICES)
    KERNEL_SERVICES
    jal     rom_mute_spu
    nop
    CHECKPOINT(901)

    /* the payload, the CD-ROM and the late expansion hook */
    lui     $s0, 0xBF80
    POST(7)
    jal     rom_payload_start
    addiu   $a0, $zero, 7
    POST(8)
    sw      $zero, 0x1074($s0)
    sw      $zero, 0x1070($s0)
    jal     VB_F_rom_cd_start
    nop
    CHECKPOINT(921)
    jal     rom_expansion_hook_late
    nop
    PRINT(VB_BOOT_READY)
    CHECKPOINT(902)
    POST(9)
    CHECKPOINT(903)

    /* the configuration file */
    lw      $a0, 112($sp)
    addiu   $a1, $zero, 1
    addiu   $t2, $zero, 0xB0
    CALL_VIA($t2, 0x32)
    bgez    $v0, 20f
    sw      $v0, 88($sp)
    CHECKPOINT(913)
    b       40f
    sw      $zero, ARGS($zero)
20: lw      $a1, 112($sp)
    PRINT(VB_BOOT_CONFIG)
    CHECKPOINT(911)
    lw      $a0, 88($sp)
    ori     $a1, $zero, CONFIG_TEXT
    ori     $a2, $zero, 0x800
    addiu   $s1, $zero, 0xB0
    CALL_VIA($s1, 0x34)
    /* Nothing read, or a read error: the file is closed and the defaults hold (an error count
       would put the NUL before the buffer). */
    bgtz    $v0, 21f
    ori     $t0, $zero, CONFIG_TEXT
    lw      $a0, 88($sp)
    CALL_VIA($s1, 0x36)
    b       40f
    sw      $zero, ARGS($zero)
21: addu    $t0, $t0, $v0
    sb      $zero, 0($t0)
    lw      $a0, 88($sp)
    CALL_VIA($s1, 0x36)
    CHECKPOINT(912)
    ori     $a0, $zero, CONFIG
    move    $a1, $zero
    jal     rom_memset
    addiu   $a2, $zero, 12
    ori     $t0, $zero, PROGRAM_PATH
    sb      $zero, 0($t0)
    sb      $zero, ARGS($zero)
    lui     $a1, %hi(VB_BOOT_KEY_THREADS)
    addiu   $a1, $a1, %lo(VB_BOOT_KEY_THREADS)
    jal     rom_config_value
    ori     $a0, $zero, CONFIG
    lui     $a1, %hi(VB_BOOT_KEY_EVENTS)
    addiu   $a1, $a1, %lo(VB_BOOT_KEY_EVENTS)
    jal     rom_config_value
    ori     $a0, $zero, CONFIG + 4
    lui     $a1, %hi(VB_BOOT_KEY_STACK)
    addiu   $a1, $a1, %lo(VB_BOOT_KEY_STACK)
    jal     rom_config_value
    ori     $a0, $zero, CONFIG + 8

    /* the boot line: the key at the start of a line (the compare keeps a0 to a2) */
    ori     $a0, $zero, CONFIG_TEXT
    lui     $a1, %hi(VB_BOOT_KEY_LINE)
    addiu   $a1, $a1, %lo(VB_BOOT_KEY_LINE)
    addiu   $a2, $zero, 4
30: jal     rom_text_compare
    nop
    beq     $v0, $zero, 32f
    addiu   $t5, $zero, 10
31: lb      $t0, 0($a0)
    addiu   $t6, $zero, 13
    beq     $t0, $zero, 45f         /* no boot line: path and arguments stay empty */
    addiu   $a0, $a0, 1
    beq     $t0, $t5, 30b
    nop
    beq     $t0, $t6, 30b
    nop
    b       31b
    nop
    /* white space, then '=' (or the text's NUL: reading goes on past it) */
32: addiu   $a1, $a0, 4
33: lb      $t0, 0($a1)
    addiu   $t1, $zero, 61
    beq     $t0, $zero, 34f
    addiu   $a1, $a1, 1
    beq     $t0, $t1, 34f
    nop
    jal     rom_is_space            /* changes a0, v0, v1 only */
    move    $a0, $t0
    bne     $v0, $zero, 33b
    nop
    b       45f                     /* malformed: path and arguments stay empty */
    nop
    /* The path: white space (line breaks too) skipped until it starts, then every byte up to
       0, 10 or 13 (no arguments) or a tab or space (arguments follow). Bytes past the 127th are
       dropped, so that a long path cannot reach the recovery buffer. */
34: ori     $t2, $zero, PROGRAM_PATH
    ori     $t3, $zero, PATH_LAST
    move    $t4, $zero              /* the path has started */
35: lb      $t0, 0($a1)
    addiu   $a1, $a1, 1
    bne     $t4, $zero, 36f
    nop
    jal     rom_is_space
    move    $a0, $t0
    bne     $v0, $zero, 35b
    nop
36: addiu   $t4, $zero, 1
    addiu   $t1, $zero, 10
    beq     $t0, $t1, 38f
    slti    $t1, $t0, 11
    beq     $t1, $zero, 37f
    addiu   $t1, $zero, 9
    beq     $t0, $zero, 38f
    nop
    beq     $t0, $t1, 39f
    nop
    b       41f
    nop
37: addiu   $t1, $zero, 13
    beq     $t0, $t1, 38f
    addiu   $t1, $zero, 32
    beq     $t0, $t1, 39f
    nop
41: beq     $t2, $t3, 35b
    nop
    sb      $t0, 0($t2)
    b       35b
    addiu   $t2, $t2, 1
38: sb      $zero, 0($t2)
    b       43f
    addiu   $t4, $zero, ARGS
    /* the argument text: up to 0, 10 or 13, at most 127 characters */
39: sb      $zero, 0($t2)
    addiu   $t4, $zero, ARGS
    ori     $t6, $zero, 0x2401
    addiu   $t7, $zero, ARGS + 127
42: lbu     $t0, 0($a1)
    addiu   $a1, $a1, 1
    sltiu   $t1, $t0, 14
    beq     $t1, $zero, 44f
    srlv    $t1, $t6, $t0
    andi    $t1, $t1, 1
    bne     $t1, $zero, 43f
    nop
44: beq     $t4, $t7, 43f
    nop
    sb      $t0, 0($t4)
    b       42b
    addiu   $t4, $t4, 1
43: sb      $zero, 0($t4)
    ori     $a1, $zero, PROGRAM_PATH
    PRINT(VB_BOOT_PATH_REPORT)
    addiu   $a1, $zero, ARGS
    PRINT(VB_BOOT_ARGS_REPORT)
    b       45f
    nop
    /* no configuration text: the defaults and the default program */
40: CONFIG_DEFAULTS
    lw      $a1, 116($sp)
    ori     $a0, $zero, PROGRAM_PATH
    jal     rom_strcpy_zero
    nop
45: CHECKPOINT(904)

    /* the kernel's services again, with the configured counts */
    PRINT(VB_BOOT_SERVICES)
    KERNEL_SERVICES
    jal     VB_F_rom_cd_events_open
    nop
    ori     $a1, $zero, PROGRAM_PATH
    PRINT(VB_BOOT_PROGRAM)
    CHECKPOINT(905)

    /* user RAM from 0x10000 up to this frame cleared, then the program loaded */
    lui     $a0, 0xA001
    move    $a1, $zero
    lui     $v1, 0x3FFF
    ori     $v1, $v1, 0xFFFF
    and     $a2, $sp, $v1
    lui     $t0, 0x0001
    subu    $a2, $a2, $t0
    addiu   $v0, $zero, VB_F_k_byte_fill
    jalr    $v0
    nop
    lui     $s2, 0x0001
    ori     $a0, $zero, PROGRAM_PATH
    jal     rom_exe_load
    ori     $a1, $zero, HEADER
    bne     $v0, $zero, 50f
    nop
    jal     rom_boot_failure
    addiu   $a0, $zero, 906
50: ori     $s0, $zero, HEADER
    ori     $s1, $zero, CONFIG
    lw      $a1, 0($s0)
    lw      $a2, 8($s0)
    lw      $a3, 12($s0)
    PRINT(VB_BOOT_HEADER)
    lw      $a1, 0($s0)
    lw      $a2, 8($s1)
    PRINT(VB_BOOT_START)
    /* the configured stack replaces the header's, whatever it held */
    lw      $a1, 8($s1)
    move    $a2, $zero
    sw      $a1, 32($s0)
    sw      $zero, 36($s0)
    PRINT(VB_BOOT_STACK_REPORT)
    addiu   $a0, $zero, 1
    syscall
    CHECKPOINT(907)

    /* the program; it is not expected to return */
    ori     $a0, $zero, HEADER
    addiu   $a1, $zero, 1
    jal     rom_exe_prepare_start
    move    $a2, $zero
    PRINT(VB_BOOT_RETURNED)
    jal     rom_boot_failure
    addiu   $a0, $zero, 908
END(rom_boot_flow)

/* a0 = event count, a1 = thread count, a2 = stack top: stores the record; v0 = its address. */
FUNC(rom_boot_config_set)
    ori     $v0, $zero, CONFIG
    sw      $a1, 0($v0)
    sw      $a0, 4($v0)
    jr      $ra
    sw      $a2, 8($v0)
END(rom_boot_config_set)

/* a0, a1, a2 = where the event count, thread count and stack top go (stack top first, then
   events, then threads); v0 = threads, v1 = events, a3 = stack top. */
FUNC(rom_boot_config_get)
    ori     $a3, $zero, CONFIG
    lw      $v1, 4($a3)
    lw      $v0, 0($a3)
    lw      $a3, 8($a3)
    nop
    sw      $a3, 0($a2)
    sw      $v1, 0($a0)
    jr      $ra
    sw      $v0, 0($a1)
END(rom_boot_config_get)
