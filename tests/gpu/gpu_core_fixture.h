// gpu_core_fixture.h — the GPU command processor over a logging backend (every slot call recorded
// with its arguments) or over the software rasteriser, with stand-ins for the neighbours the tests
// steer: the texture-replacement front and the OpenGL table lookup. A netplay session is played by
// setting g_psx_netplay_session_active; each test starts and ends with it clear.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_backend.h"
#include "runtime/gpu/gpu_front.h"
#include "runtime/gpu/gpu_internal.h"

namespace gpu_test {

struct SlotCall {
    int slot;
    std::vector<int64_t> args;
};

// The logging backend: all slots filled (optional ones included) or the optional ones left empty.
extern std::vector<SlotCall> g_slot_log;
// Entries handed a record other than their table's own; every test ends with none.
extern int g_slot_wrong_self;
const GpuBackendOps* logging_backend(bool with_optional_slots);
std::vector<SlotCall> calls_to(int slot);

// The stand-ins' controls and records.
struct HdCall {
    std::string fn;
    std::vector<int64_t> args;
    size_t slot_calls_before;  // backend slot calls logged before this one
};
struct Standins {
    int hd_active = 0;
    int hd_dump = 0;
    std::vector<HdCall> hd_calls;
    const GpuBackendOps* gl_table = nullptr;
    const GpuBackendOps* vk_table = nullptr;  // what the Vulkan lookup answers
};
extern Standins g_standins;

enum Backend { kLogging, kLoggingBare, kSoftware };

// The GPU after start-up on the chosen backend, VRAM cleared, logs empty.
class GpuCore : public ::testing::Test {
protected:
    void SetUp() override { use(kLogging); }
    void TearDown() override;
    void use(Backend b);

    static void gp0(std::initializer_list<uint32_t> words) {
        for (uint32_t w : words) gpu_write_gp0(w);
    }
    static uint16_t& px(int x, int y) { return vram[size_t(y) * kVramWidth + size_t(x)]; }
};

}  // namespace gpu_test
