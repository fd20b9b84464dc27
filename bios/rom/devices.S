/* devices: the device records the BIOS adds to the device table, and the routines that add them
   through B0 function 0x47 (the kernel's device install). The records name their operations by
   the drivers' fixed entries; an operation a device does not offer is its driver's stop for an
   unsupported operation, and a harmless one (close, removal, init) returns 0.

   Record: name, flags (0x2 a terminal, 0x4 block device, 0x10 direct transfers), block size,
   description, then the handlers: init, open, block transfer, close, control, direct read,
   direct write, delete, (unused), search first, search next, device command, (unused), rename,
   removal, busy test. */
#include "vb_asm.h"

#define NONE   VB_F_rom_return_zero   /* returns 0 */
#define CD_NO  VB_F_rom_device_unsupported   /* unsupported operation of a ROM driver */
#define BU_NO  VB_F_rom_card_unsupported   /* the card driver's unsupported operation */

#define RECORD(name, flags, block, text, init, open, xfer, close, ctl, rd, wr, del, first, next, cmd, \
               ren, rm, test)                                                                      \
    .word name, flags, block, text, init, open, xfer, close, ctl, rd, wr, del, 0, first, next, cmd, 0, \
          ren, rm, test

    .section .rodata.rom_device_names, "a"
bu_name:        .asciz "bu"
bu_text:        .asciz "memory card"
cd_name:        .asciz "cdrom"
cd_text:        .asciz "CD-ROM"
tty_text:       .asciz "console on the debug port"
sio_text:       .asciz "console on the expansion serial port"

/* The memory card: frames of 128 bytes, moved by its own read and write. */
    .section .rodata.rom_device_bu, "a"
    RECORD(bu_name, 0x14, 128, bu_text, NONE, VB_F_rom_card_open, BU_NO, NONE, NONE, VB_F_rom_card_read,
           VB_F_rom_card_write, VB_F_rom_card_delete, VB_F_rom_card_first, VB_F_rom_card_next, VB_F_rom_card_format_op, VB_F_rom_card_rename,
           NONE, VB_F_rom_card_busy)

/* The CD-ROM: sectors of 2048 bytes, read only; the device command sets the current directory. */
    .section .rodata.rom_device_cdrom, "a"
    RECORD(cd_name, 0x14, 2048, cd_text, NONE, VB_F_rom_cd_open, CD_NO, NONE, NONE, VB_F_rom_cd_read,
           CD_NO, CD_NO, VB_F_rom_cd_first, VB_F_rom_cd_next, VB_F_rom_cd_chdir, CD_NO, NONE, NONE)

/* The console of mode 0 (the boot's): bytes straight to the debug port. */
    .section .rodata.rom_device_tty, "a"
    RECORD(VB_CONSOLE_NAME, 0x12, 0, tty_text, NONE, NONE, CD_NO, NONE, NONE, rom_tty_device_read,
           rom_tty_device_write, CD_NO, CD_NO, CD_NO, CD_NO, CD_NO, NONE, NONE)

/* The console of mode 1: the expansion port's serial interface, one byte at a time through its
   block transfer, received bytes through the kernel's serial queue. */
    .section .rodata.rom_device_serial_tty, "a"
    RECORD(VB_CONSOLE_NAME, 0x2, 0, sio_text, VB_F_rom_sio_init, VB_F_rom_sio_open, VB_F_rom_sio_transfer, NONE,
           VB_F_rom_sio_control, CD_NO, CD_NO, CD_NO, CD_NO, CD_NO, CD_NO, CD_NO, NONE, NONE)

#define ADD_DEVICE(name, record)        \
FUNC(name)                              \
    addiu   $t9, $zero, 0xB0;           \
    lui     $a0, %hi(record);           \
    addiu   $a0, $a0, %lo(record);      \
    jr      $t9;                        \
    addiu   $t1, $zero, 0x47;           \
END(name)

/* The four add-device routines keep no frame: B0 function 0x47 returns straight to their
   caller. */
ADD_DEVICE(rom_add_card_device, VB_D_1FC09FD0)
ADD_DEVICE(rom_add_cd_device, VB_D_1FC0A020)
ADD_DEVICE(rom_add_serial_tty, VB_D_1FC0A3D0)
ADD_DEVICE(rom_add_console_tty, VB_D_1FC0A380)
