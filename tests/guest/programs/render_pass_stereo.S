# A program that draws one picture a frame and offers its drawing as a span for render passes,
# booted from a disc by the BIOS (the image's first word is its entry). Fixed offsets, read by the
# host that runs it:
#   0x000 entry:      display 320 x 240 at VRAM (0, 0), drawing set up, interrupts masked; then
#                     60 frames of draw (a0 = 0), mod_frame and the VBlank wait, then done
#   0x100 draw:       straight-line code up to draw_end: a grey background and a 64 x 64 square
#                     in the middle, red for a0 = 0 and blue for a0 = 1; the same instructions for
#                     either value, so two eyes of a pair run alike
#   0x180 draw_end:   returns
#   0x190 mod_frame:  returns at once: where a mod hooks the frame
#   0x1A0 done:       returns at once: the host ends the run here
    .set noreorder
    .text
    .globl stereo
    .ent stereo
stereo:
entry:
    lui   $s1, 0x1F80
    sw    $zero, 0x1074($s1)        # I_MASK: no interrupts, VBlank is polled
    ori   $t0, $s1, 0x1814          # GP1
    sw    $zero, 0($t0)             # reset
    li    $t1, 0x08000001           # 320 wide, 240 lines, NTSC, 15-bit
    sw    $t1, 0($t0)
    li    $t1, 0x06C60260           # horizontal range
    sw    $t1, 0($t0)
    li    $t1, 0x07040010           # vertical range: 240 lines
    sw    $t1, 0($t0)
    lui   $t1, 0x0500               # display VRAM (0, 0)
    sw    $t1, 0($t0)
    lui   $t1, 0x0300               # display on
    sw    $t1, 0($t0)
    ori   $t0, $s1, 0x1810          # GP0
    li    $t1, 0xE1000400           # drawing to the displayed area allowed
    sw    $t1, 0($t0)
    lui   $t1, 0xE300               # drawing area (0, 0) ..
    sw    $t1, 0($t0)
    li    $t1, 0xE403BD3F           # .. (319, 239)
    sw    $t1, 0($t0)
    lui   $t1, 0xE500               # no offset
    sw    $t1, 0($t0)
    li    $s0, 60
frame:
    jal   draw
    move  $a0, $zero
    jal   mod_frame
    nop
vblank:
    lw    $t1, 0x1070($s1)          # I_STAT
    nop
    andi  $t1, $t1, 1
    beqz  $t1, vblank
    nop
    li    $t1, -2                   # acknowledge VBlank
    sw    $t1, 0x1070($s1)
    addiu $s0, $s0, -1
    bnez  $s0, frame
    nop
    jal   done
    nop
hang:
    b     hang
    nop

    .org  0x100
draw:
    lui   $t0, 0x1F80
    ori   $t0, $t0, 0x1810          # GP0
    li    $t1, 0x02303030           # fill, grey
    sw    $t1, 0($t0)
    sw    $zero, 0($t0)             # at (0, 0)
    li    $t1, 0x00F00140           # 320 x 240
    sw    $t1, 0($t0)
    sll   $t2, $a0, 4               # red (0x0000FF) shifted to blue (0xFF0000) by the eye
    li    $t1, 0xFF
    sllv  $t1, $t1, $t2
    lui   $t3, 0x0200
    or    $t1, $t1, $t3             # fill
    sw    $t1, 0($t0)
    li    $t1, 0x00580080           # at (128, 88)
    sw    $t1, 0($t0)
    li    $t1, 0x00400040           # 64 x 64
    sw    $t1, 0($t0)
    .org  0x180
draw_end:
    jr    $ra
    nop
    .org  0x190
mod_frame:
    jr    $ra
    nop
    .org  0x1A0
done:
    jr    $ra
    nop
    .end stereo
