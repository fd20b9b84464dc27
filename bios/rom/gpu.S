/* The GPU access routines: GP1 commands and status, the abort after a stall, the wait until the
   GPU can take a transfer, GP0 words, rectangle uploads by CPU writes or DMA channel 2, and the
   linked-list DMA. A stall is reported (console print) and the GPU aborted, never fatal. The DMA
   routines return while the transfer runs; the next wait is what waits for it. */
#include "vb_asm.h"

#define IO 0x1F80      /* upper half of the GPU and DMA registers */

/* GP0: copy a rectangle from the CPU, its position (y << 16) | (x & 0xFFFF), its size
   (h << 16) | (w & 0xFFFF). io = a register holding 0x1F800000; changes t0 and t3. */
#define COPY_COMMAND(io, x, y, w, h)    \
    lui     $t3, 0xA000;                \
    sw      $t3, 0x1810(io);            \
    sll     $t3, y, 16;                 \
    andi    $t0, x, 0xFFFF;             \
    or      $t3, $t3, $t0;              \
    sw      $t3, 0x1810(io);            \
    sll     $t3, h, 16;                 \
    andi    $t0, w, 0xFFFF;             \
    or      $t3, $t3, $t0;              \
    sw      $t3, 0x1810(io)

/* a0 = command word. v0 = 0x1F800000. */
FUNC(rom_gpu_gp1)
    lui     $v0, IO
    jr      $ra
    sw      $a0, 0x1814($v0)
END(rom_gpu_gp1)

/* Channel 2 stopped, then DMA direction off, interrupt acknowledged, command buffer reset.
   v0 = 0x1F800000, v1 = 0x01000000. */
FUNC(rom_gpu_abort)
    lui     $v0, IO
    addiu   $v1, $zero, 0x401
    sw      $v1, 0x10A8($v0)
    lui     $v1, 0x0400
    sw      $v1, 0x1814($v0)
    lui     $v1, 0x0200
    sw      $v1, 0x1814($v0)
    lui     $v1, 0x0100
    jr      $ra
    sw      $v1, 0x1814($v0)
END(rom_gpu_abort)

/* a0 = the name of the stalled operation: prints it with the status, then aborts the GPU (the
   abort returns to this routine's caller). */
FUNC(rom_gpu_stall_report)
    addiu   $sp, $sp, -24
    sw      $ra, 20($sp)
    move    $a1, $a0
    lui     $v0, IO
    lw      $a2, 0x1814($v0)
    lui     $a0, %hi(VB_GPU_STALL)
    jal     VB_F_rom_console_print
    addiu   $a0, $a0, %lo(VB_GPU_STALL)
    lw      $ra, 20($sp)
    j       rom_gpu_abort
    addiu   $sp, $sp, 24
END(rom_gpu_stall_report)

/* a0 = x, a1 = y, a2 = w, a3 = h, the data address at sp+16: waits for the command port (a stall
   report after 0x100001 reads and after each further 0x100000000, never giving up), sends the
   copy command with position and size and (w x h) / 2 data words. v0 = 0. */
FUNC(rom_gpu_upload_cpu)
    addiu   $sp, $sp, -48
    sw      $ra, 36($sp)
    sw      $s3, 32($sp)
    sw      $s2, 28($sp)
    sw      $s1, 24($sp)
    sw      $s0, 20($sp)
    move    $s0, $a0
    lw      $s2, 64($sp)
    lui     $s1, IO
    lui     $s3, 0x0400
    lui     $t1, 0x0010             /* the first budget: 0x100000 */
    lui     $a0, %hi(VB_GPU_UPLOAD)
    addiu   $a0, $a0, %lo(VB_GPU_UPLOAD)
1:  lw      $v0, 0x1814($s1)
    nop
    and     $v0, $v0, $s3
    bne     $v0, $zero, 3f
    nop
    bne     $t1, $zero, 2f
    nop
    sw      $a1, 52($sp)
    sw      $a2, 56($sp)
    sw      $a3, 60($sp)
    jal     rom_gpu_stall_report
    sw      $a0, 16($sp)
    lw      $a0, 16($sp)
    lw      $a1, 52($sp)
    lw      $a2, 56($sp)
    lw      $a3, 60($sp)
    b       1b
    addiu   $t1, $zero, -1
2:  b       1b
    addiu   $t1, $t1, -1
3:  COPY_COMMAND($s1, $s0, $a1, $a2, $a3)
    mult    $a2, $a3
    mflo    $v0
    srl     $v0, $v0, 1
    beq     $v0, $zero, 5f
    nop
4:  lw      $v1, 0($s2)
    addiu   $v0, $v0, -1
    sw      $v1, 0x1810($s1)
    bne     $v0, $zero, 4b
    addiu   $s2, $s2, 4
5:  lw      $ra, 36($sp)
    lw      $s3, 32($sp)
    lw      $s2, 28($sp)
    lw      $s1, 24($sp)
    lw      $s0, 20($sp)
    move    $v0, $zero
    jr      $ra
    addiu   $sp, $sp, 48
END(rom_gpu_upload_cpu)

FUNC(rom_gpu_status)
    lui     $v0, IO
    lw      $v0, 0x1814($v0)
    jr      $ra
    nop
END(rom_gpu_status)

/* Waits until the GPU can take a transfer: with the DMA direction off, for status bit 28; else for
   the end of channel 2 (CHCR bit 24), then for status bit 26, and turns the direction off. Each of
   the first two waits allows 0x10000001 reads, then reports the stall (which aborts the GPU) and
   answers -1; the last has no limit. v0 = 0 when ready. Changes v1, a0 and a1. */
FUNC(rom_gpu_wait)
    addiu   $sp, $sp, -24
    sw      $ra, 20($sp)
    lui     $a1, 0x1000
    addiu   $a1, $a1, 1
    lui     $v1, IO
    lw      $v0, 0x1814($v1)
    lui     $a0, 0x6000
    and     $v0, $v0, $a0
    bne     $v0, $zero, 3f
    lui     $a0, 0x1000
1:  lw      $v0, 0x1814($v1)
    addiu   $a1, $a1, -1
    and     $v0, $v0, $a0
    bne     $v0, $zero, 8f
    nop
    bne     $a1, $zero, 1b
    nop
    lui     $a0, %hi(VB_GPU_WAIT_BLOCK)
    b       5f
    addiu   $a0, $a0, %lo(VB_GPU_WAIT_BLOCK)
3:  lui     $a0, 0x0100
4:  lw      $v0, 0x10A8($v1)
    addiu   $a1, $a1, -1
    and     $v0, $v0, $a0
    beq     $v0, $zero, 6f
    nop
    bne     $a1, $zero, 4b
    nop
    lui     $a0, %hi(VB_GPU_WAIT_END)
    addiu   $a0, $a0, %lo(VB_GPU_WAIT_END)
5:  jal     rom_gpu_stall_report
    nop
    lw      $ra, 20($sp)
    addiu   $v0, $zero, -1
    jr      $ra
    addiu   $sp, $sp, 24
6:  lui     $a0, 0x0400
7:  lw      $v0, 0x1814($v1)
    nop
    and     $v0, $v0, $a0
    beq     $v0, $zero, 7b
    nop
    sw      $a0, 0x1814($v1)
8:  lw      $ra, 20($sp)
    move    $v0, $zero
    jr      $ra
    addiu   $sp, $sp, 24
END(rom_gpu_wait)

/* a0 = word: waits, then sends it to GP0 even after a stall. v0 = the wait's answer. */
FUNC(rom_gpu_send_word)
    addiu   $sp, $sp, -24
    sw      $ra, 20($sp)
    jal     rom_gpu_wait
    sw      $a0, 24($sp)
    lw      $a0, 24($sp)
    lui     $v1, IO
    sw      $a0, 0x1810($v1)
    lw      $ra, 20($sp)
    addiu   $sp, $sp, 24
    jr      $ra
    nop
END(rom_gpu_send_word)

/* a0 = first word, a1 = count: waits (its answer ignored), then sends the words in order.
   v0 = 0x1F800000. */
FUNC(rom_gpu_send_words)
    addiu   $sp, $sp, -24
    sw      $ra, 20($sp)
    sw      $a0, 24($sp)
    jal     rom_gpu_wait
    sw      $a1, 28($sp)
    lw      $a0, 24($sp)
    lw      $a1, 28($sp)
    lui     $v0, IO
    beq     $a1, $zero, 2f
    nop
1:  lw      $v1, 0($a0)
    addiu   $a1, $a1, -1
    sw      $v1, 0x1810($v0)
    bne     $a1, $zero, 1b
    addiu   $a0, $a0, 4
2:  lw      $ra, 20($sp)
    addiu   $sp, $sp, 24
    jr      $ra
    nop
END(rom_gpu_send_words)

/* The rectangle as for the CPU upload: waits (its answer ignored), sends the copy command, then
   starts channel 2 in blocks of 16 words for as many whole blocks as w x h pixels fill.
   v0 = 0x1F800000. */
FUNC(rom_gpu_upload_dma)
    addiu   $sp, $sp, -24
    sw      $ra, 20($sp)
    sw      $a0, 24($sp)
    sw      $a1, 28($sp)
    sw      $a2, 32($sp)
    jal     rom_gpu_wait
    sw      $a3, 36($sp)
    lw      $a0, 24($sp)
    lw      $a1, 28($sp)
    lw      $a2, 32($sp)
    lw      $a3, 36($sp)
    lui     $v0, IO
    COPY_COMMAND($v0, $a0, $a1, $a2, $a3)
    lui     $v1, 0x0400
    ori     $v1, $v1, 2
    sw      $v1, 0x1814($v0)
    lw      $v1, 0x10F0($v0)
    nop
    ori     $v1, $v1, 0x800
    sw      $v1, 0x10F0($v0)
    lw      $v1, 40($sp)
    mult    $a2, $a3
    sw      $v1, 0x10A0($v0)
    mflo    $t0
    srl     $t0, $t0, 5
    sll     $t0, $t0, 16
    ori     $t0, $t0, 0x10
    sw      $t0, 0x10A4($v0)
    lui     $v1, 0x0100
    ori     $v1, $v1, 0x0201
    sw      $v1, 0x10A8($v0)
    lw      $ra, 20($sp)
    addiu   $sp, $sp, 24
    jr      $ra
    nop
END(rom_gpu_upload_dma)

/* a0 = the first packet: traces, waits (its answer ignored), points channel 2 at the packets and
   starts it in linked-list mode with every DMA interrupt enable off. v0 = the last trace's. */
FUNC(rom_gpu_send_list)
    addiu   $sp, $sp, -32
    sw      $ra, 28($sp)
    sw      $s0, 24($sp)
    sw      $a0, 16($sp)
    move    $a1, $a0
    lui     $a0, %hi(VB_GPU_LIST)
    jal     VB_F_rom_console_print
    addiu   $a0, $a0, %lo(VB_GPU_LIST)
    jal     rom_gpu_wait
    nop
    lui     $s0, IO
    lui     $v1, 0x0400
    ori     $v1, $v1, 2
    sw      $v1, 0x1814($s0)
    sw      $zero, 0x10F4($s0)
    lw      $v1, 0x10F0($s0)
    nop
    ori     $v1, $v1, 0x800
    sw      $v1, 0x10F0($s0)
    lw      $a1, 16($sp)
    nop
    sw      $a1, 0x10A0($s0)
    sw      $zero, 0x10A4($s0)
    lui     $a0, %hi(VB_GPU_LIST_DMA)
    jal     VB_F_rom_console_print
    addiu   $a0, $a0, %lo(VB_GPU_LIST_DMA)
    lui     $v1, 0x0100
    ori     $v1, $v1, 0x0401
    sw      $v1, 0x10A8($s0)
    lw      $ra, 28($sp)
    lw      $s0, 24($sp)
    lui     $a0, %hi(VB_GPU_LIST_SENT)
    addiu   $a0, $a0, %lo(VB_GPU_LIST_SENT)
    j       VB_F_rom_console_print
    addiu   $sp, $sp, 32
END(rom_gpu_send_list)
