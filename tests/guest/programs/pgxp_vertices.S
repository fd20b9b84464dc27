# A triangle as game code draws one: three vertices projected by RTPT, whose screen X and Y have
# the fractions .25, .5 and .75, stored with SWC2 into a GP0 flat triangle of a one-packet DMA list;
# the second vertex is then loaded with LW, given a flag bit above bit 10 of its X (ORI 0x1000,
# which the GPU's 11-bit coordinates do not see) and stored back with SW; channel 2 sends the list.
#
# With H 100, depth 400, an identity rotation and the screen offset (160, 120), a vertex (x, y)
# lands at (160 + x / 4, 120 + y / 4):
#   V0 (41, 202)  -> (170.25, 170.5)
#   V1 (202, 3)   -> (210.5, 120.75)
#   V2 (83, 161)  -> (180.75, 160.25)
# main() returns 0, or 1 when the DMA did not finish.
#include "gte_view.inc"
    .set noreorder
    .text
    .globl main
    .ent main
main:
    gte_view 100

    la    $t0, vertices
    lwc2  $0, 0($t0)
    lwc2  $1, 4($t0)
    lwc2  $2, 8($t0)
    lwc2  $3, 12($t0)
    lwc2  $4, 16($t0)
    lwc2  $5, 20($t0)
    nop
    cop2  0x80030               # RTPT, sf

    la    $t0, packet
    swc2  $12, 8($t0)           # the triangle's vertex words
    swc2  $13, 12($t0)
    swc2  $14, 16($t0)
    lw    $t1, 12($t0)
    nop
    ori   $t1, $t1, 0x1000
    sw    $t1, 12($t0)

    li    $t2, 0x1F801810       # GP0
    li    $t1, 0xE3000000       # drawing area from (0, 0)
    sw    $t1, 0($t2)
    li    $t1, 0xE407FFFF       # to (1023, 511)
    sw    $t1, 0($t2)
    li    $t1, 0x04000002       # GP1: DMA from the CPU to GP0
    sw    $t1, 4($t2)

    li    $t3, 0x1F8010F0       # DPCR: every channel on
    li    $t1, 0x0FEDCBA8
    sw    $t1, 0($t3)
    li    $t3, 0x1F8010A0       # channel 2: the list
    sw    $t0, 0($t3)
    sw    $zero, 4($t3)
    li    $t1, 0x01000401
    sw    $t1, 8($t3)

    li    $t4, 100000
    li    $t5, 0x01000000       # busy
wait:
    lw    $t1, 8($t3)
    addiu $t4, $t4, -1
    and   $t1, $t1, $t5
    beqz  $t1, done
    nop
    bnez  $t4, wait
    nop
    jr    $ra
    li    $v0, 1
done:
    jr    $ra
    move  $v0, $zero
    .end main

    .data
    .align 2
vertices:
    .word (202 << 16) | 41, 400   # V0
    .word (3 << 16) | 202, 400    # V1
    .word (161 << 16) | 83, 400   # V2
packet:
    .word 0x04FFFFFF              # four words, the end of the list
    .word 0x20FFFFFF              # flat triangle, white
    .word 0, 0, 0
