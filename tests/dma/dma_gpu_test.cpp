// Channel 2: linked lists by native submission (the CPU held for the walk's cost) and by the step
// walker inside the device service, host-draw ranges, circular lists, and block transfers.
#include "runtime/core/mod_arenas.h"
#include "runtime/core/psx_cycles.h"
#include "runtime/gpu/gpu_internal.h"
#include "tests/dma/dma_fixture.h"

namespace dma_test {
namespace {

using DmaGpu = Dma;

constexpr uint32_t kListStart = 0x01000401;  // start, linked list, from RAM

// Starts channel 2's list at madr as if from inside the device service, so that the step walker runs
// it through later advances and the CPU is not held.
void start_stepped(uint32_t madr) {
    psx_in_device_service = 1;
    Dma::start(2, madr, 0, kListStart);
    psx_in_device_service = 0;
}

TEST_F(DmaGpu, EmptyNodeCostsOneCycleAndEndsWithTheEndMarker) {
    poke(0x1000, 0x00FFFFFF);
    const uint64_t t0 = now();
    start(2, 0x1000, 0, kListStart);
    EXPECT_EQ(now() - t0, 1u);
    EXPECT_EQ(dma_read(madr_reg(2)), 0x00FFFFFFu);
    EXPECT_EQ(dma_read(chcr_reg(2)) & 0x01000000u, 0u);
    DmaGpuOtStats st{};
    dma_debug_get_gpu_ot_stats(&st);
    EXPECT_EQ(st.walks, 1u);
    EXPECT_EQ(st.completions, 1u);
    EXPECT_EQ(st.last_nodes, 1u);
}

TEST_F(DmaGpu, ThreeWordNodeCostsFourCyclesNatively) {
    poke(0x1000, 0x03FFFFFF);
    for (uint32_t i = 1; i <= 3; ++i) poke(0x1000 + 4 * i, 0);  // GP0 no-ops
    const uint64_t writes = g_gpu_counters.gp0_write_count, t0 = now();
    start(2, 0x1000, 0, kListStart);
    EXPECT_EQ(now() - t0, 4u);
    EXPECT_EQ(g_gpu_counters.gp0_write_count - writes, 3u);
    uint64_t native[7];
    dma_debug_get_gpu_native(native);
    EXPECT_EQ(native[0], 1u);
    EXPECT_EQ(native[1], 1u);
    EXPECT_EQ(native[2], 4u);
}

TEST_F(DmaGpu, WalkerEmitsAWordACycleAfterTheHeader) {
    poke(0x1000, 0x03001100);  // three words, then the node at 0x1100
    for (uint32_t i = 1; i <= 3; ++i) poke(0x1000 + 4 * i, 0);
    poke(0x1100, 0x00FFFFFF);
    const uint64_t writes = g_gpu_counters.gp0_write_count, t0 = now();
    start_stepped(0x1000);
    EXPECT_EQ(now(), t0) << "a walk started in the device service does not hold the CPU";
    EXPECT_EQ(dma_gpu_linked_list_active(), 1);
    EXPECT_EQ(dma_cycles_to_internal_event(), 1u);
    const uint64_t expected[] = {0, 1, 2, 3, 3};  // header, three words, the empty end node
    for (uint64_t e : expected) {
        EXPECT_NE(dma_read(chcr_reg(2)) & 0x01000000u, 0u);
        dma_advance(1);
        EXPECT_EQ(g_gpu_counters.gp0_write_count - writes, e);
    }
    EXPECT_EQ(dma_gpu_linked_list_active(), 0);
    EXPECT_EQ(dma_read(chcr_reg(2)) & 0x01000000u, 0u);
    EXPECT_EQ(dma_read(madr_reg(2)), 0x00FFFFFFu);
}

struct HostDrawCase {
    const char* name;
    std::vector<uint32_t> words;
    uint64_t cost;
};

TEST_F(DmaGpu, HostDrawNodesOfRecognisedPacketsCostNothing) {
    const HostDrawCase cases[] = {
        {"flat triangle", {0x20FFFFFF, 0, 0x00100010, 0x00200010}, 0},
        {"environment words", {0xE1000000, 0xE6000000}, 0},
        {"empty node", {}, 0},
        {"fill", {0x02000000, 0, 0x00100010}, 4},
        {"triangle cut short", {0x20FFFFFF, 0, 0x00100010}, 4},
    };
    for (const HostDrawCase& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        psx_mod_memory_reset_session();
        const uint32_t base = psx_mod_gpu_dma_memory_alloc(64, 16);
        ASSERT_NE(base, 0u);
        std::vector<uint32_t> node{(uint32_t(c.words.size()) << 24) | 0xFFFFFF};
        node.insert(node.end(), c.words.begin(), c.words.end());
        ASSERT_EQ(psx_mod_write_gpu_draw_memory(base, node.data(), uint32_t(node.size() * 4)), 1);
        ASSERT_EQ(psx_mod_set_host_gpu_draw_range(0, base, 64), 1);
        const uint64_t t0 = now();
        start(2, base & 0xFFFFFF, 0, kListStart);
        EXPECT_EQ(now() - t0, c.cost);
        EXPECT_EQ(dma_read(madr_reg(2)), 0x00FFFFFFu);
        ASSERT_EQ(psx_mod_set_host_gpu_draw_range(0, base, 0), 1);
    }
    EXPECT_EQ(psx_mod_set_host_gpu_draw_range(2, 0x80800000, 16), 0);
    EXPECT_EQ(psx_mod_set_host_gpu_draw_range(0, 0x80800002, 16), 0);
    EXPECT_EQ(psx_mod_set_host_gpu_draw_range(0, 0x80100000, 16), 0) << "not mod GPU-DMA memory";
}

TEST_F(DmaGpu, BlockCountZeroInBlockModeMovesNothing) {
    const uint64_t writes = g_gpu_counters.gp0_write_count;
    start(2, 0x2000, 0x00000010, 0x01000201);
    EXPECT_EQ(g_gpu_counters.gp0_write_count, writes);
    EXPECT_EQ(dma_read(chcr_reg(2)) & 0x01000000u, 0u) << "completes at once";
    EXPECT_EQ(dma_cycles_to_internal_event(), 0xFFFFFFFFu);
}

TEST_F(DmaGpu, CircularListEndsAfterTheNodeLimit) {
    poke(0x1000, 0x00001004);
    poke(0x1004, 0x00001000);  // two empty nodes pointing at each other
    dma_write(kDicr, 0x00840000);

    // Native submission cuts the list and leaves MADR at the first node not collected.
    uint64_t t0 = now();
    start(2, 0x1000, 0, kListStart);
    EXPECT_EQ(now() - t0, 0x40000u);
    EXPECT_EQ(dma_read(madr_reg(2)), 0x1000u);
    EXPECT_TRUE(irq3());

    // The step walker ends the same way, and a CPU held on it is released.
    dma_write(kDicr, 0x04840000);  // ack channel 2
    clear_irq();
    start_stepped(0x1000);
    dma_advance(100);
    EXPECT_EQ(dma_gpu_linked_list_active(), 1);
    t0 = now();
    dma_write(chcr_reg(2), kListStart);  // a re-trigger from the CPU holds it until the walk ends
    EXPECT_EQ(dma_gpu_linked_list_active(), 0);
    EXPECT_EQ(dma_read(chcr_reg(2)) & 0x01000000u, 0u);
    EXPECT_EQ(dma_read(madr_reg(2)), 0x1000u);
    EXPECT_TRUE(irq3());
    EXPECT_GE(now() - t0, 0x40000u - 100);
    DmaGpuOtStats st{};
    dma_debug_get_gpu_ot_stats(&st);
    EXPECT_EQ(st.retriggers, 1u);
    EXPECT_EQ(st.last_nodes, 0x40000u);
    uint64_t hold[8];
    dma_debug_get_gpu_hold(hold, nullptr);
    EXPECT_EQ(hold[0], 2u);
}

TEST_F(DmaGpu, CancelStopsTheWalkWithoutCompletion) {
    poke(0x1000, 0x00001000);
    dma_write(kDicr, 0x00840000);
    start_stepped(0x1000);
    dma_advance(10);
    dma_write(chcr_reg(2), 0x00000401);
    EXPECT_EQ(dma_gpu_linked_list_active(), 0);
    EXPECT_FALSE(irq3());
    DmaGpuOtStats st{};
    dma_debug_get_gpu_ot_stats(&st);
    EXPECT_EQ(st.cancels, 1u);
    EXPECT_EQ(st.cancel_ring[0].nodes, 10u);
}

}  // namespace
}  // namespace dma_test
