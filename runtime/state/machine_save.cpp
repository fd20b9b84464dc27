// machine_save.cpp — the one memory-to-memory save and load of the machine (see machine_save.h):
// whole saves as raw machine-state images, pass saves as the sections a render pass puts back, the
// capture into a snapshot ring, and the counts the path's tests read.
#include "runtime/state/machine_save.h"

#include <cstdio>
#include <cstdlib>

#include "libs/netplay/hvbe_snap_ring.h"
#include "runtime/state/machine_image_internal.h"
#include "vessik_byte_order.h"

namespace {

using namespace machine_image;

// What a span run again may change, in the order a put-back applies it: the devices first, then the
// memories (a RAM put-back also drops the kernel-block approvals and the interpreter's code copies).
constexpr uint32_t kPassTags[] = {kTagDma, kTagTimers, kTagIrq, kTagIcache, kTagRam, kTagScratchpad};
constexpr uint32_t kPassTagCount = sizeof kPassTags / sizeof kPassTags[0];

MachineSaveCounts s_counts;

uint32_t scope_index(uint32_t scope) { return scope == kMachineSavePass ? 1 : 0; }

void precision_begin() {
    const MachineImageHost* h = host();
    if (h && h->precision_checkpoint_begin) h->precision_checkpoint_begin();
}

void precision_rollback() {
    const MachineImageHost* h = host();
    if (h && h->precision_checkpoint_rollback) h->precision_checkpoint_rollback();
}

// The payload length of the RAM section inside a pass save, or 0.
uint64_t pass_ram_bytes(const MachineSave& save) {
    size_t at = 0;
    while (save.length - at >= kSectionHeaderBytes) {
        const uint32_t tag = vessik_le32(save.data + at);
        const uint64_t n = vessik_le64(save.data + at + 8);
        if (tag == kTagRam) return n;
        if (n > save.length - at - kSectionHeaderBytes) return 0;
        at += kSectionHeaderBytes + size_t(n);
    }
    return 0;
}

struct RingCapture {
    CPUState* cpu;
    uint32_t bios_checksum, entry_pc;
};

// The ring hands over its spare buffer; the save fills it and hands it back, so a steady stream of
// captures reuses the same allocations.
int ring_capture(void* user, uint32_t /*tick*/, uint8_t** buffer, size_t* capacity, size_t* length) {
    const auto* r = static_cast<const RingCapture*>(user);
    MachineSave save{};
    save.data = *buffer;
    save.capacity = *capacity;
    const int ok = machine_save_take(&save, r->cpu, r->bios_checksum, r->entry_pc, kMachineSaveWhole);
    *buffer = save.data;
    *capacity = save.capacity;
    if (ok) *length = save.length;
    return ok;
}

}  // namespace

extern "C" {

int machine_save_take(MachineSave* save, CPUState* cpu, uint32_t bios_checksum, uint32_t entry_pc, uint32_t scope) {
    if (!save || !cpu || (scope != kMachineSaveWhole && scope != kMachineSavePass)) return 0;
    save->length = 0;
    save->scope = scope;
    save->bios_checksum = bios_checksum;
    save->entry_pc = entry_pc;
    size_t length = 0;
    bool ok;
    if (scope == kMachineSaveWhole) {
        ok = capture_raw(cpu, bios_checksum, entry_pc, &save->data, &save->capacity, &length);
    } else {
        ok = capture_sections(kPassTags, kPassTagCount, &save->data, &save->capacity, &length);
        if (ok) {
            save->cpu = *cpu;
            precision_begin();
        }
    }
    if (!ok) return 0;
    save->length = length;
    ++s_counts.takes[scope_index(scope)];
    return 1;
}

int machine_save_restore(const MachineSave* save, CPUState* cpu, int (*resume_pc_ok)(uint32_t pc), int tell) {
    if (!save || !cpu || save->length == 0) return 0;
    if (save->scope == kMachineSaveWhole)
        return machine_save_restore_image(save->data, save->length, save->bios_checksum, save->entry_pc, cpu,
                                          resume_pc_ok, tell);
    const bool ok = apply_sections(save->data, save->length, *cpu);
    *cpu = save->cpu;
    precision_rollback();
    ++s_counts.restores[1];
    return ok ? 1 : 0;
}

int machine_save_restore_image(const uint8_t* data, size_t length, uint32_t bios_checksum, uint32_t entry_pc,
                               CPUState* cpu, int (*resume_pc_ok)(uint32_t pc), int tell) {
    ++s_counts.restores[0];
    return load_image(data, length, bios_checksum, entry_pc, cpu, resume_pc_ok, tell != 0) ? 1 : 0;
}

int machine_save_reusable(const MachineSave* save) {
    if (!save || save->scope != kMachineSavePass || save->length == 0) return 0;
    const MachineImageSection* ram = provider(kTagRam);
    const uint64_t now = ram && ram->size ? ram->size() : 0;
    return now != 0 && pass_ram_bytes(*save) == now ? 1 : 0;
}

int machine_save_renew(MachineSave* save) {
    if (!machine_save_reusable(save)) return 0;
    precision_begin();
    return 1;
}

void machine_save_release(MachineSave* save) {
    if (!save) return;
    std::free(save->data);
    *save = MachineSave{};
}

uint32_t machine_save_section_hashes(const MachineSave* save, MachineSaveSectionHash* out, uint32_t capacity) {
    if (!save || save->length == 0) return 0;
    // A whole save opens with the image header; a pass save is sections alone.
    size_t at = save->scope == kMachineSaveWhole ? kHeaderBytes : 0;
    uint32_t count = 0;
    while (save->length - at >= kSectionHeaderBytes) {
        const uint32_t tag = vessik_le32(save->data + at);
        const uint64_t n = vessik_le64(save->data + at + 8);
        at += kSectionHeaderBytes;
        if (n > save->length - at) break;
        const uint8_t* p = save->data + at;
        // Four lanes of eight bytes a step, folded at the end: the lanes' multiplies do not wait on
        // each other, so a frame's hash of a whole save costs little more than reading it.
        uint64_t lane[4] = {0xCBF29CE484222325ull, 0x84222325CBF29CE4ull, 0x9E3779B97F4A7C15ull, 0xC2B2AE3D27D4EB4Full};
        size_t i = 0;
        for (; i + 32 <= n; i += 32)
            for (int k = 0; k < 4; ++k) lane[k] = (lane[k] ^ vessik_le64(p + i + 8 * k)) * 0x100000001B3ull;
        uint64_t h = n;
        for (uint64_t v : lane) h = (h ^ v) * 0x100000001B3ull;
        for (; i < n; ++i) h = (h ^ p[i]) * 0x100000001B3ull;
        if (out && count < capacity) out[count] = {tag, h};
        ++count;
        at += size_t(n);
    }
    return count;
}

const char* machine_save_section_name(uint32_t tag) {
    static const char* const kNames[] = {
        nullptr,           "CPU context",      "main RAM",          "scratchpad",      "interrupt controller",
        "root counters",   "cycle count",      "GPU",               "VRAM",            "SPU",
        "SPU RAM",         "CD-ROM",           "DMA controller",    "serial ports",    "dirty-RAM bitmap",
        "MDEC",            "instruction cache", "mod memory",       "game-started flag", "guest cycle scale",
        "CPU timing",      "SPU CD-audio path", "mod snapshot",     "load delay",
    };
    if (tag < sizeof kNames / sizeof kNames[0] && kNames[tag]) return kNames[tag];
    static char other[24];
    std::snprintf(other, sizeof other, "section %u", tag);
    return other;
}

void machine_save_counts(MachineSaveCounts* out) {
    if (out) *out = s_counts;
}

int psx_capture_ring_save(HvbeSnapRing* ring, uint32_t tick, CPUState* cpu, uint32_t bios_checksum,
                          uint32_t entry_pc) {
    RingCapture r{cpu, bios_checksum, entry_pc};
    return hvbe_snap_ring_capture(ring, tick, ring_capture, &r);
}

}  // extern "C"
