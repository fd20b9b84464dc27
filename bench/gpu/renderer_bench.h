// renderer_bench.h — a GPU renderer under benchmark on a hidden window (run under xvfb-run): the
// VRAM buffer it binds, the whole-VRAM words the transfer cases send (random colours without the
// mask bit, and the same with the mask bit in half the words, the upload's worst case), and the
// renderer made once per internal scale. Used by the OpenGL and Vulkan benchmarks.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/gpu/hidden_window.h"

struct RendererUnderBench {
    const char* name;  // for the skip message
    Uint32 window_flags;
    void (*before_window)();  // window attributes, or null
    int (*bind)(uint16_t* vram);
    void (*set_scale)(int scale);
    int (*init_context)(SDL_Window* window);
    void (*shutdown)();
};

class BenchRenderer {
public:
    static constexpr int kW = 1024, kH = 512;
    std::vector<uint16_t> vram = std::vector<uint16_t>(size_t{kW} * kH);
    std::vector<uint16_t> words = std::vector<uint16_t>(size_t{kW} * kH);
    std::vector<uint16_t> masked = std::vector<uint16_t>(size_t{kW} * kH);

    explicit BenchRenderer(const RendererUnderBench& r) : r_(r) {
        for (size_t i = 0; i < words.size(); ++i) {
            masked[i] = static_cast<uint16_t>(i * 2654435761u >> 16);
            words[i] = masked[i] & 0x7FFF;
        }
    }

    // The renderer at the scale, made once per scale; false (with the reason) when none exists.
    bool at(benchmark::State& state, int scale) {
        if (scale_ == scale) return true;
        if (scale_) r_.shutdown();
        scale_ = 0;
        if (!window_.window && !window_.open_with(r_.window_flags, r_.before_window)) {
            state.SkipWithError(("no window for " + std::string(r_.name) + ": " + window_.error).c_str());
            return false;
        }
        r_.bind(vram.data());
        r_.set_scale(scale);
        if (!r_.init_context(window_.window)) {
            state.SkipWithError((std::string("no ") + r_.name + " context").c_str());
            return false;
        }
        scale_ = scale;
        return true;
    }

private:
    RendererUnderBench r_;
    HiddenWindow window_;
    int scale_ = 0;
};
