// The Vulkan renderer's VRAM transfers and coherence, against the software renderer: one table of
// slot scripts runs through SW_BACKEND and through the vkb_* slots from the same VRAM, and
// afterwards the words read, the CPU VRAM, the raw image and the VRAM image (packed whole) must
// equal the software VRAM word for word, at internal scale 1 and 4.
//
// One known difference is kept and shown on its own: a GPU copy whose source and destination
// overlap reads its source as it was, while the software rasteriser copies row by row and repeats
// rows when the destination lies below the source. The scripts use non-overlapping copies.
#include <string>

#include "tests/gpu/vk_fixture.h"
#include "tests/gpu/vram_script.h"

using namespace vk_test;
using namespace gpu_vk;

namespace {

enum Group { kTransfer, kCoherence };
struct Script {
    Group group;
    const char* name;
    std::vector<Step> steps;
};

const std::vector<Script>& scripts() {
    static const std::vector<Script> all = {
        // --- Fills ---
        {kTransfer, "fill wraps right at 1008+32, then a read-back", {fill(1008, 100, 32, 8, kRed), read(1010, 101)}},
        {kTransfer, "fill wraps both edges at 1000+100", {fill(1000, 505, 100, 10, kGreen), read(5, 2), read(1001, 506)}},
        {kTransfer, "fill ignores the mask bits", {mask(1, 1), fill(32, 32, 64, 16, kBlue), read(40, 40), mask(0, 0)}},
        {kTransfer, "fill of width or height 0 draws nothing", {fill(64, 64, 0, 10, kRed), fill(64, 64, 16, 0, kRed)}},
        // --- Transfers, writes and reads ---
        {kTransfer,
         "transfer wraps at the corner (1020, 510) 8x4",
         {in(1020, 510, 8, 4), out(1020, 510, 8, 4), read(1023, 511), read(3, 1)}},
        {kTransfer,
         "transfer wraps at (1000, 505) 100x10, read out across the edges",
         {in(1000, 505, 100, 10), fill(512, 0, 16, 16, kRed), out(990, 500, 120, 20)}},
        {kTransfer,
         "pixel writes and reads",
         {write(5, 5, 0x801F), write(1030, 515, 0x1234), read(6, 3), fill(0, 0, 16, 16, kGreen), write(2, 2, kRed),
          read(2, 2), read(3, 3)}},
        {kTransfer, "transfer over a fill", {fill(96, 96, 32, 32, kRed), in(110, 110, 40, 8), out(96, 96, 64, 64)}},
        {kTransfer, "whole-VRAM transfer in and out", {in(0, 0, 1024, 512), read(512, 256), out(0, 0, 1024, 512)}},
        // --- Copies ---
        {kTransfer,
         "copies inside VRAM",
         {copy(0, 0, 512, 256, 64, 32), copy(100, 100, 300, 50, 1, 1), copy(600, 0, 0, 300, 200, 100), read(520, 260)}},
        {kTransfer, "copy with the mask check", {mask(0, 1), copy(0, 0, 300, 300, 128, 64), mask(0, 0)}},
        {kTransfer, "copy with the mask set", {mask(1, 0), copy(0, 0, 300, 300, 128, 64), mask(0, 0)}},
        {kTransfer,
         "a fill clears the mask bits a later check-mask copy tests",
         {fill(288, 288, 160, 80, kRed), in(300, 400, 64, 8), mask(0, 1), copy(0, 0, 320, 300, 128, 68),
          copy(600, 0, 300, 400, 64, 8), mask(0, 0)}},
        {kTransfer,
         "copies with check and set, chained",
         {mask(1, 1), copy(40, 40, 600, 100, 128, 64), copy(600, 100, 40, 300, 64, 64), mask(0, 0)}},
        {kTransfer,
         "copies crossing the edges wrap",
         {copy(0, 0, 1000, 10, 64, 16), copy(1000, 20, 200, 200, 64, 8), copy(0, 500, 300, 300, 16, 20),
          mask(1, 1), copy(64, 64, 400, 505, 16, 16), mask(0, 0), read(1010, 12)}},
        {kTransfer, "a copy after a transfer reads the transferred words", {in(0, 0, 32, 32), copy(0, 0, 700, 400, 32, 32)}},
        // --- 24-bit display ---
        {kCoherence,
         "24-bit enter flushes the uploads queued before it",
         {in(0, 0, 64, 64), depth24(0, 0), read(0, 0), depth15(), read(0, 0)}},
        {kCoherence,
         "24-bit frame withheld, then uploaded from the CPU copy on leave",
         {fill(0, 0, 480, 240, kRed), depth24(0, 0), read(0, 0), in(0, 0, 320, 240), read(5, 5), depth15(),
          copy(700, 0, 700, 300, 16, 16), read(5, 5), fill(600, 0, 16, 16, kGreen), read(600, 0)}},
        {kCoherence,
         "24-bit fills and copies drawn on both copies",
         {depth24(512, 0), read(0, 0), fill(0, 300, 64, 64, kBlue), copy(0, 300, 700, 300, 64, 64), in(0, 0, 256, 256),
          in(0, 0, 1024, 512), depth15(), read(700, 300)}},
        {kCoherence,
         "24-bit copy out of a withheld frame, then drawing after the policy",
         {depth24(0, 0), in(0, 0, 320, 240), copy(0, 0, 600, 300, 32, 32), copy(600, 300, 800, 300, 16, 16),
          depth15(), copy(700, 0, 700, 400, 16, 16), read(605, 305), read(805, 305)}},
        {kCoherence, "restage after a state load", {fill(0, 0, 128, 128, kRed), restage(77), read(10, 10), out(0, 0, 256, 256)}},
        // --- Netplay: the CPU VRAM is never overwritten from the GPU ---
        {kCoherence,
         "netplay keeps the CPU copy",
         {netplay(1), copy(0, 0, 400, 400, 32, 32), read(410, 410), fill(0, 0, 16, 16, kRed), read(0, 0), netplay(0)}},
        // --- No staging memory: nothing queued is lost or overwritten ---
        {kCoherence,
         "one refused staging request is retried",
         {refuse(1), in(100, 100, 50, 50), copy(0, 0, 600, 0, 16, 16), read(110, 110)}},
        // An upload flush asks twice (once more after a synchronisation): refuse(2) fails one flush
        // and leaves the read-back its buffer.
        {kCoherence,
         "no read-back overwrites writes still queued",
         {in(100, 100, 50, 50), copy(0, 0, 600, 0, 16, 16), refuse(2), write(7, 7, 0x1111), read(7, 7), read(7, 7)}},
        {kCoherence,
         "copies while uploads stay queued",
         {in(200, 200, 50, 50), refuse(1000), write(9, 9, 0x2222), copy(200, 200, 600, 100, 16, 16), read(605, 105),
          refuse(0), read(9, 9), read(605, 105)}},
    };
    return all;
}

// The pixels of transfer step i of a script.
std::vector<uint16_t> transfer_words(size_t step, int w, int h) {
    return pattern(1000 + uint32_t(step), size_t(w) * size_t(h));
}

// The 24-bit policy run after each display change, as the backend table's display slot runs it.
void depth24_policy() { vkb_depth24_upload_policy(); }

// Runs the scripts of one group on a test's window and VRAM.
class ScriptRunner {
public:
    explicit ScriptRunner(VkTest& t) : t_(t) {}

    // Runs the script through a backend table; returns every word read, in order.
    std::vector<uint16_t> run(const Script& sc, const GpuBackendOps& ops, Vram& image, bool vk) {
        return run_steps(sc.steps, ops, transfer_words, vk ? depth24_policy : nullptr, [&](const Step& s) {
            switch (s.op) {
            case Op::Mask: ops.set_mask_bits(ops.state, s.a, s.b); break;
            case Op::Restage:
                overwrite(image, pattern(uint32_t(s.a)));
                if (vk) vk_renderer_restage_vram_after_savestate();
                break;
            case Op::Netplay:
                if (vk) g_psx_netplay_session_active = s.a;
                break;
            case Op::Refuse:
                if (vk) g_vk_staging_refusals = s.a;
                break;
            default: unknown_step(s); break;
            }
        });
    }

    // Every script of the group, software and Vulkan side by side. Both start from the same
    // pattern in all copies; each script then goes on from where the one before left both (they
    // are equal by then, or the earlier script has already failed), which spares a whole-VRAM
    // restage per script.
    void run_group(Group group, int scale) {
        ASSERT_EQ(t_.start(scale), 1);  // the caller opened the window
        GpuBackendOps vk_ops{};
        vk_ops.set_mask_bits = gpu_entry<vkb_set_mask_bits>;
        vk_ops.fill_rect = gpu_entry<vkb_fill_rect>;
        vk_ops.copy_rect = gpu_entry<vkb_copy_rect>;
        vk_ops.vram_write = gpu_entry<vkb_vram_write>;
        vk_ops.vram_read = gpu_entry<vkb_vram_read>;
        vk_ops.vram_transfer_in = gpu_entry<vkb_vram_transfer_in>;
        vk_ops.vram_transfer_out = gpu_entry<vkb_vram_transfer_out>;
        Vram sw = pattern(7);
        Vram& vram = t_.vram;
        overwrite(vram, sw);
        vk_renderer_restage_vram_after_savestate();
        int ran = 0;
        for (const Script& sc : scripts()) {
            if (sc.group != group) continue;
            ++ran;
            SCOPED_TRACE(std::string(sc.name) + " at scale " + std::to_string(scale));
            SW_BACKEND.init(SW_BACKEND.state, sw.data());  // binds without touching the words
            const std::vector<uint16_t> sw_reads = run(sc, SW_BACKEND, sw, false);
            vkb_init(vram.data());
            const std::vector<uint16_t> vk_reads = run(sc, vk_ops, vram, true);
            g_vk_staging_refusals = 0;
            g_psx_netplay_session_active = 0;
            vkb_set_mask_bits(0, 0);
            EXPECT_EQ(vk_reads, sw_reads);
            EXPECT_EQ(first_difference(vram, sw), "") << "CPU VRAM";
            EXPECT_EQ(first_difference(VkTest::gpu_raw(), sw), "") << "raw image";
            EXPECT_EQ(first_difference(VkTest::gpu_image(), sw), "") << "VRAM image";
        }
        EXPECT_GT(ran, 0);
        EXPECT_EQ(VkTest::vram_blocks_uniform(), "") << "internal-resolution blocks";
    }

private:
    VkTest& t_;
};

TEST_F(VkTransfer, ScriptsMatchSoftwareAtScale1) {
    VK_TEST_WINDOW();
    ScriptRunner(*this).run_group(kTransfer, 1);
}
TEST_F(VkTransfer, ScriptsMatchSoftwareAtScale4) {
    VK_TEST_WINDOW();
    ScriptRunner(*this).run_group(kTransfer, 4);
}
TEST_F(VkCoherence, ScriptsMatchSoftwareAtScale1) {
    VK_TEST_WINDOW();
    ScriptRunner(*this).run_group(kCoherence, 1);
}
TEST_F(VkCoherence, ScriptsMatchSoftwareAtScale4) {
    VK_TEST_WINDOW();
    ScriptRunner(*this).run_group(kCoherence, 4);
}

}  // namespace
