// ws_backdrop_grid.cpp — scoring of the backdrop coverage grid the drawing path fills each frame
// (WsBackdropDetector, widescreen_gpu.h): a 4:3 backdrop covers at least 90 % of the 4:3 area while
// the rows it fills do not continue into the side margins. Apart from the GPU's state: the native
// 4:3 decision reads the report.
#include <algorithm>
#include <bit>

#include "runtime/gpu/widescreen/widescreen_gpu.h"
#include "runtime/gpu/widescreen/ws_backdrop.h"

extern "C" {

// Scores the frame's coverage grid, where each column holds one bit per 8-pixel-wide cell in each
// row band. The columns over the 4:3 area are measured first; if they are full enough, the
// well-filled rows are followed into both side margins. A hit means that the picture stops short
// of the wide edges, and hits close together in time mark it as sustained.
WsBackdropDetector ws_bdx = {};

}  // extern "C"

namespace {

// C++ division truncates toward zero, so negative inexact quotients are lowered by one: -5 / 8
// gives -1, not 0.
int32_t floor_div(int32_t a, int32_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

}  // namespace

extern "C" {

void ws_bdx_evaluate(void) {
    WsBackdropDetector& d = ws_bdx;
    const int32_t W = d.disp_w, off = d.offset, x0 = d.origin_x;
    // Without usable input the previous evaluation's results stay untouched.
    if (!d.active || d.rects <= 0 || off <= 0 || W <= 0 || d.disp_h <= 0) return;
    // Adding 3 rounds each edge to the nearest column: with x0 = -56 and W = 320 the centre is
    // columns 7 to 46, 40 in all.
    const int32_t colL = floor_div(3 - x0, 8), colR = floor_div(W - x0 + 3, 8);
    const int32_t cs = std::max(colL, 0), ce = std::min(colR, d.columns);
    // Shifting a 32-bit value by 32 is undefined, so 32 or more bands take the full mask.
    const uint32_t rowmask = d.bands >= 32 ? 0xFFFFFFFFu : (1u << d.bands) - 1;
    ++d.evaluations;
    d.eval_frame = uint32_t(d.frame);
    d.eval_rects = uint32_t(d.rects);
    d.eval_min_x = d.min_x;
    d.eval_max_x = d.max_x;
    d.eval_offset = off;
    // An empty centre would make the cell count zero and the percentage below a division by zero.
    if (cs >= ce || d.bands <= 0) {
        d.canonical = d.hit = d.coverage = d.left_coverage = d.right_coverage = 0;
        return;
    }
    const uint64_t centre = uint64_t(ce - cs);
    uint64_t covered = 0;
    uint32_t row_count[32] = {};
    for (int32_t c = cs; c < ce; ++c) {
        const uint32_t bits = uint32_t(d.column_bands[c]) & rowmask;
        covered += uint64_t(std::popcount(bits));
        for (uint32_t m = bits; m; m &= m - 1) ++row_count[std::countr_zero(m)];
    }
    const uint64_t cells = centre * uint64_t(std::min(d.bands, 32));
    d.coverage = uint32_t(covered * 100 / cells);
    // Compares products, not the rounded percentage: 40 columns by 30 bands need 1080 of 1200
    // cells.
    if (covered * 100 < cells * 90) {
        d.canonical = d.hit = d.left_coverage = d.right_coverage = 0;
        return;
    }
    d.canonical = 1;
    d.hit = 0;
    d.right_coverage = 0;
    uint32_t full = 0;
    for (int r = 0; r < 32 && r < d.bands; ++r)
        if (uint64_t(row_count[r]) * 100 >= centre * 90) full |= 1u << r;
    const uint64_t n = uint64_t(std::popcount(full));
    // Counts only well-filled rows, so stray drawing in other rows cannot close a margin. A margin
    // without columns reports 100 and is not open.
    auto side = [&](int32_t from, int32_t to, uint32_t* pct) {
        const uint64_t total = uint64_t(std::max(to - from, 0)) * n;
        uint64_t hit = 0;
        for (int32_t c = from; c < to; ++c) hit += uint64_t(std::popcount(uint32_t(d.column_bands[c]) & full));
        *pct = total == 0 ? 100 : uint32_t(hit * 100 / total);
        return hit < total;
    };
    const bool open_left = side(0, cs, &d.left_coverage);
    const bool open_right = side(ce, d.columns, &d.right_coverage);
    // Catches wide edges that neither the grid nor the drawn extent reaches, which the column
    // counts cannot show.
    const bool gap = -off < std::min(x0, d.min_x) || W + off > std::max(x0 + 8 * d.columns, d.max_x);
    if (!open_left && !open_right && !gap) return;
    d.hit = 1;
    ++d.hits;
    // Sustained needs an earlier hit at most 6 frames back; nothing in this function clears it
    // again.
    if (d.seen && uint32_t(d.frame) - d.last_hit_frame <= 6) {
        d.sustained = 1;
        d.sustained_frame = uint32_t(d.frame);
    }
    d.seen = 1;
    d.last_hit_frame = uint32_t(d.frame);
}

}  // extern "C"
