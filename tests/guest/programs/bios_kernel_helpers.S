# Guest routines that the BIOS kernel-service tests put behind kernel services: a bump allocator
# for the B0 0x00 slot (until the kernel heaps are written). The test finds it by its ELF symbol.
#
# Heap record at 0x80180000: word 0 = the next free byte, word 1 = the end; a request that does
# not fit answers 0 and changes nothing.
    .set noreorder
    .set noat
    .text

#define HEAP 0x80180000

# a0 = size in bytes: v0 = a block of at least that size (word-aligned), or 0.
    .globl kh_alloc
    .type kh_alloc, @function
kh_alloc:
    lui     $t0, %hi(HEAP)
    lw      $v0, %lo(HEAP)($t0)
    lw      $t1, %lo(HEAP + 4)($t0)
    addiu   $a0, $a0, 3
    srl     $a0, $a0, 2
    sll     $a0, $a0, 2
    addu    $t2, $v0, $a0
    sltu    $t3, $t1, $t2
    bne     $t3, $zero, 1f
    nop
    jr      $ra
    sw      $t2, %lo(HEAP)($t0)
1:  jr      $ra
    move    $v0, $zero
    .size kh_alloc, . - kh_alloc

# The start-up code's main: the tests call the routines above directly.
    .globl main
    .type main, @function
main:
    jr      $ra
    move    $v0, $zero
    .size main, .-main
