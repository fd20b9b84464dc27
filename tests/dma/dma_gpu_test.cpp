// Channel 2: linked lists by native submission (the CPU held for the walk's cost) and by the step
// walker inside the device service, host-draw ranges, circular lists, and block transfers.
#include <cstring>
#include <vector>

#include "runtime/core/memory.h"
#include "runtime/core/mod_arenas.h"
#include "runtime/core/psx_cycles.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_internal.h"
#include "runtime/gpu/gpu_snapshot.h"
#include "runtime/gpu/gpu_vram_dirty.h"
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

// Block transfers that feed CPU-to-VRAM uploads take the pixel words straight from RAM; each case
// runs the same words once as the transfer and once as the one-by-one GP0 writes a transfer made
// word by word, and VRAM, the GPU's registers, its counters and upload record, the dirty rows, the
// last source address and the memory counts must agree.
struct UploadCase {
    const char* name;
    std::vector<uint32_t> setup;  // GP0 words written before the transfer
    std::vector<uint32_t> words;  // in RAM at 0x4000, then moved by block DMA
    uint32_t bcr;
    uint32_t chcr = 0x01000201;
    bool dirty_tracking = false;
};

struct UploadResult {
    std::vector<uint16_t> vram;
    std::vector<uint8_t> regs;
    uint64_t gp0_writes;
    GpuUploadRecord record;
    std::vector<uint64_t> dirty;
    uint32_t source;
    uint64_t ram_word_loads;
};

UploadResult upload_result() {
    UploadResult r;
    const uint16_t* v = gpu_get_vram();
    r.vram.assign(v, v + 1024 * 512);
    r.regs.resize(gpu_cosim_snapshot_bytes());
    gpu_cosim_snapshot_write(r.regs.data(), static_cast<uint32_t>(r.regs.size()));
    r.gp0_writes = g_gpu_counters.gp0_write_count;
    r.record = g_gpu_counters.a0_history[std::max(0, g_gpu_counters.a0_history_count - 1)];
    const uint64_t* d = gpu_vram_dirty_mask();
    r.dirty.assign(d, d + 8);
    r.source = g_gpu.gp0_next_source_addr;
    r.ram_word_loads = g_psx_memory_width_stats[1][0][2];
    return r;
}

TEST_F(DmaGpu, BlockUploadsMatchTheWordByWordTransfer) {
    auto pixels = [](uint32_t n, uint32_t seed) {
        std::vector<uint32_t> w(n);
        for (uint32_t i = 0; i < n; ++i) w[i] = (i * 0x9E3779B9u + seed) & 0x7FFF7FFFu;
        return w;
    };
    auto with = [](std::vector<uint32_t> a, const std::vector<uint32_t>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    const std::vector<uint32_t> upload_64x32 = {0xA0000000, 0x00100020, 0x00200040};  // at (32, 16)
    const UploadCase cases[] = {
        {"a whole upload", upload_64x32, pixels(1024, 1), 0x00400010},
        {"an odd width, the last word's high half unused", {0xA0000000, 0x00400100, 0x00070007}, pixels(25, 2), 0x00010019},
        {"rows wrapping at the right and bottom edges of VRAM", {0xA0000000, 0x01FC03F0, 0x00080021}, pixels(132, 3),
         0x00040021},
        {"the mask bit set on every pixel", with({0xE6000001}, upload_64x32), pixels(1024, 4), 0x00400010},
        {"the mask test on: word by word", with({0xE6000002}, upload_64x32), pixels(1024, 5), 0x00400010},
        {"the transfer ends inside the upload", upload_64x32, pixels(600, 6), 0x00250010, 0x01000201, true},
        {"a command after the upload in the same transfer",
         {0xA0000000, 0x00000000, 0x00020004}, with(pixels(4, 7), {0x02FF00FF, 0x00300030, 0x00100010, 0, 0, 0, 0, 0, 0,
                                                                   0, 0, 0}), 0x00010010},
        {"a backwards transfer", upload_64x32, pixels(64, 8), 0x00040010, 0x01000203},
        {"no upload open: commands only", {}, {0xE1000000, 0xE2000000, 0xE3000000, 0xE4000000}, 0x00010004},
    };
    for (const UploadCase& c : cases) {
        SCOPED_TRACE(c.name);
        UploadResult results[2];
        for (int side = 0; side < 2; ++side) {
            SetUp();
            g_gpu_counters = GpuCounters{};
            gpu_vram_dirty_set_tracking(c.dirty_tracking ? 1 : 0);
            if (c.dirty_tracking) gpu_vram_dirty_clear();
            for (uint32_t w : c.setup) gpu_write_gp0(w);
            const uint32_t count = (c.bcr >> 16) * (c.bcr & 0xFFFF);
            const bool backwards = c.chcr & 2;
            const uint32_t first = backwards ? 0x4000 + 4 * (count - 1) : 0x4000;
            for (uint32_t i = 0; i < count; ++i) poke(first + (backwards ? -4 * int(i) : 4 * int(i)), c.words[i]);
            const uint64_t loads = g_psx_memory_width_stats[1][0][2];
            if (side == 0) {
                start(2, first, c.bcr, c.chcr);
            } else {
                for (uint32_t i = 0; i < count; ++i) {
                    const uint32_t a = first + (backwards ? -4 * int(i) : 4 * int(i));
                    gpu_set_gp0_source(a);
                    gpu_write_gp0(psx_read_word(a));
                }
            }
            results[side] = upload_result();
            results[side].ram_word_loads -= loads;
        }
        const UploadResult &dma = results[0], &ref = results[1];
        EXPECT_TRUE(dma.vram == ref.vram);
        EXPECT_TRUE(dma.regs == ref.regs);
        EXPECT_EQ(dma.gp0_writes, ref.gp0_writes);
        EXPECT_EQ(std::memcmp(&dma.record, &ref.record, sizeof dma.record), 0);
        EXPECT_TRUE(dma.dirty == ref.dirty);
        EXPECT_EQ(dma.source, ref.source);
        EXPECT_EQ(dma.ram_word_loads, ref.ram_word_loads);
    }
    gpu_vram_dirty_set_tracking(0);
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
