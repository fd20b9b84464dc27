// overlay_capture_dma.cpp — the capture store's DMA hooks and region table (see overlay_capture.h).
//
// Before DMA overwrites RAM, the evidence of code that ran in the pages it hits is snapshotted (for
// the preserve writer, or committed at once when 64 snapshots are already held) and then cleared,
// so that the next code loaded there starts a fresh epoch. After DMA, the region table keeps a copy
// of the bytes left at each target address and the overlay loader hears of new or changed ones.
// Emulation thread only.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "runtime/core/dirty_ram.h"
#include "runtime/core/dirty_ram_interp.h"
#include "runtime/core/memory.h"
#include "runtime/debug/diagnostics.h"
#include "runtime/native/overlay_capture.h"
#include "runtime/native/overlay_loader.h"
#include "runtime/native/overlay_preserve.h"
#include "runtime/state/crc32.h"

namespace {

constexpr uint32_t kMaxEntries = 4096;
constexpr int kSpanOnDma = 7, kSpanBeforeDma = 8;

struct Entry {
    uint32_t address;  // as DMA passes it
    uint32_t length;
    std::unique_ptr<uint8_t[]> bytes;
};

Entry s_entries[kMaxEntries];
uint32_t s_count = 0;
int s_active = 0;  // latched by the first DMA after the game's start; never cleared
CaptureCacheCheck s_cache_check = nullptr;

void cache_check(uint32_t address, uint32_t length, const void* bytes) {
    if (s_cache_check)
        s_cache_check(address, length, bytes);
    else
        overlay_loader_check_cache(address, length, bytes);
}

std::unique_ptr<uint8_t[]> copy_of(const void* bytes, uint32_t length) {
    std::unique_ptr<uint8_t[]> p(new (std::nothrow) uint8_t[length]);
    if (p) std::memcpy(p.get(), bytes, length);
    return p;
}

void on_dma(uint32_t address, uint32_t length, const void* bytes) {
    if (!overlay_capture_is_enabled() || length == 0 || !bytes) return;
    if (!s_active) {
        if (!fntrace_is_game_started()) return;
        s_active = 1;
    }
    for (uint32_t i = 0; i < s_count; ++i) {
        Entry& e = s_entries[i];
        if (e.address != address) continue;
        if (e.length == length && std::memcmp(e.bytes.get(), bytes, length) == 0) return;
        auto fresh = copy_of(bytes, length);
        if (!fresh) return;
        e.bytes = std::move(fresh);
        e.length = length;
        cache_check(address, length, bytes);
        return;
    }
    if (s_count == kMaxEntries) return;
    auto copy = copy_of(bytes, length);
    if (!copy) return;
    s_entries[s_count++] = Entry{address, length, std::move(copy)};
    cache_check(address, length, bytes);
}

// Clears the evidence of pages [first, last] in every map.
void clear_pages(uint32_t first, uint32_t last) {
    const uint32_t w0 = first * 32, w1 = std::min((last + 1) * 32, kCaptureMapWords);
    if (w0 < w1) {
        const size_t n = size_t(w1 - w0) * 4;
        std::memset(g_dirty_ram_exec_pc_bitmap + w0, 0, n);
        std::memset(g_dirty_ram_dispatch_pc_bitmap + w0, 0, n);
        for (uint32_t plane = 0; plane < 3; ++plane)
            std::memset(g_dirty_ram_dispatch_seg_bitmap + plane * kCaptureMapWords + w0, 0, n);
    }
    for (uint32_t page = first; page <= last && page < kDirtyRamPageBitmapWords * 32; ++page)
        g_dirty_ram_exec_page_bitmap[page >> 5] &= ~(1u << (page & 31));
    dirty_ram_exec_pages_changed(first << 12, (last - first + 1) << 12);
}

// Commits the pages' evidence from the live maps on this thread: true when it is in the store.
bool commit_now(uint32_t first_byte, uint32_t end_byte) {
    uint32_t pages[kDirtyRamPageBitmapWords];
    const uint32_t wc = std::min<uint32_t>(dirty_ram_get_bitmap_word_count(), kDirtyRamPageBitmapWords);
    capture_executed_pages(pages, wc, g_dirty_ram_exec_pc_bitmap, first_byte, end_byte, 1);
    return write_and_commit_snapshot(wc, pages, g_dirty_ram_dispatch_pc_bitmap, g_dirty_ram_dispatch_seg_bitmap,
                                     g_dirty_ram_exec_pc_bitmap, memory_get_ram_ptr(), "preserve-sync-fallback",
                                     capture_next_sequence()) != 0;
}

void before_dma(uint32_t address, uint32_t length) {
    if (!overlay_capture_is_enabled() || !s_active || length == 0) return;
    const uint32_t offset = address & g_psx_ram_mask & 0x7FFFFFu;
    if (offset >= g_psx_ram_size) return;
    const uint64_t sum = uint64_t(offset) + length;
    const uint32_t end = sum > g_psx_ram_size ? g_psx_ram_size : uint32_t(sum);
    const uint32_t first = offset / 4096, last = (end - 1) / 4096;
    bool executed = false;
    for (uint32_t w = first * 32; w < (last + 1) * 32 && !executed; ++w) executed = g_dirty_ram_exec_pc_bitmap[w] != 0;
    if (!executed) return;

    const uint32_t first_byte = first * 4096, end_byte = (last + 1) * 4096;
    const bool at_cap = preserve_held() >= kPreserveCap;
    bool queued = false;
    if (!at_cap && preserve_writer_start()) {
        if (CaptureSnapshot* s = capture_snapshot_create(first_byte, end_byte)) {
            queued = preserve_enqueue(s) != 0;
            if (!queued) capture_snapshot_free(s);
        }
    }
    if (!queued) {
        if (commit_now(first_byte, end_byte)) {
            if (at_cap) preserve_note_sync_commit();
        } else if (preserve_note_lost() == 1) {
            std::fprintf(stderr,
                         "vessik: ERROR: could not preserve outgoing overlay evidence; discarding stale epoch "
                         "(further losses are counted, not printed)\n");
        }
    }
    clear_pages(first, last);
}

}  // namespace

extern "C" {

void overlay_capture_on_dma(uint32_t address, uint32_t length, const void* bytes) {
    const uint64_t begin = host_span_begin();
    on_dma(address, length, bytes);
    host_span_end(kSpanOnDma, begin, int(address));
}

void overlay_capture_before_dma(uint32_t address, uint32_t length) {
    const uint64_t begin = host_span_begin();
    before_dma(address, length);
    host_span_end(kSpanBeforeDma, begin, int(address));
}

int overlay_capture_is_active(void) { return s_active; }

uint32_t overlay_capture_count(void) { return s_count; }

uint32_t overlay_capture_get_region_crc(uint32_t address, uint32_t size) {
    std::unique_ptr<uint8_t[]> window(new (std::nothrow) uint8_t[size ? size : 1]());
    if (!window) return 0;
    const uint64_t end = uint64_t(address) + size;
    for (uint32_t i = 0; i < s_count; ++i) {
        const Entry& e = s_entries[i];
        if (e.address < address || e.address >= end) continue;
        const uint64_t at = e.address - address;
        const uint64_t n = std::min<uint64_t>(e.length, size - at);
        std::memcpy(window.get() + at, e.bytes.get(), size_t(n));
    }
    return crc32_compute(window.get(), size);
}

void overlay_capture_dma_reset_for_test(void) {
    for (uint32_t i = 0; i < s_count; ++i) s_entries[i] = Entry{};
    s_count = 0;
    s_active = 0;
}

void overlay_capture_set_cache_check_for_test(CaptureCacheCheck check) { s_cache_check = check; }

}  // extern "C"
