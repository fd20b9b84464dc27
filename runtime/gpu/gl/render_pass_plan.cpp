// render_pass_plan.cpp — what guest code may touch while a render pass re-runs it.
//
// A pass checkpoints RAM, the scratchpad, the CPU, the interrupt controller, the root counters, the
// DMA controller and the GPU, and nothing else. Stores are therefore performed only where the
// rollback reaches, every other store is dropped and counted by class; VRAM writes outside the pass
// rectangle are saved into the journal first (or refused when they cannot be). No state of its own:
// the journal belongs to the OpenGL side.
#include <cstdlib>
#include <cstring>

#include "runtime/gpu/render_pass.h"

namespace {

// Both ports are matched by exact physical address, so a store to 0x1F801811 equals neither and
// ends in kRenderPassDropOther.
constexpr uint32_t kGp0 = 0x1F801810, kGp1 = 0x1F801814;

bool in(uint32_t p, uint32_t lo, uint32_t hi) { return p >= lo && p <= hi; }

// Writes the least significant byte first whatever the host's byte order: 0x11223344 with count 2
// stores 44 then 33. A count above 4 would shift a 32-bit value out of range.
void put_bytes(uint8_t* dst, uint32_t value, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) dst[i] = uint8_t(value >> (8 * i));
}

}  // namespace

extern "C" {

void (*g_render_pass_device_read_hook)(uint32_t address, int width) = nullptr;

int render_pass_mmio_read_allowed(uint32_t address, int width) {
    if (!g_psx_render_pass_active) return 1;
    const uint32_t p = address & 0x1FFFFFFF;
    // Reading some of these registers changes the device, for instance by taking a byte out of a
    // FIFO, and the pass keeps no checkpoint that could put it back.
    const bool refused = in(p, 0x1F801040, 0x1F80105F) || in(p, 0x1F801800, 0x1F801803) ||
                         in(p, 0x1F801820, 0x1F801827) || in(p, 0x1F801C00, 0x1F801FFF);
    if (!refused) return 1;
    // The hook gets the physical address, with the segment bits already masked off.
    if (g_render_pass_device_read_hook) g_render_pass_device_read_hook(p, width);
    return 0;
}

// Answers -1 when the store may go ahead, otherwise the drop class to count it under. p must
// already be physical, since no masking is done here.
int render_pass_mmio_class(uint32_t p, uint32_t value, int width) {
    if (p == kGp0) return width == 4 ? -1 : kRenderPassDropGpu;
    if (p == kGp1) {
        const uint32_t cmd = value >> 24;
        // The GP1 command is the top byte, so 0x04000002 passes as command 04h, while 0x05000000
        // is dropped, as is a store narrower than 32 bits.
        return width == 4 && (cmd == 0x04 || cmd == 0x10) ? -1 : kRenderPassDropGpu;
    }
    if (in(p, 0x1F801070, 0x1F801077)) return -1;                                  // I_STAT, I_MASK
    // Must come before the wider DMA range on the next line, which contains these registers and
    // would drop them.
    if (in(p, 0x1F8010A0, 0x1F8010AF) || in(p, 0x1F8010E0, 0x1F8010F7)) return -1;  // GPU, OTC, DPCR, DICR
    if (in(p, 0x1F801080, 0x1F8010FF)) return kRenderPassDropDma;
    if (in(p, 0x1F801C00, 0x1F801FFF)) return kRenderPassDropSpu;
    if (in(p, 0x1F801800, 0x1F801803)) return kRenderPassDropCd;
    if (in(p, 0x1F801100, 0x1F80112F)) return kRenderPassDropTimer;
    return kRenderPassDropOther;
}

int render_pass_store_to(const RenderPassStoreTarget* t, uint32_t address, uint32_t value, int width) {
    if (address > 0xBFFFFFFFu) return kRenderPassDropOther;
    // Nothing is written here, yet the answer is the same -1 as for a performed store.
    if (t->bypass) return -1;
    const uint32_t w = width == 4 ? 4u : width == 2 ? 2u : 1u;
    uint32_t p = address & 0x1FFFFFFF;
    if ((address & 0x1F800000) == 0) {  // RAM and its mirrors
        // Folds the mirrors onto one copy of RAM, which needs ram_size to be a power of two. With
        // 2 MB, 0x80200010 lands on offset 0x10.
        p &= t->ram_size - 1;
        // A store that straddles the end is cut, not wrapped: with 2 MB, a word at offset 0x1FFFFE
        // writes 2 bytes.
        const uint32_t n = p + w <= t->ram_size ? w : t->ram_size - p;
        put_bytes(t->ram + p, value, n);
        return -1;
    }
    if (p <= 0x1F7FFFFF) return kRenderPassDropOther;
    if (p < 0x1F800000 + t->scratchpad_size) {
        const uint32_t off = p - 0x1F800000;
        const uint32_t n = off + w <= t->scratchpad_size ? w : t->scratchpad_size - off;
        put_bytes(t->scratchpad + off, value, n);
        return -1;
    }
    if (!in(p, 0x1F801000, 0x1F803FFF)) return kRenderPassDropOther;
    const int cls = render_pass_mmio_class(p, value, int(w));
    if (cls < 0 && t->io_write) t->io_write(p, value, width);
    return cls;
}

// Answers 0 when nothing needs saving, 1 when the caller must journal the rectangle left in x, y,
// w, h before the write, and 2 when the write is refused. The four values are rewritten by the
// clipping whatever the answer.
int render_pass_vram_policy(const RenderPassJournal* j, int px, int py, int pw, int ph, int vram_w, int vram_h,
                            int journal_allowed, int* x, int* y, int* w, int* h) {
    if (*w <= 0 || *h <= 0) return 0;
    // The part left of VRAM is taken off the width: x -3 with w 10 becomes x 0 with w 7.
    if (*x < 0) {
        *w += *x;
        *x = 0;
    }
    if (*y < 0) {
        *h += *y;
        *y = 0;
    }
    if (*x + *w > vram_w) *w = vram_w - *x;
    if (*y + *h > vram_h) *h = vram_h - *y;
    // A rectangle wholly outside VRAM has a zero or negative size by now, so it touches nothing.
    if (*w <= 0 || *h <= 0) return 0;
    const auto inside = [&](int rx, int ry, int rw, int rh) {
        return *x >= rx && *y >= ry && *x + *w <= rx + rw && *y + *h <= ry + rh;
    };
    if (inside(px, py, pw, ph)) return 0;
    if (!journal_allowed) return 2;
    // Only a single entry that covers the whole rectangle counts. One covered by two entries
    // together is saved again, which the newest-first rollback tolerates.
    for (int i = 0; i < j->count; ++i)
        if (inside(j->x[i], j->y[i], j->w[i], j->h[i])) return 0;
    if (j->count >= kRenderPassJournalEntries) return 2;
    // Widening the last entry to all of VRAM makes every later rectangle fall inside it, so the
    // journal cannot run out afterwards.
    if (j->count == kRenderPassJournalEntries - 1) {  // the last entry saves everything
        *x = 0;
        *y = 0;
        *w = vram_w;
        *h = vram_h;
    }
    return 1;
}

// Must run before the VRAM write it protects. The rectangle has to lie inside VRAM already,
// because it is not clipped here.
int render_pass_journal_add(RenderPassJournal* j, const uint16_t* vram, int stride, int x, int y, int w, int h) {
    if (w <= 0 || h <= 0 || j->count > kRenderPassJournalEntries - 1) return -1;
    const int i = j->count;
    const uint64_t need = uint64_t(w) * uint64_t(h);
    if (j->capacity[i] < need) {
        // Capacity counts pixels, not bytes. If realloc fails, the old buffer stays valid and
        // owned by the entry, and count is unchanged.
        void* grown = std::realloc(j->data[i], size_t(need) * sizeof(uint16_t));
        if (!grown) return -1;
        j->data[i] = static_cast<uint16_t*>(grown);
        j->capacity[i] = need;
    }
    for (int row = 0; row < h; ++row)
        std::memcpy(j->data[i] + size_t(row) * size_t(w), vram + size_t(y + row) * size_t(stride) + size_t(x),
                    size_t(w) * sizeof(uint16_t));
    j->x[i] = x;
    j->y[i] = y;
    j->w[i] = w;
    j->h[i] = h;
    // The entry counts only once its pixels and rectangle are complete.
    j->count = i + 1;
    return i;
}

void render_pass_journal_rollback(RenderPassJournal* j, uint16_t* vram, int stride) {
    // Newest first, because entries may overlap: if entry 0 saved A and entry 1 later saved B for
    // the same pixel, undoing 1 and then 0 leaves A.
    for (int i = j->count - 1; i >= 0; --i)
        for (int row = 0; row < j->h[i]; ++row)
            std::memcpy(vram + size_t(j->y[i] + row) * size_t(stride) + size_t(j->x[i]),
                        j->data[i] + size_t(row) * size_t(j->w[i]), size_t(j->w[i]) * sizeof(uint16_t));
    // The buffers and their capacities stay for the next pass to reuse.
    j->count = 0;
}

void render_pass_journal_free(RenderPassJournal* j) {
    // Walks all entries, not just count, since a rollback leaves buffers behind. Null with
    // capacity 0 lets the next add allocate afresh.
    for (int i = 0; i < kRenderPassJournalEntries; ++i) {
        std::free(j->data[i]);
        j->data[i] = nullptr;
        j->capacity[i] = 0;
    }
    j->count = 0;
}

int render_pass_stereo_pair_fresh(uint64_t pair_cycle, uint64_t present_cycle, uint32_t vblank_cycles) {
    // Without this test the unsigned subtraction below would wrap to a huge age.
    if (present_cycle < pair_cycle) return 0;
    // The limit is inclusive: with 100 cycles per VBlank, an age of 2400 is fresh and 2401 is not.
    return present_cycle - pair_cycle <= 24ull * vblank_cycles ? 1 : 0;
}

}  // extern "C"
