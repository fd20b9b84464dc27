# A store into a data page, then with the cache isolated by a status write a store into the same
# page, which the cache takes (RAM keeps its word), then the status restored: what the plain store
# knew of the page before the status write no longer holds after it. The two stores and the status
# write share one cache line (main starts on a line), so no fetch miss comes between them.
# main(value) stores `value` both times and returns the first RAM word plus the second shifted
# left by 8 bits.
    .set noreorder
    .text
    .globl main
    .ent main
main:
    lui   $t0, 0x8012           # a data page well above the program
    mfc0  $t1, $12
    lui   $t2, 1                # IsC, the cache isolated
    or    $t2, $t1, $t2
    sw    $a0, 0($t0)           # a plain store into the page (a new cache line)
    mtc0  $t2, $12
    nop
    sw    $a0, 4($t0)           # into the cache, not RAM
    mtc0  $t1, $12              # the status as it was
    nop
    lw    $v0, 0($t0)
    lw    $v1, 4($t0)
    nop
    sll   $v1, $v1, 8
    jr    $ra
    addu  $v0, $v0, $v1
    .end main
