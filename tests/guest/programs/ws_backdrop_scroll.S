# A backdrop scroll computation in the shape a game uses: the camera X, kept as a half-word in the
# scratchpad, divided through the multiply by 0x66666667 and a shift, then two offset adds whose
# difference is the backdrop's parallax step. main(camera_x) returns the two results packed as
# first | second << 16.
#include "backdrop_scroll.inc"
    .set noreorder
    .text
    .globl main
    .ent main
main:
    lui   $t1, 0x1F80
    sh    $a0, 0x0176($t1)
    backdrop_scroll
    andi  $t5, $t5, 0xFFFF
    sll   $t6, $t6, 16
    jr    $ra
    or    $v0, $t5, $t6
    .end main
