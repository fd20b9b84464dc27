// dirty_ram.cpp — write tracking and code validity: dirty pages, the text guard, the overlay watch,
// and the invalidation of the interpreter's caches by stores.
#include "runtime/core/dirty_ram.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "runtime/config/env/env_record.h"
#include "runtime/core/dirty_ram_interp.h"
#include "runtime/core/kernel_bless.h"
#include "runtime/core/memory.h"
#include "runtime/core/native_slots.h"
#include "runtime/core/text_source_guard.h"

extern "C" {
// One bit per 4 KiB page, as in the other page bitmaps here: 64 words cover 2048 pages, or 8 MiB.
uint32_t dirty_ram_bitmap[64];
uint32_t g_psx_overlay_watch_bitmap[64];
// Goes up with each store to a watched page, so a holder of overlay code can tell from an
// unchanged count that the page was not stored to.
uint32_t overlay_page_gen[2048];
uint32_t g_dirty_ram_code_gen = 1;
// Moves when earlier validation results may no longer hold for a reason the page generations do
// not show: a new or changed reference, a replaced dirty bitmap, a dropped watch, a restore, a
// boot or a wrapped generation.
uint64_t text_validation_revision = 1;
// The text image's physical range; the high end is exclusive.
uint32_t g_psx_text_write_lo, g_psx_text_write_hi;
uint32_t g_text_image_lo = 0x10000;
uint32_t g_overlay_region_floor = 0x98000;
uint32_t g_text_foreign_pages, g_text_diverged_pages;
uint64_t g_text_native_blocked;
uint64_t text_compare_calls;
uint32_t g_dirty_ram_exec_page_gen[2048];
}

namespace {

constexpr uint32_t kPageShift = 12;
constexpr uint32_t kPageBytes = 1u << kPageShift;
constexpr uint32_t kPerWordBytesPerPage = 128;  // one bit per RAM word
// A full plane holds one bit for each word of 8 MiB: 8 MiB / 4 / 8 = 256 KiB. The segment bitmap
// has three such planes one after another.
constexpr uint32_t kPerWordPlane = 256 * 1024;

// Pages where a store put a value that differs from the reference. The bit stays set even if a
// later store puts the old bytes back; it only says that a byte compare is needed.
uint32_t s_text_modified[64];
// Pages that failed a byte compare in dirty_ram_text_native_ok. They are compared again at each
// query, so they can still pass once the bytes match.
uint32_t s_text_diverged[64];
// Pages that the source image check rejected. They are refused without looking at the live bytes.
uint32_t s_text_foreign[64];
// The caller's buffer, held and not copied: it must outlive its registration and be writable, as
// dirty_ram_text_bless updates it in place.
uint8_t* s_text_ref;
uint64_t s_exact_mismatches;
uint32_t s_last_mismatch[5];  // range start, length, mismatch offset, live byte, reference byte

// -1 means the setting has not been read yet; the first query caches it as 0 or 1 until
// dirty_ram_env_reset.
int s_force_interp = -1;
int s_shellwin_interp = -1;

bool force_interp() {
    if (s_force_interp < 0) s_force_interp = vessik_env_record().core.force_interp.on;
    return s_force_interp;
}
bool shellwin_interp() {
    if (s_shellwin_interp < 0) s_shellwin_interp = vessik_env_record().core.shellwin_interp.on;
    return s_shellwin_interp;
}

inline uint8_t* bytes(uint32_t* words) { return reinterpret_cast<uint8_t*>(words); }
inline bool bit_test(const uint32_t* bm, uint32_t page) { return (bm[page >> 5] >> (page & 31)) & 1; }
inline void bit_set(uint32_t* bm, uint32_t page) { bm[page >> 5] |= 1u << (page & 31); }
inline void bit_clear(uint32_t* bm, uint32_t page) { bm[page >> 5] &= ~(1u << (page & 31)); }

// The dirty query for a RAM offset below the RAM size, after the text-image check: forced
// interpretation, the shell window, overlay and pre-text memory, then the page bitmap.
bool dirty_by_rules(uint32_t off) {
    if (force_interp() && off > 0xFFFF) return true;
    if (shellwin_interp() && off >= 0x30000 && off <= 0x5AFFF) return true;
    // Memory from the overlay floor up, and between the kernel area and the text image, counts as
    // dirty whatever its bit says. With the default image start of 0x10000 the second part is
    // empty.
    if (off >= g_overlay_region_floor || (off > 0xFFFF && off < g_text_image_lo)) return true;
    return bit_test(dirty_ram_bitmap, off >> kPageShift);
}

// A generation that wraps to 0 could repeat a value someone still holds, so the revision moves as
// well.
void bump_page_gen(uint32_t page) {
    if (++overlay_page_gen[page] == 0) ++text_validation_revision;
}

// A store's effect on one page: drops the interpreter's cached words of an executed page and bumps
// the generation of a watched overlay page.
void note_store_page(uint32_t page, uint32_t address, uint32_t width) {
    if (bit_test(g_dirty_ram_exec_page_bitmap, page)) {
        // A page's bits lie together at the same offset in each per-word bitmap: page 0x20 starts
        // at byte 4096, and in the second segment plane at 262144 + 4096.
        const uint32_t at = page * kPerWordBytesPerPage;
        std::memset(bytes(g_dirty_ram_exec_pc_bitmap) + at, 0, kPerWordBytesPerPage);
        std::memset(bytes(g_dirty_ram_dispatch_pc_bitmap) + at, 0, kPerWordBytesPerPage);
        for (uint32_t plane = 0; plane < 3; ++plane)
            std::memset(bytes(g_dirty_ram_dispatch_seg_bitmap) + plane * kPerWordPlane + at, 0, kPerWordBytesPerPage);
        // With the page bit gone, later stores here skip this work until the bit is set again. The
        // generation tells holders of decoded code from this page that it is stale.
        bit_clear(g_dirty_ram_exec_page_bitmap, page);
        ++g_dirty_ram_exec_page_gen[page];
    }
    if (bit_test(g_psx_overlay_watch_bitmap, page)) {
        bump_page_gen(page);
        const PsxNativeHooks& native = g_psx_native_hooks;
        // The loader's hooks may be null, so each is tested before its call.
        if (native.loader_note_code_write) native.loader_note_code_write();
        if (native.loader_active_write_check) native.loader_active_write_check(address, width);
    }
}

// A page whose stores must reset the interpreter's caches or bump an overlay generation.
inline bool page_has_store_work(uint32_t page) {
    return ((g_dirty_ram_exec_page_bitmap[page >> 5] | g_psx_overlay_watch_bitmap[page >> 5]) >> (page & 31)) & 1;
}

// The store-side steps, in order, for a store that meets the kernel area, the text image, a page
// boundary or a page with work to do.
[[gnu::noinline]] void note_store_steps(uint32_t p, uint32_t w, uint32_t v) {
    if (p <= 0xFFFF) {
        if (p < g_psx_ram_size) {
            const uint32_t page = p >> kPageShift;
            // Only the store that first dirties a page moves the code generation; repeated stores
            // to a dirty page leave it alone.
            if (!bit_test(dirty_ram_bitmap, page)) {
                bit_set(dirty_ram_bitmap, page);
                ++g_dirty_ram_code_gen;
            }
        }
        // Runs for each store to the kernel area, also when its page was dirty already.
        psx_kernel_bless_note_store(p);
    }
    if (s_text_ref && p >= g_psx_text_write_lo && p + w <= g_psx_text_write_hi) {
        uint32_t ref = 0;
        std::memcpy(&ref, s_text_ref + (p - g_psx_text_write_lo), w);
        // Only the stored bytes count: for a byte store of 0x1234 the mask is 0xFF and 0x34 is
        // compared. Width 4 is a case of its own because shifting a 32-bit value by 32 is
        // undefined. A store that writes the reference's own bytes leaves the page unmarked.
        const uint32_t mask = w == 4 ? 0xFFFFFFFFu : (1u << (8 * w)) - 1;
        if ((v & mask) != ref) bit_set(s_text_modified, p >> kPageShift);
    }
    const uint32_t pages = g_psx_ram_size >> kPageShift;
    const uint32_t first = p >> kPageShift, last = (p + w - 1) >> kPageShift;
    // A store may cross a page boundary: 4 bytes at 0x1FFE touch pages 1 and 2. The second page is
    // told of the store's last byte alone, which surely lies in it.
    if (last != first && last < pages) note_store_page(last, p + w - 1, 1);
    if (first < pages) note_store_page(first, p, w);
}

// Clips [address, address + length) to RAM like the dirty marking; false when nothing remains.
bool clip_pages(uint32_t address, uint32_t length, uint32_t* first, uint32_t* last) {
    // The address must be physical. One with segment bits, such as 0x80010000, is above the RAM
    // size and is turned away.
    if (length == 0 || address >= g_psx_ram_size) return false;
    uint32_t end = address + length - 1;
    // An end that wrapped past 32 bits or ran beyond RAM becomes the last RAM byte. With 2 MiB of
    // RAM, 0x3000 bytes at 0x1FF000 are cut to page 0x1FF alone.
    if (end < address || end >= g_psx_ram_size) end = g_psx_ram_size - 1;
    *first = address >> kPageShift;
    *last = end >> kPageShift;
    return true;
}

// The length must not be 0, or the end would wrap below the start; range_native_ok turns such a
// range away first.
bool range_has_foreign_page(uint32_t p, uint32_t length) {
    for (uint32_t page = p >> kPageShift; page <= (p + length - 1) >> kPageShift; ++page)
        if (page < 2048 && bit_test(s_text_foreign, page)) return true;
    return false;
}

// One range of the range query; true when it passes.
bool range_native_ok(uint32_t address, uint32_t length) {
    if (length == 0) return false;
    const uint32_t p = address & 0x1FFFFFFF;
    const uint32_t lo = g_psx_text_write_lo, hi = g_psx_text_write_hi;
    // The range must lie wholly inside the text image. Comparing the length with what is left
    // after p avoids the overflow that p + length could have.
    if (p < lo || p >= hi || hi - p < length) return false;
    if (g_text_foreign_pages && range_has_foreign_page(p, length)) return false;
    // The bytes are compared only if some page of the range was modified or counts as dirty;
    // otherwise the range passes without touching RAM.
    bool compare = false;
    for (uint32_t page = p >> kPageShift; page <= (p + length - 1) >> kPageShift && !compare; ++page) {
        uint32_t off = page << kPageShift;
        // Below 8 MiB, RAM repeats, so the offset is folded onto the real RAM before the dirty
        // rules see it.
        if (off < 0x800000) off &= g_psx_ram_mask;
        compare = bit_test(s_text_modified, page) || (off < g_psx_ram_size && dirty_by_rules(off));
    }
    if (!compare) return true;
    ++text_compare_calls;
    const uint8_t* live = g_psx_ram + p;
    const uint8_t* ref = s_text_ref + (p - lo);
    if (std::memcmp(live, ref, length) == 0) return true;
    // The search needs no bound, as memcmp has just found a difference within the length.
    uint32_t i = 0;
    while (live[i] == ref[i]) ++i;
    // Only the latest mismatch is kept, while the counter covers all since the image was
    // registered.
    s_last_mismatch[0] = p;
    s_last_mismatch[1] = length;
    s_last_mismatch[2] = p + i;
    s_last_mismatch[3] = live[i];
    s_last_mismatch[4] = ref[i];
    ++s_exact_mismatches;
    return false;
}

}  // namespace

extern "C" {

// Makes the next query read both settings from the environment record again.
void dirty_ram_env_reset(void) { s_force_interp = s_shellwin_interp = -1; }

// Most stores land above the kernel area, outside the text image, within one page that holds no
// interpreted code and no watched overlay: those are told apart with a few compares and one bitmap
// test, and only the others run the steps.
void dirty_ram_note_store(uint32_t p, uint32_t w, uint32_t v) {
    const uint32_t first = p >> kPageShift;
    const bool in_text = s_text_ref && p >= g_psx_text_write_lo && p + w <= g_psx_text_write_hi;
    // The RAM size test has to come first: a page number beyond RAM could index past the 64-word
    // bitmaps that page_has_store_work reads.
    const bool plain_page = ((p + w - 1) >> kPageShift) == first &&
                            (first >= (g_psx_ram_size >> kPageShift) || !page_has_store_work(first));
    if (p <= 0xFFFF || in_text || !plain_page) [[unlikely]] note_store_steps(p, w, v);
}

int dirty_ram_is_dirty(uint32_t address) {
    uint32_t off = address & 0x1FFFFFFF;
    // Folds RAM mirrors in the first 8 MiB: with 2 MiB of RAM, 0x80212345 becomes 0x12345. Higher
    // addresses such as the scratchpad keep their bits, fail the size test below and count as not
    // dirty.
    if ((off & 0x1F800000) == 0) off &= g_psx_ram_mask;
    if (off >= g_psx_ram_size) return 0;
    return dirty_by_rules(off);
}

int dirty_ram_text_native_ok(uint32_t offset) {
    // Has to come before the byte compare, which would otherwise let a dirty page with matching
    // bytes run natively despite the setting.
    if (force_interp() && offset > 0xFFFF) return 0;
    const uint32_t lo = g_psx_text_write_lo, hi = g_psx_text_write_hi;
    // Outside the text image there is no reference to compare with, so the dirty state alone
    // decides.
    if (!s_text_ref || offset < lo || offset >= hi) return !dirty_ram_is_dirty(offset);
    const uint32_t page = offset >> kPageShift;
    if (g_text_foreign_pages && bit_test(s_text_foreign, page)) {
        ++g_text_native_blocked;
        return 0;
    }
    // The cheap way out for a page with no mark against it; any mark leads to the compare, which
    // has the last word.
    if (!bit_test(s_text_modified, page) && !bit_test(s_text_diverged, page) && !dirty_ram_is_dirty(offset))
        return 1;
    ++text_compare_calls;
    // Compares at most 256 bytes from the queried offset, cut at the image's end: at 64 bytes
    // before the end only those 64 are read.
    const uint32_t n = std::min(hi - offset, 256u);
    if (std::memcmp(g_psx_ram + offset, s_text_ref + (offset - lo), n) == 0) return 1;
    // A page is counted once as diverged, however often its compare fails, while the blocked
    // counter goes up at each refusal.
    if (!bit_test(s_text_diverged, page)) {
        bit_set(s_text_diverged, page);
        ++g_text_diverged_pages;
    }
    ++g_text_native_blocked;
    return 0;
}

// All ranges must pass and the first failure ends the query, so a refused query adds one to the
// blocked counter. An empty list is refused, since it proves nothing about the code.
int dirty_ram_text_native_ok_ranges(const PsxCodeRange* ranges, uint32_t count) {
    if (!s_text_ref || !ranges || count == 0 || force_interp()) return 0;
    for (uint32_t i = 0; i < count; ++i) {
        if (!range_native_ok(ranges[i].address, ranges[i].length)) {
            ++g_text_native_blocked;
            return 0;
        }
    }
    return 1;
}

int dirty_ram_text_native_ok_ranges_from(const PsxCodeRange* ranges, uint32_t count, uintptr_t) {
    return dirty_ram_text_native_ok_ranges(ranges, count);
}

void dirty_ram_mark_executable_range(uint32_t address, uint32_t length) {
    uint32_t first, last;
    if (!clip_pages(address, length, &first, &last)) return;
    // Pages are marked whole, so even a one-byte range makes its 4 KiB dirty.
    for (uint32_t page = first; page <= last; ++page) bit_set(dirty_ram_bitmap, page);
    ++g_dirty_ram_code_gen;
}

// Only the generations move here; the dirty bits and the interpreter's bitmaps keep their state.
void dirty_ram_exec_pages_changed(uint32_t address, uint32_t length) {
    uint32_t first, last;
    if (!clip_pages(address, length, &first, &last)) return;
    for (uint32_t page = first; page <= last; ++page) ++g_dirty_ram_exec_page_gen[page];
}

void dirty_ram_clear_image_baseline(void) {
    if (g_overlay_region_floor <= 0x10000) return;
    // The kernel area below 0x10000 keeps its dirty bits. With the default bounds and 2 MiB of
    // RAM, pages 0x10 to 0x97 are cleared.
    const uint32_t from = std::max(g_text_image_lo, 0x10000u);
    const uint32_t to = std::min(g_overlay_region_floor, g_psx_ram_size);
    for (uint32_t page = from >> kPageShift; (page << kPageShift) < to; ++page) bit_clear(dirty_ram_bitmap, page);
}

void dirty_ram_set_bitmap_words(const uint32_t* words, uint32_t n) {
    ++text_validation_revision;
    std::memset(dirty_ram_bitmap, 0, sizeof dirty_ram_bitmap);
    // A null pointer leaves the map empty, a short list leaves the remaining words 0, and words
    // past the 64th are ignored.
    if (words) std::memcpy(dirty_ram_bitmap, words, std::min(n, 64u) * sizeof(uint32_t));
    ++g_dirty_ram_code_gen;
}

uint32_t dirty_ram_get_bitmap(void) { return dirty_ram_bitmap[0]; }
uint32_t dirty_ram_get_bitmap_word(uint32_t i) { return i < 64 ? dirty_ram_bitmap[i] : 0; }
// Rounds up to whole words: 2 MiB is 512 pages, or 16 words.
uint32_t dirty_ram_get_bitmap_word_count(void) { return ((g_psx_ram_size >> kPageShift) + 31) >> 5; }

void dirty_ram_register_text_image(uint32_t address, uint8_t* data, uint32_t size) {
    if (!data || size == 0 || address >= g_psx_ram_size) return;
    ++text_validation_revision;
    g_psx_text_write_lo = address;
    s_text_ref = data;
    // The size is cut to the RAM left above the address; the subtraction cannot wrap, because the
    // address was checked above.
    g_psx_text_write_hi = address + std::min(size, g_psx_ram_size - address);
    std::memset(s_text_modified, 0, sizeof s_text_modified);
    std::memset(s_text_diverged, 0, sizeof s_text_diverged);
    std::memset(s_text_foreign, 0, sizeof s_text_foreign);
    g_text_foreign_pages = 0;
    g_text_native_blocked = 0;
    g_text_diverged_pages = 0;
    s_exact_mismatches = 0;
    std::memset(s_last_mismatch, 0, sizeof s_last_mismatch);
}

// Replaces the whole set of foreign pages. Registering a text image clears that set, so this call
// has to follow the registration to have an effect.
uint32_t dirty_ram_text_note_source_image(const uint8_t* data, uint32_t address, uint32_t length,
                                          const uint32_t* page_crcs, uint32_t crc_count, uint32_t crc_base,
                                          uint32_t crc_span, uint32_t* first_page) {
    std::memset(s_text_foreign, 0, sizeof s_text_foreign);
    if (address >= g_psx_ram_size) {
        g_text_foreign_pages = 0;
        if (first_page) *first_page = 0;
        return 0;
    }
    length = std::min(length, g_psx_ram_size - address);
    g_text_foreign_pages = psx_text_source_mismatch(data, address, length, page_crcs, crc_count, crc_base,
                                                    crc_span, s_text_foreign, 64, first_page);
    return g_text_foreign_pages;
}

void dirty_ram_text_bless(uint32_t address, const uint8_t* source, uint32_t length) {
    if (!s_text_ref || !source) return;
    // Works in 64 bits so that address + length cannot wrap, and keeps only the part that overlaps
    // the text image. For a source at 0xF000 and text from 0x10000, copying starts 0x1000 bytes
    // into the source.
    const uint64_t start = std::max<uint64_t>(address, g_psx_text_write_lo);
    const uint64_t end = std::min<uint64_t>(uint64_t(address) + length, g_psx_text_write_hi);
    if (start >= end) return;
    uint8_t* ref = s_text_ref + (start - g_psx_text_write_lo);
    const uint8_t* src = source + (start - address);
    const size_t n = size_t(end - start);
    // Identical bytes leave the reference valid, so no revision moves and no earlier validation is
    // lost.
    if (std::memcmp(ref, src, n) == 0) return;
    std::memcpy(ref, src, n);
    ++text_validation_revision;
    // The diverged marks were made against the old reference. Modified marks stay, so the next
    // query compares the live bytes with the new one.
    for (uint64_t page = start >> kPageShift; page <= (end - 1) >> kPageShift; ++page)
        if (bit_test(s_text_diverged, uint32_t(page))) {
            bit_clear(s_text_diverged, uint32_t(page));
            if (g_text_diverged_pages) --g_text_diverged_pages;
        }
}

// The old marks describe the RAM before the restore, so the modified bits are rebuilt by comparing
// RAM with the reference. The foreign pages stay as they were.
void dirty_ram_text_guard_resync_after_restore(void) {
    ++text_validation_revision;
    std::memset(s_text_modified, 0, sizeof s_text_modified);
    std::memset(s_text_diverged, 0, sizeof s_text_diverged);
    g_text_diverged_pages = 0;
    if (!s_text_ref) return;
    const uint32_t lo = g_psx_text_write_lo;
    const uint32_t hi = std::min(g_psx_text_write_hi, g_psx_ram_size);
    for (uint32_t at = lo; at < hi;) {
        // Each piece ends at the next page boundary or at the image's end, so a difference marks
        // just its own page. An image from 0x10800 starts with a piece up to 0x11000.
        const uint32_t piece_end = std::min((at & ~(kPageBytes - 1)) + kPageBytes, hi);
        if (std::memcmp(g_psx_ram + at, s_text_ref + (at - lo), piece_end - at) != 0)
            bit_set(s_text_modified, at >> kPageShift);
        at = piece_end;
    }
}

uint64_t dirty_ram_text_validation_revision(void) { return text_validation_revision; }
uint64_t dirty_ram_text_compare_calls(void) { return text_compare_calls; }
uint32_t dirty_ram_text_foreign_pages(void) { return g_text_foreign_pages; }
uint32_t dirty_ram_text_diverged_pages(void) { return g_text_diverged_pages; }
uint64_t dirty_ram_text_native_blocked(void) { return g_text_native_blocked; }
int dirty_ram_text_image_registered(void) { return s_text_ref != nullptr; }
// The bounds are written even when no image is registered; the return value tells whether they
// mean anything.
int dirty_ram_text_image_range(uint32_t* lo, uint32_t* hi) {
    if (lo) *lo = g_psx_text_write_lo;
    if (hi) *hi = g_psx_text_write_hi;
    return s_text_ref != nullptr;
}
uint32_t dirty_ram_text_modified_bitmap_word(uint32_t i) { return i < 64 ? s_text_modified[i] : 0; }
uint32_t dirty_ram_text_diverged_bitmap_word(uint32_t i) { return i < 64 ? s_text_diverged[i] : 0; }
void dirty_ram_text_exact_mismatch_stats(uint64_t* count, uint32_t record[5]) {
    if (count) *count = s_exact_mismatches;
    if (record) std::memcpy(record, s_last_mismatch, sizeof s_last_mismatch);
}

void overlay_watch_set_range(uint32_t address, uint32_t length) {
    uint32_t first, last;
    if (!clip_pages(address, length, &first, &last)) return;
    for (uint32_t page = first; page <= last; ++page) bit_set(g_psx_overlay_watch_bitmap, page);
}

void overlay_watch_clear_range(uint32_t address, uint32_t length) {
    uint32_t first, last;
    if (!clip_pages(address, length, &first, &last)) return;
    for (uint32_t page = first; page <= last; ++page) bit_clear(g_psx_overlay_watch_bitmap, page);
    // Once unwatched, these pages' generations no longer follow stores, so an unchanged sum would
    // prove nothing; the revision makes holders validate again.
    ++text_validation_revision;
}

uint64_t overlay_watch_pagegen_sum64(uint32_t address, uint32_t length) {
    uint32_t first, last;
    if (!clip_pages(address, length, &first, &last)) return 0;
    // Up to 2048 generations of 32 bits add up without overflow in 64 bits; the 32-bit variant
    // below keeps only the low half.
    uint64_t sum = 0;
    for (uint32_t page = first; page <= last; ++page) sum += overlay_page_gen[page];
    return sum;
}

uint32_t overlay_watch_pagegen_sum(uint32_t address, uint32_t length) {
    return uint32_t(overlay_watch_pagegen_sum64(address, length));
}

void overlay_watch_invalidate_after_ram_restore(void) {
    // A restore can change any page, so every generation moves, watched or not.
    for (uint32_t page = 0; page < 2048; ++page) {
        bump_page_gen(page);
        ++g_dirty_ram_exec_page_gen[page];
    }
    const PsxNativeHooks& native = g_psx_native_hooks;
    if (native.loader_note_code_write) native.loader_note_code_write();
    dirty_ram_text_guard_resync_after_restore();
    psx_kernel_bless_resync_after_restore();
    // The loader comes last, when the generations, the text marks and the kernel state already
    // describe the restored RAM.
    if (native.loader_resync_validation_after_restore) native.loader_resync_validation_after_restore();
}

// The registered text image and its foreign pages stay in force across a boot; only what was
// learned from running code and stores is dropped.
void dirty_ram_reset_for_boot(void) {
    ++text_validation_revision;
    std::memset(dirty_ram_bitmap, 0, sizeof dirty_ram_bitmap);
    std::memset(s_text_modified, 0, sizeof s_text_modified);
    std::memset(s_text_diverged, 0, sizeof s_text_diverged);
    g_text_diverged_pages = 0;
    std::memset(g_psx_overlay_watch_bitmap, 0, sizeof g_psx_overlay_watch_bitmap);
    std::memset(overlay_page_gen, 0, sizeof overlay_page_gen);
    std::memset(g_dirty_ram_exec_page_bitmap, 0, sizeof g_dirty_ram_exec_page_bitmap);
    std::memset(g_dirty_ram_exec_pc_bitmap, 0, sizeof g_dirty_ram_exec_pc_bitmap);
    std::memset(g_dirty_ram_dispatch_pc_bitmap, 0, sizeof g_dirty_ram_dispatch_pc_bitmap);
    std::memset(g_dirty_ram_dispatch_seg_bitmap, 0, sizeof g_dirty_ram_dispatch_seg_bitmap);
    std::memset(g_dirty_ram_call_target_seg_bitmap, 0, sizeof g_dirty_ram_call_target_seg_bitmap);
    // These go up instead of back to 0, so a generation remembered from before the boot does not
    // match the page's new one.
    for (uint32_t& gen : g_dirty_ram_exec_page_gen) ++gen;
    ++g_dirty_ram_code_gen;
    // The entry-poll cadence starts afresh, as after a state restore: a game booted after another in
    // one process checks for interrupts at the same entries as in a fresh process.
    dirty_ram_irq_ambient_resync_after_restore();
}

}  // extern "C"
