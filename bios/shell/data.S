/* The shell's initialised data: the music module, the boot file names and the intro's texts, the CD-ROM driver's
   dispatch tables, the cube, the music player's handler tables, periods and wave, the animation
   tracks and the spin and music words. Every table sits at the address its users read. */
#include "vb_asm.h"

#define DATA(name) .section .rodata.name, "a", @progbits; .globl name; .type name, @object; name:

/* The intro's music: our own piece, written at build time by vessik-music-module from
   intro_music.txt. */
DATA(sh_music_module)
    .incbin "intro_music.bin"

/* The names a disc boots by; the driver compares exactly 9 and 12 characters. */
DATA(sh_boot_name_exe)
    .ascii "PSX.EXE;1\0"
DATA(sh_boot_name_cnf)
    .ascii "SYSTEM.CNF;1\0"

DATA(sh_text_hello)
    .ascii "VesBIOS shell: looking at the disc\n\0"
DATA(sh_text_failure)
    .ascii "VesBIOS shell: the disc cannot be read\n\0"
DATA(sh_text_found)
    .ascii "VesBIOS shell: boot file found\n\0"

/* Controller interrupt types 1..5: data ready, completion, acknowledge, data end (its byte read
   and dropped), error. */
DATA(sh_cd_type_table)
    .word VB_F_sh_cd_data_ready, VB_F_sh_cd_completion, VB_F_sh_cd_ack, VB_F_sh_cd_drop, VB_F_sh_cd_error
/* Completions of states 1..13; a completion no state waits for ends the step (its status byte
   already read). */
DATA(sh_cd_completion_table)
    .word VB_F_sh_cd_init_done, VB_F_sh_cd_init2_done, VB_F_sh_cd_end, VB_F_sh_cd_identified, VB_F_sh_cd_end
    .word VB_F_sh_cd_end, VB_F_sh_cd_end, VB_F_sh_cd_end, VB_F_sh_cd_check_volume, VB_F_sh_cd_end
    .word VB_F_sh_cd_end, VB_F_sh_cd_end, VB_F_sh_cd_scan
/* Acknowledges of states 1..10; one that starts no next command has its status byte read. */
DATA(sh_cd_ack_table)
    .word VB_F_sh_cd_drop, VB_F_sh_cd_drop, VB_F_sh_cd_tracks_done, VB_F_sh_cd_drop, VB_F_sh_cd_mode_done
    .word VB_F_sh_cd_seek_done, VB_F_sh_cd_drop, VB_F_sh_cd_drop, VB_F_sh_cd_drop, VB_F_sh_cd_dir_seek_done

/* The cube: corner i has x, y, z = +-0.8 by its bits 0, 1, 2. Face 0 looks at the viewer (+z),
   then -z, +x, -x, +y, -y; each face lists its corners around it. */
#define ONE 0x01000000
#define H 0x00CCCCCC
DATA(sh_cube_normals)
    .word 0, 0, ONE,  0, 0, -ONE,  ONE, 0, 0,  -ONE, 0, 0,  0, ONE, 0,  0, -ONE, 0
DATA(sh_cube_faces)
    .word 4, 5, 7, 6,  0, 2, 3, 1,  1, 3, 7, 5,  0, 4, 6, 2,  2, 6, 7, 3,  0, 1, 5, 4
DATA(sh_cube_corners)
    .word -H, -H, -H,  H, -H, -H,  -H, H, -H,  H, H, -H
    .word -H, -H, H,   H, -H, H,   -H, H, H,   H, H, H

/* Music tick handlers by effect 0..14, row handlers by effect 3..15, extended commands 1..14. */
DATA(sh_music_tick_effects)
    .word 0x80032BA4, 0x80032C74, 0x80032C98, 0x80032D14, 0x80032DF8, 0x80032CB8, 0x80032D9C
    .word 0x80032EA8, 0x80032C1C, 0x80032C1C, 0x80032FA0, 0x80032C1C, 0x80032C1C, 0x80032C1C
    .word 0x80032FDC
DATA(sh_music_row_effects)
    .word 0x80033800, 0x80033848, 0x80033834, 0x80033834, 0x80033884, 0x80033834, 0x800338C0
    .word 0x80033834, 0x800338D0, 0x800338F0, 0x80033950, 0x80033970, 0x80033ADC
DATA(sh_music_ext_effects)
    .word 0x800339A0, 0x800339F4, 0x80033834, 0x80033A00, 0x80033A18, 0x80033A30, 0x80033A68
    .word 0x80033834, 0x80033834, 0x80033A80, 0x80033AAC, 0x80033834, 0x80033834, 0x80033AD4

/* Tracker periods: 16 finetune rows (0..7, then -8..-1) of three octaves; 428 is finetune 0's
   middle C. */
DATA(sh_music_periods)
    .half 856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453
    .half 428, 404, 381, 360, 339, 320, 302, 285, 269, 254, 240, 226
    .half 214, 202, 190, 180, 170, 160, 151, 143, 135, 127, 120, 113
    .half 850, 802, 757, 715, 675, 637, 601, 567, 535, 505, 477, 450
    .half 425, 401, 379, 357, 337, 318, 300, 284, 268, 253, 238, 225
    .half 212, 201, 189, 179, 169, 159, 150, 142, 134, 126, 119, 113
    .half 844, 796, 752, 709, 670, 632, 597, 563, 532, 502, 474, 447
    .half 422, 398, 376, 355, 335, 316, 298, 282, 266, 251, 237, 223
    .half 211, 199, 188, 177, 167, 158, 149, 141, 133, 125, 118, 112
    .half 838, 791, 746, 704, 665, 628, 592, 559, 528, 498, 470, 444
    .half 419, 395, 373, 352, 332, 314, 296, 280, 264, 249, 235, 222
    .half 209, 198, 187, 176, 166, 157, 148, 140, 132, 125, 118, 111
    .half 832, 785, 741, 699, 660, 623, 588, 555, 524, 494, 467, 441
    .half 416, 392, 370, 350, 330, 312, 294, 278, 262, 247, 233, 220
    .half 208, 196, 185, 175, 165, 156, 147, 139, 131, 124, 117, 110
    .half 826, 779, 736, 694, 655, 619, 584, 551, 520, 491, 463, 437
    .half 413, 390, 368, 347, 328, 309, 292, 276, 260, 245, 232, 219
    .half 206, 195, 184, 174, 164, 155, 146, 138, 130, 123, 116, 109
    .half 820, 774, 730, 689, 651, 614, 580, 547, 516, 487, 460, 434
    .half 410, 387, 365, 345, 325, 307, 290, 274, 258, 244, 230, 217
    .half 205, 193, 183, 172, 163, 154, 145, 137, 129, 122, 115, 109
    .half 814, 768, 725, 684, 646, 610, 575, 543, 513, 484, 457, 431
    .half 407, 384, 363, 342, 323, 305, 288, 272, 256, 242, 228, 216
    .half 203, 192, 181, 171, 161, 152, 144, 136, 128, 121, 114, 108
    .half 907, 856, 808, 763, 720, 679, 641, 605, 571, 539, 509, 480
    .half 453, 428, 404, 381, 360, 340, 321, 303, 286, 270, 254, 240
    .half 227, 214, 202, 191, 180, 170, 160, 151, 143, 135, 127, 120
    .half 900, 850, 802, 757, 715, 675, 637, 601, 567, 535, 505, 477
    .half 450, 425, 401, 379, 357, 337, 318, 300, 284, 268, 253, 238
    .half 225, 212, 201, 189, 179, 169, 159, 150, 142, 134, 126, 119
    .half 894, 844, 796, 752, 709, 670, 632, 597, 563, 532, 502, 474
    .half 447, 422, 398, 376, 355, 335, 316, 298, 282, 266, 251, 237
    .half 223, 211, 199, 188, 177, 167, 158, 149, 141, 133, 125, 118
    .half 887, 838, 791, 746, 704, 665, 628, 592, 559, 528, 498, 470
    .half 444, 419, 395, 373, 352, 332, 314, 296, 280, 264, 249, 235
    .half 222, 209, 198, 187, 176, 166, 157, 148, 140, 132, 125, 118
    .half 881, 832, 785, 741, 699, 660, 623, 588, 555, 524, 494, 467
    .half 441, 416, 392, 370, 350, 330, 312, 294, 278, 262, 247, 233
    .half 220, 208, 196, 185, 175, 165, 156, 147, 139, 131, 124, 117
    .half 875, 826, 779, 736, 694, 655, 619, 584, 551, 520, 491, 463
    .half 437, 413, 390, 368, 347, 328, 309, 292, 276, 260, 245, 232
    .half 219, 206, 195, 184, 174, 164, 155, 146, 138, 130, 123, 116
    .half 868, 820, 774, 730, 689, 651, 614, 580, 547, 516, 487, 460
    .half 434, 410, 387, 365, 345, 325, 307, 290, 274, 258, 244, 230
    .half 217, 205, 193, 183, 172, 163, 154, 145, 137, 129, 122, 115
    .half 862, 814, 768, 725, 684, 646, 610, 575, 543, 513, 484, 457
    .half 431, 407, 384, 363, 342, 323, 305, 288, 272, 256, 242, 228
    .half 216, 203, 192, 181, 171, 161, 152, 144, 136, 128, 121, 114

/* The vibrato and tremolo wave: a half sine. */
DATA(sh_music_wave)
    .byte 0, 24, 49, 74, 97, 120, 141, 161, 180, 197, 212, 224, 235, 244, 250, 253
    .byte 255, 253, 250, 244, 235, 224, 212, 197, 180, 161, 141, 120, 97, 74, 49, 24

/* The animation tracks: start, end, target, progress, step, kind. 0..2 are the colours (screen
   and outline end, lit face, unlit face), 3..5 the spin speeds about axes 2, 1, 0, 6 the cube's
   size, which shrinks to a half only in the closing fade (above 1.0 the face values, and so the
   shading weights, would pass 256). */
#define TRACK(start, end, target, step, kind) .word start, end, target, 0, step, kind
DATA(sh_intro_tracks)
    TRACK(0, 0, 0x80044DD0, 0, 3)
    TRACK(0, 0, 0x80044DCC, 0, 3)
    TRACK(0, 0x00301808, 0x80044DC8, 0x00040000, 3)
    TRACK(0, 0, 0x80043D24, 0, 0)
    TRACK(0, 0, 0x80043D28, 0, 0)
    TRACK(0, 0, 0x80043D2C, 0, 0)
    TRACK(ONE, 0x00800000, 0x80043D1C, 0, 2)

/* Cube size, the angle about axis 2 where the first second's turn ends (1280 units), the three
   spin speeds; the music's position copies, request mark and master volume. */
DATA(sh_intro_words)
    .word ONE, 1280 << 13, 0, 0, 0
    .word 0, 0, 0, 0, 0x00008000
