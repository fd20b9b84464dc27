// dispatch_table_least.cpp — LEAST FORM of the generated dispatch table of the built-in BIOS until
// the BIOS is recompiled into this folder: no rows, so every guest PC misses the table and takes the
// RAM path, and a PC that no path serves reaches the unmapped-PC trap.
#include "runtime/core/dispatcher.h"

extern "C" {
// One zeroed row keeps the array well-formed; the row count says the table is empty.
extern const PsxDispatchEntry dispatch_table[] = {{0, 0, nullptr}};
extern const uint32_t dispatch_table_rows = 0;
}
