// bios_registry.cpp — the BIOS backend registry (see bios_registry.h).
#include "runtime/native/bios_registry.h"

#include <cstring>

namespace {
// Keeps backend pointers in a fixed array in order of registration, packed from slot 0 with no
// removal here, so psx_bios_registry_count is both the number held and the next free slot. The
// lookups scan from slot 0, so where several backends match, the one registered first wins.
constexpr uint32_t kMaxBackends = 8;
}  // namespace

extern "C" {
const PsxBiosBackend* psx_bios_registry[kMaxBackends];
uint32_t psx_bios_registry_count;

int psx_bios_register(const PsxBiosBackend* backend) {
    if (!backend || !backend->image) return 0;
    // Searched before the test for a full registry, so registering a present backend again
    // succeeds even with all 8 slots taken and adds no second entry.
    for (uint32_t i = 0; i < psx_bios_registry_count; ++i)
        if (psx_bios_registry[i] == backend) return 1;
    if (psx_bios_registry_count == kMaxBackends) return 0;
    // Only the pointer is stored, so the backend must stay alive as long as the registry is read.
    psx_bios_registry[psx_bios_registry_count++] = backend;
    return 1;
}

uint32_t psx_bios_registry_seeded_count(void) { return psx_bios_registry_count; }

const PsxBiosBackend* psx_bios_registry_at(uint32_t index) {
    return index < psx_bios_registry_count ? psx_bios_registry[index] : nullptr;
}

const PsxBiosBackend* psx_bios_find(const char* label) {
    if (!label) return nullptr;
    for (uint32_t i = 0; i < psx_bios_registry_count; ++i) {
        const PsxBiosBackend* b = psx_bios_registry[i];
        if (b && b->image && b->image->image_id && std::strcmp(b->image->image_id, label) == 0) return b;
    }
    return nullptr;
}

const PsxBiosBackend* psx_bios_bundled(void) {
    for (uint32_t i = 0; i < psx_bios_registry_count; ++i) {
        const PsxBiosBackend* b = psx_bios_registry[i];
        if (b && b->image && b->image->bundled) return b;
    }
    return nullptr;
}

int psx_bios_has_selectable(void) {
    for (uint32_t i = 0; i < psx_bios_registry_count; ++i) {
        const PsxBiosBackend* b = psx_bios_registry[i];
        if (b && b->image && !b->image->bundled) return 1;
    }
    return 0;
}

}  // extern "C"
