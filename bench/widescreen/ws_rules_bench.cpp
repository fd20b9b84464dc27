// Per-instruction cost of the interpreter's widescreen site rules, and the per-primitive tag query
// and per-list auto-UI prepass of the GPU's drawing path.
#include <algorithm>
#include <chrono>
#include <initializer_list>
#include <iterator>
#include <vector>

#include <benchmark/benchmark.h>

#include "runtime/core/frame_count.h"
#include "runtime/gpu/widescreen/interp_widescreen_sites.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_internal.h"
#include "runtime/gpu/widescreen/widescreen_gpu.h"
#include "runtime/gpu/widescreen/widescreen.h"
#include "runtime/gpu/widescreen/widescreen_render.h"
#include "tests/guest/guest_machine.h"

namespace {

constexpr uint32_t kPc = 0x80030000;
constexpr uint32_t kSlti320 = (10u << 26) | (4u << 21) | (2u << 16) | 320; // slti v0, a0, 320
constexpr uint32_t kSltiu224 = (11u << 26) | (5u << 21) | (3u << 16) | 224;

// 256 slti sites around kPc, margin 20.
void load_tables() {
    std::vector<uint32_t> sites;
    for (uint32_t i = 0; i < 256; ++i) sites.push_back(kPc - 512 + 8 * i);
    gpu_ws_set_explicit_cull_sites(nullptr, 0, sites.data(), 256, nullptr, 0);
    gpu_ws_set_margin_override(20);
}

void BM_SltiAtSite(benchmark::State& state) {
    guest_test::GuestMachine m;
    load_tables();
    m.cpu.gpr[4] = 330;
    for (auto _ : state) benchmark::DoNotOptimize(interp_ws_alu(&m.cpu, kPc, kSlti320, 0));
}
BENCHMARK(BM_SltiAtSite);

void BM_SltiNotASite(benchmark::State& state) {
    guest_test::GuestMachine m;
    load_tables();
    m.cpu.gpr[4] = 330;
    for (auto _ : state) benchmark::DoNotOptimize(interp_ws_alu(&m.cpu, kPc + 4, kSlti320, 0));
}
BENCHMARK(BM_SltiNotASite);

void BM_AutoCullCachedScan(benchmark::State& state) {
    guest_test::GuestMachine m;
    gpu_ws_set_explicit_cull_sites(nullptr, 0, nullptr, 0, nullptr, 0);
    gpu_ws_set_auto_hooks(1, 0);
    gpu_ws_set_margin_override(20);
    m.load_words(kPc, {kSltiu224, 0, kSlti320}); // the SLTI at kPc + 8 is the probed instruction
    m.cpu.gpr[4] = 330;
    for (auto _ : state) benchmark::DoNotOptimize(interp_ws_alu(&m.cpu, kPc + 8, kSlti320, 0));
}
BENCHMARK(BM_AutoCullCachedScan);

// A 320-wide display, as the automatic margin reads it.
void display_320() {
    gpu_init();
    gpu_write_gp1(0x03000000);
    gpu_write_gp1(0x08000001);
    gpu_write_gp1(0x06000000 | 0x260 | (0xC60 << 12));
    gpu_write_gp1(0x07000000 | 16 | (256 << 10));
}

// The SLTI rule at a listed site in scaled mode at 16:9, its margin derived from the display and the
// aspect on every call.
void WsSltiAutoMargin(benchmark::State& state) {
    guest_test::GuestMachine m;
    display_320();
    load_tables();
    gpu_ws_set_margin_override(-1);
    gpu_ws_configure(16, 9, 0, 0, 1);
    m.cpu.gpr[4] = 330;
    for (auto _ : state) benchmark::DoNotOptimize(interp_ws_alu(&m.cpu, kPc, kSlti320, 0));
    state.SetItemsProcessed(state.iterations());
    gpu_ws_configure(4, 3, 0, 0, 0);
}
BENCHMARK(WsSltiAutoMargin);

// The cone's decision for an object the widened cone keeps, its slot found in the object memory.
void WsAspectConeResult(benchmark::State& state) {
    guest_test::GuestMachine m;
    display_320();
    gpu_ws_set_margin_override(-1);
    gpu_ws_configure(16, 9, 0, 0, 1);
    constexpr uint32_t kForward = 0x80005000, kConePc = 0x80040000;
    m.write_word(kForward, 4096);
    m.write_word(kForward + 4, 0);
    const uint32_t word = 0x28620001, cosine = 724, obj = 4, x = 5, y = 6, z = 7;
    const uint8_t enable = 0;
    gpu_ws_set_aspect_cone(&kConePc, &word, &cosine, &obj, &x, &y, &z, &enable, 1, kForward, nullptr, 8, 20, 4, nullptr,
                           nullptr, nullptr);
    s_frame_count = 1000;
    for (auto _ : state) benchmark::DoNotOptimize(psx_ws_aspect_cone_result(kConePc, 1, 0x80006000, 1000, 1200, 0));
    state.SetItemsProcessed(state.iterations());
    gpu_ws_set_aspect_cone(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, nullptr, 0, 0, 0,
                           nullptr, nullptr, nullptr);
    gpu_ws_configure(4, 3, 0, 0, 0);
}
BENCHMARK(WsAspectConeResult);

// The tag query against a screen-tag table whose every slot holds a fresh hashed tag. Arg 0: a
// command whose packet is not tagged, so both passes probe their whole window; arg 1: a command
// whose packet header is tagged, so its words are hashed and compared.
void WsPrimIsTagged(benchmark::State& state) {
    guest_test::GuestMachine m;
    display_320();
    gpu_ws_configure(16, 9, 0, 0, 1);
    s_frame_count = 1000;
    GpuState& g = g_gpu;
    g.gp0_words_needed = 3;
    g.gp0_cmd_buf[0] = 0x7C808080;
    const uint64_t hash = gpu_packet_hash(g.gp0_cmd_buf, 3);
    for (uint32_t i = 0; i < kWsTagSlots; ++i)
        ws_tags[i] = WsScreenTag{0x00100000u + 4 * i, 1000, 0, 0, 0, 1, 3, hash, 0, 0, 0, 0};
    // Header 0x00180004 (home slot 1) is never tagged; header 0x00100010 holds slot 4's tag.
    g.gp0_cmd_source_addr = state.range(0) ? 0x00100014 : 0x00180008;
    if (psx_ws_prim_is_tagged() != int(state.range(0))) state.SkipWithError("the query answers wrongly");
    for (auto _ : state) benchmark::DoNotOptimize(psx_ws_prim_is_tagged());
    state.SetItemsProcessed(state.iterations());
    std::fill(std::begin(ws_tags), std::end(ws_tags), WsScreenTag{});
    gpu_ws_configure(4, 3, 0, 0, 0);
}
BENCHMARK(WsPrimIsTagged)->Arg(0)->Arg(1);

// The prepass of an ordering table of 8192 nodes in guest RAM: world triangles over 6502 ranks
// and a HUD of 63 sprites in the top entry (items per second: lists).
void WsPrepass8192(benchmark::State& state) {
    guest_test::GuestMachine m;
    display_320();
    // Native-wide mode presents this 2-D-only machine at 4:3 (and skips the prepass) unless every
    // 2-D scene counts as gameplay.
    gpu_ws_configure(16, 9, 0, 0, 1);
    gpu_ws_set_full_2d(1);
    gpu_ws_set_auto_ui_squash(1);
    constexpr uint32_t kBase = 0x80100000;
    uint32_t at = kBase;
    auto node = [&](std::initializer_list<uint32_t> words, bool last) {
        const uint32_t next = last ? 0xFFFFFF : ((at + 4 * uint32_t(words.size() + 1)) & 0xFFFFFF);
        m.write_word(at, (uint32_t(words.size()) << 24) | next);
        uint32_t a = at + 4;
        for (uint32_t w : words) {
            m.write_word(a, w);
            a += 4;
        }
        at = a;
    };
    // Every 2-D primitive below the top is a candidate the prepass collects until its 2048 items are
    // full, so one rank in four holds a triangle.
    int nodes = 0;
    for (int rank = 0; nodes < 8128; ++rank) {
        node({}, false);
        ++nodes;
        if (rank % 4 != 0 || nodes == 8128) continue;
        const uint32_t x = uint32_t(rank % 200), y = uint32_t(rank % 150);
        node({0x20404040u, (y << 16) | x, ((y + 20) << 16) | (x + 30), ((y + 40) << 16) | x}, false);
        ++nodes;
    }
    node({}, false);
    ++nodes;
    for (int i = 0; i < 63; ++i, ++nodes) node({0x7C808080u, (200u << 16) | uint32_t(i * 5), 0x7FC00000u}, i == 62);
    for (auto _ : state) {
        gpu_ws_prepass_linked_list(kBase & 0xFFFFFF);
        benchmark::DoNotOptimize(ws_ui_prepass_count);
    }
    if (ws_ui_prepass_node_count != 8192u) state.SkipWithError("the list is not 8192 nodes long");
    else if (ws_ui_prepass_count != 63u) state.SkipWithError("the HUD is not 63 items");
    state.SetItemsProcessed(state.iterations());
    gpu_ws_set_full_2d(0);
    gpu_ws_set_auto_ui_squash(0);
    gpu_ws_configure(4, 3, 0, 0, 0);
}
BENCHMARK(WsPrepass8192);

// What the drawing path asks per primitive in native-wide mode at 16:9 during gameplay: the tag
// query, the backdrop class and the native 4:3 decision.
void WsPrimitivePath(benchmark::State& state) {
    guest_test::GuestMachine m;
    display_320();
    gpu_ws_set_full_2d(1);
    gpu_ws_configure(16, 9, 0, 0, 2);
    s_frame_count = 1000;
    GpuState& g = g_gpu;
    g.gp0_cmd_source_addr = 0x00180008;
    g.gp0_words_needed = 4;
    g.gp0_cmd_buf[0] = 0x20808080;
    for (auto _ : state) {
        benchmark::DoNotOptimize(psx_ws_prim_is_tagged());
        benchmark::DoNotOptimize(psx_ws_prim_in_backdrop());
        benchmark::DoNotOptimize(gpu_ws_present_native_43());
    }
    state.SetItemsProcessed(state.iterations());
    gpu_ws_set_full_2d(0);
    gpu_ws_configure(4, 3, 0, 0, 0);
}
BENCHMARK(WsPrimitivePath);

// Textured triangles through the software rasteriser, drawn into a displayed framebuffer with
// native-wide off and on (its wide surface then takes the picture) in one run; wide_over_plain is
// the wide rate over the plain one.
void GpuNativeWideTriangles(benchmark::State& state) {
    guest_test::GuestMachine m;
    display_320();
    gpu_write_gp1(0x05000000);  // display start (0, 0): a framebuffer base
    gpu_ws_set_full_2d(1);
    gpu_write_gp0(0xE1000000u | 0x200u);  // texture page (0, 0), 15-bit, dithering off
    gpu_write_gp0(0xE3000000u);
    gpu_write_gp0(0xE4000000u | 319u | (239u << 10));
    gpu_write_gp0(0xE5000000u);
    s_frame_count = 1000;
    auto draw = [](int n) {
        for (int i = 0; i < n; ++i) {
            const uint32_t x = uint32_t(i * 7 % 260), y = uint32_t(i * 5 % 180);
            for (uint32_t w : {0x24808080u, (y << 16) | x, 0x00000000u, (y << 16) | (x + 60), 0x0100003Fu,
                               ((y + 60) << 16) | x, 0x00003F00u})
                gpu_write_gp0(w);
        }
    };
    using clock = std::chrono::steady_clock;
    double plain_s = 0, wide_s = 0;
    constexpr int kTriangles = 256;
    for (auto _ : state) {
        gpu_ws_configure(4, 3, 0, 0, 0);
        auto t0 = clock::now();
        draw(kTriangles);
        plain_s += std::chrono::duration<double>(clock::now() - t0).count();
        gpu_ws_configure(16, 9, 0, 0, 2);
        t0 = clock::now();
        draw(kTriangles);
        wide_s += std::chrono::duration<double>(clock::now() - t0).count();
    }
    const double n = double(state.iterations()) * kTriangles;
    state.counters["plain_triangles_per_s"] = n / plain_s;
    state.counters["wide_triangles_per_s"] = n / wide_s;
    state.counters["wide_over_plain"] = plain_s / wide_s;
    state.SetItemsProcessed(int64_t(2 * n));
    gpu_ws_set_full_2d(0);
    gpu_ws_configure(4, 3, 0, 0, 0);
}
BENCHMARK(GpuNativeWideTriangles)->Unit(benchmark::kMillisecond);

} // namespace
