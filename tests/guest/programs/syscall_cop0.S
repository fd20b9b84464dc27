# The critical-section system calls and COP0 status moves, for comparing compiled game code with the
# interpreter. main(rounds) enters and leaves a critical section `rounds` times (SYSCALL 1 and 2,
# which the runtime serves without the exception vector), reads SR after each and writes it back,
# and returns a checksum of what it saw.
    .set noreorder
    .text
    .globl main
    .ent main
main:
    move  $t9, $a0
    move  $v1, $zero
1:  beq   $t9, $zero, 9f
    nop
    li    $a0, 1
    syscall                     # enter: v0 = the old IEc, IEc cleared
    mfc0  $t0, $12
    addu  $v1, $v1, $v0
    addu  $v1, $v1, $t0
    li    $a0, 2
    syscall                     # leave: IEc and IM2 set
    mfc0  $t1, $12
    nop
    xor   $v1, $v1, $t1
    mtc0  $t0, $12              # the status as it was inside the section
    addiu $t9, $t9, -1
    b     1b
    sll   $v1, $v1, 1
9:  jr    $ra
    move  $v0, $v1
    .end main
