/* ram_vector.h — for guest programs in assembly that take exceptions without a BIOS.
   INSTALL_RAM_VECTOR handler puts at the RAM exception vector (0x80000080) a jump to `handler`
   (lui/addiu k0, jr k0, nop), the form a kernel puts there and the runtime's interrupt entry
   reads. Uses t0 to t5; the stub words it copies sit in the code, jumped over. */
#pragma once

.macro INSTALL_RAM_VECTOR handler
    la    $t0, 0x80000080
    la    $t1, 9001f
    lw    $t2, 0($t1)
    lw    $t3, 4($t1)
    lw    $t4, 8($t1)
    lw    $t5, 12($t1)
    sw    $t2, 0($t0)
    sw    $t3, 4($t0)
    sw    $t4, 8($t0)
    b     9002f
    sw    $t5, 12($t0)
9001:
    lui   $k0, %hi(\handler)
    addiu $k0, $k0, %lo(\handler)
    jr    $k0
    nop
9002:
.endm
