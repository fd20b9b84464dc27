// vesbios_builtin.cpp — the table of BIOS backends built into the program (see vesbios.h).
//
// Its reference to the backend record is what links the generated BIOS (and through the record's
// dispatch functions the dispatcher) into the program. A test fixture that brings generated tables
// of its own defines the record too, and the fixture's tables stand in for these.
#include "generated/bios/vesbios.h"

extern "C" {
const PsxBiosBackend* const psx_bios_builtin_registry[] = {&VesBIOS_psx_bios_backend};
const uint32_t psx_bios_builtin_registry_count = 1;
}
