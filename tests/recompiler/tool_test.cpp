// Tests of the recompiler's own parts over hand-made instruction words: the decoder, the readers,
// block splitting with the cycle-charge rule, resume points and the dispatch rows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "tools/recompiler/emit.h"
#include "tools/recompiler/image_digest.h"
#include "tools/recompiler/mips_decode.h"
#include "tools/recompiler/program.h"

namespace {

// Instruction words used below.
constexpr uint32_t NOP = 0x00000000;
constexpr uint32_t ADDU_V0 = 0x00851021;   // addu v0, a0, a1
constexpr uint32_t LW_T0 = 0x8C880000;     // lw t0, 0(a0)
constexpr uint32_t JR_RA = 0x03E00008;
constexpr uint32_t JAL_0 = 0x0C000000;     // jal (target field filled by the test)
constexpr uint32_t BEQ_0 = 0x10000000;     // beq zero, zero, (offset filled by the test)

TEST(Decoder, FieldsAndClassesOfEachInstructionForm) {
    struct Case { uint32_t word; RcOp op; bool transfer, call, load; const char* text; };
    const Case cases[] = {
        {0x00000000, RcOp::Sll, false, false, false, "nop"},
        {0x00851021, RcOp::Addu, false, false, false, "addu r2, r4, r5"},
        {0x00851020, RcOp::Add, false, false, false, "add r2, r4, r5"},
        {0x000410C3, RcOp::Sra, false, false, false, "sra r2, r4, 3"},
        {0x2484FFFF, RcOp::Addiu, false, false, false, "addiu r4, r4, -1"},
        {0x3C081234, RcOp::Lui, false, false, false, "lui r8, 0x1234"},
        {0x00850018, RcOp::Mult, false, false, false, "mult r4, r5"},
        {0x0085001B, RcOp::Divu, false, false, false, "divu r4, r5"},
        {0x8C880004, RcOp::Lw, false, false, true, "lw r8, 4(r4)"},
        {0x88880003, RcOp::Lwl, false, false, true, "lwl r8, 3(r4)"},
        {0x98880000, RcOp::Lwr, false, false, true, "lwr r8, 0(r4)"},
        {0x80880000, RcOp::Lb, false, false, true, "lb r8, 0(r4)"},
        {0xAC880000, RcOp::Sw, false, false, false, "sw r8, 0(r4)"},
        {0xA8880000, RcOp::Swl, false, false, false, "swl r8, 0(r4)"},
        {0x03E00008, RcOp::Jr, true, false, false, "jr r31"},
        {0x0320F809, RcOp::Jalr, true, true, false, "jalr r31, r25"},
        {0x0FF00000, RcOp::Jal, true, true, false, "jal 0xBFC00000"},
        {0x0BF00001, RcOp::J, true, false, false, "j 0xBFC00004"},
        {0x1485FFFF, RcOp::Bne, true, false, false, "bne r4, r5, 0xBFC00000"},
        {0x0481FFFF, RcOp::Bgez, true, false, false, "bgez r4, 0xBFC00000"},
        {0x0490FFFF, RcOp::Bltzal, true, true, false, "bltzal r4, 0xBFC00000"},
        {0x1880FFFF, RcOp::Blez, true, false, false, "blez r4, 0xBFC00000"},
        {0x0000000C, RcOp::Syscall, false, false, false, "syscall 0x0"},
        {0x0007000D, RcOp::Break, false, false, false, "break 0x1C00"},
        {0x40086000, RcOp::Mfc0, false, false, false, "mfc0 r8, cop0r12"},
        {0x40886000, RcOp::Mtc0, false, false, false, "mtc0 r8, cop0r12"},
        {0x42000010, RcOp::Rfe, false, false, false, "rfe"},
        {0x42000001, RcOp::Cop0Nop, false, false, false, "cop0 0x0000001"},
        {0x43E00000, RcOp::Cop0Nop, false, false, false, "cop0 0x1E00000"},
        {0x44020000, RcOp::CopUnusable, false, false, false, "cop1 word 0x44020000"},
        {0xE0820000, RcOp::CopUnusable, false, false, false, "cop0 word 0xE0820000"},
        {0xCC820000, RcOp::CopUnusable, false, false, false, "cop3 word 0xCC820000"},
        {0x4A180001, RcOp::Cop2, false, false, false, "cop2 0x0180001"},
        {0x48086000, RcOp::Mfc2, false, false, false, "mfc2 r8, gte12"},
        {0x48C86000, RcOp::Ctc2, false, false, false, "ctc2 r8, gte12"},
        {0xC8880004, RcOp::Lwc2, false, false, false, "lwc2 gte8, 4(r4)"},
        {0xE8880000, RcOp::Swc2, false, false, false, "swc2 gte8, 0(r4)"},
        // Not translated: unused opcodes and functions, malformed forms.
        {0x48200000, RcOp::Invalid, false, false, false, ".word 0x48200000"},
        {0xFC000000, RcOp::Invalid, false, false, false, ".word 0xFC000000"},
        {0x00000001, RcOp::Invalid, false, false, false, ".word 0x00000001"},
        {0x04820000, RcOp::Invalid, false, false, false, ".word 0x04820000"},
        {0x18010000, RcOp::Invalid, false, false, false, ".word 0x18010000"},
        {0x41000000, RcOp::Invalid, false, false, false, ".word 0x41000000"},
        {0x45000000, RcOp::Invalid, false, false, false, ".word 0x45000000"},
    };
    for (const Case& c : cases) {
        const RcInsn i = rc_decode(c.word);
        EXPECT_EQ(i.op, c.op) << std::hex << c.word;
        EXPECT_EQ(rc_is_transfer(i.op), c.transfer) << std::hex << c.word;
        EXPECT_EQ(rc_is_call(i.op), c.call) << std::hex << c.word;
        EXPECT_EQ(rc_is_load(i.op), c.load) << std::hex << c.word;
        EXPECT_EQ(rc_disasm(i, 0xBFC00000), c.text);
    }
    EXPECT_EQ(rc_jump_target(rc_decode(0x08000150), 0x00000500), 0x00000540u);  // kernel j keeps 0x0
    EXPECT_EQ(rc_branch_target(rc_decode(0x1000FFFF), 0x80030010), 0x80030010u);
}

// A 512 KiB image with a ROM region and a kernel region, filled word by word.
struct Fixture {
    RcInput in;
    Fixture() {
        in.image.assign(kRcImageSize, 0);
        std::string err;
        EXPECT_TRUE(rc_parse_layout("region rom 0 0x1000 0xBFC00000\n"
                                    "region kernel 0x1E4D4 0x46A0 0x500  # RAM kernel\n",
                                    "test", in.layout, err))
            << err;
    }
    void put(uint32_t pc, std::initializer_list<uint32_t> words) {
        const RcRegion* r = in.layout.region_of(pc);
        uint32_t off = r->offset_of(pc);
        for (uint32_t w : words) {
            std::memcpy(&in.image[off], &w, 4);
            off += 4;
        }
    }
    void fn(uint32_t pc, uint32_t size = 0) { in.functions.push_back({pc, size, ""}); }
    RcProgram analyse() {
        RcProgram p;
        std::string err;
        EXPECT_TRUE(rc_analyse(in, "VesBIOS", p, err)) << err;
        return p;
    }
    std::string fail() {
        RcProgram p;
        std::string err;
        EXPECT_FALSE(rc_analyse(in, "VesBIOS", p, err));
        return err;
    }
};

const RcFunction& func(const RcProgram& p, uint32_t pc) {
    return *std::find_if(p.functions.begin(), p.functions.end(), [&](const RcFunction& f) { return f.start == pc; });
}

TEST(Charges, BlockChargeIsKPerInstructionPlusTwoPerLoad) {
    Fixture fx;
    // ROM: 11 plain instructions + jr + nop = 13, no loads: 65.
    fx.put(0xBFC00000, {ADDU_V0, ADDU_V0, ADDU_V0, ADDU_V0, ADDU_V0, ADDU_V0, ADDU_V0, ADDU_V0, ADDU_V0,
                        ADDU_V0, ADDU_V0, JR_RA, NOP});
    // ROM: 7 instructions, 2 of them loads (one lwl): 39.
    fx.put(0xBFC00100, {LW_T0, 0x88880003, ADDU_V0, ADDU_V0, ADDU_V0, JR_RA, NOP});
    // ROM: 5 instructions, one load: 27; the same words in RAM code: 7.
    fx.put(0xBFC00200, {LW_T0, ADDU_V0, ADDU_V0, JR_RA, NOP});
    fx.put(0x600, {LW_T0, ADDU_V0, ADDU_V0, JR_RA, NOP});
    // RAM: 9 instructions, 3 loads (the delay slot's counts too): 15.
    fx.put(0x700, {LW_T0, LW_T0, ADDU_V0, ADDU_V0, ADDU_V0, ADDU_V0, ADDU_V0, JR_RA, LW_T0});
    // ROM: a one-instruction block (the instruction after a return's delay slot): 5.
    fx.put(0xBFC00300, {JR_RA, NOP, ADDU_V0});
    for (uint32_t pc : {0xBFC00000u, 0xBFC00100u, 0xBFC00200u, 0x600u, 0x700u, 0xBFC00300u}) fx.fn(pc, 0);
    fx.in.functions[5].size = 12;
    fx.in.functions[0].size = 13 * 4;
    fx.in.functions[1].size = 7 * 4;
    fx.in.functions[2].size = 5 * 4;
    fx.in.functions[3].size = 5 * 4;
    fx.in.functions[4].size = 9 * 4;
    const RcProgram p = fx.analyse();
    struct Case { uint32_t pc; std::vector<uint32_t> charges; };
    const Case cases[] = {{0xBFC00000, {65}}, {0xBFC00100, {39}}, {0xBFC00200, {27}},
                          {0x600, {7}},       {0x700, {15}},      {0xBFC00300, {10, 5}}};
    for (const Case& c : cases) {
        std::vector<uint32_t> got;
        for (const RcBlock& b : func(p, c.pc).blocks) got.push_back(b.charge);
        EXPECT_EQ(got, c.charges) << std::hex << c.pc;
    }
}

// Generated functions test the runtime's modes through one view until something could change
// them: the emitter closes it after every instruction other than plain arithmetic, RAM access,
// COP0 reads and HI/LO writes, and after a delay slot of that kind too; and before such an
// instruction, or a trap, so that what the view keeps is back before anything calls out.
TEST(Emit, TheViewIsClosedAfterEveryInstructionThatMayChangeTheModes) {
    struct Case {
        const char* what;
        uint32_t word;
        bool closes;
    };
    const Case cases[] = {
        {"addu", ADDU_V0, false},          {"lui", 0x3C081234, false},
        {"lw", LW_T0, false},              {"sw", 0xAC880000, false},
        {"lwl", 0x88880003, false},        {"mtlo", 0x00800013, false},
        {"mfc0 SR", 0x40086000, false},    {"mult", 0x00850018, true},
        {"divu", 0x0085001B, true},        {"mflo", 0x00001012, true},
        {"mtc0 SR", 0x40886000, true},     {"rfe", 0x42000010, true},
        {"syscall", 0x0000000C, true},
    };
    Fixture fx;
    uint32_t pc = 0xBFC00000;
    for (const Case& c : cases) {
        fx.put(pc, {c.word, JR_RA, c.word});  // as a plain instruction and as a delay slot
        fx.fn(pc, 12);
        pc += 0x10;
    }
    const RcProgram p = fx.analyse();
    pc = 0xBFC00000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string code = rc_emit_function(p, func(p, pc));
        for (uint32_t at : {pc, pc + 8}) {
            char tag[32];
            std::snprintf(tag, sizeof tag, "  // 0x%08X", at);  // the comment after the code
            const size_t end = code.find(tag);
            ASSERT_NE(end, std::string::npos) << tag;
            const std::string line = code.substr(code.rfind('\n', end) + 1, end - code.rfind('\n', end) - 1);
            const std::string close = "psx_gen_view_close(view);";
            EXPECT_EQ(line.ends_with(close), c.closes) << line;
            const size_t first = line.find_first_not_of(' ');
            EXPECT_EQ(first != std::string::npos && line.compare(first, close.size(), close) == 0, c.closes) << line;
        }
        for (size_t at = code.find("psx_unaligned_access("); at != std::string::npos; at = code.find("psx_unaligned_access(", at + 1))
            EXPECT_EQ(code.rfind("psx_gen_view_close(view); ", at), at - std::strlen("psx_gen_view_close(view); ")) << "a trap after the close";
        EXPECT_NE(code.find("PsxGenView view;"), std::string::npos);
        pc += 0x10;
    }
}

// A block end checks interrupts through its header's in-place form wherever the header is the
// runtime's own (the built-in BIOS's, a game's); a BIOS module's contract has no such form, so its
// code calls the contract's check.
TEST(Emit, BlockEndsCheckInPlaceUnlessTheCodeIsABiosModule) {
    Fixture fx;
    fx.put(0xBFC00000, {ADDU_V0, JR_RA, NOP});
    fx.fn(0xBFC00000, 12);
    const RcProgram p = fx.analyse();
    for (const bool module : {false, true}) {
        SCOPED_TRACE(module ? "module" : "built-in");
        RcEmitOptions o;
        o.module = module;
        const std::string code = rc_emit_function(p, func(p, 0xBFC00000), o);
        EXPECT_EQ(code.find("VesBIOS_check_at(ctx, view, dest);") != std::string::npos, !module) << code;
        EXPECT_EQ(code.find("psx_check_interrupts_at_gen(ctx, view, dest);") != std::string::npos, module) << code;
        std::vector<RcEmittedFile> files;
        rc_emit(p, o, files);
        EXPECT_EQ(files.front().text.find("inline void VesBIOS_check_at(") != std::string::npos, !module);
    }
}

// The native function of a game's code made of `words` alone, at 0x80010000; empty (with a
// failure) when the recompiler refuses them.
std::string game_function(const std::vector<uint32_t>& words) {
    constexpr uint32_t kBase = 0x80010000;
    const uint32_t size = static_cast<uint32_t>(4 * words.size());
    RcInput in;
    in.image.assign(size, 0);
    std::memcpy(in.image.data(), words.data(), size);
    RcRegion text;
    text.kind = RcRegionKind::Game;
    text.image_offset = 0;
    text.size = size;
    text.run_base = kBase;
    in.layout.regions.push_back(text);
    in.functions.push_back({kBase, size, ""});
    RcProgram p;
    std::string err;
    if (!rc_analyse(in, "game", p, err)) {
        ADD_FAILURE() << err;
        return "";
    }
    return rc_emit_function(p, func(p, kBase));
}

// A GTE store waits for the unit first, and the wait may run the devices and a frame's host work:
// the store after it must test the modes and its page anew, not trust the view from before.
TEST(Emit, AStoreAfterAWaitInTheSameInstructionTakesAClosedView) {
    // A game's code: only there does the recompiler take the GTE.
    const std::string code = game_function({0xE8880000 /* swc2 gte8, 0(r4) */, JR_RA, NOP});
    ASSERT_FALSE(code.empty());
    const size_t end = code.find("  // 0x80010000");
    ASSERT_NE(end, std::string::npos);
    const std::string line = code.substr(code.rfind('\n', end) + 1, end - code.rfind('\n', end) - 1);
    const size_t wait = line.find("psx_gte_stall(ctx);"), store = line.find("psx_native_store_word_gen(");
    ASSERT_NE(wait, std::string::npos) << line;
    ASSERT_NE(store, std::string::npos) << line;
    const size_t close = line.find("psx_gen_view_close(view);", wait);
    EXPECT_LT(close, store) << line;
}

// A wait on a flag (a block of its own loading one RAM word and going back to itself while the
// word compares as before, at most counting its passes in its delay slot) makes the passes that
// follow quietly at once; anything else in the block could change the word, the address or the
// compare between passes, and goes round one pass at a time. Only a game's code is taken.
TEST(Emit, OnlyAWaitOnOneWordMakesItsQuietPassesAtOnce) {
    auto i_type = [](uint32_t op, uint32_t rs, uint32_t rt, int16_t imm) {
        return op << 26 | rs << 21 | rt << 16 | uint16_t(imm);
    };
    constexpr uint32_t V0 = 2, V1 = 3, A0 = 4, A1 = 5, T0 = 8;
    auto lw = [&](uint32_t rt, uint32_t rs, int16_t off) { return i_type(0x23, rs, rt, off); };
    auto sw = [&](uint32_t rt, uint32_t rs, int16_t off) { return i_type(0x2B, rs, rt, off); };
    auto lh = [&](uint32_t rt, uint32_t rs, int16_t off) { return i_type(0x21, rs, rt, off); };
    auto addiu = [&](uint32_t rt, uint32_t rs, int16_t imm) { return i_type(0x09, rs, rt, imm); };
    auto beq = [&](uint32_t rs, uint32_t rt, int16_t off) { return i_type(0x04, rs, rt, off); };
    auto bne = [&](uint32_t rs, uint32_t rt, int16_t off) { return i_type(0x05, rs, rt, off); };
    constexpr int16_t kBack = -3;  // from the branch at +8 back to the load at +0
    struct Case {
        const char* what;
        uint32_t words[4];  // the loop's block: load, load delay, branch, delay slot
        bool game;
        const char* counted;  // the count of passes it keeps, "" for none, null when not taken
    };
    const Case cases[] = {
        {"a wait on a flag", {lw(V0, A0, 0x10), NOP, beq(V0, 0, kBack), NOP}, true, ""},
        {"a wait counting its passes", {lw(V0, A0, 0x10), NOP, beq(V0, 0, kBack), addiu(T0, T0, 1)}, true,
         "r[8] = r[8] + 0x00000001u * k;"},
        {"a wait for a change counting down", {lw(V0, A0, 0x10), NOP, bne(A1, V0, kBack), addiu(T0, T0, -2)}, true,
         "r[8] = r[8] + 0xFFFFFFFEu * k;"},
        {"the BIOS's code", {lw(V0, A0, 0x10), NOP, beq(V0, 0, kBack), NOP}, false, nullptr},
        {"a store in the block", {lw(V0, A0, 0x10), sw(V1, A0, 0x14), beq(V0, 0, kBack), NOP}, true, nullptr},
        {"a store in the delay slot", {lw(V0, A0, 0x10), NOP, beq(V0, 0, kBack), sw(V1, A0, 0x10)}, true, nullptr},
        {"a second load", {lw(V0, A0, 0x10), lw(V1, A0, 0x14), beq(V0, 0, kBack), NOP}, true, nullptr},
        {"a second load in the delay slot", {lw(V0, A0, 0x10), NOP, beq(V0, 0, kBack), lw(V1, A0, 0x14)}, true, nullptr},
        {"a halfword", {lh(V0, A0, 0x10), NOP, beq(V0, 0, kBack), NOP}, true, nullptr},
        {"the load replaces its base", {lw(A0, A0, 0x10), NOP, beq(A0, 0, kBack), NOP}, true, nullptr},
        {"the slot moves the address", {lw(V0, A0, 0x10), NOP, beq(V0, 0, kBack), addiu(A0, A0, 4)}, true, nullptr},
        {"the slot moves what is compared", {lw(V0, A0, 0x10), NOP, bne(V0, A1, kBack), addiu(A1, A1, 1)}, true, nullptr},
        {"the slot changes the word loaded", {lw(V0, A0, 0x10), NOP, beq(V0, 0, kBack), addiu(V0, V0, 1)}, true, nullptr},
        {"the slot counts from another register", {lw(V0, A0, 0x10), NOP, beq(V0, 0, kBack), addiu(T0, V1, 1)}, true,
         nullptr},
        {"a branch elsewhere", {lw(V0, A0, 0x10), NOP, beq(V0, 0, 1), NOP}, true, nullptr},
        {"a compare of the word with itself", {lw(V0, A0, 0x10), NOP, beq(V0, V0, kBack), NOP}, true, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string code;
        if (c.game) {
            code = game_function({c.words[0], c.words[1], c.words[2], c.words[3], JR_RA, NOP});
            ASSERT_FALSE(code.empty());
        } else {  // the built-in BIOS's kernel in RAM
            Fixture fx;
            fx.put(0x600, {c.words[0], c.words[1], c.words[2], c.words[3], JR_RA, NOP});
            fx.fn(0x600, 24);
            const RcProgram p = fx.analyse();
            code = rc_emit_function(p, func(p, 0x600));
            ASSERT_NE(code.find("goto L_00000600;"), std::string::npos) << code;  // the loop is there
        }
        const size_t at = code.find("psx_gen_quiet_repeats(");
        EXPECT_EQ(at != std::string::npos, c.counted != nullptr) << code;
        if (!c.counted || at == std::string::npos) continue;
        // The word the passes load, each pass's cycles; then its instructions and any count.
        const std::string head = "psx_gen_quiet_repeats(view, r[4] + 0x00000010u, 6u)) {\n";
        EXPECT_EQ(code.compare(at, head.size(), head), 0) << code;
        const std::string bulk = code.substr(at + head.size(), code.find("            }\n", at) - at - head.size());
        const std::string counts = "                psx_gen_count_insns(view, 4u * k);\n";
        EXPECT_EQ(bulk, *c.counted ? counts + "                " + c.counted + "\n" : counts);
    }
}

// Consecutive word stores or loads off one base (register saves and restores) are one run, which
// keeps them one by one as its fallback; any other instruction between them, a base change
// above all, or a transfer ends the run, and a delay slot is never part of one.
TEST(Emit, ConsecutiveWordStoresOrLoadsOffOneBaseAreOneRun) {
    auto sw = [](uint32_t rt, uint32_t rs, uint16_t off) { return 0xAC000000u | rs << 21 | rt << 16 | off; };
    auto lw = [](uint32_t rt, uint32_t rs, uint16_t off) { return 0x8C000000u | rs << 21 | rt << 16 | off; };
    constexpr uint32_t SP = 29, A0 = 4, ADDIU_SP = 0x27BDFFF8, SYSCALL = 0x0000000C;
    struct Case {
        const char* what;
        std::vector<uint32_t> words;  // followed by jr ra and its delay slot
        std::vector<unsigned> runs;   // the lengths of the runs, in order
        uint32_t slot = NOP;
    };
    const Case cases[] = {
        {"prologue", {ADDIU_SP, sw(16, SP, 16), sw(17, SP, 20), sw(31, SP, 24)}, {3}},
        {"base change between", {sw(16, SP, 0), sw(17, SP, 4), ADDIU_SP, sw(18, SP, 0), sw(19, SP, 4)}, {2, 2}},
        {"call-out between", {sw(16, SP, 0), sw(17, SP, 4), SYSCALL, sw(18, SP, 8), sw(19, SP, 12)}, {2, 2}},
        {"plain arithmetic between", {sw(16, SP, 0), ADDU_V0, sw(17, SP, 4)}, {}},
        {"another base", {sw(16, SP, 0), sw(17, A0, 4), sw(18, A0, 8)}, {2}},
        {"offsets not whole words apart", {sw(16, SP, 0), sw(17, SP, 2)}, {}},
        {"offsets a page apart", {sw(16, SP, 0), sw(17, SP, 0x1000)}, {}},
        {"a lone store", {sw(16, SP, 0)}, {}},
        {"the delay slot stays out", {sw(16, SP, 0), sw(17, SP, 4)}, {2}, sw(18, SP, 8)},
        {"epilogue", {lw(16, SP, 16), lw(17, SP, 20), lw(31, SP, 24), ADDIU_SP}, {3}},
        {"a load of the base ends the run", {lw(16, SP, 0), lw(SP, SP, 4), lw(17, SP, 8), lw(18, SP, 12)}, {2, 2}},
        {"a load into r0 stays out", {lw(16, SP, 0), lw(0, SP, 4), lw(17, SP, 8), lw(18, SP, 12)}, {2}},
        {"stores then loads", {sw(16, SP, 0), sw(17, SP, 4), lw(16, SP, 8), lw(17, SP, 12)}, {2, 2}},
        // The third store is a branch target (a resume point): a run never reaches over a label.
        {"a branch target inside", {sw(16, SP, 0), sw(17, SP, 4), sw(18, SP, 8), sw(19, SP, 12), BEQ_0 | 0xFFFD, NOP},
         {2, 2}},
    };
    Fixture fx;
    uint32_t pc = 0xBFC00000;
    for (const Case& c : cases) {
        std::vector<uint32_t> words = c.words;
        words.push_back(JR_RA);
        words.push_back(c.slot);
        for (size_t k = 0; k < words.size(); ++k) fx.put(pc + uint32_t(4 * k), {words[k]});
        fx.fn(pc, uint32_t(4 * words.size()));
        pc += 0x40;
    }
    const RcProgram p = fx.analyse();
    pc = 0xBFC00000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string code = rc_emit_function(p, func(p, pc));
        std::vector<unsigned> runs;
        for (size_t at = code.find("_run_gen<"); at != std::string::npos; at = code.find("_run_gen<", at + 1)) {
            const std::string offsets = code.substr(at, code.find('>', at) - at);
            runs.push_back(unsigned(std::count(offsets.begin(), offsets.end(), ',') + 1));
        }
        EXPECT_EQ(runs, c.runs);
        // Every store and load keeps its own form, inside the run as its fallback.
        size_t accesses = 0;
        for (const char* form : {"psx_native_store_word_gen(", "psx_native_span_word_gen("})
            for (size_t at = code.find(form); at != std::string::npos; at = code.find(form, at + 1)) ++accesses;
        const auto access = [](uint32_t w) { return w >> 26 == 0x2B || w >> 26 == 0x23; };
        EXPECT_EQ(accesses, size_t(std::count_if(c.words.begin(), c.words.end(), access)) + (c.slot != NOP ? 1 : 0));
        pc += 0x40;
    }
    // Every patch-range word is a guarded block of its own: no run takes in a guarded word.
    Fixture kx;
    std::string err;
    ASSERT_TRUE(rc_parse_layout("region kernel 0x1E4D4 0x46A0 0x500\npatch 0x508 0x510\n", "t", kx.in.layout, err));
    kx.put(0x500, {sw(16, SP, 0), sw(17, SP, 4), sw(18, SP, 8), sw(19, SP, 12), sw(20, SP, 16), sw(21, SP, 20), JR_RA, NOP});
    kx.fn(0x500, 32);
    const RcProgram kp = kx.analyse();
    const std::string kernel = rc_emit_function(kp, kp.functions[0]);
    EXPECT_NE(kernel.find("psx_native_store_run_gen<0, 4>(ctx, view, r[29] + 0x00000000u, {r[16], r[17]}"), std::string::npos)
        << kernel;
    EXPECT_NE(kernel.find("psx_native_store_run_gen<0, 4>(ctx, view, r[29] + 0x00000010u, {r[20], r[21]}"), std::string::npos)
        << kernel;
    size_t kernel_runs = 0;
    for (size_t at = kernel.find("_run_gen<"); at != std::string::npos; at = kernel.find("_run_gen<", at + 1)) ++kernel_runs;
    EXPECT_EQ(kernel_runs, 2u) << kernel;

    // A long stretch (an unrolled fill) is cut into runs of at most 64 words: each run unfolds into
    // expressions as deep as it is long, and compilers cap that depth (clang at 256 by default).
    Fixture lx;
    std::vector<uint32_t> fill;
    for (uint32_t k = 0; k < 300; ++k) fill.push_back(sw(0, A0, uint16_t(4 * (k % 200))));
    fill.push_back(JR_RA);
    fill.push_back(NOP);
    for (size_t k = 0; k < fill.size(); ++k) lx.put(0xBFC00000 + uint32_t(4 * k), {fill[k]});
    lx.fn(0xBFC00000, uint32_t(4 * fill.size()));
    const RcProgram lp = lx.analyse();
    const std::string long_code = rc_emit_function(lp, lp.functions[0]);
    std::vector<unsigned> long_runs;
    for (size_t at = long_code.find("_run_gen<"); at != std::string::npos; at = long_code.find("_run_gen<", at + 1)) {
        const std::string offsets = long_code.substr(at, long_code.find('>', at) - at);
        long_runs.push_back(unsigned(std::count(offsets.begin(), offsets.end(), ',') + 1));
    }
    EXPECT_EQ(long_runs, (std::vector<unsigned>{64, 64, 64, 64, 44}));

    const std::string prologue = rc_emit_function(p, func(p, 0xBFC00000));
    EXPECT_NE(prologue.find("if (!psx_native_store_run_gen<0, 4, 8>(ctx, view, r[29] + 0x00000010u, "
                            "{r[16], r[17], r[31]}, 0xBFC0000Cu)) {"),
              std::string::npos)
        << prologue;
    const std::string epilogue = rc_emit_function(p, func(p, 0xBFC00000 + 9 * 0x40));
    EXPECT_NE(epilogue.find("if (uint32_t w[3]; psx_native_load_run_gen<0, 4, 8>(ctx, view, r[29] + 0x00000010u, w)) "
                            "{ r[16] = w[0]; r[17] = w[1]; r[31] = w[2];"),
              std::string::npos)
        << epilogue;
}

// r0 as an operand is the constant zero, never a read of its slot: a move, an r0-based address,
// a stored zero, unsigned compares with it and with an immediate 0 (never below), a divide by it and
// a branch on it.
TEST(Emit, ZeroRegisterOperandsAreConstants) {
    Fixture fx;
    fx.put(0xBFC00000, {0x00804025,    // or   t0, a0, zero
                        0x8C090100,    // lw   t1, 0x100(zero)
                        0xAC800004,    // sw   zero, 4(a0)
                        0x0080582B,    // sltu t3, a0, zero
                        0x2C8C0000,    // sltiu t4, a0, 0
                        0x0080001B,    // divu zero, a0, zero
                        0x10800001,    // beq  a0, zero, +1
                        NOP, JR_RA, NOP});
    fx.fn(0xBFC00000, 40);
    const RcProgram p = fx.analyse();
    const std::string code = rc_emit_function(p, func(p, 0xBFC00000));
    EXPECT_EQ(code.find("r[0]"), std::string::npos) << code;
    for (const char* text : {"r[8] = r[4] | 0u;", "const uint32_t a = 0u + 0x00000100u;",
                             "psx_native_store_word_gen(ctx, view, a, 0u);", "r[11] = 0u;", "r[12] = 0u;",
                             "ctx->lo = 0xFFFFFFFFu; ctx->hi = r[4];", "const bool taken = r[4] == 0u;"})
        EXPECT_NE(code.find(text), std::string::npos) << text << "\n" << code;
}

TEST(Leaders, ResumePointsFollowTargetsDelaySlotsAndReturnAddresses) {
    Fixture fx;
    // f at 0xBFC00000: entry; a call at +8 (return +16); a branch back to the entry at +16;
    // a return at +24 whose follower (+32) nothing reaches.
    fx.put(0xBFC00000, {ADDU_V0, ADDU_V0, JAL_0 | (0xBFC00100 >> 2 & 0x3FFFFFF), NOP,
                        BEQ_0 | 0xFFFB, NOP, JR_RA, NOP, ADDU_V0, JR_RA, NOP});
    // g at 0xBFC00100 branches into the middle of f (+4).
    fx.put(0xBFC00100, {BEQ_0 | static_cast<uint16_t>((0xBFC00004 - 0xBFC00104) >> 2), NOP, JR_RA, NOP});
    fx.fn(0xBFC00000, 44);
    fx.fn(0xBFC00100, 16);
    const RcProgram p = fx.analyse();
    const RcFunction& f = func(p, 0xBFC00000);
    EXPECT_EQ(f.stubs, (std::set<uint32_t>{0xBFC00004, 0xBFC00010, 0xBFC00018, 0xBFC00020}));
    EXPECT_EQ(f.resume_cases, f.stubs);  // the entry never gets one, though a branch returns to it
    const RcFunction& g = func(p, 0xBFC00100);
    EXPECT_EQ(g.stubs, (std::set<uint32_t>{0xBFC00108}));
    // Rows: both entries and every stub, ascending by key; stubs named by their KSEG1 form.
    std::vector<uint32_t> keys;
    for (const RcRow& r : p.rows) keys.push_back(r.key);
    EXPECT_EQ(keys, (std::vector<uint32_t>{0x1FC00000, 0x1FC00004, 0x1FC00010, 0x1FC00018, 0x1FC00020,
                                           0x1FC00100, 0x1FC00108}));
    EXPECT_EQ(p.rows[1].function, "VesBIOS_func_1FC00000_cont_BFC00004");
    const std::string code = rc_emit_function(p, f);
    EXPECT_NE(code.find("case 0xBFC00020u: goto L_BFC00020;"), std::string::npos);
    EXPECT_NE(code.find("goto L_BFC00000;"), std::string::npos);  // the in-function branch
}

TEST(CallTargets, EveryCallDestinationInsideAFunctionGetsAResumePointAndARow) {
    // f calls into the middle of g (g's third instruction, which nothing else reaches) by each call
    // form; a call always leaves to the dispatcher, so the destination needs a row.
    constexpr uint32_t kMid = 0xBFC00108;
    const uint32_t off = static_cast<uint16_t>((kMid - 0xBFC00004) >> 2);
    struct Case { const char* name; uint32_t call; };
    const Case cases[] = {
        {"jal", JAL_0 | (kMid >> 2 & 0x3FFFFFF)},
        {"bal", 0x04110000 | off},        // bgezal zero
        {"bgezal a0", 0x04910000 | off},
        {"bltzal a0", 0x04900000 | off},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture fx;
        fx.put(0xBFC00000, {c.call, NOP, JR_RA, NOP});
        fx.put(0xBFC00100, {ADDU_V0, ADDU_V0, ADDU_V0, JR_RA, NOP});
        fx.fn(0xBFC00000, 16);
        fx.fn(0xBFC00100, 20);
        const RcProgram p = fx.analyse();
        EXPECT_EQ(func(p, 0xBFC00100).stubs, (std::set<uint32_t>{kMid}));
        const auto row = std::find_if(p.rows.begin(), p.rows.end(), [](const RcRow& r) { return r.key == 0x1FC00108; });
        ASSERT_NE(row, p.rows.end());
        EXPECT_EQ(row->function, "VesBIOS_func_1FC00100_cont_BFC00108");
    }

    // `bal 1f` over a data word: 1f is a resume point of the caller itself. A call to an entry adds
    // nothing (the entry has its own row), and one to a gap between functions adds no row.
    Fixture fx;
    fx.put(0xBFC00000, {0x04110002, NOP, ADDU_V0, JAL_0 | (0xBFC00100 >> 2 & 0x3FFFFFF), NOP,
                        JAL_0 | (0xBFC00080 >> 2 & 0x3FFFFFF), NOP, JR_RA, NOP});
    fx.put(0xBFC00100, {JR_RA, NOP});
    fx.fn(0xBFC00000, 36);
    fx.fn(0xBFC00100, 8);
    const RcProgram p = fx.analyse();
    EXPECT_EQ(func(p, 0xBFC00000).stubs, (std::set<uint32_t>{0xBFC00008, 0xBFC0000C, 0xBFC00014, 0xBFC0001C}));
    EXPECT_TRUE(func(p, 0xBFC00100).stubs.empty());
    EXPECT_EQ(p.rows.size(), 6u);  // two entries and four stubs
}

TEST(Leaders, KernelPatchRangeInstructionsAreGuardedBlocksWithoutRows) {
    Fixture fx;
    std::string err;
    ASSERT_TRUE(rc_parse_layout("region kernel 0x1E4D4 0x46A0 0x500\npatch 0x508 0x510\n", "t", fx.in.layout, err));
    fx.put(0x500, {ADDU_V0, ADDU_V0, ADDU_V0, ADDU_V0, ADDU_V0, JR_RA, NOP});
    fx.fn(0x500, 28);
    const RcProgram p = fx.analyse();
    const RcFunction& f = p.functions[0];
    std::vector<std::pair<uint32_t, bool>> blocks;
    for (const RcBlock& b : f.blocks) blocks.emplace_back(b.start, b.guarded);
    EXPECT_EQ(blocks, (std::vector<std::pair<uint32_t, bool>>{{0x500, false}, {0x508, true}, {0x50C, true}, {0x510, false}}));
    EXPECT_EQ(f.resume_cases, (std::set<uint32_t>{0x508, 0x50C}));
    EXPECT_TRUE(f.stubs.empty());
    ASSERT_EQ(p.rows.size(), 1u);
    EXPECT_EQ(p.rows[0].body_start, 0x500u);
    EXPECT_EQ(p.rows[0].body_end, 0x51Cu);
    // The guard compares both range words with the image, through the read callback.
    const std::string code = rc_emit_function(p, f);
    EXPECT_NE(code.find("ctx->read_word(0x00000508u) != 0x00851021u ||\n        ctx->read_word(0x0000050Cu) != 0x00851021u"),
              std::string::npos);
    EXPECT_NE(code.find("case 0xBFC1E4DCu: goto L_00000508;"), std::string::npos);

    // A range that ends in a branch: its delay slot, just past the range, stays in its block.
    Fixture br;
    ASSERT_TRUE(rc_parse_layout("region kernel 0x1E4D4 0x46A0 0x500\npatch 0x508 0x510\n", "t", br.in.layout, err));
    br.put(0x500, {ADDU_V0, ADDU_V0, ADDU_V0, BEQ_0 | 2, ADDU_V0, ADDU_V0, JR_RA, NOP});  // beq to 0x518
    br.fn(0x500, 32);
    const RcProgram pb = br.analyse();
    std::vector<std::pair<uint32_t, uint32_t>> sizes;
    for (const RcBlock& b : pb.functions[0].blocks) sizes.emplace_back(b.start, b.insns);
    EXPECT_EQ(sizes, (std::vector<std::pair<uint32_t, uint32_t>>{{0x500, 2}, {0x508, 1}, {0x50C, 2}, {0x514, 1}, {0x518, 2}}));
}

// A kernel routine cut right after a return: its delay slot is the next entry's first word. The
// first function's block runs that word as its slot, and its row's body covers it, so a patch of
// the slot makes both rows dirty.
TEST(Leaders, AnEntryOnTheDelaySlotOfTheFunctionBefore) {
    Fixture fx;
    fx.put(0x500, {ADDU_V0, JR_RA, ADDU_V0, JR_RA, NOP});
    fx.fn(0x500, 8);
    fx.fn(0x508, 12);
    const RcProgram p = fx.analyse();
    ASSERT_EQ(p.functions.size(), 2u);
    const RcFunction& first = p.functions[0];
    ASSERT_EQ(first.blocks.size(), 1u);
    EXPECT_EQ(first.blocks[0].insns, 3u) << "the slot runs in the returning block";
    EXPECT_NE(rc_emit_function(p, first).find("0x00000508 (delay slot)"), std::string::npos);
    std::vector<std::pair<uint32_t, uint32_t>> bodies;
    for (const RcRow& r : p.rows) bodies.emplace_back(r.body_start, r.body_end);
    EXPECT_EQ(bodies, (std::vector<std::pair<uint32_t, uint32_t>>{{0x500, 0x50C}, {0x508, 0x514}}));
}

// A conditional branch whose delay slot is the next entry: not taken, it goes on at the next
// function's second word, which is a resume point of that function.
TEST(Leaders, ABranchNotTakenGoesOnInsideTheFunctionAfter) {
    Fixture fx;
    fx.put(0x500, {ADDU_V0, BEQ_0 | 0x00A2FFFE, ADDU_V0, ADDU_V0, JR_RA, NOP});  // beq a1, v0, 0x500
    fx.fn(0x500, 8);
    fx.fn(0x508, 16);
    const RcProgram p = fx.analyse();
    ASSERT_EQ(p.functions.size(), 2u);
    EXPECT_EQ(func(p, 0x508).stubs, (std::set<uint32_t>{0x50C}));
    EXPECT_TRUE(func(p, 0x500).stubs.empty());
    std::vector<uint32_t> keys;
    for (const RcRow& r : p.rows) keys.push_back(r.key);
    EXPECT_EQ(keys, (std::vector<uint32_t>{0x500, 0x508, 0x50C}));
}

TEST(Analysis, RefusesWhatItCannotTranslate) {
    struct Case { std::vector<uint32_t> words; const char* message; };
    const Case cases[] = {
        {{0xFC000000, JR_RA, NOP}, "is not a MIPS I instruction"},
        {{0x4A180001, JR_RA, NOP}, "is not a MIPS I instruction"},  // the GTE: a game's code only
        {{JR_RA, JR_RA, NOP}, "the delay slot holds another transfer"},
    };
    for (const Case& c : cases) {
        Fixture fx;
        fx.put(0xBFC00000, {});
        uint32_t pc = 0xBFC00000;
        for (uint32_t w : c.words) fx.put(pc, {w}), pc += 4;
        fx.fn(0xBFC00000, static_cast<uint32_t>(c.words.size() * 4));
        EXPECT_NE(fx.fail().find(c.message), std::string::npos);
    }
    Fixture overlap;
    overlap.fn(0xBFC00000, 16);
    overlap.fn(0xBFC00008, 8);
    EXPECT_NE(overlap.fail().find("overlaps the next function"), std::string::npos);
    Fixture none;
    none.fn(0x80100000);
    EXPECT_NE(none.fail().find("no function entry"), std::string::npos);
    for (const char* directive : {"restore", "handwritten"}) {
        Fixture named;
        std::string err;
        ASSERT_TRUE(rc_parse_layout(std::string("region rom 0 0x1000 0xBFC00000\n") + directive + " 0xBFC00000\n", "t",
                                    named.in.layout, err));
        named.put(0xBFC00000, {JR_RA, NOP});
        named.fn(0xBFC00000, 8);
        EXPECT_NE(named.fail().find(std::string(directive) + " 0xBFC00000 names no function"), std::string::npos);
    }
}

TEST(Readers, LayoutErrorsNameTheLine) {
    struct Case { const char* text; const char* message; };
    const Case cases[] = {
        {"region rom 0 0x100 0xBFC00000\nbogus 1\n", "test:2: unknown directive 'bogus'"},
        {"region rom 0 zz 0xBFC00000\n", "test:1: 'zz' is not a number"},
        {"region rom 0 0x100 0xBFC00000\nregion kernel 0x80 0x100 0x500\n", "overlaps an earlier one"},
        {"region rom 0 0x100 0xBFC00100\n", "KSEG1 address"},
        {"region rom 0 0x100 0xBFC00000\npatch 0x500 0x508\n", "inside the kernel region"},
        {"region rom 0x7FFF0 0x100 0xBFC7FFF0\n", "inside the 512 KiB image"},
        {"region rom 0 0x100\n", "'region' takes 4 values"},
        {"# nothing\n", "no code region"},
        {"region payload 0xA500 0x100 0x80040000\n", "the payload must run inside"},
        {"region kernel 0x1E4D4 0x4700 0x500\n", "the kernel must run inside"},
        {"region rom 0 0x100 0xBFC00000\nnocode 0x900\n", "lies in no region"},
    };
    for (const Case& c : cases) {
        RcLayout layout;
        std::string err;
        EXPECT_FALSE(rc_parse_layout(c.text, "test", layout, err)) << c.text;
        EXPECT_NE(err.find(c.message), std::string::npos) << err;
    }
}

TEST(Readers, ListingLines) {
    std::vector<RcFunctionEntry> fns;
    std::string err;
    ASSERT_TRUE(rc_parse_listing("# entries\nBFC00000 10 reset\n0xBFC00010\n00000500 main\n", "l", fns, err)) << err;
    ASSERT_EQ(fns.size(), 3u);
    EXPECT_EQ(fns[0].pc, 0xBFC00000u);
    EXPECT_EQ(fns[0].size, 0x10u);
    EXPECT_EQ(fns[0].name, "reset");
    EXPECT_EQ(fns[1].size, 0u);
    EXPECT_EQ(fns[2].name, "main");
    EXPECT_FALSE(rc_parse_listing("start 10\n", "l", fns, err));
    EXPECT_NE(err.find("l:1:"), std::string::npos);
}

// A minimal ELF32 little-endian MIPS file: null section, .symtab with two functions and an
// object, .strtab.
std::vector<uint8_t> tiny_elf() {
    std::vector<uint8_t> b(52, 0);
    auto u16 = [&](size_t at, uint16_t v) { std::memcpy(&b[at], &v, 2); };
    auto u32 = [&](size_t at, uint32_t v) { std::memcpy(&b[at], &v, 4); };
    std::memcpy(b.data(), "\x7F" "ELF\x01\x01\x01", 7);
    u16(16, 2);
    u16(18, 8);
    const std::string strtab = std::string("\0reset\0main\0data\0", 17);
    const uint32_t str_off = 52, sym_off = str_off + 20;
    b.resize(sym_off);
    std::memcpy(&b[str_off], strtab.data(), strtab.size());
    struct Sym { uint32_t name, value, size; uint8_t info; uint16_t shndx; };
    const Sym syms[] = {{0, 0, 0, 0, 0}, {1, 0xBFC00000, 16, 0x12, 1}, {7, 0x500, 0, 0x12, 1}, {12, 0x600, 4, 0x11, 1}};
    for (const Sym& s : syms) {
        const size_t at = b.size();
        b.resize(at + 16);
        u32(at, s.name);
        u32(at + 4, s.value);
        u32(at + 8, s.size);
        b[at + 12] = s.info;
        u16(at + 14, s.shndx);
    }
    const uint32_t sh_off = static_cast<uint32_t>(b.size());
    b.resize(sh_off + 3 * 40, 0);
    auto sh = [&](int i, uint32_t type, uint32_t off, uint32_t size, uint32_t link, uint32_t ent) {
        const size_t at = sh_off + 40 * i;
        u32(at + 4, type);
        u32(at + 16, off);
        u32(at + 20, size);
        u32(at + 24, link);
        u32(at + 36, ent);
    };
    sh(1, 2, sym_off, 4 * 16, 2, 16);
    sh(2, 3, str_off, static_cast<uint32_t>(strtab.size()), 0, 0);
    u32(32, sh_off);
    u16(46, 40);
    u16(48, 3);
    return b;
}

TEST(Readers, ElfSymbolTableGivesTheFunctionsOnly) {
    std::vector<RcFunctionEntry> fns;
    std::string err;
    ASSERT_TRUE(rc_parse_elf_functions(tiny_elf(), "e", fns, err)) << err;
    ASSERT_EQ(fns.size(), 2u);
    EXPECT_EQ(fns[0].name, "reset");
    EXPECT_EQ(fns[0].pc, 0xBFC00000u);
    EXPECT_EQ(fns[0].size, 16u);
    EXPECT_EQ(fns[1].name, "main");

    struct Case { size_t cut; uint8_t poke_at, poke; const char* message; };
    const Case cases[] = {
        {10, 0, 0, "not an ELF file"},
        {0, 4, 2, "not a 32-bit little-endian"},
        {0, 18, 3, "not a MIPS ELF"},
        {200, 0, 0, "section headers lie outside"},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> b = tiny_elf();
        if (c.cut) b.resize(c.cut);
        if (c.poke_at) b[c.poke_at] = c.poke;
        EXPECT_FALSE(rc_parse_elf_functions(b, "e", fns, err));
        EXPECT_NE(err.find(c.message), std::string::npos) << err;
    }
}

TEST(Digest, StandardCheckValues) {
    const std::string s = "123456789";
    const RcImageDigest d = rc_image_digest(std::vector<uint8_t>(s.begin(), s.end()));
    EXPECT_EQ(d.crc32, 0xCBF43926u);
    const std::string abc = "abc";
    EXPECT_EQ(rc_image_digest(std::vector<uint8_t>(abc.begin(), abc.end())).sha256_hex,
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    const std::string two = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";  // 56 bytes: two blocks
    EXPECT_EQ(rc_image_digest(std::vector<uint8_t>(two.begin(), two.end())).sha256_hex,
              "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
    const std::vector<uint8_t> words = {1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 2, 0, 0, 0};
    EXPECT_EQ(rc_image_digest(words).wordsum, 2u);  // 1 + 0xFFFFFFFF + 2, wrapped
}

TEST(Emit, FilesSplitTheFunctionsAndTheTablesNameEveryRow) {
    Fixture fx;
    for (uint32_t i = 0; i < 8; ++i) {
        fx.put(0xBFC00000 + 0x20 * i, {ADDU_V0, JR_RA, NOP});
        fx.fn(0xBFC00000 + 0x20 * i, 12);
    }
    const RcProgram p = fx.analyse();
    RcEmitOptions o;
    o.function_files = 4;
    o.origin = "test.raw";
    std::vector<RcEmittedFile> files;
    rc_emit(p, o, files);
    std::vector<std::string> names;
    for (const auto& f : files) names.push_back(f.name);
    EXPECT_EQ(names, (std::vector<std::string>{"VesBIOS_generated.h", "VesBIOS_funcs_00.cpp", "VesBIOS_funcs_01.cpp",
                                               "VesBIOS_funcs_02.cpp", "VesBIOS_funcs_03.cpp", "VesBIOS_stubs.cpp",
                                               "VesBIOS_tables.cpp"}));
    for (int i = 1; i <= 4; ++i) {  // two functions in each file
        const std::string& t = files[i].text;
        size_t n = 0;
        for (size_t at = t.find("extern \"C\" void"); at != std::string::npos; at = t.find("extern \"C\" void", at + 1)) ++n;
        EXPECT_EQ(n, 2u) << files[i].name;
    }
    // dispatch_table is hidden, declared so before the runtime's headers declare it.
    const std::string& header = files.front().text;
    const size_t hidden = header.find("VESSIK_BIOS_HIDDEN extern const PsxDispatchEntry dispatch_table[];");
    ASSERT_NE(hidden, std::string::npos);
    EXPECT_LT(hidden, header.find("#include \"runtime/core/generated_code.h\""));
    const std::string& tables = files.back().text;
    EXPECT_NE(tables.find("const uint32_t dispatch_table_rows = 8u;"), std::string::npos);
    EXPECT_NE(tables.find("{0x1FC000E0u, 0u, VesBIOS_func_1FC000E0},"), std::string::npos);
    EXPECT_NE(tables.find(".image_id = \"VESBIOS\""), std::string::npos);
}

TEST(Emit, HandWrittenAndStateRestoreFunctions) {
    Fixture fx;
    std::string err;
    ASSERT_TRUE(rc_parse_layout("region rom 0 0x1000 0xBFC00000\nhandwritten 0x1FC00000\nrestore 0x1FC00100\n", "t",
                                fx.in.layout, err));
    // 0x1FC00000: a call and its return point; 0x1FC00100: reloads ra and returns through it.
    fx.put(0xBFC00000, {JAL_0 | (0xBFC00100 >> 2 & 0x3FFFFFF), NOP, JR_RA, NOP});
    fx.put(0xBFC00100, {LW_T0, JR_RA, NOP});
    fx.fn(0xBFC00000, 16);
    fx.fn(0xBFC00100, 12);
    const RcProgram p = fx.analyse();
    // The generated body gets the low-level name; the row and the stub enter the hand-written one.
    EXPECT_EQ(p.body_symbol(p.functions[0]), "psx_lle_VesBIOS_func_1FC00000");
    EXPECT_EQ(p.rows[0].function, "VesBIOS_func_1FC00000");
    EXPECT_EQ(p.rows[1].function, "VesBIOS_func_1FC00000_cont_BFC00008");
    EXPECT_NE(rc_emit_function(p, p.functions[0]).find("extern \"C\" void psx_lle_VesBIOS_func_1FC00000("),
              std::string::npos);
    RcEmitOptions o;
    std::vector<RcEmittedFile> files;
    rc_emit(p, o, files);
    const std::string& stubs = files[files.size() - 2].text;
    EXPECT_NE(stubs.find("ctx->next_pc = 0xBFC00008u;\n    VesBIOS_func_1FC00000(ctx);"), std::string::npos);
    // The context restore: next_pc, then the escape, then the way out.
    const std::string restore = rc_emit_function(p, p.functions[1]);
    EXPECT_NE(restore.find("ctx->next_pc = dest;\n        psx_gen_view_close(view);\n        psx_restore_state_escape();\n        goto leave;"),
              std::string::npos);
}

TEST(Emit, LongSymbolPrefixIsWrittenWhole) {
    Fixture fx;
    fx.put(0xBFC00000, {JAL_0 | (0xBFC00100 >> 2 & 0x3FFFFFF), NOP, JR_RA, NOP});
    fx.fn(0xBFC00000, 16);
    const std::string prefix(600, 'P');
    RcProgram p;
    std::string err;
    ASSERT_TRUE(rc_analyse(fx.in, prefix, p, err)) << err;
    std::vector<RcEmittedFile> files;
    rc_emit(p, RcEmitOptions{}, files);
    const std::string& stubs = files[files.size() - 2].text;
    EXPECT_NE(stubs.find("ctx->next_pc = 0xBFC00008u;\n    " + prefix + "_func_1FC00000(ctx);\n}\n"), std::string::npos);
}

}  // namespace
