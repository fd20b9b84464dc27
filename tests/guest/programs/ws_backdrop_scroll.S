# A backdrop scroll computation in the shape a game uses: the camera X, kept as a half-word in the
# scratchpad, divided through the multiply by 0x66666667 and a shift, then two offset adds whose
# difference is the backdrop's parallax step. main(camera_x) returns the two results packed as
# first | second << 16.
    .set noreorder
    .text
    .globl main
    .ent main
main:
    lui   $t1, 0x1F80
    sh    $a0, 0x0176($t1)
    lh    $t2, 0x0176($t1)
    lui   $t0, 0x6666
    ori   $t0, $t0, 0x6667
    mult  $t0, $t2
    nop
    mfhi  $t3
    sra   $t4, $t3, 5
    addiu $t5, $t4, 10
    addiu $t6, $t4, 30
    andi  $t5, $t5, 0xFFFF
    sll   $t6, $t6, 16
    jr    $ra
    or    $v0, $t5, $t6
    .end main
