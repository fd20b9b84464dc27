# The drawing of the PGXP depth scene (pgxp_depth_scene.c): two opaque triangles in 3D, each one's
# vertices projected by RTPT and stored with SWC2 into its GP0 packet of a DMA list, as a game draws
# them. The nearer triangle (red, depth 2000) goes first, the farther one (blue, depth 4000) after
# it, with a change of drawing state between them as games have, and both cover the middle of the
# picture. In the console's painter's order the blue one ends up on top; with a depth buffer the red
# one, being nearer, stays in front.
#
# With H 200, an identity rotation and the screen offset (160, 120), a vertex (x, y, z) lands at
# (160 + 200 x / z, 120 + 200 y / z):
#   red  (-600, -500, 2000), (600, -500, 2000), (0, 600, 2000)    -> (100, 70), (220, 70), (160, 180)
#   blue (-1200, -900, 4000), (1200, -900, 4000), (0, 1200, 4000) -> (100, 75), (220, 75), (160, 180)
#include "gte_view.inc"
    .set noreorder
    .text
    .globl depth_scene_draw
    .ent depth_scene_draw
depth_scene_draw:
    move  $t8, $ra
    li    $t2, 0x1F801810       # GP0 (GP1 at +4)
    gte_view 200

    la    $t0, near_vertices
    la    $t3, near_packet
    jal   project
    nop
    la    $t0, far_vertices
    la    $t3, far_packet + 4   # its triangle follows the drawing-offset word
    jal   project
    nop

    la    $t1, far_packet       # the near packet links to the far one: its address, then 4 words
    li    $t4, 0x00FFFFFF
    and   $t1, $t1, $t4
    lui   $t4, 0x0400
    or    $t1, $t1, $t4
    la    $t4, near_packet
    sw    $t1, 0($t4)

    li    $t1, 0x04000002       # GP1: DMA from the CPU to GP0
    sw    $t1, 4($t2)
    li    $t4, 0x1F8010F0       # DPCR: every channel on
    li    $t1, 0x0FEDCBA8
    sw    $t1, 0($t4)
    li    $t4, 0x1F8010A0       # channel 2: the list, the near packet first
    la    $t1, near_packet
    sw    $t1, 0($t4)
    sw    $zero, 4($t4)
    li    $t1, 0x01000401
    sw    $t1, 8($t4)
    li    $t5, 100000           # until the list is sent (bounded)
    li    $t6, 0x01000000       # busy
sent:
    lw    $t1, 8($t4)
    addiu $t5, $t5, -1
    and   $t1, $t1, $t6
    beqz  $t1, done
    nop
    bnez  $t5, sent
    nop
done:
    jr    $t8
    nop

# RTPT on the three vertices at $t0; their screen words into the packet at $t3 (words 2 to 4).
project:
    lwc2  $0, 0($t0)
    lwc2  $1, 4($t0)
    lwc2  $2, 8($t0)
    lwc2  $3, 12($t0)
    lwc2  $4, 16($t0)
    lwc2  $5, 20($t0)
    nop
    cop2  0x0280030             # RTPT, sf
    swc2  $12, 8($t3)
    swc2  $13, 12($t3)
    jr    $ra
    swc2  $14, 16($t3)
    .end depth_scene_draw

    .data
    .align 2
near_vertices:
    .word (0xFE0C << 16) | 0xFDA8, 2000  # (-600, -500)
    .word (0xFE0C << 16) | 600, 2000     # (600, -500)
    .word (600 << 16) | 0, 2000          # (0, 600)
far_vertices:
    .word (0xFC7C << 16) | 0xFB50, 4000  # (-1200, -900)
    .word (0xFC7C << 16) | 1200, 4000    # (1200, -900)
    .word (1200 << 16) | 0, 4000         # (0, 1200)
near_packet:
    .word 0                              # its link, written by main
    .word 0x200000FF                     # flat triangle, red
    .word 0, 0, 0
far_packet:
    .word 0x05FFFFFF                     # five words, the end of the list
    .word 0xE5000000                     # drawing offset (0, 0): a game's state change between them
    .word 0x20FF0000                     # flat triangle, blue
    .word 0, 0, 0
