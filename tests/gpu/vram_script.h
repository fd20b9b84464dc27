// vram_script.h — slot scripts for the renderers' VRAM tests: the steps a script is made of and a
// runner that plays the data steps (fills, copies, pixel writes and reads, transfers) through a
// backend table, sets the display depth, and hands every step that steers one renderer (mask bits,
// restage and the renderer's own switches) to the test, which knows how that renderer is steered.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "runtime/gpu/gpu_backend.h"
#include "tests/gpu/vram_images.h"

namespace vram_test {

enum class Op {
    // Played by the runner through the backend table (the display depth through the GPU ports).
    Fill, Copy, Write, Read, In, Out, Depth24, Depth15,
    // Handed to the test.
    Mask, Restage, Netplay, Refuse, Dual, Hd, Limit
};
struct Step {
    Op op;
    int a = 0, b = 0, c = 0, d = 0, e = 0, f = 0;
};
inline Step fill(int x, int y, int w, int h, int c) { return {Op::Fill, x, y, w, h, c}; }
inline Step copy(int sx, int sy, int dx, int dy, int w, int h) { return {Op::Copy, sx, sy, dx, dy, w, h}; }
inline Step mask(int set, int check) { return {Op::Mask, set, check}; }
inline Step write(int x, int y, int v) { return {Op::Write, x, y, v}; }
inline Step read(int x, int y) { return {Op::Read, x, y}; }
inline Step in(int x, int y, int w, int h) { return {Op::In, x, y, w, h}; }
inline Step out(int x, int y, int w, int h) { return {Op::Out, x, y, w, h}; }
inline Step depth24(int x, int y) { return {Op::Depth24, x, y}; }
inline Step depth15() { return {Op::Depth15}; }
inline Step restage(int seed) { return {Op::Restage, seed}; }
inline Step netplay(int on) { return {Op::Netplay, on}; }
inline Step refuse(int n) { return {Op::Refuse, n}; }  // staging requests refused from here on (0: none)
inline Step dual(int on) { return {Op::Dual, on}; }
inline Step hd(int on) { return {Op::Hd, on}; }
inline Step limit(int max_dim) { return {Op::Limit, max_dim}; }  // 0 puts the driver's limit back

inline constexpr int kRed = 0x001F, kGreen = 0x03E0, kBlue = 0x7C00;

// The pixels a transfer step writes: w x h words for step number `step` of its script.
using TransferWords = std::vector<uint16_t> (*)(size_t step, int w, int h);

// Plays the steps through a backend table; the steering steps go to `steer`. A display-depth step
// sets the display and tells `display_changed`; on the software side (null) it does nothing, as the
// software rasteriser does not read the display. Returns every word read (pixel reads and
// transfers out), in order.
inline std::vector<uint16_t> run_steps(const std::vector<Step>& steps, const GpuBackendOps& ops,
                                       TransferWords transfer_words, void (*display_changed)(),
                                       const std::function<void(const Step&)>& steer) {
    std::vector<uint16_t> reads;
    for (size_t i = 0; i < steps.size(); ++i) {
        const Step& s = steps[i];
        switch (s.op) {
        case Op::Fill: ops.fill_rect(ops.state, s.a, s.b, s.c, s.d, uint16_t(s.e)); break;
        case Op::Copy: ops.copy_rect(ops.state, s.a, s.b, s.c, s.d, s.e, s.f); break;
        case Op::Write: ops.vram_write(ops.state, s.a, s.b, uint16_t(s.c)); break;
        case Op::Read: reads.push_back(ops.vram_read(ops.state, s.a, s.b)); break;
        case Op::In: {
            const std::vector<uint16_t> words = transfer_words(i, s.c, s.d);
            ops.vram_transfer_in(ops.state, s.a, s.b, s.c, s.d, words.data());
            break;
        }
        case Op::Out: {
            std::vector<uint16_t> words(size_t(s.c) * size_t(s.d));
            ops.vram_transfer_out(ops.state, s.a, s.b, s.c, s.d, words.data());
            reads.insert(reads.end(), words.begin(), words.end());
            break;
        }
        case Op::Depth24:
        case Op::Depth15:
            if (!display_changed) break;
            set_display(s.a, s.b, s.op == Op::Depth24);
            display_changed();
            break;
        default: steer(s); break;
        }
    }
    return reads;
}

// For a test's steering: a step its renderer has no use for is a fault in the script table.
inline void unknown_step(const Step& s) { ADD_FAILURE() << "step " << int(s.op) << " does not steer this renderer"; }

}  // namespace vram_test
