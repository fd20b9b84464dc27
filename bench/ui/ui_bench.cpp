// The frame filters and the runtime menu on a 640 x 480 frame, frames per second
// (items_per_second):
//   - FrameBlend: blending each frame with the previous one (floor: 1,000 a second);
//   - FlashGuard: the guard on black and white frames alternating, so that every other frame is
//     measured twice and eased toward the previous output, the slowest path (floor: 1,000 a second);
//   - RuntimeMenuRender: the standard Display page of the runtime menu drawn by the software
//     renderer over a cleared image, with a status line showing, as the fallback menu draws it
//     (floor: 500 a second);
//   - HostPauseServiceIdle: one pass of the pause service with a provider attached and nothing
//     posted, as every frame runs it (passes a second; floor: 10 M).
// And the text translation's dispatch hook, calls per second (items_per_second):
//   - XlateHookOff: capture and translation both off, as most sessions run (floor: 200 M);
//   - XlateHookTables: a table loaded and no text under a0..a3 (floor: 10 M).
// One core; run pinned (taskset -c N).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "launcher/launcher_theme.h"
#include "runtime/core/memory.h"
#include "runtime/host/menu_host.h"
#include "runtime/host/pause_service.h"
#include "runtime/ui/frame_filters.h"
#include "runtime/ui/runtime_ui_render.h"
#include "runtime/ui/runtime_ui_standard.h"
#include "runtime/ui/text_xlate.h"

namespace {

constexpr int kW = 640, kH = 480;

void FrameBlend(benchmark::State& state) {
    HolvanFrameBlend* b = holvan_frame_blend_create();
    std::vector<uint32_t> a(kW * kH, 0x00102030u), c(kW * kH, 0xFFF0E0D0u);
    uint64_t n = 0;
    for (auto _ : state) {
        std::vector<uint32_t>& f = (n++ & 1) ? a : c;
        benchmark::DoNotOptimize(holvan_frame_blend_apply(b, f.data(), kW, kH, kW * 4));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
    holvan_frame_blend_destroy(b);
}
BENCHMARK(FrameBlend);

void FlashGuard(benchmark::State& state) {
    HolvanFlashGuard* g = holvan_flash_guard_create();
    std::vector<uint32_t> frame(kW * kH);
    uint64_t n = 0, limited = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::fill(frame.begin(), frame.end(), (n++ & 1) ? 0xFFFFFFFFu : 0xFF000000u);
        state.ResumeTiming();
        limited += holvan_flash_guard_apply(g, reinterpret_cast<uint8_t*>(frame.data()), kW, kH, kW * 4);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
    state.counters["limited_share"] = double(limited) / double(n ? n : 1);
    holvan_flash_guard_destroy(g);
}
BENCHMARK(FlashGuard);

void RuntimeMenuRender(benchmark::State& state) {
    holvan_runtime_ui_set_theme_source(launcher_theme_for_game);
    HolvanRuntimeUiStandardConfig cfg{};
    cfg.base.title = "Game menu";
    cfg.base.subtitle = "Whirlkart";
    cfg.base.theme = "psx";
    cfg.base.get_value = [](void*, const HolvanRuntimeUiItem* item, int32_t* out) {
        *out = item->min;
        return 1;
    };
    cfg.features = (1ull << 22) - 1;
    cfg.view_modes = 6;
    HolvanRuntimeUi* ui = holvan_runtime_ui_create_standard(&cfg);
    holvan_runtime_ui_open_section(ui, "Display");
    std::vector<uint32_t> image(kW * kH);
    for (auto _ : state) {
        holvan_runtime_ui_set_status(ui, "Saved");
        std::fill(image.begin(), image.end(), 0xFF10151Cu);
        holvan_runtime_ui_render_argb8888(ui, image.data(), kW, kH, kW * 4);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
    holvan_runtime_ui_destroy(ui);
    holvan_runtime_ui_set_theme_source(nullptr);
}
BENCHMARK(RuntimeMenuRender);

// A provider that is attached and closed, as the pause service finds it on most frames.
int idle_open(void*) { return 0; }
const PsxMenuProviderRecord kIdleProvider = {2, "bench", nullptr, nullptr, nullptr, idle_open, nullptr, nullptr,
                                             nullptr};

void HostPauseServiceIdle(benchmark::State& state) {
    menu_host_reset();
    // Attached as the setup leaves it (without its "ready" line on standard output).
    g_ovl = &kIdleProvider;
    g_ovl_on = 1;
    for (auto _ : state) host_pause_service();
    state.SetItemsProcessed(int64_t(state.iterations()));
    menu_host_reset();
}
BENCHMARK(HostPauseServiceIdle);

void run_hook(benchmark::State& state) {
    CPUState ctx{};
    ctx.gpr[4] = 0x80010000u;  // zero bytes: no text start
    ctx.gpr[5] = 0x80010100u;
    ctx.gpr[6] = 0x1F801000u;  // not RAM
    ctx.gpr[7] = 0;
    ctx.gpr[29] = 0x801FFF00u;
    std::memset(g_psx_ram + 0x10000, 0, 0x200);
    for (auto _ : state) {
        text_xlate_on_dispatch(&ctx, 0x80030000u);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}

void XlateHookOff(benchmark::State& state) {
    text_xlate_init(nullptr, "en");
    run_hook(state);
}
BENCHMARK(XlateHookOff);

void XlateHookTables(benchmark::State& state) {
    namespace fs = std::filesystem;
    const fs::path root = fs::temp_directory_path() / ("xlate-bench-" + std::to_string(::getpid()));
    fs::create_directories(root / "translations");
    std::ofstream(root / "translations" / "t.toml") << "[[entry]]\nsrc_hex = \"414243\"\nen = \"Hi\"\n";
    text_xlate_init(root.string().c_str(), "en");
    run_hook(state);
    std::error_code ec;
    fs::remove_all(root, ec);
}
BENCHMARK(XlateHookTables);

}  // namespace
