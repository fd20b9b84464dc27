# One instruction of each kind that game.toml can name as a site of the interpreter's rules: a cull
# compare, a cull branch, a clip-edge load and two immediates a mod may replace (the second in a
# branch delay slot). main(out) stores the first four results in out[0..3] and returns the fifth:
#   out[0]  330 < 320 by SLTI (0 as the game computes it)
#   out[1]  1 when the BLTZ on x = -10 falls through (it is taken as the game computes it)
#   out[2]  the clip-edge x 0, loaded by LHU
#   out[3]  ADDIU's immediate 100
#   v0      ADDIU's immediate 5, in the delay slot of the return
    .set noreorder
    .text
    .globl main
    .ent main
main:
    addiu $t0, $zero, 330
    slti  $t1, $t0, 320
    sw    $t1, 0($a0)

    addiu $t0, $zero, -10
    addu  $t1, $zero, $zero
    bltz  $t0, 1f
    nop
    addiu $t1, $zero, 1
1:  sw    $t1, 4($a0)

    sh    $zero, 16($a0)
    lhu   $t2, 16($a0)
    nop
    sw    $t2, 8($a0)

    addiu $t3, $zero, 100
    sw    $t3, 12($a0)

    jr    $ra
    addiu $v0, $zero, 5
    .end main
