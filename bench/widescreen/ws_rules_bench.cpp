// Per-instruction cost of the interpreter's widescreen site rules.
#include <vector>

#include <benchmark/benchmark.h>

#include "runtime/core/interp_widescreen_sites.h"
#include "runtime/gpu/widescreen/widescreen.h"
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

} // namespace
