// gpu_vk_mask_cells.cpp — the record of cells that may hold the mask bit (see the header).
#include "runtime/gpu/vk/gpu_vk_mask_cells.h"

#include <algorithm>

namespace gpu_vk {

VkMaskCells s_mask_cells;

namespace {

// Cells c0 .. c1 of one row as bits (0 <= c0 <= c1 < 64).
uint64_t column_bits(int c0, int c1) {
    const uint64_t upto = c1 == 63 ? ~uint64_t{0} : (uint64_t{1} << (c1 + 1)) - 1;
    return upto & ~((uint64_t{1} << c0) - 1);
}

}  // namespace

void mask_cells_mark_all(VkMaskCells* m) { std::fill(m->rows, m->rows + kMaskCellRows, ~uint64_t{0}); }

void mask_cells_mark(VkMaskCells* m, int x0, int y0, int x1, int y1) {
    x0 = std::max(x0, 0);
    y0 = std::max(y0, 0);
    x1 = std::min(x1, 1023);
    y1 = std::min(y1, 511);
    if (x0 > x1 || y0 > y1) return;
    const uint64_t bits = column_bits(x0 / kMaskCell, x1 / kMaskCell);
    for (int r = y0 / kMaskCell; r <= y1 / kMaskCell; ++r) m->rows[r] |= bits;
}

void mask_cells_merge(VkMaskCells* m, const VkMaskCells& from) {
    for (int r = 0; r < kMaskCellRows; ++r) m->rows[r] |= from.rows[r];
}

void mask_cells_clear_covered(VkMaskCells* m, int x0, int y0, int x1, int y1) {
    // Only whole cells: round the start up and the end down to cell edges.
    const int c0 = (std::max(x0, 0) + kMaskCell - 1) / kMaskCell, c1 = (std::min(x1, 1023) + 1) / kMaskCell - 1;
    const int r0 = (std::max(y0, 0) + kMaskCell - 1) / kMaskCell, r1 = (std::min(y1, 511) + 1) / kMaskCell - 1;
    if (c0 > c1 || r0 > r1) return;
    const uint64_t bits = column_bits(c0, c1);
    for (int r = r0; r <= r1; ++r) m->rows[r] &= ~bits;
}

bool mask_cells_any(const VkMaskCells& m, int x, int w, int y0, int y1) {
    y0 = std::max(y0, 0);
    y1 = std::min(y1, 511);
    if (w <= 0 || y0 > y1) return false;
    x &= 1023;
    w = std::min(w, 1024);
    const int last = x + w - 1;  // may pass the right edge: the rest wraps to column 0
    uint64_t bits = column_bits(x / kMaskCell, std::min(last, 1023) / kMaskCell);
    if (last > 1023) bits |= column_bits(0, (last - 1024) / kMaskCell);
    for (int r = y0 / kMaskCell; r <= y1 / kMaskCell; ++r)
        if (m.rows[r] & bits) return true;
    return false;
}

}  // namespace gpu_vk
