/* files.h — what the file layer's assembly sources share: its fixed RAM words, the path parse into
   a descriptor record, and the whole of an operation by path (the device command and delete). */
#pragma once
#include "vb_asm.h"

#define FILE_ERROR 0x4BF0   /* the number of the last failure */
#define SEARCH_FD  0x4BF4   /* the directory-search record, 0 until the first search */

/* Parses the path at \name_off(sp) into the record in s0: device entry at 16(sp), unit at 20(sp).
   An unknown device frees the record and leaves through 8: with error 19 in t0; otherwise it goes on
   at 2: with the unit in t0. \slot fills the branch delay slot (the parser's result, or nothing). */
.macro parse_path_into_record name_off, slot
    lw      $a0, \name_off($sp)
    addiu   $a1, $sp, 16
    jal     VB_F_rom_device_path
    addiu   $a2, $sp, 20
    addiu   $t0, $zero, -1
    bne     $v0, $t0, 2f
    \slot
    sw      $zero, 0($s0)
    b       8f
    addiu   $t0, $zero, 19
2:  lw      $t0, 20($sp)
.endm

/* An operation by path, a0 = the path: a free record takes the unit and the device the path names
   and the device's handler at +\handler runs on it (a0 = the record; a1 as \slot leaves it: the
   path's rest, or the parser's device word). The record is free again whatever the handler
   answers. v0 = 1 when it answers 0; otherwise 0 with the error word set: 24 no free record, 19 no
   such device, or the record's +24. Frame 32: device +16, unit +20, s0 +24, ra +28, path +32. */
.macro file_op_by_path handler, slot
    addiu   $sp, $sp, -32
    sw      $s0, 24($sp)
    sw      $ra, 28($sp)
    jal     VB_F_rom_fd_allocate
    sw      $a0, 32($sp)
    bne     $v0, $zero, 1f
    move    $s0, $v0
    b       8f
    addiu   $t0, $zero, 24
1:  parse_path_into_record 32, "\slot"
    lw      $t1, 16($sp)
    sw      $t0, 4($s0)
    sw      $t1, 28($s0)
    lw      $t2, \handler($t1)
    move    $a0, $s0
    jalr    $t2
    nop
    sw      $zero, 0($s0)
    beq     $v0, $zero, 9f
    addiu   $v0, $zero, 1
    lw      $t0, 24($s0)
    nop
8:  sw      $t0, FILE_ERROR($zero)
    move    $v0, $zero
9:  lw      $ra, 28($sp)
    lw      $s0, 24($sp)
    jr      $ra
    addiu   $sp, $sp, 32
.endm
