// psx_menu_host.h — two plain slots through which the in-game menu finds its provider and its disc
// operations. A module that offers a menu provider sets it; the in-game menu setup and the debug
// server's menu dump read it. Nothing in this program sets either slot, so both read as null unless a
// module does. Main thread only.
#pragma once

#include <cstdint>

extern "C" {

enum : uint32_t { PSX_MENU_PROVIDER_VERSION = 2 };

// Accepts null or a record whose first u32 (its version) is 2: stores it and returns 1. Any other
// version returns 0 and keeps the provider already set.
int psx_menu_set_provider(const void* provider);
const void* psx_menu_provider(void);
// An opaque disc-operations table.
void psx_menu_set_disc_ops(const void* ops);
const void* psx_menu_disc_ops(void);

}  // extern "C"
