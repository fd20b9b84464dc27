// bios_stop.h — the built-in BIOS's boot-failure stop, told to the player.
//
// When the built-in BIOS cannot finish a boot (no boot program on the disc, a volume it cannot read,
// a program that returns to it), it reports "SystemError B <code>" on its debug port, writes 0 to
// its stop port (0x1F802081) and waits for ever: the player would see a black screen and nothing
// else. At that write this module prints one line on standard error that says the disc could not be
// booted and why the BIOS stopped. Other stops of the BIOS (its fatal reports) print their own
// report and are left alone. Called by the I/O dispatch; main thread only.
#pragma once

#include <cstdint>
#include <string>

extern "C" {

// A byte written to the BIOS's stop port.
void psx_bios_stop_port_write(uint8_t value);

}  // extern "C"

// The line for a boot-failure stop with `code` (the SystemError code) while the BIOS was booting
// `program` (its boot path, possibly empty), without "vessik: " and the line end.
std::string psx_bios_boot_failure_text(uint32_t code, const std::string& program);
