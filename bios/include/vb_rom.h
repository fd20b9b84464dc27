/* vb_rom.h — what the BIOS's C sources know of the ROM routines written in assembly. */
#pragma once
#include "vesbios_layout.h"

void rom_tty_write(const char* p, int count);
void rom_tty_putc_at(const char* p);

/* A ROM text by its fixed address. */
#define VB_TEXT(addr) ((const char*)(addr))
