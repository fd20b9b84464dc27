// vesbios.h — the built-in BIOS (VesBIOS): its backend record and its registration.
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

// Nonzero once the built-in BIOS has registered its backend with the registry and its dispatch
// table with the dispatcher, before main (vesbios_builtin.cpp; every program that links the BIOS
// library keeps that object).
extern const int psx_bios_builtin_hooks;
}
