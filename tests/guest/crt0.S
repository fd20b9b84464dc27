# Start-up code of the guest test programs.
#
# The host loads the raw image at the link address and starts it at _start with ra = 0. _start
# clears .bss, sets a stack at the top of the first 2 MiB of RAM, calls main, stores main's result
# in the word `guest_result` and returns through the ra it was given, which ends the run.
    .set noreorder
    .section .text.start, "ax"
    .globl _start
    .ent _start
_start:
    move  $s7, $ra              # the host's return address survives the call in a saved register
    la    $t0, __bss_start
    la    $t1, __bss_end
1:  beq   $t0, $t1, 2f
    nop
    sw    $zero, 0($t0)
    b     1b
    addiu $t0, $t0, 4
2:  li    $sp, 0x801FFF00
    jal   main
    nop
    la    $t0, guest_result
    sw    $v0, 0($t0)
    jr    $s7
    nop
    .globl _start_end
_start_end:                     # end of the start-up code (a test that lists executed words reads it)
    .end _start

    .section .bss
    .align 2
    .globl guest_result
guest_result:
    .space 4
