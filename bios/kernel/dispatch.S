/* The service vector dispatchers and the two entries beside them. A vector stub at 0xA0, 0xB0 or
   0xC0 jumps here with the service number in t1; the dispatcher jumps to the table word of that
   number with the caller's a0-a3, stack and ra untouched, leaving t0 = the vector. The number is
   not range-checked (a wild number jumps where the neighbour word points); a number whose byte
   offset overflows takes the trapping add's overflow stop. These words are exact: the read-job
   wait compares them to recognise the stock kernel. */
#include "vb_asm.h"

#define DISPATCH(table, vector)         \
    lui     $t0, 0;                     \
    addiu   $t0, $t0, table;            \
    sll     $t2, $t1, 2;                \
    add     $t2, $t2, $t0;              \
    lw      $t2, 0($t2);                \
    addiu   $t0, $zero, vector;         \
    jr      $t2;                        \
    nop

FUNC(k_dispatch_a0)
    DISPATCH(0x200, 0xA0)
END(k_dispatch_a0)

FUNC(k_dispatch_b0)
    DISPATCH(VB_B0_TABLE, 0xB0)
END(k_dispatch_b0)

FUNC(k_dispatch_c0)
    DISPATCH(VB_C0_TABLE, 0xC0)
END(k_dispatch_c0)

/* The same over the table at 0x4B7C, reached only through an address in data; t0 keeps 0x4B7C. */
FUNC(k_dispatch_4b7c)
    addiu   $t0, $zero, VB_T4B7C_TABLE
    sll     $t2, $t1, 2
    add     $t2, $t2, $t0
    lw      $t2, 0($t2)
    nop
    jr      $t2
    nop
END(k_dispatch_4b7c)

/* The table word of a service without a routine: the ROM's fatal report names the vector (t0),
   the number (t1) and the caller's return address, then halts. */
FUNC(k_unimplemented_service)
    lui     $t2, 0xBFC0
    ori     $t2, $t2, 0x5C8C
    move    $a0, $t0
    move    $a1, $t1
    jr      $t2
    move    $a2, $ra
END(k_unimplemented_service)

/* A tail call of A0 service 0x3F (printf) with the caller's arguments and return address. */
FUNC(k_printf_tail)
    addiu   $t2, $zero, 0xA0
    jr      $t2
    addiu   $t1, $zero, 0x3F
END(k_printf_tail)
