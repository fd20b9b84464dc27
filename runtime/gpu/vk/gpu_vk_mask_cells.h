// gpu_vk_mask_cells.h — a conservative record of where the Vulkan renderer's VRAM may hold words
// with bit 15 (the mask bit), in cells of 16 x 16 VRAM pixels. A cell is marked whenever something
// may have put the bit there (an upload with masked words, drawing with set-mask on, textured
// drawing from a source that may hold the bit, a copy from such a source) and cleared only when an
// upload without the bit overwrites it whole. An opaque textured batch whose texels cannot have the
// bit leaves out its stencil-only pass, and a semi-transparent one its pass for bit-15 texels.
// Kept by gpu_vk_transfer.cpp (uploads, copies), gpu_vk_batch.cpp and gpu_vk_prims.cpp (drawing).
#pragma once
#include <cstdint>

namespace gpu_vk {

inline constexpr int kMaskCell = 16;  // VRAM pixels per cell side
inline constexpr int kMaskCellCols = 1024 / kMaskCell, kMaskCellRows = 512 / kMaskCell;
static_assert(kMaskCellCols == 64, "one 64-bit word per cell row");

struct VkMaskCells {
    uint64_t rows[kMaskCellRows];  // bit c of rows[r]: cell (c, r) may hold bit 15
};

// Every cell may hold the bit (the state before anything is known).
void mask_cells_mark_all(VkMaskCells* m);
// The cells meeting the inclusive rectangle may hold the bit (clipped to VRAM).
void mask_cells_mark(VkMaskCells* m, int x0, int y0, int x1, int y1);
// The cells marked in `from` may hold the bit in `m` too.
void mask_cells_merge(VkMaskCells* m, const VkMaskCells& from);
// The cells lying wholly inside the inclusive rectangle hold no bit any more.
void mask_cells_clear_covered(VkMaskCells* m, int x0, int y0, int x1, int y1);
// Whether a word of columns x .. x + w - 1 (wrapping at VRAM's right edge) in the inclusive rows
// y0 .. y1 may hold the bit.
bool mask_cells_any(const VkMaskCells& m, int x, int w, int y0, int y1);

// The renderer's record of its VRAM image (and the raw words packed from it).
extern VkMaskCells s_mask_cells;

}  // namespace gpu_vk
