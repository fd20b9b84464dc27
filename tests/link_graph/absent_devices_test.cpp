// A program that links the machine without its device libraries: the bus, the interrupt
// controller, the clock and the interpreter find every device absent. Its ports read 0 and take
// stores, no device event is ever due, and the widescreen rules leave the instruction's own result,
// while the machine's own registers still work.
#include <gtest/gtest.h>

#include <cstdint>

#include "runtime/core/device_slots.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/memory_io.h"
#include "runtime/core/psx_cycles.h"

namespace {

constexpr uint32_t kNoEvent = 0xFFFFFFFFu;

class AbsentDevices : public ::testing::Test {
protected:
    void SetUp() override {
        psx_cycles_reset_for_boot();
        memory_io_reset();
    }
};

TEST_F(AbsentDevices, EveryDevicePortReadsZeroAndTakesAStore) {
    struct Port {
        const char* device;
        uint32_t address;
    };
    const Port ports[] = {
        {"SIO0 data", 0x1F801040},   {"DMA control", 0x1F8010F0}, {"root counter 0", 0x1F801100},
        {"CD-ROM index", 0x1F801800}, {"GPUREAD", 0x1F801810},     {"GPUSTAT", 0x1F801814},
        {"MDEC status", 0x1F801824}, {"SPU volume", 0x1F801C00},
    };
    for (const Port& p : ports) {
        psx_io_write_word(p.address, 0x12345678);
        EXPECT_EQ(psx_io_read_word(p.address), 0u) << p.device;
        psx_io_write_half(p.address, 0x5678);
        EXPECT_EQ(psx_io_read_half(p.address), 0u) << p.device;
        psx_io_write_byte(p.address, 0x78);
        EXPECT_EQ(psx_io_read_byte(p.address), 0u) << p.device;
    }
    psx_io_write_word(0x1F801074, 0x0D);
    EXPECT_EQ(psx_io_read_word(0x1F801074), 0x0Du) << "I_MASK is the machine's own";
}

TEST_F(AbsentDevices, NoDeviceEventIsEverDue) {
    const PsxCycleDevices& d = psx_cycles_standard_devices();
    EXPECT_EQ(d.timers_cycles_to_irq(0x7FF), kNoEvent);
    EXPECT_EQ(d.cdrom_cycles_to_irq(0x7FF), kNoEvent);
    EXPECT_EQ(d.cdrom_cycles_to_internal_event(), kNoEvent);
    EXPECT_EQ(d.dma_cycles_to_internal_event(), kNoEvent);
    EXPECT_EQ(d.dma_cycles_to_deliverable_irq(0x7FF), kNoEvent);
    EXPECT_EQ(d.sio_cycles_to_irq(0x7FF), kNoEvent);
    EXPECT_EQ(d.cdrom_load_in_progress(), 0);
    d.timers_advance(1000);
    d.dma_advance(1000);
    i_mask = 0x7FE;  // every line but VBlank
    EXPECT_EQ(cycles_to_next_event(), kNoEvent);
    i_mask = 0;
}

TEST_F(AbsentDevices, TheWidescreenRulesLeaveTheInstructionsOwnResult) {
    CPUState cpu{};
    EXPECT_EQ(g_psx_gpu_hooks.interp_ws_alu(&cpu, 0x80010000, 0x24420010, 77u), 77u);
    EXPECT_EQ(g_psx_gpu_hooks.interp_ws_branch(&cpu, 0x80010000, 0x10400002, 1), 1);
    EXPECT_EQ(g_psx_gpu_hooks.interp_ws_branch(&cpu, 0x80010000, 0x10400002, 0), 0);
    EXPECT_EQ(g_psx_gpu_hooks.interp_ws_load(0x80010000, 0x8C820000, 0xABCDu), 0xABCDu);
    EXPECT_EQ(g_psx_gpu_hooks.interp_ws_store_half(0x80010000, 0xA4820000, uint16_t(0x1234)), 0x1234);
    EXPECT_EQ(g_psx_gpu_hooks.interp_ws_backdrop_site(&cpu, 0x80010000, 0x24420010), 0);
}

}  // namespace
