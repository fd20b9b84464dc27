// GPU command processor throughput. Gp0Decode feeds GP0 words one at a time, as the CPU port and
// block DMA deliver them, to a backend whose slots do nothing: drawing-environment commands, fills,
// 16 x 16 CPU-to-VRAM uploads and no-ops, so the figure is the intake and execution alone (items =
// GP0 words; x_dma_rate = how many times DMA channel 2's one word per guest cycle at 33.8688 MHz).
// Gp0DecodePrimitives does the same with a mixed stream of polygons, sprites and lines over the
// null backend (items = GP0 words); Gp0FrameSw sends that stream into the software rasteriser
// (primitives_per_s = drawing commands). CrtTableBuild builds the CRT colour table of each screen
// model (kind 1..3). Run with --benchmark_format=json for the figures.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <type_traits>
#include <vector>

#include "runtime/gpu/crt_color_lut.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_backend.h"
#include "runtime/gpu/gpu_front.h"

namespace {

// Stands in for a backend slot: the leading void* takes the state pointer that callers pass first,
// and the remaining arguments are accepted and dropped.
template <typename R, typename... A>
R nothing(void*, A...) {
    // A void slot has no value to give back. Other slots return a value-initialised result, so
    // scale reports 0 and vram_read yields 0.
    if constexpr (!std::is_void_v<R>) return R{};
}

// Designated initialisers have to follow the declaration order of GpuBackendOps, so a new slot
// goes in at its declared place. Members not named here, such as state, take their default value.
const GpuBackendOps kNullBackend = {
    .name = "null",
    .init = nothing<int, uint16_t*>,
    .set_scale = nothing<void, int>,
    .scale = nothing<int>,
    .set_texture_filter = nothing<void, int>,
    .texture_filter = nothing<int>,
    .set_semi_transparency = nothing<void, int, int>,
    .set_mask_bits = nothing<void, int, int>,
    .set_texture_window = nothing<void, uint32_t>,
    .set_color_modulation = nothing<void, int, int, int, int>,
    .set_precise_triangle = nullptr,
    .set_perspective_triangle = nullptr,
    .set_dither = nothing<void, int>,
    .fill_rect = nothing<void, int, int, int, int, uint16_t>,
    .copy_rect = nothing<void, int, int, int, int, int, int>,
    .draw_flat_triangle = nothing<void, int, int, int, int, int, int, uint16_t>,
    .draw_gouraud_triangle = nothing<void, int, int, uint16_t, int, int, uint16_t, int, int, uint16_t>,
    .draw_textured_triangle = nothing<void, int, int, int, int, int, int, int, int, int, int, int, int, uint16_t,
                                      uint16_t, uint16_t>,
    .draw_shaded_textured_triangle = nothing<void, int, int, int, int, int, int, int, int, int, int, int, int, int,
                                             int, int, uint16_t, uint16_t, uint16_t, int>,
    .draw_flat_rect = nothing<void, int, int, int, int, uint16_t>,
    .draw_textured_rect = nothing<void, int, int, int, int, int, int, uint16_t, uint16_t, uint16_t>,
    .draw_textured_rect_scaled = nothing<void, int, int, int, int, int, int, int, int, uint16_t, uint16_t, uint16_t>,
    .draw_line = nothing<void, int, int, int, int, uint16_t>,
    .draw_shaded_line = nothing<void, int, int, uint16_t, int, int, uint16_t>,
    .render_display = nothing<int, uint32_t*, int, int, int, int, int>,
    .render_display_hires = nothing<int, uint32_t*, int, int, int, int, int>,
    .vram_write = nothing<void, int, int, uint16_t>,
    .vram_read = nothing<uint16_t, int, int>,
    .vram_transfer_in = nothing<void, int, int, int, int, const uint16_t*>,
    .vram_transfer_out = nothing<void, int, int, int, int, uint16_t*>,
    .set_draw_area = nothing<void, int, int, int, int>,
    .get_draw_area = nothing<void, uint32_t*, uint32_t*, uint32_t*, uint32_t*>,
    .set_draw_offset = nothing<void, int, int>,
    .wide_configure = nullptr,
    .wide_set_view = nullptr,
    .wide_set_target = nullptr,
    .wide_disable_target = nullptr,
    .wide_clear = nullptr,
    .wide_clear_margins = nullptr,
    .render_wide_display = nullptr,
    .wide_dump_full = nullptr,
    .set_depth_triangle = nullptr,
    .hd_texture_note = nullptr,
    .vram_upload_open = nullptr,
    .wide_feedback_rect = nullptr,
    .display_mode_changed = nullptr,
};

// One frame's worth of the command mix.
std::vector<uint32_t> command_stream() {
    std::vector<uint32_t> w;
    // The blocks tile a 1024 x 256 region in 64 x 64 cells, 16 to a row: block 17 has x = 64 and y
    // = 64. Each adds 8 + 3 + 3 + 128 = 142 words, so the stream holds 9,088.
    for (int block = 0; block < 64; ++block) {
        const uint32_t x = uint32_t(block % 16) * 64, y = uint32_t(block / 16) * 64;
        // The drawing area is the block's own cell with inclusive corners, (64, 64) to (127, 127)
        // for block 17. The two zero words at the end are the no-ops.
        w.insert(w.end(), {0xE1000000u | uint32_t(block & 0x1FF), 0xE2000000u, 0xE3000000u | x | (y << 10),
                           0xE4000000u | (x + 63) | ((y + 63) << 10), 0xE5000000u | uint32_t(block),
                           0xE6000000u, 0x00000000u, 0x00000000u});
        w.insert(w.end(), {0x02102030u, x | (y << 16), 64u | (64u << 16)});
        // A 16 x 16 upload takes 256 halfwords, two to a word, so exactly 128 data words must
        // follow. With fewer, the next block's commands would be swallowed as pixels; with more,
        // the surplus would be decoded as commands.
        w.insert(w.end(), {0xA0000000u, x | ((y + 8) << 16), 16u | (16u << 16)});
        // The largest low halfword is 127 * 257 = 0x7F7F, so it never carries into the upper pixel
        // and both pixels keep bit 15 clear.
        for (int i = 0; i < 128; ++i) w.push_back(0x7FFF0000u | uint32_t(i * 257));
    }
    return w;
}

void Gp0Decode(benchmark::State& state) {
    gr_set_backend(GR_BACKEND_SOFTWARE);
    gr_backend_table_replace(&kNullBackend);
    gpu_reset_state(1);
    // Built before the loop, so that the timing covers only the intake of the words.
    const std::vector<uint32_t> words = command_stream();
    for (auto _ : state) {
        // The stream ends on the last data word of an upload, so the next iteration starts on a
        // command word again.
        for (uint32_t w : words) gpu_write_gp0(w);
        benchmark::ClobberMemory();
    }
    // The null table was put in for this run only, so the software backend is selected again once
    // the timing is over.
    gr_set_backend(GR_BACKEND_SOFTWARE);
    const double total = double(state.iterations()) * double(words.size());
    state.SetItemsProcessed(int64_t(total));
    // Words over the guest clock give seconds of channel 2 time, and kIsRate divides these by the
    // measured time: 67,737,600 words in one second show as 2.0.
    state.counters["x_dma_rate"] = benchmark::Counter(total / 33868800.0, benchmark::Counter::kIsRate);
}
BENCHMARK(Gp0Decode);

// Packs a vertex as two 11-bit fields, y in the upper halfword. The masks keep the sign bits of a
// negative x out of y: V(-1, 2) is 0x000207FF.
constexpr uint32_t V(int x, int y) { return (uint32_t(x) & 0x7FF) | ((uint32_t(y) & 0x7FF) << 16); }

// A frame of small primitives over a 320 x 240 screen: every polygon family, sprites of each size,
// lines and a polyline. Returns the words and counts the drawing commands in `prims`.
std::vector<uint32_t> primitive_stream(uint64_t* prims) {
    std::vector<uint32_t> w = {0xE1000000u | 0x08 | (2u << 7), 0xE3000000u, 0xE4000000u | 319 | (239u << 10),
                               0xE5000000u};
    uint64_t n = 0;
    for (int i = 0; i < 96; ++i) {
        // Steps that share no factor with the ranges scatter the positions. x stays below 288, so
        // the furthest vertex, x + 30, is at most 317. y reaches 207 at i = 9, where the last row
        // of the rectangle at y + 30 is 240, just outside the drawing area.
        const int x = (i * 37) % 288, y = (i * 23) % 208;
        // A textured polygon carries its palette in the upper half of the first texture coordinate
        // word and its page in that of the second. 0x0108 is the same page as the 0x08 | (2 << 7)
        // set at the start of the stream.
        const uint32_t uv = 0x00000000u | (2u << 16), tp = 0x0108u << 16;
        w.insert(w.end(), {0x20102030u, V(x, y), V(x + 24, y), V(x, y + 24)});
        w.insert(w.end(), {0x2C808080u, V(x, y), uv, V(x + 16, y), tp | 16, V(x, y + 16), 16u << 8, V(x + 16, y + 16),
                           (16u << 8) | 16});
        // The first vertex takes its colour from the command word; each later vertex has a colour
        // word in front of it.
        w.insert(w.end(), {0x30FF0000u, V(x, y), 0x0000FF00u, V(x + 20, y + 4), 0x000000FFu, V(x + 4, y + 20)});
        w.insert(w.end(), {0x3C808080u, V(x, y), uv, 0x00404040u, V(x + 24, y + 2), tp | 24, 0x00808080u,
                           V(x + 2, y + 24), 24u << 8, 0x00C0C0C0u, V(x + 26, y + 26), (24u << 8) | 24});
        w.insert(w.end(), {0x7C808080u, V(x + 4, y + 4), uv});
        w.insert(w.end(), {0x74808080u, V(x + 8, y + 8), uv});
        w.insert(w.end(), {0x64808080u, V(x, y), uv, 20u | (12u << 16)});
        w.insert(w.end(), {0x600000FFu, V(x, y + 30), 12u | (4u << 16)});
        w.insert(w.end(), {0x40FFFFFFu, V(x, y), V(x + 30, y + 10)});
        // The last word ends the polyline. Without it the following commands, and those of the
        // next replay, would be read as more vertices.
        w.insert(w.end(), {0x48FFFF00u, V(x, y), V(x + 8, y + 8), V(x + 16, y), 0x55555555u});
        // Must match the number of commands inserted above. The polyline counts as one although it
        // has two segments, which makes 960 for the whole stream.
        n += 10;
    }
    *prims = n;
    return w;
}

void Gp0DecodePrimitives(benchmark::State& state) {
    gr_set_backend(GR_BACKEND_SOFTWARE);
    gr_backend_table_replace(&kNullBackend);
    gpu_reset_state(1);
    uint64_t prims = 0;
    const std::vector<uint32_t> words = primitive_stream(&prims);
    for (auto _ : state) {
        for (uint32_t w : words) gpu_write_gp0(w);
        benchmark::ClobberMemory();
    }
    gr_set_backend(GR_BACKEND_SOFTWARE);
    const double total = double(state.iterations()) * double(words.size());
    state.SetItemsProcessed(int64_t(total));
    state.counters["x_dma_rate"] = benchmark::Counter(total / 33868800.0, benchmark::Counter::kIsRate);
}
BENCHMARK(Gp0DecodePrimitives);

void Gp0FrameSw(benchmark::State& state) {
    gr_set_backend(GR_BACKEND_SOFTWARE);
    gpu_reset_state(1);
    uint64_t prims = 0;
    // The texture page starts at x = 512 and drawing ends at x = 319, so replaying the stream
    // never overwrites the texels it samples.
    const std::vector<uint32_t> words = primitive_stream(&prims);
    for (auto _ : state) {
        for (uint32_t w : words) gpu_write_gp0(w);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(words.size()));
    state.counters["primitives_per_s"] =
        benchmark::Counter(double(state.iterations()) * double(prims), benchmark::Counter::kIsRate);
}
BENCHMARK(Gp0FrameSw);

void CrtTableBuild(benchmark::State& state) {
    const ColorLutSettings settings = {int32_t(state.range(0)), -1.0, 0};
    for (auto _ : state) {
        ColorLut* lut = color_lut_create(&settings);
        benchmark::DoNotOptimize(lut);
        // Destroying the table inside the loop keeps memory from growing with the iteration count,
        // and its cost is part of the figure.
        color_lut_destroy(lut);
    }
    // One build counts as 32768 items, so the item rate has to be divided by that to get tables
    // per second.
    state.SetItemsProcessed(int64_t(state.iterations()) * 32768);
}
BENCHMARK(CrtTableBuild)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond);

}  // namespace
