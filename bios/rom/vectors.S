/* Kernel vectors and call tables: the instruction-cache flush, the vector stubs and their
   installers, the exception exit record pointer, the table addresses and the A0 redirection. */
#include "vb_asm.h"

FUNC(rom_icache_flush)
    mfc0    $t0, $12                /* SR, restored at the end */
    lui     $t5, 0xFFFE
    lui     $t2, 0x0001
    ori     $t2, $t2, 0xE90C
    mtc0    $zero, $12
    sw      $t2, 0x0130($t5)        /* cache control: the cache as RAM */
    lui     $t1, 0x0001
    mtc0    $t1, $12                /* isolate the cache */
    move    $t3, $zero
    addiu   $t4, $zero, 0xF80
1:  sw      $zero, 0($t3)           /* one store per 16-byte line */
    sw      $zero, 16($t3)
    sw      $zero, 32($t3)
    sw      $zero, 48($t3)
    sw      $zero, 64($t3)
    sw      $zero, 80($t3)
    sw      $zero, 96($t3)
    sw      $zero, 112($t3)
    bne     $t3, $t4, 1b
    addiu   $t3, $t3, 128
    mtc0    $zero, $12
    addiu   $t2, $t2, 0x7C          /* 0x0001E988: the cache as cache again */
    sw      $t2, 0x0130($t5)
    mtc0    $t0, $12
    jr      $ra
    nop
END(rom_icache_flush)

/* a0 = source, a1 = destination: four words, the first first. v0 = v1 = 16. */
FUNC(rom_copy16)
    addiu   $v0, $zero, 16
    move    $v1, $zero
1:  addu    $a2, $a0, $v1
    lw      $a3, 0($a2)
    addu    $a2, $a1, $v1
    addiu   $v1, $v1, 4
    bne     $v1, $v0, 1b
    sw      $a3, 0($a2)
    jr      $ra
    nop
END(rom_copy16)

FUNC(rom_install_call_vectors)
    addiu   $sp, $sp, -24
    sw      $ra, 20($sp)
    lui     $a0, 0xBFC0
    ori     $a0, $a0, 0x6960
    jal     rom_copy16
    addiu   $a1, $zero, 0xA0
    lui     $a0, 0xBFC0
    ori     $a0, $a0, 0x6970
    jal     rom_copy16
    addiu   $a1, $zero, 0xB0
    lw      $ra, 20($sp)
    lui     $a0, 0xBFC0
    ori     $a0, $a0, 0x6980
    addiu   $a1, $zero, 0xC0
    j       rom_copy16
    addiu   $sp, $sp, 24
END(rom_install_call_vectors)

FUNC(rom_install_exception_vector)
    lui     $a0, 0xBFC0
    ori     $a0, $a0, 0x6950
    j       rom_copy16
    addiu   $a1, $zero, 0x80
END(rom_install_exception_vector)

FUNC(rom_exit_record_default)
    addiu   $v0, $zero, 0x4B4C
    sw      $v0, 0x4BF8($zero)
    jr      $ra
    move    $v1, $zero
END(rom_exit_record_default)

FUNC(rom_exit_record_set)
    sw      $a0, 0x4BF8($zero)
    jr      $ra
    move    $v0, $zero
END(rom_exit_record_set)

FUNC(rom_nothing)
    jr      $ra
    move    $v0, $zero
END(rom_nothing)

FUNC(rom_ctor_table_address)
    lui     $v0, 0xBFC0
    jr      $ra
    ori     $v0, $v0, 0x80
END(rom_ctor_table_address)

/* The table address routines first let the library patch engine see the caller's code. */
#define TABLE_ADDRESS(selector, table)      \
    addiu   $sp, $sp, -24;                  \
    sw      $ra, 20($sp);                   \
    move    $a0, $ra;                       \
    jal     VB_F_rom_patch_engine;                  \
    addiu   $a1, $zero, selector;           \
    lw      $ra, 20($sp);                   \
    addiu   $v0, $zero, table;              \
    jr      $ra;                            \
    addiu   $sp, $sp, 24

FUNC(rom_b0_table_address)
    TABLE_ADDRESS(0, VB_B0_TABLE)
END(rom_b0_table_address)

FUNC(rom_c0_table_address)
    TABLE_ADDRESS(1, VB_C0_TABLE)
END(rom_c0_table_address)

/* A0 entries 0-9 and 0x3B-0x3E become B0 entries 0x32-0x3B and 0x3C-0x3F; A0 entry 0x0B gets bit 0. */
FUNC(rom_a0_redirect)
    addiu   $a0, $zero, VB_B0_TABLE
    addiu   $a1, $zero, 40
    move    $a2, $zero
1:  addu    $t0, $a0, $a2
    lw      $a3, 0xC8($t0)          /* B0 entry 0x32 + i */
    addiu   $v1, $a2, 0x200
    addiu   $a2, $a2, 4
    bne     $a2, $a1, 1b
    sw      $a3, 0($v1)
    lw      $v1, 0xF0($a0)
    lw      $a3, 0xF4($a0)
    sw      $v1, 0x2EC($zero)
    sw      $a3, 0x2F0($zero)
    lw      $v1, 0xF8($a0)
    lw      $a3, 0xFC($a0)
    sw      $v1, 0x2F4($zero)
    sw      $a3, 0x2F8($zero)
    lw      $v1, 0x22C($zero)
    nop
    ori     $v1, $v1, 1
    sw      $v1, 0x22C($zero)
    jr      $ra
    addiu   $v0, $zero, 0x200
END(rom_a0_redirect)

/* The four stubs the installers copy to RAM 0x80, 0xA0, 0xB0 and 0xC0: exact words. */
FUNC(rom_exception_stub)
    lui     $k0, 0
    addiu   $k0, $k0, 0x27AC
    jr      $k0
    nop
END(rom_exception_stub)

#define CALL_VECTOR_STUB(dispatcher)    \
    addiu   $t0, $zero, dispatcher;     \
    jr      $t0;                        \
    nop;                                \
    nop

FUNC(rom_a0_stub)
    CALL_VECTOR_STUB(0x2A80)
END(rom_a0_stub)

FUNC(rom_b0_stub)
    CALL_VECTOR_STUB(0x2AA0)
END(rom_b0_stub)

FUNC(rom_c0_stub)
    CALL_VECTOR_STUB(0x2AC0)
END(rom_c0_stub)

/* A0 function 0x3F (printf), reached with the caller's arguments and return address. */
FUNC(rom_printf_trampoline)
    addiu   $t2, $zero, 0xA0
    jr      $t2
    addiu   $t1, $zero, 0x3F
END(rom_printf_trampoline)
