# A GTE round trip as game code makes it: a rotation matrix, translation, screen distance and
# average-Z scale loaded with CTC2, three vertices with LWC2, then RTPT, NCLIP and AVSZ3, and the
# results stored with SWC2 and MFC2. main(out) fills
#   out[0..2]  SXY0, SXY1, SXY2 (SWC2)
#   out[3]     FLAG after RTPT (CFC2)
#   out[4]     MAC0 after NCLIP (MFC2)
#   out[5]     OTZ after AVSZ3 (MFC2)
# and returns SZ3.
    .set noreorder
    .text
    .globl main
    .ent main
main:
    la    $t0, camera
    lw    $t1, 0($t0)           # RT11 RT12
    lw    $t2, 4($t0)           # RT13 RT21
    lw    $t3, 8($t0)           # RT22 RT23
    ctc2  $t1, $0
    ctc2  $t2, $1
    ctc2  $t3, $2
    ctc2  $zero, $3             # RT31 RT32
    lw    $t1, 12($t0)          # RT33
    lw    $t2, 16($t0)          # TRZ
    lw    $t3, 20($t0)          # H
    ctc2  $t1, $4
    ctc2  $zero, $5
    ctc2  $zero, $6
    ctc2  $t2, $7
    ctc2  $zero, $24            # OFX
    ctc2  $zero, $25            # OFY
    ctc2  $t3, $26
    lw    $t1, 24($t0)          # ZSF3
    nop
    ctc2  $t1, $29

    la    $t0, vertices
    lwc2  $0, 0($t0)
    lwc2  $1, 4($t0)
    lwc2  $2, 8($t0)
    lwc2  $3, 12($t0)
    lwc2  $4, 16($t0)
    lwc2  $5, 20($t0)
    nop
    cop2  0x80030               # RTPT, sf
    cfc2  $t1, $31
    nop
    sw    $t1, 12($a0)
    swc2  $12, 0($a0)
    swc2  $13, 4($a0)
    swc2  $14, 8($a0)

    cop2  0x6                   # NCLIP
    mfc2  $t1, $24
    nop
    sw    $t1, 16($a0)

    cop2  0x2D                  # AVSZ3
    mfc2  $t1, $7
    nop
    sw    $t1, 20($a0)

    mfc2  $v0, $19
    jr    $ra
    nop
    .end main

    .data
    .align 2
camera:
    .word 0x00001000            # RT11 = 1.0, RT12 = 0
    .word 0x00000000
    .word 0x00001000            # RT22 = 1.0
    .word 0x00001000            # RT33 = 1.0
    .word 1000                  # TRZ
    .word 1000                  # H
    .word 0x555                 # ZSF3, about 4096 / 3
vertices:
    .word 0x00000000, 0         # V0 (0, 0, 0): depth 1000
    .word 0x0000000A, 1000      # V1 (10, 0, 1000): depth 2000
    .word 0x000A0000, -500      # V2 (0, 10, -500): depth 500
