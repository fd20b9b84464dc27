// psx_bios_backend.h — the binary interface between the runtime and every BIOS translation.
//
// A BIOS backend is the native translation of one BIOS ROM image: its generated functions, the
// dispatch table through which the dispatcher finds them, the two dispatch entry points, and the
// tables that say where the kernel lies in RAM and which of its bytes the guest may patch. The
// built-in backend is compiled into the executable; BIOS modules built outside the program hand the
// runtime records of exactly this shape, so every record here is a fixed binary layout:
// little-endian, 8-byte pointers, 32-bit words, natural alignment, explicit padding.
//
// Generated code includes this header for `PsxGuestFn` and `PsxDispatchEntry`; the backend
// registry (runtime/native/bios_registry.h) and the dispatcher read the rest.
#pragma once

#include <cstddef>
#include <cstdint>

#include "psx_cpu.h"

extern "C" {

// Every generated guest function and continuation stub: runs from the entry (next_pc 0) or from
// the resume point in next_pc, and leaves the next guest PC in next_pc (0 = returned through ra).
typedef void (*PsxGuestFn)(CPUState* ctx);

// One row of a generated dispatch table, sorted strictly ascending by key.
struct PsxDispatchEntry {
    uint32_t key;       // guest physical address of the entry point, in the BIOS key form
    uint32_t reserved;  // always 0
    PsxGuestFn fn;
};

// Description of one BIOS ROM image (56 bytes).
struct PsxBiosImage {
    uint32_t kbless_ram_lo;      // first RAM byte of the kernel copy
    uint32_t kbless_ram_hi;      // end (exclusive) of the kernel copy
    uint32_t kbless_rom_off;     // image offset the kernel is copied from
    uint32_t shell_entry_phys;   // physical entry of the BIOS shell; 0 = no boot skip
    uint32_t deliver_event_ret;  // return address for emulated event delivery; 0 = none
    uint32_t size;               // image size in bytes
    uint32_t crc32;
    uint32_t image_wordsum;      // 32-bit sum of the image's little-endian words
    const char* sha256;          // 64 lower-case hexadecimal digits
    const char* image_id;        // label, "VESBIOS" for the built-in image
    uint32_t bundled;            // 1 = compiled into the executable
    uint32_t pad0;
};

// For each kernel address at which native code may be entered, the enclosing function body.
struct PsxBiosKernelBody {
    uint32_t entry;
    uint32_t body_start;
    uint32_t body_end;  // exclusive
};

// A byte range of the RAM kernel that the guest legitimately rewrites.
struct PsxBiosPatchRange {
    uint32_t start;
    uint32_t end;  // exclusive
};

typedef void (*PsxBiosDispatchFn)(CPUState* ctx, uint32_t pc);
typedef uintptr_t (*PsxBiosDispatchCallFn)(CPUState* ctx, uint32_t pc, uint32_t return_pc);

// One backend (56 bytes).
struct PsxBiosBackend {
    const PsxBiosImage* image;
    PsxBiosDispatchFn dispatch;
    PsxBiosDispatchCallFn dispatch_call;
    const PsxBiosKernelBody* kernel_bodies;
    uint32_t kernel_body_count;
    uint32_t pad0;
    const PsxBiosPatchRange* kernel_patch_ranges;
    uint32_t kernel_patch_range_count;
    uint32_t pad1;
};

}  // extern "C"

static_assert(sizeof(PsxDispatchEntry) == 16);
static_assert(sizeof(PsxBiosImage) == 56 && offsetof(PsxBiosImage, sha256) == 32 &&
              offsetof(PsxBiosImage, bundled) == 48);
static_assert(sizeof(PsxBiosKernelBody) == 12 && sizeof(PsxBiosPatchRange) == 8);
static_assert(sizeof(PsxBiosBackend) == 56 && offsetof(PsxBiosBackend, kernel_body_count) == 32 &&
              offsetof(PsxBiosBackend, kernel_patch_ranges) == 40 &&
              offsetof(PsxBiosBackend, kernel_patch_range_count) == 48);
