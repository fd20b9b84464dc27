// bios_registry.h — BIOS backends and the active BIOS image description.
//
// A backend brings a ROM image description, its dispatch functions and the kernel tables; the
// active backend's records are copied here for the dispatcher, kernel bless and the bus. The four
// records are a binary interface shared with separately built BIOS modules.
#pragma once

#include <cstdint>

#include "psx_cpu.h"

extern "C" {

struct PsxBiosImage {
    uint32_t kbless_ram_lo;      // first RAM address of the kernel copy
    uint32_t kbless_ram_hi;      // end (exclusive)
    uint32_t kbless_rom_off;     // ROM offset of the kernel bytes
    uint32_t shell_entry_phys;   // 0 = boot skip not possible
    uint32_t deliver_event_ret;  // 0 = BIOS-call emulation not possible
    uint32_t size;               // ROM image size
    uint32_t crc32;              // CRC-32 of the image (0x37157331 is SCPH-1001)
    uint32_t image_wordsum;
    const char* sha256;
    const char* image_id;
    uint32_t bundled;
};

struct PsxBiosKernelBody {
    uint32_t entry;
    uint32_t body_start;
    uint32_t body_end;  // exclusive
};

struct PsxBiosPatchRange {
    uint32_t start;
    uint32_t end;  // exclusive
};

struct PsxBiosBackend {
    const PsxBiosImage* image;
    void (*dispatch)(CPUState* ctx, uint32_t pc);
    uintptr_t (*dispatch_call)(CPUState* ctx, uint32_t pc, uint32_t return_address);
    const PsxBiosKernelBody* kernel_bodies;
    uint32_t kernel_body_count;
    const PsxBiosPatchRange* kernel_patch_ranges;
    uint32_t kernel_patch_range_count;
};

// Copies of the active backend's records (all zero / null while none is active).
extern PsxBiosImage psx_bios_image;
extern const PsxBiosKernelBody* psx_bios_kernel_bodies;
extern uint32_t psx_bios_kernel_body_count;
extern const PsxBiosPatchRange* psx_bios_kernel_patch_ranges;
extern uint32_t psx_bios_kernel_patch_range_count;

}  // extern "C"

static_assert(sizeof(PsxBiosImage) == 56);
static_assert(sizeof(PsxBiosKernelBody) == 12);
static_assert(sizeof(PsxBiosPatchRange) == 8);
static_assert(sizeof(PsxBiosBackend) == 56);
