// vesbios.h — the built-in BIOS (VesBIOS): its backend record and the table of built-in backends
// the backend registry seeds itself with.
//
// The backend's functions, stubs and tables are generated at build time from the image built out
// of bios/ (see this folder's CMakeLists.txt); the image itself is bios/vesbios.bin beside the
// program. The native code runs only against exactly that image (its size and CRC-32 are in the
// image record).
#pragma once

#include <cstdint>

#include "psx_bios_backend.h"

extern "C" {
extern const PsxBiosImage VesBIOS_psx_bios_image;
extern const PsxBiosBackend VesBIOS_psx_bios_backend;

// The backends compiled into the program, in registration order (VesBIOS only).
extern const PsxBiosBackend* const psx_bios_builtin_registry[];
extern const uint32_t psx_bios_builtin_registry_count;
}
