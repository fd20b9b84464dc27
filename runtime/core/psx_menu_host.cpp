// psx_menu_host.cpp — the menu provider and disc-operations slots.
#include "runtime/core/psx_menu_host.h"

#include <cstring>

namespace {
const void* s_provider = nullptr;
const void* s_disc_ops = nullptr;
}  // namespace

extern "C" {

int psx_menu_set_provider(const void* provider) {
    if (provider) {
        uint32_t version = 0;
        // Copying the first four bytes lets the record have any type or alignment, but those bytes
        // must be readable.
        std::memcpy(&version, provider, sizeof version);
        if (version != PSX_MENU_PROVIDER_VERSION) return 0;
    }
    // Null skips the version check and empties the slot. Only the pointer is kept, so the record
    // must outlive its use.
    s_provider = provider;
    return 1;
}

const void* psx_menu_provider(void) { return s_provider; }
void psx_menu_set_disc_ops(const void* ops) { s_disc_ops = ops; }
const void* psx_menu_disc_ops(void) { return s_disc_ops; }

}  // extern "C"
