// Colour macroblocks the MDEC decodes per second, with the SSE2 kernels and with the reference
// arithmetic, in one run. Each iteration decodes one 320 × 240 picture (300 macroblocks) of a
// movie-like stream: DC plus 10 to 20 AC codes per block, fed through DMA channel 0 and drained
// through channel 1, at 15 and 24 bits.
//
//   build/bench/mdec/mdec_bench --benchmark_format=json
//
// Counter: colour_macroblocks_per_s. A 30-picture-a-second movie needs 9,000 a second.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "runtime/devices/mdec.h"
#include "runtime/devices/mdec_kernels.h"
#include "tests/mdec/mdec_stream.h"

using namespace mdec_test;

namespace {

constexpr int kPictureMacroblocks = 300;

struct Lcg {
    uint32_t x;
    uint32_t next() { return x = x * 1664525u + 1013904223u; }
};

// Run-length codes of a picture: per block a DC, 10 to 20 AC codes with short runs and levels that
// shrink with frequency, and an end code.
std::vector<uint16_t> movie_stream(int macroblocks) {
    Lcg rng{0x5EED};
    std::vector<uint16_t> s;
    for (int b = 0; b < macroblocks * 6; ++b) {
        const int dc = int(rng.next() >> 23) - 256;
        s.push_back(uint16_t(4u << 10 | (uint16_t(dc) & 0x3FF)));
        const int codes = 10 + int(rng.next() >> 16) % 11;
        for (int c = 0; c < codes; ++c) {
            const uint32_t run = (rng.next() >> 16) % 3;
            const int magnitude = 1 + int((rng.next() >> 16) % uint32_t(40 - c * 3 / 2));
            const int level = (rng.next() & 0x10000) ? -magnitude : magnitude;
            s.push_back(uint16_t(run << 10 | (uint16_t(level) & 0x3FF)));
        }
        s.push_back(kEnd);
    }
    return s;
}

void BM_DecodePicture(benchmark::State& state) {
    const uint32_t depth = uint32_t(state.range(0));
    const bool fast = state.range(1) != 0;
    const MdecKernels* kernels = fast ? mdec_kernels_sse2() : mdec_kernels_reference();
    if (!kernels) {
        state.SkipWithError("no SSE2 kernels on this host");
        return;
    }
    mdec_init();
    if (mdec_kernels_select(kernels) != 1) {
        state.SkipWithError("the kernels failed their self-check");
        return;
    }
    uint8_t luma[64], chroma[64];
    for (int k = 0; k < 64; ++k) {
        luma[k] = uint8_t(2 + k / 3);
        chroma[k] = uint8_t(3 + k / 2);
    }
    upload_scale(dct_scale_table());
    upload_quant(luma, chroma);

    const std::vector<uint16_t> stream = movie_stream(kPictureMacroblocks);
    std::vector<uint32_t> words = {decode_command(depth, false, false, stream.size())};
    for (uint32_t w : as_words(stream)) words.push_back(w);
    std::vector<uint32_t> out(kPictureMacroblocks * 768 / 4);

    uint64_t macroblocks = 0;
    for (auto _ : state) {
        mdec_dma_write_words(words.data(), uint32_t(words.size()));
        const uint32_t n = mdec_dma_read_words(out.data(), uint32_t(out.size()));
        benchmark::DoNotOptimize(out.data());
        benchmark::DoNotOptimize(n);
        macroblocks += kPictureMacroblocks;
    }
    MdecDebugState st{};
    mdec_debug_get_state(&st);
    if (st.decode_macroblocks != uint32_t(kPictureMacroblocks)) state.SkipWithError("the stream did not decode whole");
    state.counters["colour_macroblocks_per_s"] = benchmark::Counter(double(macroblocks), benchmark::Counter::kIsRate);
    state.SetLabel(std::string(kernels->name) + (depth == kDepth24 ? ", 24-bit" : ", 15-bit"));
    mdec_kernels_select(mdec_kernels_sse2());
}
BENCHMARK(BM_DecodePicture)
    ->ArgNames({"depth", "fast"})
    ->Args({kDepth15, 1})
    ->Args({kDepth15, 0})
    ->Args({kDepth24, 1})
    ->Args({kDepth24, 0});

}  // namespace
