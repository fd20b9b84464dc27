# The function selfmod_game.c overwrites, and the words it overwrites it with: `calc` is code of the
# executable's text (x * 3 + 1); `calc_replacement` is data holding the code of x * 7 + 2, as many
# words long, so that copying it over `calc` leaves a whole function.
    .set noreorder
    .text
    .globl calc
    .type calc, @function
calc:
    sll     $v0, $a0, 1
    addu    $v0, $v0, $a0
    jr      $ra
    addiu   $v0, $v0, 1
    .size calc, . - calc

    .section .rodata
    .align 2
    .globl calc_replacement
calc_replacement:
    sll     $v0, $a0, 3
    subu    $v0, $v0, $a0
    jr      $ra
    addiu   $v0, $v0, 2
