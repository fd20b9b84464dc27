// text_source_guard.cpp — per-page CRC comparison of a source image with the image the native text
// was generated from.
#include "runtime/core/text_source_guard.h"

#include <algorithm>

#include "runtime/core/exec_core_pending.h"

extern "C" uint32_t psx_text_source_mismatch(const uint8_t* data, uint32_t address, uint32_t length,
                                             const uint32_t* page_crcs, uint32_t crc_count, uint32_t crc_base,
                                             uint32_t crc_span, uint32_t* bitmap, uint32_t bitmap_words,
                                             uint32_t* first_page) {
    if (first_page) *first_page = 0;
    if (!data || !length || !page_crcs || !crc_count || !crc_span || !bitmap || !bitmap_words) return 0;
    uint32_t found = 0;
    auto mark = [&](uint32_t at) {
        const uint32_t page = at >> 12;
        if ((page >> 5) >= bitmap_words || ((bitmap[page >> 5] >> (page & 31)) & 1)) return;
        bitmap[page >> 5] |= 1u << (page & 31);
        if (found++ == 0 && first_page) *first_page = at & ~0xFFFu;
    };
    if (address != crc_base) {
        // The image does not start where the CRCs were taken: nothing of it can be trusted.
        for (uint64_t at = address & ~0xFFFull; at < uint64_t(address) + length; at += 0x1000) mark(uint32_t(at));
        return found;
    }
    const uint64_t end = uint64_t(address) + crc_span;
    uint64_t at = address;
    for (uint32_t i = 0; i < crc_count && at < end; ++i) {
        const uint64_t piece_end = std::min<uint64_t>((at & ~0xFFFull) + 0x1000, end);
        const bool short_data = piece_end - address > length;
        if (short_data || crc32_compute(data + (at - address), uint32_t(piece_end - at)) != page_crcs[i])
            mark(uint32_t(at));
        at = piece_end;
    }
    return found;
}
