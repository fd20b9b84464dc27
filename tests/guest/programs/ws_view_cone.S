# A view half-angle and a view-cone test over a small object queue, the two ways a game culls
# against its camera's field of view rather than screen X. main(out):
#   out[0]   ADDIU $zero, 512: the view half-angle (label ws_angle)
#   out[1]   the number of objects queued
#   then for each of the 8 objects at out + 0x100 (16 bytes each: x, side, height as halfwords,
#   the type byte at 8), the game's cone test: the object is inside while x - |side| >= 0, decided
#   by the SLTI at ws_cone (1: outside, the object is skipped); an inside object's address is
#   appended to the queue at out + 0x200 whose u16 count lives at out + 0x300.
# Registers at ws_cone: a1 the object, a2 its x, a3 its side offset, t4 its height.
    .set noreorder
    .text
    .globl main
    .ent main
main:
ws_angle:
    addiu $t0, $zero, 512
    sw    $t0, 0($a0)

    addiu $a1, $a0, 0x100       # the first object
    addiu $t7, $zero, 8         # objects left
    addiu $t8, $a0, 0x200       # the queue
    addiu $t9, $a0, 0x300       # its count
    sh    $zero, 0($t9)
1:
    lh    $a2, 0($a1)
    lh    $a3, 2($a1)
    lh    $t4, 4($a1)
    sra   $t5, $a3, 31          # |side|
    xor   $t6, $a3, $t5
    subu  $t6, $t6, $t5
    subu  $t3, $a2, $t6
ws_cone:
    slti  $t1, $t3, 0
    bne   $t1, $zero, 2f
    nop
    lhu   $t5, 0($t9)
    nop                         # the load delay
    sll   $t6, $t5, 2
    addu  $t6, $t8, $t6
    sw    $a1, 0($t6)
    addiu $t5, $t5, 1
    sh    $t5, 0($t9)
2:
    addiu $t7, $t7, -1
    bgtz  $t7, 1b
    addiu $a1, $a1, 16

    lhu   $t5, 0($t9)
    jr    $ra
    sw    $t5, 4($a0)
    .end main
