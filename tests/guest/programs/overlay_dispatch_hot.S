# The hot function of the overlay_dispatch program, in assembly so that its one load and one store
# come in a fixed order (the compiled module replays them): unit_hot_step(cell, x) adds x to *cell
# and returns ((*cell << 3) ^ x) + 7.
    .set noreorder
    .text
    .globl unit_hot_step
    .type unit_hot_step, @function
    .ent unit_hot_step
unit_hot_step:
    lw    $t0, 0($a0)
    nop
    addu  $t0, $t0, $a1
    sw    $t0, 0($a0)
    sll   $v0, $t0, 3
    xor   $v0, $v0, $a1
    jr    $ra
    addiu $v0, $v0, 7
    .end unit_hot_step
    .size unit_hot_step, . - unit_hot_step
