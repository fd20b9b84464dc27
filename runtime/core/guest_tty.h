// guest_tty.h — text the guest writes to its debug terminal.
//
// Every character goes into a 64 KiB ring; complete lines (at most 256 characters) are printed to
// standard error as "tty: <line>". The BIOS HLE and traps feed it; the debug server reads snapshots.
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

void psx_guest_tty_putchar(int c);
// Copies the last min(size, 65536, total) characters, oldest first; returns that count.
size_t psx_guest_tty_snapshot(char* buffer, size_t size, uint64_t* out_total);
void psx_guest_tty_reset(void);

}  // extern "C"
