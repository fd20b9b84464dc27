# One instruction of each kind that game.toml can name as a site of the interpreter's rules: a cull
# compare, a cull branch, a clip-edge load and two immediates a mod may replace (the second in a
# branch delay slot). main(out) stores the first four results in out[0..3] and returns the fifth:
#   out[0]  330 < 320 by SLTI (0 as the game computes it)
#   out[1]  1 when the BLTZ on x = -10 falls through (it is taken as the game computes it)
#   out[2]  the clip-edge x 0, loaded by LHU
#   out[3]  ADDIU's immediate 100
#   v0      ADDIU's immediate 5, in the delay slot of the return
# and one more instruction of further kinds, each result in its own word from out[5] on (out[4] is
# scratch), the game's own value first, then what a widening site gives (the labels ws_* name the
# sites, for the game.toml of the compiled-code comparison):
#   out[5]  SLTIU -10 < 320                 0 (unsigned)  screen X: in the widened range
#   out[6]  LUI 0xFFF0                      -16 << 16     screen X: moved out by the margin
#   out[7]  2 when BGEZ on -20 falls through               bgez: taken within the margin
#   out[8]  3 when BEQ t4, t4 falls through                branch keep: not taken
#   out[9]  4 when BNE on flags 0x12 falls through         masked reject with mask 1
#   out[10] SLTU of packed 330 < 320        0             packed X
#   out[11] SUBU 0 - 5, in a delay slot     -5            negated subtract
#   out[12] ADDIU 100 + 10                  110           bias: plus margin and guard band
#   out[13] SLTI 500 < 400                  0             cull keep with result 1
#   out[14] ADDIU $zero, 300                300           signed X bound
#   out[16] LW of 123 (stored at out[15])   123           X-clip load
#   out[17] SLT 200 < 250                   1             cull scale of rs over half width 160
#   out[18] SLTI (-20 << 16) < 0            1             screen X with immediate 0
#   out[19] SLTI -30 < -10                  1             slti lower
#   out[20] SLTIU 370 < 320                 0             range: plus twice margin and guard band
#   out[21] ADDIU 100 - 10                  90            bias lower: less margin and guard band
#   out[22] SLTIU -10 < 320                 0 (unsigned)  vertex X range
#   out[23] SLTI 350 < 300                  0             depth
#   out[25] LW of 77 (stored at out[24])    77            plane normal X
#   out[27] LH of 320 (stored at out[26])   320           clip-edge load by LH: the right edge out
#   out[29] LW of 320 (stored at out[28])   320           clip-edge load by LW
#   out[30] ORI $zero, 300                  300           signed X bound
#   out[31] LUI 320                         320 << 16     signed X bound of a player
#   out[32] SLTIU 500 < 400                 0             cull keep with result 1
#   out[33] SLT 200 < 250                   1             cull keep with result 0
#   out[34] SLTI 600 < 500                  0             aspect cone, asked before its cull keep (1)
#   out[35] SLTU -10 < 320                  0             screen X: a signed band
#   out[36] 6 when BLTZ on -20 << 16 falls through         screen X: X in the upper half
#   out[37] 7 when BGEZ on -20 << 16 falls through         screen X: X in the upper half
#   out[38] 8 when BLTZ on flags 0x80000002 falls through  masked reject with mask 1
#   out[39] 9 when BGTZ on 5 falls through                 branch keep: not taken
#   out[40] SLTU 250 < 200                  0             cull scale of rt over half width 160
#   out[41] ADDIU $zero, 341                341           view half-angle: widened (427 at a margin of 53)
#   out[42] MFC2 of SXY2 = (7, -20)         0x0007FFEC    screen-XY read: X pulled onto the edge
    .set noreorder
    .text
    .globl main
    .ent main
main:
    addiu $t0, $zero, 330
ws_slti:
    slti  $t1, $t0, 320
    sw    $t1, 0($a0)

    addiu $t0, $zero, -10
    addu  $t1, $zero, $zero
ws_bltz:
    bltz  $t0, 1f
    nop
    addiu $t1, $zero, 1
1:  sw    $t1, 4($a0)

ws_sh:
    sh    $zero, 16($a0)
ws_lhu:
    lhu   $t2, 16($a0)
    nop
    sw    $t2, 8($a0)

    addiu $t3, $zero, 100
    sw    $t3, 12($a0)

    addiu $t4, $zero, -10
ws_sltiu:
    sltiu $t5, $t4, 320
    sw    $t5, 20($a0)

ws_lui:
    lui   $t6, 0xFFF0
    sw    $t6, 24($a0)

    addiu $t4, $zero, -20
    addu  $t5, $zero, $zero
ws_bgez:
    bgez  $t4, 2f
    nop
    addiu $t5, $zero, 2
2:  sw    $t5, 28($a0)

    addiu $t4, $zero, 7
    addu  $t5, $zero, $zero
ws_beq:
    beq   $t4, $t4, 3f
    nop
    addiu $t5, $zero, 3
3:  sw    $t5, 32($a0)

    addiu $t4, $zero, 0x12
    addu  $t5, $zero, $zero
ws_bne:
    bne   $t4, $zero, 4f
    nop
    addiu $t5, $zero, 4
4:  sw    $t5, 36($a0)

    lui   $t4, 330
    lui   $t6, 320
ws_sltu:
    sltu  $t5, $t4, $t6
    sw    $t5, 40($a0)

    addiu $t4, $zero, 5
    beq   $zero, $zero, 5f
ws_subu:
    subu  $t5, $zero, $t4
5:  sw    $t5, 44($a0)

    addiu $t4, $zero, 100
ws_bias:
    addiu $t5, $t4, 10
    sw    $t5, 48($a0)

    addiu $t4, $zero, 500
ws_keep:
    slti  $t5, $t4, 400
    sw    $t5, 52($a0)

ws_bound:
    addiu $t5, $zero, 300
    sw    $t5, 56($a0)

    addiu $t4, $zero, 123
    sw    $t4, 60($a0)
ws_lw:
    lw    $t5, 60($a0)
    nop
    sw    $t5, 64($a0)

    addiu $t4, $zero, 200
    addiu $t6, $zero, 250
ws_slt:
    slt   $t5, $t4, $t6
    sw    $t5, 68($a0)

    lui   $t4, 0xFFEC
ws_slti0:
    slti  $t5, $t4, 0
    sw    $t5, 72($a0)

    addiu $t4, $zero, -30
ws_slti_lower:
    slti  $t5, $t4, -10
    sw    $t5, 76($a0)

    addiu $t4, $zero, 370
ws_range:
    sltiu $t5, $t4, 320
    sw    $t5, 80($a0)

    addiu $t4, $zero, 100
ws_bias_lower:
    addiu $t5, $t4, -10
    sw    $t5, 84($a0)

    addiu $t4, $zero, -10
ws_vxrange:
    sltiu $t5, $t4, 320
    sw    $t5, 88($a0)

    addiu $t4, $zero, 350
ws_depth:
    slti  $t5, $t4, 300
    sw    $t5, 92($a0)

    addiu $t4, $zero, 77
    sw    $t4, 96($a0)
ws_plane_nx:
    lw    $t5, 96($a0)
    nop
    sw    $t5, 100($a0)

    addiu $t4, $zero, 320
    sh    $t4, 104($a0)
ws_lh_edge:
    lh    $t5, 104($a0)
    nop
    sw    $t5, 108($a0)

    sw    $t4, 112($a0)
ws_lw_edge:
    lw    $t5, 112($a0)
    nop
    sw    $t5, 116($a0)

ws_ori_bound:
    ori   $t5, $zero, 300
    sw    $t5, 120($a0)

ws_lui_bound:
    lui   $t5, 320
    sw    $t5, 124($a0)

    addiu $t4, $zero, 500
ws_keep_sltiu:
    sltiu $t5, $t4, 400
    sw    $t5, 128($a0)

    addiu $t4, $zero, 200
    addiu $t6, $zero, 250
ws_keep_slt:
    slt   $t5, $t4, $t6
    sw    $t5, 132($a0)

    addiu $t4, $zero, 600
ws_cone:
    slti  $t5, $t4, 500
    sw    $t5, 136($a0)

    addiu $t4, $zero, -10
    addiu $t6, $zero, 320
ws_sltu_band:
    sltu  $t5, $t4, $t6
    sw    $t5, 140($a0)

    lui   $t4, 0xFFEC
    addu  $t5, $zero, $zero
ws_bltz_hi:
    bltz  $t4, 6f
    nop
    addiu $t5, $zero, 6
6:  sw    $t5, 144($a0)

    addu  $t5, $zero, $zero
ws_bgez_hi:
    bgez  $t4, 7f
    nop
    addiu $t5, $zero, 7
7:  sw    $t5, 148($a0)

    lui   $t4, 0x8000
    ori   $t4, $t4, 2
    addu  $t5, $zero, $zero
ws_bltz_mask:
    bltz  $t4, 8f
    nop
    addiu $t5, $zero, 8
8:  sw    $t5, 152($a0)

    addiu $t4, $zero, 5
    addu  $t5, $zero, $zero
ws_bgtz_keep:
    bgtz  $t4, 9f
    nop
    addiu $t5, $zero, 9
9:  sw    $t5, 156($a0)

    addiu $t4, $zero, 250
    addiu $t6, $zero, 200
ws_scale_rt:
    sltu  $t5, $t4, $t6
    sw    $t5, 160($a0)

ws_angle:
    addiu $t5, $zero, 341
    sw    $t5, 164($a0)

    lui   $t4, 7
    ori   $t4, $t4, 0xFFEC
    mtc2  $t4, $14
    nop
    nop
ws_mfc2:
    mfc2  $t5, $14
    nop
    sw    $t5, 168($a0)

    jr    $ra
    addiu $v0, $zero, 5
    .end main
