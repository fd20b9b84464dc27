// vesbios_builtin.cpp — registers the BIOS built into the program (see vesbios.h).
//
// Its references to the backend record and the dispatch table are what link the generated BIOS
// into the program; the library's CMake file keeps this object in every program that links the
// BIOS library. A test fixture that brings generated tables of its own defines the record and the
// table too, and the fixture's stand in for these.
#include "generated/bios/vesbios.h"

#include "runtime/core/dispatcher.h"
#include "runtime/native/bios_registry.h"

extern "C" {
const int psx_bios_builtin_hooks =
    (psx_dispatch_table_register(dispatch_table, dispatch_table_rows), psx_bios_register(&VesBIOS_psx_bios_backend));
}
