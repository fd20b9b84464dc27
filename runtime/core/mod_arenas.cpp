// mod_arenas.cpp — the mod memory arena, the mod GPU-DMA arena, their snapshot blob and the
// render-pass page journal. See mod_arenas.h.
#include "runtime/core/mod_arenas.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "runtime/core/dispatcher.h"
#include "runtime/core/memory.h"
#include "runtime/gpu/render_pass.h"
#include "runtime/mods/mod_runtime.h"
#include "runtime/state/section_cursor.h"
#include "vessik_byte_order.h"

namespace {

constexpr uint32_t kPage = 4096;
constexpr uint32_t kModPages = PSX_MOD_MEMORY_SIZE / kPage;       // 256
constexpr uint32_t kGpuDmaPages = PSX_MOD_GPU_DMA_SIZE / kPage;   // 2048
// Bits 0 to 255 of the journal bitmap stand for mod arena pages and bits 256 to 2303 for GPU-DMA
// pages, so one bitmap and one log serve both arenas.
constexpr uint32_t kJournalBits = kModPages + kGpuDmaPages;       // 2304
constexpr uint32_t kSnapshotVersion = 1;
constexpr uint32_t kSnapshotHeader = 16;

// Copy of one page as it was before its first journaled write. It stays plain data because the log
// grows through realloc, which moves entries bytewise.
struct JournalEntry {
    uint8_t* page;
    uint32_t bit;
    uint8_t bytes[kPage];
};

// A set bit means the log already holds that page; both are updated together.
uint8_t s_rp_mod_bits[kJournalBits / 8];
JournalEntry* s_rp_mod_log = nullptr;
uint32_t s_rp_mod_n = 0;
uint32_t s_rp_mod_cap = 0;

// Bump allocator: blocks are never freed singly, and a refusal returns 0 with the used count
// unchanged. With 10 bytes used, a request for 20 bytes aligned to 16 starts at offset 16 and
// leaves 36 used.
uint32_t alloc_in(uint8_t* arena, uint32_t& used, uint32_t capacity, uint32_t kseg0_base, uint32_t length,
                  uint32_t alignment) {
    if (length == 0 || alignment > kPage || (alignment & (alignment - 1)) != 0) return 0;
    if (alignment == 0) alignment = 1;
    // The sum is 64-bit so that rounding up cannot wrap past the capacity test.
    const uint64_t offset = (uint64_t(used) + alignment - 1) & ~uint64_t(alignment - 1);
    if (offset > capacity || length > capacity - offset) return 0;
    std::memset(arena + offset, 0, length);
    used = uint32_t(offset + length);
    return kseg0_base + uint32_t(offset);
}

// The GPU-DMA range test shared by contains, read view and draw-memory writes.
bool gpu_dma_range_ok(uint32_t address, uint32_t length, uint32_t* out_offset) {
    if (length == 0 || mod_gpu_dma_memory_used > PSX_MOD_GPU_DMA_SIZE) return false;
    // Masking lets KSEG0 addresses from the allocator match the physical base. An address below
    // the base wraps to a huge offset, which the next test rejects.
    const uint32_t offset = (address & 0x1FFFFFFF) - PSX_MOD_GPU_DMA_BASE;
    if (offset > PSX_MOD_GPU_DMA_SIZE - 1 || offset > mod_gpu_dma_memory_used) return false;
    // Subtracting first avoids an overflow in offset plus length. It also rejects an offset equal
    // to the used size, since zero bytes remain there.
    if (mod_gpu_dma_memory_used - offset < length) return false;
    if (out_offset) *out_offset = offset;
    return true;
}

// A reduced address stays in the arena when it lies in its used part with 4 bytes left; anything
// else is taken as a RAM offset.
uint32_t canonical_packet_address(uint32_t reduced) {
    return gpu_dma_range_ok(reduced, 4, nullptr) ? reduced : (reduced & g_psx_ram_mask & 0x7FFFFF);
}

// Doubles the log from 64 entries. On failure the old block and its capacity stay in force.
bool journal_grow() {
    const uint32_t cap = s_rp_mod_cap ? s_rp_mod_cap * 2 : 64;
    auto* log = static_cast<JournalEntry*>(std::realloc(s_rp_mod_log, sizeof(JournalEntry) * size_t(cap)));
    if (!log) return false;
    s_rp_mod_log = log;
    s_rp_mod_cap = cap;
    return true;
}

bool journal_both_arenas() {
    if (mod_memory_used && !rp_mod_journal(mod_memory, 0, 0, mod_memory_used)) return false;
    if (mod_gpu_dma_memory_used && !rp_mod_journal(mod_gpu_dma_memory, kModPages, 0, mod_gpu_dma_memory_used))
        return false;
    return true;
}

void empty_arenas() {
    // Rolling back must precede the clearing, otherwise the saved pages would be copied over the
    // zeroed arenas.
    render_pass_mod_arenas_rollback();
    std::memset(s_rp_mod_bits, 0, sizeof s_rp_mod_bits);
    std::memset(mod_memory, 0, sizeof mod_memory);
    std::memset(mod_gpu_dma_memory, 0, sizeof mod_gpu_dma_memory);
    mod_memory_used = 0;
    mod_gpu_dma_memory_used = 0;
    g_render_pass_mod_pages = 0;
}

}  // namespace

extern "C" {

alignas(64) uint8_t mod_memory[PSX_MOD_MEMORY_SIZE];
uint32_t mod_memory_used = 0;
alignas(64) uint8_t mod_gpu_dma_memory[PSX_MOD_GPU_DMA_SIZE];
uint32_t mod_gpu_dma_memory_used = 0;
uint64_t g_render_pass_mod_pages = 0;

uint32_t psx_mod_memory_alloc(uint32_t length, uint32_t alignment) {
    return alloc_in(mod_memory, mod_memory_used, PSX_MOD_MEMORY_SIZE, 0x80000000u | PSX_MOD_MEMORY_BASE, length,
                    alignment);
}

uint32_t psx_mod_gpu_dma_memory_alloc(uint32_t length, uint32_t alignment) {
    return alloc_in(mod_gpu_dma_memory, mod_gpu_dma_memory_used, PSX_MOD_GPU_DMA_SIZE,
                    0x80000000u | PSX_MOD_GPU_DMA_BASE, length, alignment);
}

int psx_mod_gpu_dma_memory_contains(uint32_t address, uint32_t length) {
    return gpu_dma_range_ok(address, length, nullptr) ? 1 : 0;
}

const uint8_t* psx_mod_gpu_dma_read_view(uint32_t address, uint32_t length) {
    uint32_t offset;
    return gpu_dma_range_ok(address, length, &offset) ? mod_gpu_dma_memory + offset : nullptr;
}

// Both functions drop the two low bits, but this one keeps 24 address bits and the packet key
// keeps 29: 0x80012347 is reduced to 0x012344 here, while 0x81012347 gives 0x012344 here and
// 0x01012344 there.
uint32_t psx_mod_gpu_dma_resolve_address(uint32_t address) { return canonical_packet_address(address & 0xFFFFFC); }
uint32_t psx_gpu_packet_key(uint32_t address) { return canonical_packet_address(address & 0x1FFFFFFC); }

// Addresses above 0xBFFFFFFF are refused because the range test masks the top three bits and would
// fold them onto the arena. The source may overlap the destination.
int psx_mod_write_gpu_draw_memory(uint32_t address, const void* source, uint32_t length) {
    uint32_t offset;
    if (psx_mod_hooked_host_output_scope() || address > 0xBFFFFFFF || !source ||
        !gpu_dma_range_ok(address, length, &offset))
        return 0;
    // The old pages must be saved before the copy; if that fails, nothing is written.
    if (g_psx_render_pass_active && !rp_mod_journal(mod_gpu_dma_memory, kModPages, offset, length)) return 0;
    std::memmove(mod_gpu_dma_memory + offset, source, length);
    return 1;
}

uint32_t psx_mod_memory_snapshot_bytes(void) {
    if (mod_memory_used == 0 && mod_gpu_dma_memory_used == 0) return 0;
    return kSnapshotHeader + mod_memory_used + mod_gpu_dma_memory_used;
}

// Depends only on the two used sizes, not on the contents.
uint32_t psx_mod_memory_layout_cookie(void) {
    if (mod_memory_used == 0 && mod_gpu_dma_memory_used == 0) return 0;
    return mod_gpu_dma_memory_used ^ (mod_memory_used * 16777619u) ^ 0x4D4F4402u;
}

uint32_t psx_mod_memory_snapshot_write(uint8_t* buffer, uint32_t capacity) {
    const uint32_t size = psx_mod_memory_snapshot_bytes();
    if (!buffer || size == 0 || capacity < size) return 0;
    SectionCursor c = SectionCursor::writer(buffer, size);
    c.put_u32(kSnapshotVersion);
    c.put_u32(PSX_MOD_GPU_DMA_SIZE);
    c.put_u32(mod_memory_used);
    c.put_u32(mod_gpu_dma_memory_used);
    c.put_bytes(mod_memory, mod_memory_used);
    c.put_bytes(mod_gpu_dma_memory, mod_gpu_dma_memory_used);
    return c.ok() ? size : 0;
}

// A blob fits only when both arenas already have the same used sizes as when it was written.
// Loading never changes those sizes, so the allocations have to be made first.
int psx_mod_memory_snapshot_validate(const uint8_t* blob, uint32_t size) {
    if (!blob || size < kSnapshotHeader) return 0;
    if (mod_memory_used == 0 && mod_gpu_dma_memory_used == 0) return 0;
    if (size != psx_mod_memory_snapshot_bytes()) return 0;
    const uint8_t* in = blob;
    return vessik_le32(in) == kSnapshotVersion && vessik_le32(in + 4) == PSX_MOD_GPU_DMA_SIZE &&
           vessik_le32(in + 8) == mod_memory_used && vessik_le32(in + 12) == mod_gpu_dma_memory_used;
}

int psx_mod_memory_snapshot_read(const uint8_t* blob, uint32_t size) {
    if (!psx_mod_memory_snapshot_validate(blob, size)) return 0;
    // Both arenas are journaled before either is overwritten, so a failure here leaves their
    // contents as they were.
    if (g_psx_render_pass_active && !journal_both_arenas()) return 0;
    const uint8_t* in = blob + kSnapshotHeader;
    std::memcpy(mod_memory, in, mod_memory_used);
    std::memcpy(mod_gpu_dma_memory, in + mod_memory_used, mod_gpu_dma_memory_used);
    return 1;
}

int psx_mod_memory_begin_session(int flag) {
    if (!flag) return 1;
    return psx_mod_memory_reset_session();
}

int psx_mod_memory_reset_session(void) {
    // Refused during a render pass, since emptying the arenas would use up the journal that the
    // pass rolls back with.
    if (g_psx_render_pass_active) return 0;
    empty_arenas();
    return 1;
}

// Must run before the write it covers. Offset 4090 with length 10 ends at byte 4099, so pages 0
// and 1 are both saved.
int rp_mod_journal(uint8_t* arena_base, uint32_t bit_base, uint32_t offset, uint32_t length) {
    if (length == 0) return 1;
    const uint32_t first = offset / kPage;
    const uint32_t last = uint32_t((uint64_t(offset) + length - 1) / kPage);
    for (uint32_t page = first; page <= last; ++page) {
        const uint32_t bit = bit_base + page;
        if (bit >= kJournalBits) return 0;
        uint8_t& byte = s_rp_mod_bits[bit >> 3];
        const uint8_t mask = uint8_t(1u << (bit & 7));
        // The first copy is the one to restore; saving the page again would record bytes already
        // changed.
        if (byte & mask) continue;
        // Growing comes before the bit is set, so a failed allocation cannot mark a page that has
        // no entry.
        if (s_rp_mod_n == s_rp_mod_cap && !journal_grow()) return 0;
        byte |= mask;
        JournalEntry& e = s_rp_mod_log[s_rp_mod_n++];
        e.page = arena_base + size_t(page) * kPage;
        e.bit = bit;
        std::memcpy(e.bytes, e.page, kPage);
        ++g_render_pass_mod_pages;
    }
    return 1;
}

// Restores every logged page and clears its bit, so the page can be journaled again. The log's
// allocation is kept for reuse, and the page counter is not reduced.
void render_pass_mod_arenas_rollback(void) {
    while (s_rp_mod_n > 0) {
        const JournalEntry& e = s_rp_mod_log[--s_rp_mod_n];
        std::memcpy(e.page, e.bytes, kPage);
        s_rp_mod_bits[e.bit >> 3] &= uint8_t(~(1u << (e.bit & 7)));
    }
}

// Covers only the used bytes, mod arena first, and each step depends on the previous ones, so byte
// order matters.
uint64_t render_pass_mod_arenas_hash(void) {
    uint64_t h = 0x14650FB0739D0383ull;
    auto fold = [&h](const uint8_t* p, uint32_t n) {
        for (uint32_t i = 0; i < n; ++i) h = (h ^ p[i]) * 0x100000001B3ull;
    };
    fold(mod_memory, mod_memory_used);
    fold(mod_gpu_dma_memory, mod_gpu_dma_memory_used);
    return h;
}

}  // extern "C"
