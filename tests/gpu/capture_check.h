// capture_check.h — what machine-state captures (save states, rewind, rollback) see of a GPU
// renderer's drawing. They copy dirty VRAM rows straight from the host's CPU copy, so the host must
// bring that copy up to date first, and the rows the read-back changed must be marked dirty. Shared
// by the OpenGL and Vulkan renderer tests; the caller has bound the renderer over gpu_get_vram()
// and made its context.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>

#include "runtime/gpu/gpu_backend.h"
#include "runtime/gpu/gpu_front.h"
#include "runtime/gpu/gpu_vram_dirty.h"
#include "runtime/host/machine_image_host.h"
#include "runtime/state/machine_image.h"

namespace capture_check {

// A red 4 x 4 rectangle at row 100 through `table` (backend kind `kind`) reaches the capture, and
// only its rows are dirty (its box reaches the far edge, row 104).
inline void expect_capture_sees_drawing(int kind, const GpuBackendOps& table) {
    constexpr int kW = 1024;
    constexpr uint16_t kRed = 0x001F;
    machine_image_host_install();
    const MachineImageHost* host = machine_image_host();
    gr_set_backend(kind);
    gpu_vram_dirty_set_tracking(1);
    host->vram_dirty_clear();
    table.draw_flat_rect(table.state, 0, 100, 4, 4, kRed);
    const uint16_t* live = host->vram_direct();
    ASSERT_NE(live, nullptr);
    EXPECT_EQ(live[size_t(101) * kW + 1], kRed);
    const uint64_t* mask = host->vram_dirty_mask();
    ASSERT_NE(mask, nullptr);
    auto dirty = [&](int row) { return ((mask[row >> 6] >> (row & 63)) & 1) != 0; };
    EXPECT_TRUE(dirty(100));
    EXPECT_TRUE(dirty(103));
    EXPECT_FALSE(dirty(99));
    EXPECT_FALSE(dirty(105));
    gpu_vram_dirty_set_tracking(0);
    gr_set_backend(GR_BACKEND_SOFTWARE);
}

}  // namespace capture_check
