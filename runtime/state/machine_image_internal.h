// machine_image_internal.h — what the image writer (machine_image_write.cpp) and the check and
// loader (machine_image_load.cpp) share: the header words and constants, the tag numbers, the
// layouts of the sections this module packs itself, the installed host record and the VRAM mirror.
// Not for use outside runtime/state/machine_image_*.
#pragma once

#include <cstddef>
#include <cstdint>

#include "overlay_codegen_hash.h"
#include "runtime/state/machine_image.h"

namespace machine_image {

// ---- Header -------------------------------------------------------------------------------------
inline constexpr uint32_t kHeaderBytes = 36;
inline constexpr uint32_t kSectionHeaderBytes = 16;
inline constexpr uint32_t kMagic = 0x50535842;  // "BXSP"
inline constexpr uint32_t kVersionPlain = 13;
inline constexpr uint32_t kVersionModSnapshot = 14;
// Identifies the generated-code build: the code generator's own hash, the value the game's toolchain
// header and replays carry, so the launcher can tell whether a state was made by the installed
// game. A loader takes only its own value.
inline constexpr uint32_t kCodegenHash = PSX_OVERLAY_CODEGEN_HASH;
inline constexpr uint32_t kAbiTag = 40;  // the overlay callback ABI
inline constexpr uint32_t kCodegenVersion = 18;
// The layout cookie is this build constant XOR the mod-memory layout XOR the mod-snapshot layout
// XOR the 8-MiB marker when 8 MiB of main RAM are active.
inline constexpr uint32_t kLayoutConstant = 0x4C59A531;
inline constexpr uint32_t k8MiBMarker = 0x08E20000;
inline constexpr uint32_t kMaxSections = 256;

struct Header {
    uint32_t magic, version, bios_checksum, entry_pc, codegen_hash, abi_tag, codegen_version, section_count,
        layout_cookie;
};

// ---- Tags ---------------------------------------------------------------------------------------
enum Tag : uint32_t {
    kTagCpu = 1,
    kTagRam = 2,
    kTagScratchpad = 3,
    kTagIrq = 4,
    kTagTimers = 5,
    kTagCycles = 6,
    kTagGpu = 7,
    kTagVram = 8,
    kTagSpu = 9,
    kTagSpuRam = 10,
    kTagCdrom = 11,
    kTagDma = 12,
    kTagSio = 13,
    kTagDirtyBitmap = 14,
    kTagMdec = 15,
    kTagIcache = 16,
    kTagModMemory = 17,
    kTagGameStarted = 18,
    kTagCycleScale = 19,
    kTagCpuTiming = 20,
    kTagSpuCd = 21,
    kTagModSnapshot = 22,
    kTagLoadDelay = 23,
    kTagReturnTcb = 24,
    kTagMemoryControl = 26,
    kTagIrqTiming = 31,
};

// ---- Sections packed here -----------------------------------------------------------------------
inline constexpr uint32_t kCpuBytes = 524;
inline constexpr uint32_t kIrqBytes = 12;
inline constexpr uint32_t kTimersBytes = 48;
inline constexpr uint32_t kCpuTimingBytes = 48;
inline constexpr uint32_t kLoadDelayBytes = 36;
inline constexpr uint32_t kReturnTcbBytes = 16;
inline constexpr uint32_t kMemoryControlBytes = 72;
inline constexpr uint32_t kIrqTimingBytes = 64;
inline constexpr uint32_t kVramWidth = 1024, kVramHeight = 512;
inline constexpr uint32_t kVramRowBytes = kVramWidth * 2;
inline constexpr uint32_t kVramBytes = kVramRowBytes * kVramHeight;

// ---- Host ---------------------------------------------------------------------------------------
const MachineImageHost* host();
// The provider of `tag`, or null.
const MachineImageSection* provider(uint32_t tag);
// The three layout parts of this run (no host: no mod memory, 2 MiB, no mod snapshot layout).
uint32_t run_mod_memory_cookie();
int run_ram_8mb();
uint32_t run_mod_layout_cookie();
// The cookie an image written now carries.
uint32_t run_layout_cookie();

// ---- VRAM mirror ----------------------------------------------------------------------------------
// The raw captures' copy of VRAM (2-byte aligned) and its statistics.
struct VramMirror {
    uint16_t* pixels;  // kVramBytes
    uint32_t valid;
    uint32_t last_dirty_rows;
    uint32_t last_incremental;
};
VramMirror& vram_mirror();

// The load timer's clock, in milliseconds since an unspecified origin.
double now_ms();

// ---- What the one memory-to-memory save (machine_save.cpp) builds on -------------------------------
// A whole raw image into a reused buffer (boot_state_capture_raw's rules for the buffer).
bool capture_raw(CPUState* cpu, uint32_t bios_checksum, uint32_t entry_pc, uint8_t** buffer, size_t* capacity,
                 size_t* length);
// The loader: check, read and validate every section, then apply them; `notify` tells the mod runtime.
bool load_image(const uint8_t* data, size_t length, uint32_t bios_checksum, uint32_t entry_pc, CPUState* cpu,
                int (*resume_pc_ok)(uint32_t), bool notify);
// The sections of `tags` alone (no header, no CPU context), stored, written by their providers and
// packers into a reused buffer sized exactly first; nothing is flushed or caught up first.
bool capture_sections(const uint32_t* tags, uint32_t count, uint8_t** buffer, size_t* capacity, size_t* length);
// Applies what capture_sections wrote, in its order; false at the first section refused.
bool apply_sections(const uint8_t* data, size_t length, CPUState& cpu);

}  // namespace machine_image
