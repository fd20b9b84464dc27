// The interpreter's widescreen site rules: replaced ALU results and branch decisions at configured
// sites, the scan caches and the backdrop classifier. The code the rules scan sits in guest RAM.
#include "runtime/gpu/widescreen/interp_widescreen_sites.h"

#include <vector>

#include <gtest/gtest.h>

#include "runtime/core/dirty_ram_interp.h"
#include "runtime/core/memory.h"
#include "runtime/gpu/widescreen/ws_backdrop.h"
#include "tests/guest/guest_machine.h"
#include "tests/interp/mips_asm.h"
#include "tests/widescreen/ws_fixture.h"

using namespace mips;

namespace {

constexpr uint32_t kPc = 0x80030000;

class InterpWsRules : public ::testing::Test {
protected:
    void SetUp() override { ws_test::clear_engine(); }
    void TearDown() override { ws_test::clear_engine(); }

    uint32_t* r = machine.cpu.gpr;
    guest_test::GuestMachine machine;
};

void set_list(int (*setter)(const uint32_t*, int), uint32_t pc) { setter(&pc, 1); }

TEST_F(InterpWsRules, AluResultsAtSites) {
    gpu_ws_set_margin_override(20);
    struct Case {
        const char* name;
        uint32_t word;
        uint32_t rs_value, rt_value;
        void (*configure)();
        uint32_t expected;
    };
    // Registers: rs = a0, rt = a1 (where the word reads them).
    const Case cases[] = {
        {"addiu at a bias site adds the activation margin", addiu(v0, a0, 100), 5, 0,
         [] { gpu_ws_set_explicit_cull_sites(std::vector<uint32_t>{kPc}.data(), 1, nullptr, 0, nullptr, 0); }, 125},
        {"addiu at a bias lower site subtracts it", addiu(v0, a0, 100), 5, 0,
         [] { set_list(gpu_ws_set_bias_lower_cull_sites, kPc); }, 85},
        {"addiu from $zero at a signed x bound site", addiu(v0, zero, -320), 0, 0,
         [] {
             const uint32_t pc = kPc, w = addiu(v0, zero, -320);
             gpu_ws_set_signed_x_bound_sites(&pc, &w, 1);
         },
         static_cast<uint32_t>(-340)},
        {"ori from $zero at a signed x bound site", ori(v0, zero, 320), 0, 0,
         [] {
             const uint32_t pc = kPc, w = ori(v0, zero, 320);
             gpu_ws_set_signed_x_bound_sites(&pc, &w, 1);
         },
         340},
        {"lui at a screen x site", lui(v0, 0x0140), 0, 0, [] { set_list(gpu_ws_set_cull_screen_x_sites, kPc); },
         (0x140u + 20) << 16},
        {"slti at an slti site", slti(v0, a0, 320), 330, 0,
         [] { gpu_ws_set_explicit_cull_sites(nullptr, 0, std::vector<uint32_t>{kPc}.data(), 1, nullptr, 0); }, 1},
        {"slti at an slti lower site", slti(v0, a0, 0), static_cast<uint32_t>(-10), 0,
         [] { set_list(gpu_ws_set_slti_lower_cull_sites, kPc); }, 0},
        {"slti 0 at a screen x site tests the upper half", slti(v0, a0, 0), 0xFFF00000, 0,
         [] { set_list(gpu_ws_set_cull_screen_x_sites, kPc); }, 0},
        {"sltiu at a range site widens by twice the margin", sltiu(v0, a0, 320), 350, 0,
         [] { gpu_ws_set_explicit_cull_sites(nullptr, 0, nullptr, 0, std::vector<uint32_t>{kPc}.data(), 1); }, 1},
        {"sltiu at a vertex x range site", sltiu(v0, a0, 320), 0x0001FFF0, 0,
         [] { set_list(gpu_ws_set_vxrange_cull_sites, kPc); }, 1},
        {"subu from $zero at a negsub site", subu(v0, zero, a1), 0, 7, [] { set_list(gpu_ws_set_negsub_cull_sites, kPc); },
         static_cast<uint32_t>(-27)},
        {"slt at a cull keep site takes the configured outcome", slt(v0, a0, a1), 5, 1,
         [] {
             const uint32_t pc = kPc, w = slt(v0, a0, a1), keep = 1;
             gpu_ws_set_cull_keep_sites(&pc, &w, &keep, 1);
         },
         1},
        {"slt at a scale site scales the chosen operand", slt(v0, a0, a1), 170, 160,
         [] {
             const uint32_t pc = kPc, w = slt(v0, a0, a1), second = 1, half = 160;
             gpu_ws_set_cull_scale_sites(&pc, &w, &second, &half, 1);
         },
         1}, // 160 * 180 / 160 = 180 > 170
        {"sltu at a screen x site is a signed band", sltu(v0, a0, a1), static_cast<uint32_t>(-10), 320,
         [] { set_list(gpu_ws_set_cull_screen_x_sites, kPc); }, 1},
        // An aspect-cone record is asked before a cull-keep record of the same SLTU; the cone,
        // without a cosine, rejects what the game rejects, the keep record would answer 0.
        {"sltu at an aspect cone site comes before its cull keep site", sltu(v0, a0, a1), 5, 1,
         [] {
             const uint32_t pc = kPc, w = sltu(v0, a0, a1), keep = 0;
             gpu_ws_set_cull_keep_sites(&pc, &w, &keep, 1);
             gpu_ws_set_aspect_cone(&pc, &w, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 1, 0, nullptr, 0, 0, 0,
                                    nullptr, nullptr, nullptr);
         },
         1},
        {"sltu at a packed x site", sltu(v0, a0, a1), static_cast<uint32_t>(-5) << 16, 320u << 16,
         [] {
             const uint32_t pc = kPc, w = sltu(v0, a0, a1);
             gpu_ws_set_packed_x_sites(&pc, &w, 1);
         },
         1},
    };
    for (const Case& c : cases) {
        ws_test::clear_engine();
        gpu_ws_set_margin_override(20);
        c.configure();
        r[a0] = c.rs_value;
        r[a1] = c.rt_value;
        // The instruction's own result, as the interpreter computes it, is the fallback.
        EXPECT_EQ(interp_ws_alu(&machine.cpu, kPc, c.word, 0xDEAD), c.expected) << c.name;
        EXPECT_EQ(interp_ws_alu(&machine.cpu, kPc + 4, c.word, 0xDEAD), 0xDEADu) << c.name << " (not a site)";
    }
}

TEST_F(InterpWsRules, SitesAnswerTheGameValueWithoutWidening) {
    set_list(gpu_ws_set_xclip_load_sites, kPc);
    gpu_ws_set_explicit_cull_sites(std::vector<uint32_t>{kPc}.data(), 1, nullptr, 0, nullptr, 0);
    gpu_ws_set_margin_override(0);
    r[a0] = 5;
    EXPECT_EQ(interp_ws_alu(&machine.cpu, kPc, addiu(v0, a0, 100), 105), 105u);
    EXPECT_EQ(interp_ws_load(kPc, lw(v0, 0, a0), 320), 320u);
    gpu_ws_set_margin_override(1);
    EXPECT_EQ(interp_ws_load(kPc, lw(v0, 0, a0), 320), 0x7FFFFFFFu);
}

TEST_F(InterpWsRules, BranchDecisions) {
    gpu_ws_set_margin_override(20);
    set_list(gpu_ws_set_cull_screen_x_sites, kPc + 8);
    gpu_ws_set_branch_cull_sites(std::vector<uint32_t>{kPc}.data(), 1, std::vector<uint32_t>{kPc + 4}.data(), 1,
                                 std::vector<uint32_t>{kPc + 12}.data(), 1);
    r[a0] = static_cast<uint32_t>(-10);
    EXPECT_EQ(interp_ws_branch(&machine.cpu, kPc, bltz(a0, 4), 1), 0);     // -10 is on the wide screen
    EXPECT_EQ(interp_ws_branch(&machine.cpu, kPc + 4, bgez(a0, 4), 0), 1);
    r[a0] = 0xFFF00000; // X -16 in the upper half
    EXPECT_EQ(interp_ws_branch(&machine.cpu, kPc + 8, bltz(a0, 4), 1), 0);
    EXPECT_EQ(interp_ws_branch(&machine.cpu, kPc + 12, beq(a0, a0, 4), 1), 0); // branch keep
    EXPECT_EQ(interp_ws_branch(&machine.cpu, kPc + 12, beq(a0, a1, 4), 0), 0);
    EXPECT_EQ(interp_ws_branch(&machine.cpu, kPc + 16, bltz(a0, 4), 1), 1);   // no site

    const uint32_t pc = kPc + 20, word = bne(a0, zero, 4), mask = 0x4;
    gpu_ws_set_masked_reject_sites(&pc, &word, &mask, 1);
    r[a0] = 0x3;
    EXPECT_EQ(interp_ws_branch(&machine.cpu, pc, word, 1), 0);
    r[a0] = 0x5;
    EXPECT_EQ(interp_ws_branch(&machine.cpu, pc, word, 1), 1);
}

// A linking REGIMM branch on $ra: its site rules see the register the condition read, not the link
// the branch writes (a single interpreted step of the branch and its delay slot).
TEST_F(InterpWsRules, LinkingBranchSiteSeesTheRegisterBeforeTheLink) {
    gpu_ws_set_margin_override(20);
    const uint32_t word = bltzal(ra, 4), mask = 0x4;
    machine.load_words(kPc, {word, nop});
    gpu_ws_set_masked_reject_sites(&kPc, &word, &mask, 1);
    struct Case {
        uint32_t ra_value;
        uint32_t next_pc;
    };
    // The link, kPc + 8, has bit 2 clear: read after it lands, every case would fall through.
    const Case cases[] = {{0x80000004u, kPc + 4 + 16}, {0x80000001u, kPc + 8}};
    for (const Case& c : cases) {
        r[ra] = c.ra_value;
        machine.cpu.next_pc = 0;
        uint32_t seq = 0;
        ASSERT_EQ(exec_one_fetched(&machine.cpu, kPc, word, &seq), 1);
        EXPECT_EQ(machine.cpu.next_pc, c.next_pc) << std::hex << c.ra_value;
        EXPECT_EQ(r[ra], kPc + 8);
    }
}

TEST_F(InterpWsRules, ScreenXyFoldAnd) {
    // AND fold of vertices t0, t1, t2 with the mask in t3 into v0, consumed by BNE v0, $zero.
    const std::vector<uint32_t> code = {and_(v0, t0, t3), and_(v0, t1, v0), and_(v0, v0, t2), bne(v0, zero, 8)};
    machine.load_words(kPc, code);
    const uint32_t counts[] = {3};
    const uint32_t pcs[] = {kPc, kPc + 4, kPc + 8, 0}, regs[] = {t0, t1, t2, 0};
    const uint32_t words[] = {code[0], code[1], code[2], 0};
    const uint32_t guard_pc = kPc + 12, guard_word = code[3];
    gpu_ws_set_sxy_cull_sites(counts, pcs, words, regs, &guard_pc, &guard_word, 1);
    gpu_ws_set_margin_override(20);

    r[t1] = 0x0000FFF6; // X -10: the left-edge bit 15 is set in the fold
    r[v0] = 0x8000;
    EXPECT_EQ(interp_ws_alu(&machine.cpu, kPc + 4, code[1], 0x8000), 0u); // cleared: -10 is on screen
    r[t1] = 0x0000FFD8;                                                       // X -40 stays culled
    EXPECT_EQ(interp_ws_alu(&machine.cpu, kPc + 4, code[1], 0x8000), 0x8000u);

    machine.write_word(guard_pc, nop); // the consumer changed: the site no longer matches
    r[t1] = 0x0000FFF6;
    EXPECT_EQ(interp_ws_alu(&machine.cpu, kPc + 4, code[1], 0x8000), 0x8000u);
}

TEST_F(InterpWsRules, AutomaticCullUsesTheCachedFunctionScan) {
    gpu_ws_set_margin_override(20);
    gpu_ws_set_auto_hooks(1, 0);
    const uint32_t slti_320 = slti(v0, a0, 320);
    machine.load_words(kPc, {slti_320, nop, nop});
    r[a0] = 330;
    EXPECT_EQ(interp_ws_alu(&machine.cpu, kPc, slti_320, 0), 0u); // width only: no screen cull here
    // A height compare appears without the word at PC changing: the cached answer stands.
    machine.write_word(kPc + 8, sltiu(v1, a1, 224));
    EXPECT_EQ(interp_ws_alu(&machine.cpu, kPc, slti_320, 0), 0u);
    // Rewriting the word at PC forces a new scan, which now finds the cull.
    const uint32_t slti_321 = slti(v0, a0, 321);
    machine.write_word(kPc, slti_321);
    EXPECT_EQ(ws_cull_site(kPc), 1);
    EXPECT_EQ(interp_ws_alu(&machine.cpu, kPc, slti_321, 0), 1u);
}

TEST_F(InterpWsRules, SxyReadClipEdgeAndBackdropStores) {
    gpu_ws_set_margin_override(20);
    gpu_ws_set_sxy_read_sites(std::vector<uint32_t>{kPc}.data(), 1, 320);
    gpu_ws_set_clip_edge_x_load_sites(std::vector<uint32_t>{kPc + 4}.data(), 1, 256);
    const uint32_t mfc2_sxy2 = (0x12u << 26) | (v0 << 16) | (14u << 11);
    EXPECT_EQ(interp_ws_load(kPc, mfc2_sxy2, 0x0005FFF6), 0x00050000u);
    EXPECT_EQ(interp_ws_load(kPc, mfc2_sxy2 & ~(31u << 11), 0x0005FFF6), 0x0005FFF6u); // SXY only
    EXPECT_EQ(interp_ws_load(kPc + 4, lhu(v0, 0, a0), 256), 276u);
    EXPECT_EQ(interp_ws_load(kPc + 4, lw(v0, 0, a0), 0), static_cast<uint32_t>(-20));
    psx_ws_set_backdrop_sites(std::vector<uint32_t>{kPc + 8}.data(), 1);
    EXPECT_EQ(interp_ws_store_half(kPc + 8, sh(v0, 0, a0), 0x1234), 0x1234); // 1:1: nothing to widen
    // Backdrop value sites are asked only while the engine's preload is on (automatic hooks off here).
    EXPECT_EQ(interp_ws_backdrop_site(&machine.cpu, kPc, addiu(v0, a0, 4)), 0);
}

// The game's backdrop scroll computation: camera X from the scratchpad divided by 5 through the
// multiply by 0x66666667, then two offset adds on the quotient.
std::vector<uint32_t> backdrop_code(int16_t first, int16_t second) {
    return {
        lui(t1, 0x1F80),          lh(t2, 0x0176, t1),  lui(t0, 0x6666), ori(t0, t0, 0x6667),
        mult(t0, t2),             nop,                 mfhi(t3),        sra(t4, t3, 5),
        addiu(t5, t4, first),     addiu(t6, t4, second),
    };
}

int kind_at(const std::vector<uint32_t>& code, int index, int32_t* value) {
    return psx_ws_backdrop_kind_at(code.data(), static_cast<int>(code.size()), 0x00030000,
                                   0x80030000 + 4 * static_cast<uint32_t>(index), value);
}

TEST(BackdropClassifier, OffsetAddsAfterTheDivisionByFive) {
    int32_t value = 0;
    const auto code = backdrop_code(10, 30);
    EXPECT_EQ(kind_at(code, 8, &value), 1);
    EXPECT_EQ(value, 20);
    EXPECT_EQ(kind_at(code, 9, &value), 2);
    EXPECT_EQ(value, 20);
    EXPECT_EQ(kind_at(code, 7, &value), 0);

    const auto reversed = backdrop_code(30, 10); // R - Q < 1: the first add is kind 2
    EXPECT_EQ(kind_at(reversed, 8, &value), 2);
    EXPECT_EQ(kind_at(reversed, 9, &value), 1);
    EXPECT_EQ(kind_at(backdrop_code(10, 10), 8, &value), 0); // equal offsets give no sites

    auto other_constant = code;
    other_constant[3] = ori(t0, t0, 0x6668);
    EXPECT_EQ(kind_at(other_constant, 8, &value), 0);
    auto other_camera = code;
    other_camera[1] = lh(t2, 0x0178, t1);
    EXPECT_EQ(kind_at(other_camera, 8, &value), 0);
}

TEST(BackdropClassifier, ConstantReachedThroughOneBranchOnly) {
    // The constant is set above a branch over a J and its delay slot; the MULT after them is reached
    // only by branches. The J's delay slot runs on the J's path, so the t0 it sets is not the MULT's.
    const auto build = [](bool second_branch) {
        return std::vector<uint32_t>{
            lui(t1, 0x1F80), lh(t2, 0x0176, t1), lui(t0, 0x6666), ori(t0, t0, 0x6667),
            beq(zero, zero, 5), nop,                                 // 4 -> 10
            second_branch ? bne(a0, zero, 3) : nop, nop,             // 6 -> 10
            j(0x80030100), lui(t0, 0x1234),                          // the J and its delay slot
            mult(t0, t2), nop, mfhi(t3), sra(t4, t3, 5), addiu(t5, t4, 10), addiu(t6, t4, 30),
        };
    };
    int32_t value = 0;
    EXPECT_EQ(kind_at(build(false), 14, &value), 1);
    EXPECT_EQ(value, 20);
    EXPECT_EQ(kind_at(build(false), 15, &value), 2);
    EXPECT_EQ(kind_at(build(true), 14, &value), 0); // two incoming branches: not classified

    // Without the J the MULT follows the delay slot's t0 (0x12340000), which is not the constant.
    auto fall_through = build(false);
    fall_through[8] = nop;
    EXPECT_EQ(kind_at(fall_through, 14, &value), 0);
}

} // namespace

namespace {

// The compiled guest program runs in the interpreter, and the classifier finds its two offset adds
// in the code as loaded into RAM.
TEST(BackdropClassifier, CompiledGuestProgram) {
    guest_test::GuestMachine m;
    ASSERT_TRUE(m.load_file(GUEST_WS_BACKDROP_SCROLL_BIN));
    const int32_t camera = 1000;
    const int32_t q = static_cast<int32_t>((int64_t{camera} * 0x66666667LL) >> 32) >> 5;
    EXPECT_EQ(m.run(guest_test::kGuestLoadAddress, camera), static_cast<uint32_t>((q + 10) | ((q + 30) << 16)));

    std::vector<uint32_t> image;
    for (uint32_t a = guest_test::kGuestLoadAddress; a < guest_test::kGuestLoadAddress + 0x200; a += 4) {
        image.push_back(m.read_word(a));
    }
    int first = -1;
    for (size_t i = 0; i < image.size() && first < 0; ++i) {
        if (image[i] == addiu(t5, t4, 10)) first = static_cast<int>(i);
    }
    ASSERT_GE(first, 0);
    int32_t value = 0;
    const auto kind = [&](int index) {
        return psx_ws_backdrop_kind_at(image.data(), static_cast<int>(image.size()), 0x00010000,
                                       guest_test::kGuestLoadAddress + 4 * static_cast<uint32_t>(index), &value);
    };
    EXPECT_EQ(kind(first), 1);
    EXPECT_EQ(value, 20);
    EXPECT_EQ(kind(first + 1), 2);
    EXPECT_EQ(kind(first + 2), 0);
}

// Automatic backdrop detection on its own (no listed site, no automatic cull detection): while
// backdrop rewriting is on, interpreted code rewrites the two offset adds of the scroll computation,
// as compiled code does at the sites the recompiler finds.
TEST_F(InterpWsRules, AutomaticBackdropDetectionAloneRewritesTheScrollAdds) {
    ASSERT_TRUE(machine.load_file(GUEST_WS_BACKDROP_SCROLL_BIN));
    gpu_ws_configure(16, 9, 0, 0, 2);
    gpu_ws_set_auto_hooks(0, 1);
    g_ws_bd_margin = 7;
    ASSERT_EQ(psx_ws_backdrop_preload(), 1);
    const int32_t q = static_cast<int32_t>((int64_t{1000} * 0x66666667LL) >> 32) >> 5;
    EXPECT_EQ(machine.run(guest_test::kGuestLoadAddress, 1000), static_cast<uint32_t>((q + 10 - 7) | ((q + 30 + 7) << 16)));
    g_ws_bd_margin = 0;
    gpu_ws_configure(4, 3, 0, 0, 0);
}

} // namespace
