# Routines whose game.toml names them for the runtime's replacements, at fixed addresses (the first
# words of the text after the start-up code), and a main that calls each once, so that the boot
# executable's discovery finds them.
#   0x80010100 shard_decode (a0 = out, a1 = in): out[i] = in[i] ^ 0x5A5A5A5A for four words;
#              v0 = in[0] + in[3]; s1 counts the runs of the body (a register a replay leaves alone).
#   0x80010200 vsync_query (a0): the game's own answer 0xBAD (the replacement answers the counter).
#   0x80010300 bump (a0 = p): p[1] = p[0] + 1 unless that is 0; two blocks, for the lockstep checks.
#   0x80010400 the word a test returns to from bump.
#   0x80010500 bump_twice (a0 = p): bump(p), then bump(p + 4); a function check's nested calls.
#   0x80010600 countdown (a0 = p): p[0] = p[0] - 1 and a call of itself until p[0] is 0 (recursion).
    .set noreorder
    .section .text.start, "ax"
    .balign 0x100
    .globl shard_decode
    .ent shard_decode
shard_decode:
    lw    $t0, 0($a1)
    lw    $t1, 4($a1)
    lw    $t2, 8($a1)
    lw    $t3, 12($a1)
    lui   $t4, 0x5A5A
    ori   $t4, $t4, 0x5A5A
    xor   $t5, $t0, $t4
    sw    $t5, 0($a0)
    xor   $t5, $t1, $t4
    sw    $t5, 4($a0)
    xor   $t5, $t2, $t4
    sw    $t5, 8($a0)
    xor   $t5, $t3, $t4
    sw    $t5, 12($a0)
    addiu $s1, $s1, 1
    jr    $ra
    addu  $v0, $t0, $t3
    .end shard_decode

    .balign 0x100
    .globl vsync_query
    .ent vsync_query
vsync_query:
    jr    $ra
    li    $v0, 0xBAD
    .end vsync_query

    .balign 0x100
    .globl bump
    .ent bump
bump:
    lw    $t0, 0($a0)
    nop
    addiu $t0, $t0, 1
    beq   $t0, $zero, 1f
    nop
    sw    $t0, 4($a0)
1:  jr    $ra
    nop
    .end bump

    .balign 0x100
    .globl bump_return
bump_return:
    jr    $ra
    nop

    .balign 0x100
    .globl bump_twice
    .ent bump_twice
bump_twice:
    addiu $sp, $sp, -16
    sw    $ra, 4($sp)
    sw    $s0, 8($sp)
    move  $s0, $a0
    jal   bump
    nop
    jal   bump
    addiu $a0, $s0, 4
    lw    $ra, 4($sp)
    lw    $s0, 8($sp)
    jr    $ra
    addiu $sp, $sp, 16
    .end bump_twice

    .balign 0x100
    .globl countdown
    .ent countdown
countdown:
    lw    $t0, 0($a0)
    nop
    beq   $t0, $zero, 1f
    addiu $t0, $t0, -1
    addiu $sp, $sp, -8
    sw    $ra, 4($sp)
    jal   countdown
    sw    $t0, 0($a0)
    lw    $ra, 4($sp)
    addiu $sp, $sp, 8
1:  jr    $ra
    nop
    .end countdown

    .text
    .globl main
    .ent main
main:
    addiu $sp, $sp, -8
    sw    $ra, 4($sp)
    lui   $a0, 0x8003
    jal   shard_decode
    lui   $a1, 0x8003
    jal   vsync_query
    li    $a0, -1
    jal   bump
    lui   $a0, 0x8003
    jal   bump_return
    nop
    jal   bump_twice
    lui   $a0, 0x8003
    jal   countdown
    lui   $a0, 0x8003
    lw    $ra, 4($sp)
    jr    $ra
    addiu $sp, $sp, 8
    .end main
