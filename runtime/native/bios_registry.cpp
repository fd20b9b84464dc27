// bios_registry.cpp — the BIOS backend registry (see bios_registry.h).
#include "runtime/native/bios_registry.h"

#include <cstring>

#include "generated/bios/vesbios.h"

namespace {
constexpr uint32_t kMaxBackends = 8;
int s_registry_seeded;

void seed() {
    if (s_registry_seeded) return;
    s_registry_seeded = 1;
    for (uint32_t i = 0; i < psx_bios_builtin_registry_count && i < kMaxBackends; ++i) {
        const PsxBiosBackend* b = psx_bios_builtin_registry[i];
        if (b && psx_bios_registry_count < kMaxBackends) psx_bios_registry[psx_bios_registry_count++] = b;
    }
}
}  // namespace

extern "C" {
const PsxBiosBackend* psx_bios_registry[kMaxBackends];
uint32_t psx_bios_registry_count;

int psx_bios_register(const PsxBiosBackend* backend) {
    seed();
    if (!backend || !backend->image) return 0;
    for (uint32_t i = 0; i < psx_bios_registry_count; ++i)
        if (psx_bios_registry[i] == backend) return 1;
    if (psx_bios_registry_count == kMaxBackends) return 0;
    psx_bios_registry[psx_bios_registry_count++] = backend;
    return 1;
}

uint32_t psx_bios_registry_seeded_count(void) {
    seed();
    return psx_bios_registry_count;
}

const PsxBiosBackend* psx_bios_registry_at(uint32_t index) {
    seed();
    return index < psx_bios_registry_count ? psx_bios_registry[index] : nullptr;
}

const PsxBiosBackend* psx_bios_find(const char* label) {
    seed();
    if (!label) return nullptr;
    for (uint32_t i = 0; i < psx_bios_registry_count; ++i) {
        const PsxBiosBackend* b = psx_bios_registry[i];
        if (b && b->image && b->image->image_id && std::strcmp(b->image->image_id, label) == 0) return b;
    }
    return nullptr;
}

const PsxBiosBackend* psx_bios_bundled(void) {
    seed();
    for (uint32_t i = 0; i < psx_bios_registry_count; ++i) {
        const PsxBiosBackend* b = psx_bios_registry[i];
        if (b && b->image && b->image->bundled) return b;
    }
    return nullptr;
}

int psx_bios_has_selectable(void) {
    seed();
    for (uint32_t i = 0; i < psx_bios_registry_count; ++i) {
        const PsxBiosBackend* b = psx_bios_registry[i];
        if (b && b->image && !b->image->bundled) return 1;
    }
    return 0;
}

uint32_t psx_bios_registry_ctor(void) {
    seed();
    return psx_bios_registry_count;
}
}

namespace {
// Before main: the built-in backends are always the first entries.
const uint32_t s_seeded_at_start = psx_bios_registry_ctor();
}  // namespace
