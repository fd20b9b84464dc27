# Spans for render passes: blocks of straight-line guest code at fixed offsets of the image, each run
# by a pass from its first word until control reaches the next block's offset.
#   0x000..0x080 draw:  RAM and scratchpad stores, a root-counter write, a GP0 fill, GP1 0x05 and 0x10
#   0x080..0x090 loop:  spins for ever (the watchdog's case)
#   0x090..0x0A0 cd:    reads the CD-ROM status register
#   0x0A0..0x0B0 gp16:  a 16-bit store to GP0
    .set noreorder
    .text
    .globl spans
    .ent spans
spans:
draw:
    lui   $t0, 0x8010
    li    $t1, 0x11223344
    sw    $t1, 0($t0)               # RAM
    lui   $t2, 0x1F80
    sw    $t1, 0x10($t2)            # scratchpad
    li    $t3, 7
    sw    $t3, 0x1104($t2)          # root counter 1 value: dropped
    ori   $t4, $t2, 0x1810          # GP0
    lui   $t5, 0x0200
    ori   $t5, $t5, 0x00FF          # fill, red
    sw    $t5, 0($t4)
    li    $t5, 0x00080008           # at (8, 8)
    sw    $t5, 0($t4)
    li    $t5, 0x00100010           # 16 x 16
    sw    $t5, 0($t4)
    lui   $t5, 0x0500               # GP1 0x05 display start: dropped
    sw    $t5, 4($t4)
    lui   $t5, 0x1000               # GP1 0x10 GPU info: through
    ori   $t5, $t5, 0x0007
    sw    $t5, 4($t4)
    .org  0x80
loop:
    b     loop
    nop
    .org  0x90
cd_status:
    lui   $t0, 0x1F80
    lbu   $v0, 0x1800($t0)
    nop
    .org  0xA0
gp16:
    lui   $t0, 0x1F80
    li    $t1, 0x0200
    sh    $t1, 0x1810($t0)
    .org  0xB0
    nop
    .end spans
