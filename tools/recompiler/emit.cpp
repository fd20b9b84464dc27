// emit.cpp — C++ emission of generated BIOS functions, stubs and tables (see emit.h).
//
// Shape of one generated function:
//   entry bookkeeping (last entry, deferral level), the resume selection when the function has
//   resume points, then every block in address order: [guard of a patch-range instruction],
//   block charge, instructions (consecutive word stores or loads off one base as one run, made at
//   once when they all take the plain RAM store or the direct load), and at a transfer the link,
//   the delay slot, the flush and the interrupt check at the destination; in-function branches continue with a goto, every other
//   way out stores next_pc and leaves through the deferral end.
// Guest registers live in ctx->gpr throughout: nothing is cached in host locals across a runtime
// call, so a service that runs guest code (interrupt check, syscall) sees the current state.
// Charges, flushes, checks and memory accesses go through the function's PsxGenView, which tests
// the runtime's modes once until something could change them: every instruction other than plain
// arithmetic and RAM access closes it (keeps_view), and the services close it when they call out.
// A game's function takes the view over from the one before when the route goes straight on from
// it (g_psx_game_code_view): it leaves its view there on the ways out that follow a block-end check,
// and a closed one on every other.
#include "tools/recompiler/emit.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>

#include "runtime/state/crc32.h"
#include "tools/recompiler/code_text.h"
#include "tools/recompiler/image_digest.h"

namespace {

using rc_text::fmt;
using rc_text::hex;
using rc_text::R;

// A guest register as an operand: r0 as the zero it always holds rather than a read of its slot, so
// that moves, zero tests and r0-based addresses are constants to the host compiler (a read of the
// slot would be made again after every store to guest RAM, which may alias it).
std::string src(unsigned n) { return n == 0 ? "0u" : R(n); }

struct FunctionWriter {
    const RcProgram& prog;
    const RcFunction& f;
    const RcGameCalls& calls;
    std::set<uint32_t> labels_used;
    bool leave_used = false;
    uint32_t delay_branch = 0;  // while a delay slot is emitted: its branch's address
    const RcBlock* block_now = nullptr;  // the block being emitted

    // Whether the header defines <prefix>_check_at (check_at_text): every header whose contract is
    // the runtime's own, a game's or the built-in BIOS's.
    bool check_in_place = false;

    FunctionWriter(const RcProgram& p, const RcFunction& fn, bool in_place, const RcGameCalls& c)
        : prog(p), f(fn), calls(c), check_in_place(in_place) {}

    bool game() const { return f.region->kind == RcRegionKind::Game; }
    // The data-shard key of this function, or null when game.toml does not list it.
    const uint32_t* data_shard_key() const {
        if (!game()) return nullptr;
        const auto it = calls.data_shards.find(f.start & 0x1FFFFFFFu);
        return it == calls.data_shards.end() ? nullptr : &it->second;
    }
    bool vsync_query() const {
        return game() && calls.vsync_func != 0 && (calls.vsync_func & 0x1FFFFFFFu) == (f.start & 0x1FFFFFFFu);
    }
    // What a game's function runs at its entry, before its first block: the routines game.toml
    // names try their replacement first and leave when it answered (next_pc is then set).
    std::string entry_calls() {
        std::string s;
        // Both may run the devices or read the clock: what the view keeps goes back first.
        if (vsync_query() || data_shard_key()) s += "    psx_gen_view_close(view);\n";
        if (vsync_query())
            s += fmt("    if (psx_vsync_query_hle_enter(ctx, %s, %s, %s, %s, %s)) { psx_gen_view_close(view); %s }\n",
                     hex(calls.vsync_func).c_str(), hex(calls.vsync_counter).c_str(), hex(calls.vsync_gpustat_ptr).c_str(),
                     hex(calls.vsync_timer1_ptr).c_str(), hex(calls.vsync_timer1_cache).c_str(), leave().c_str());
        if (const uint32_t* key = data_shard_key())
            s += fmt("    if (psx_datashard_enter(ctx, %s)) { psx_gen_view_close(view); %s }\n", hex(*key).c_str(), leave().c_str());
        // Both may have run the devices or armed a recording, which the bus must see.
        if (!s.empty()) s += "    psx_gen_view_close(view);\n";
        if (game()) s += "    psx_gen_function_entry(ctx, view, " + hex(f.start) + ");\n";
        return s;
    }
    std::string flush() const { return prog.prefix + "_flush(view);"; }
    // The interrupt check at a block end: the header's form where there is one, whose quiet case
    // stays in place and whose rest is one copy per file (it is most of the code a block end makes).
    std::string check() const { return check_in_place ? prog.prefix + "_check_at" : "psx_check_interrupts_at_gen"; }

    std::string leave() {
        leave_used = true;
        return "goto leave;";
    }
    // The way out after a block-end check, where the view is as that check left it: a game's
    // function hands it to the next one.
    std::string leave_checked() {
        return f.region->kind == RcRegionKind::Game ? "psx_gen_view_hand_on(g_psx_game_code_view, view); " + leave() : leave();
    }

    bool is_block_start(uint32_t pc) const {
        return std::any_of(f.blocks.begin(), f.blocks.end(), [&](const RcBlock& b) { return b.start == pc; });
    }

    // Control reaches `dest` at a block end: check interrupts there, then continue inside the
    // function when allowed, else hand the PC to the dispatcher.
    std::string edge(uint32_t dest, bool may_stay, const char* indent) {
        std::string s = fmt("%s%s(ctx, view, %s);\n", indent, check().c_str(), hex(dest).c_str());
        if (may_stay && f.contains(dest) && is_block_start(dest)) {
            labels_used.insert(dest);
            s += fmt("%sgoto L_%08X;\n", indent, dest);
        } else {
            s += fmt("%sctx->next_pc = %s;\n%s%s\n", indent, hex(dest).c_str(), indent, leave_checked().c_str());
        }
        return s;
    }

    std::string set(unsigned rd, const std::string& value) {
        if (rd == 0) return "";
        return fmt("r[%u] = ", rd) + value + ";";
    }

    std::string load_call(const char* width, const std::string& addr) {
        return fmt("psx_native_span_%s_gen(ctx, view, ", width) + addr + ")";
    }

    std::string unaligned(uint32_t mask, uint32_t pc) {
        return fmt("if (a & %uu) { psx_gen_view_close(view); psx_unaligned_access(ctx, a, %s); ", mask, hex(pc).c_str()) + leave() + " } ";
    }

    std::string store_pc(uint32_t pc) { return "g_debug_last_store_pc = " + hex(pc) + "; "; }

    // Whether an instruction leaves the runtime's modes as they were: plain arithmetic, the RAM
    // accesses (their services keep the view themselves), COP0 reads and HI/LO writes. Everything
    // else, and any form added later, may call out or change what the view holds.
    static bool keeps_view(RcOp op) {
        switch (op) {
        case RcOp::Sll: case RcOp::Srl: case RcOp::Sra: case RcOp::Sllv: case RcOp::Srlv: case RcOp::Srav:
        case RcOp::Add: case RcOp::Addu: case RcOp::Sub: case RcOp::Subu: case RcOp::And: case RcOp::Or:
        case RcOp::Xor: case RcOp::Nor: case RcOp::Slt: case RcOp::Sltu:
        case RcOp::Addi: case RcOp::Addiu: case RcOp::Slti: case RcOp::Sltiu: case RcOp::Andi: case RcOp::Ori:
        case RcOp::Xori: case RcOp::Lui: case RcOp::Mthi: case RcOp::Mtlo:
        case RcOp::Lb: case RcOp::Lh: case RcOp::Lwl: case RcOp::Lw: case RcOp::Lbu: case RcOp::Lhu:
        case RcOp::Lwr: case RcOp::Sb: case RcOp::Sh: case RcOp::Sw: case RcOp::Swl: case RcOp::Swr:
        case RcOp::Mfc0: case RcOp::Cop0Nop:
            return true;
        default:
            return false;
        }
    }

    // A game's code times multiply and divide through the view (psx_muldiv_set_gen and _stall_gen
    // close it themselves when they call out); the BIOS's and modules' contracts have no such form.
    bool muldiv_in_view(RcOp op) const {
        if (!game()) return false;
        switch (op) {
        case RcOp::Mult: case RcOp::Multu: case RcOp::Div: case RcOp::Divu: case RcOp::Mfhi: case RcOp::Mflo:
            return true;
        default:
            return false;
        }
    }
    std::string muldiv_set(const std::string& latency) const {
        return game() ? "psx_muldiv_set_gen(ctx, view, " + latency + ");" : "psx_muldiv_set(ctx, " + latency + ");";
    }
    std::string muldiv_stall() const {
        return game() ? " psx_muldiv_stall_gen(ctx, view);" : " psx_muldiv_stall(ctx);";
    }

    // One non-transfer instruction as a line of C++, closing the view before it when it may call
    // out (what the view keeps goes back first) and after it when it may change the modes.
    std::string insn(const RcInsn& i, uint32_t pc) {
        std::string s = insn_body(i, pc);
        return keeps_view(i.op) || muldiv_in_view(i.op) ? s : "psx_gen_view_close(view); " + s + " psx_gen_view_close(view);";
    }

    std::string insn_body(const RcInsn& i, uint32_t pc) {
        const std::string rs = src(i.rs), rt = src(i.rt);
        const std::string simm = hex(static_cast<uint32_t>(i.simm()));
        const std::string addr = "const uint32_t a = " + rs + " + " + simm + "; ";
        switch (i.op) {
        case RcOp::Sll: return i.word == 0 ? "/* nop */" : set(i.rd, fmt("%s << %u", rt.c_str(), i.sa));
        case RcOp::Srl: return set(i.rd, fmt("%s >> %u", rt.c_str(), i.sa));
        case RcOp::Sra: return set(i.rd, fmt("static_cast<uint32_t>(static_cast<int32_t>(%s) >> %u)", rt.c_str(), i.sa));
        case RcOp::Sllv: return set(i.rd, rt + " << (" + rs + " & 31u)");
        case RcOp::Srlv: return set(i.rd, rt + " >> (" + rs + " & 31u)");
        case RcOp::Srav: return set(i.rd, "static_cast<uint32_t>(static_cast<int32_t>(" + rt + ") >> (" + rs + " & 31u))");
        case RcOp::Addu: return set(i.rd, rs + " + " + rt);
        case RcOp::Subu: return set(i.rd, rs + " - " + rt);
        case RcOp::And: return set(i.rd, rs + " & " + rt);
        case RcOp::Or: return set(i.rd, rs + " | " + rt);
        case RcOp::Xor: return set(i.rd, rs + " ^ " + rt);
        case RcOp::Nor: return set(i.rd, "~(" + rs + " | " + rt + ")");
        // A register is never below itself; settled here, which keeps self-comparisons out.
        case RcOp::Slt:
            return set(i.rd, i.rs == i.rt ? "0u" : "static_cast<int32_t>(" + rs + ") < static_cast<int32_t>(" + rt + ") ? 1u : 0u");
        // Nothing is below zero unsigned either.
        case RcOp::Sltu: return set(i.rd, i.rs == i.rt || i.rt == 0 ? "0u" : rs + " < " + rt + " ? 1u : 0u");
        case RcOp::Add:
        case RcOp::Sub:
        case RcOp::Addi: {
            const bool imm = i.op == RcOp::Addi;
            const std::string rhs = imm ? fmt("%d", i.simm()) : "static_cast<int32_t>(" + rt + ")";
            const char* opch = i.op == RcOp::Sub ? "-" : "+";
            const unsigned dst = imm ? i.rt : i.rd;
            std::string s = "{ const int64_t v = int64_t(static_cast<int32_t>(" + rs + ")) " + opch + " " + rhs +
                            "; if (v != static_cast<int32_t>(v)) { ctx->next_pc = " + hex(pc) +
                            "; psx_arith_overflow(ctx); " + leave() + " } ";
            if (dst) s += fmt("r[%u] = static_cast<uint32_t>(v); ", dst);
            return s + "}";
        }
        case RcOp::Addiu: return set(i.rt, rs + " + " + simm);
        case RcOp::Slti: return set(i.rt, fmt("static_cast<int32_t>(%s) < %d ? 1u : 0u", rs.c_str(), i.simm()));
        // As with sltu: nothing is below zero (and the comparison would be warned about).
        case RcOp::Sltiu: return set(i.rt, i.imm == 0 ? "0u" : rs + " < " + simm + " ? 1u : 0u");
        case RcOp::Andi: return set(i.rt, rs + fmt(" & 0x%Xu", i.imm));
        case RcOp::Ori: return set(i.rt, rs + fmt(" | 0x%Xu", i.imm));
        case RcOp::Xori: return set(i.rt, rs + fmt(" ^ 0x%Xu", i.imm));
        case RcOp::Lui: return set(i.rt, hex(uint32_t(i.imm) << 16));
        case RcOp::Mult:
            return "{ const int64_t p = int64_t(static_cast<int32_t>(" + rs + ")) * static_cast<int32_t>(" + rt +
                   "); ctx->lo = static_cast<uint32_t>(p); ctx->hi = static_cast<uint32_t>(uint64_t(p) >> 32); " +
                   muldiv_set(std::string(game() ? "psx_mult_latency_s_inline" : "psx_mult_latency_s") +
                              "(static_cast<int32_t>(" + rs + "))") + " }";
        case RcOp::Multu:
            return "{ const uint64_t p = uint64_t(" + rs + ") * " + rt +
                   "; ctx->lo = static_cast<uint32_t>(p); ctx->hi = static_cast<uint32_t>(p >> 32); " +
                   muldiv_set(std::string(game() ? "psx_mult_latency_u_inline" : "psx_mult_latency_u") + "(" + rs + ")") +
                   " }";
        // A divisor of r0 is the zero case alone: the quotient is never made (nor warned about).
        case RcOp::Div:
            if (i.rt == 0)
                return "{ const int32_t n = static_cast<int32_t>(" + rs + "); ctx->lo = n >= 0 ? 0xFFFFFFFFu : 1u; "
                       "ctx->hi = static_cast<uint32_t>(n); " + muldiv_set("37") + " }";
            return "{ const int32_t n = static_cast<int32_t>(" + rs + "), d = static_cast<int32_t>(" + rt + "); "
                   "if (d == 0) { ctx->lo = n >= 0 ? 0xFFFFFFFFu : 1u; ctx->hi = static_cast<uint32_t>(n); } "
                   "else if (n == INT32_MIN && d == -1) { ctx->lo = 0x80000000u; ctx->hi = 0u; } "
                   "else { ctx->lo = static_cast<uint32_t>(n / d); ctx->hi = static_cast<uint32_t>(n % d); } " +
                   muldiv_set("37") + " }";
        case RcOp::Divu:
            if (i.rt == 0) return "{ ctx->lo = 0xFFFFFFFFu; ctx->hi = " + rs + "; " + muldiv_set("37") + " }";
            return "{ const uint32_t n = " + rs + ", d = " + rt + "; "
                   "if (d == 0) { ctx->lo = 0xFFFFFFFFu; ctx->hi = n; } else { ctx->lo = n / d; ctx->hi = n % d; } " +
                   muldiv_set("37") + " }";
        case RcOp::Mfhi: return set(i.rd, "ctx->hi") + muldiv_stall();
        case RcOp::Mflo: return set(i.rd, "ctx->lo") + muldiv_stall();
        case RcOp::Mthi: return "ctx->hi = " + rs + ";";
        case RcOp::Mtlo: return "ctx->lo = " + rs + ";";
        case RcOp::Lb: case RcOp::Lbu: case RcOp::Lh: case RcOp::Lhu: case RcOp::Lw: {
            const bool word = i.op == RcOp::Lw, half = i.op == RcOp::Lh || i.op == RcOp::Lhu;
            std::string s = "{ " + addr;
            if (word) s += unaligned(3, pc);
            if (half) s += unaligned(1, pc);
            std::string v = load_call(word ? "word" : half ? "half" : "byte", "a");
            if (i.op == RcOp::Lb) v = "static_cast<uint32_t>(static_cast<int8_t>(" + v + "))";
            if (i.op == RcOp::Lh) v = "static_cast<uint32_t>(static_cast<int16_t>(" + v + "))";
            if (i.op == RcOp::Lbu || i.op == RcOp::Lhu) v = "static_cast<uint32_t>(" + v + ")";
            // A load into r0 still reaches the bus (it may be a device register).
            s += i.rt ? set(i.rt, v) : "(void)" + v + ";";
            return s + " }";
        }
        case RcOp::Lwl: case RcOp::Lwr: {
            const std::string w = "const uint32_t w = " + load_call("word", "a & ~3u") + "; const uint32_t s = (a & 3u) * 8u; ";
            const std::string merged = i.op == RcOp::Lwl
                ? "(" + rt + " & ~(0xFFFFFFFFu << (24u - s))) | (w << (24u - s))"
                : "(" + rt + " & ~(0xFFFFFFFFu >> s)) | (w >> s)";
            if (i.rt == 0) return "{ " + addr + "(void)" + load_call("word", "a & ~3u") + "; }";
            return "{ " + addr + w + set(i.rt, merged) + " }";
        }
        case RcOp::Sb: return "{ " + addr + store_pc(pc) + "psx_native_store_byte_gen(ctx, view, a, " + rt + "); }";
        case RcOp::Sh: return "{ " + addr + unaligned(1, pc) + store_pc(pc) + "psx_native_store_half_gen(ctx, view, a, " + rt + "); }";
        case RcOp::Sw: return "{ " + addr + unaligned(3, pc) + store_pc(pc) + "psx_native_store_word_gen(ctx, view, a, " + rt + "); }";
        case RcOp::Swl: case RcOp::Swr: {
            // Merge into the aligned word: swl writes the high bytes of rt, swr the low ones.
            const std::string merged = i.op == RcOp::Swl
                ? "(w & ~(0xFFFFFFFFu >> (24u - s))) | (" + rt + " >> (24u - s))"
                : "(w & ~(0xFFFFFFFFu << s)) | (" + rt + " << s)";
            return "{ " + addr + "const uint32_t w = " + load_call("word", "a & ~3u") +
                   "; const uint32_t s = (a & 3u) * 8u; " + store_pc(pc) +
                   "psx_native_store_word_gen(ctx, view, a & ~3u, " + merged + "); }";
        }
        case RcOp::Syscall:
            return "ctx->next_pc = " + hex(pc) + "; if (psx_syscall(ctx) != 0) " + leave();
        case RcOp::Break:
            return fmt("psx_break(ctx, 0x%05Xu, %s); ", i.code, hex(pc).c_str()) + leave();
        case RcOp::Mfc0:
            return "{ const uint32_t v = ctx->cop0[" + std::to_string(i.rd) + "]; " + set(i.rt, "v") +
                   fmt(" ctx->pending_load_reg = %u; ctx->pending_load_latency = 0; }", i.rt);
        case RcOp::Mtc0: return "ctx->cop0[" + std::to_string(i.rd) + "] = " + rt + ";";
        case RcOp::Rfe:
            return "ctx->cop0[12] = (ctx->cop0[12] & 0xFFFFFFF0u) | ((ctx->cop0[12] >> 2) & 0x0Fu); psx_rfe_mark_escape();";
        case RcOp::Cop0Nop: return "/* nothing */";
        case RcOp::CopUnusable: {
            // In a delay slot the exception names the branch (set while the transfer emits it).
            const uint32_t unit = (i.word >> 26) & 3;
            return fmt("if (!psx_cop_word_usable(ctx->cop0[12], 0x%08Xu)) { ctx->next_pc = psx_exception_enter(ctx, %s, PSX_EXC_CPU, %uu, %s); ",
                       i.word, hex(pc).c_str(), unit, hex(delay_branch).c_str()) +
                   leave() + " }";
        }
        // The GTE as the interpreter reaches it: reads and stores wait for a running command, the
        // command notes its PC for the message of an unassigned opcode.
        case RcOp::Cop2: return "g_gte_command_pc = " + hex(pc) + fmt("; gte_execute(ctx, 0x%07Xu);", i.word & 0x1FFFFFFu);
        case RcOp::Mfc2:
            return fmt("{ psx_gte_read(ctx, %uu); const uint32_t v = gte_read_data(ctx, %uu); ", i.rt, i.rd) +
                   (i.rt ? set(i.rt, "v") : std::string("(void)v;")) + " }";
        case RcOp::Cfc2:
            return fmt("{ const uint32_t v = gte_read_ctrl(ctx, %uu); ", i.rd) + (i.rt ? set(i.rt, "v") : std::string("(void)v;")) + " }";
        case RcOp::Mtc2: return fmt("psx_gte_stall(ctx); gte_write_data(ctx, %uu, ", i.rd) + rt + ");";
        case RcOp::Ctc2: return fmt("gte_write_ctrl(ctx, %uu, ", i.rd) + rt + ");";
        case RcOp::Lwc2:
            return "{ " + addr + fmt("psx_gte_stall(ctx); gte_write_data(ctx, %uu, psx_cyc_lwc2_read(ctx, a)); }", i.rt);
        case RcOp::Swc2:
            // The wait may run the devices (a frame's host work among them): the store after it
            // tests the modes and its page anew.
            return "{ " + addr + "psx_gte_stall(ctx); psx_gen_view_close(view); " + store_pc(pc) +
                   fmt("psx_native_store_word_gen(ctx, view, a, gte_read_data(ctx, %uu)); gte_precision_store_word(a, %uu); }", i.rt, i.rt);
        default:
            return "#error \"transfer outside a block end\"";
        }
    }

    // The end of a block that closes with a transfer at `pc`.
    std::string transfer(const RcInsn& i, uint32_t pc) {
        const RcInsn slot = rc_decode(prog.word_at(*f.region, pc + 4));
        std::string s = "    {\n";
        std::string cond;
        switch (i.op) {
        // beq/bne of a register with itself (b is beq zero, zero) is settled here, which also
        // keeps the emitted code free of self-comparisons.
        case RcOp::Beq: cond = i.rs == i.rt ? "true" : src(i.rs) + " == " + src(i.rt); break;
        case RcOp::Bne: cond = i.rs == i.rt ? "false" : src(i.rs) + " != " + src(i.rt); break;
        case RcOp::Blez: cond = "static_cast<int32_t>(" + src(i.rs) + ") <= 0"; break;
        case RcOp::Bgtz: cond = "static_cast<int32_t>(" + src(i.rs) + ") > 0"; break;
        case RcOp::Bltz: case RcOp::Bltzal: cond = "static_cast<int32_t>(" + src(i.rs) + ") < 0"; break;
        case RcOp::Bgez: case RcOp::Bgezal: cond = "static_cast<int32_t>(" + src(i.rs) + ") >= 0"; break;
        default: break;
        }
        // Condition and jump register as they were before the delay slot ran.
        if (!cond.empty()) s += "        const bool taken = " + cond + ";\n";
        if (i.op == RcOp::Jr || i.op == RcOp::Jalr) s += "        const uint32_t dest = " + src(i.rs) + ";\n";
        // The link is written before the delay slot runs, as on the R3000: a delay slot that reads
        // the link register sees the return address, and one that writes it has the last word.
        const uint32_t ret = pc + 8;
        if (i.op == RcOp::Jal || i.op == RcOp::Bltzal || i.op == RcOp::Bgezal) s += "        r[31] = " + hex(ret) + ";\n";
        if (i.op == RcOp::Jalr && i.rd) s += fmt("        r[%u] = %s;\n", i.rd, hex(ret).c_str());
        delay_branch = pc;
        s += fmt("        %s  // 0x%08X (delay slot) %s\n", insn(slot, pc + 4).c_str(), pc + 4, rc_disasm(slot, pc + 4).c_str());
        delay_branch = 0;
        s += "        " + flush() + "\n";
        switch (i.op) {
        case RcOp::J:
            s += edge(rc_jump_target(i, pc), true, "        ");
            break;
        case RcOp::Jal:
            s += edge(rc_jump_target(i, pc), false, "        ");
            break;
        case RcOp::Jr:
        case RcOp::Jalr:
            if (i.op == RcOp::Jr) {
                // A table jump whose targets are known continues inside the function on a match.
                const auto table = prog.input->layout.jr_tables.find(pc);
                if (table != prog.input->layout.jr_tables.end()) {
                    s += "        switch (dest) {\n";
                    for (uint32_t t : std::set<uint32_t>(table->second.begin(), table->second.end())) {
                        labels_used.insert(t);
                        s += fmt("        case %s: %s(ctx, view, %s); goto L_%08X;\n", hex(t).c_str(), check().c_str(),
                                 hex(t).c_str(), t);
                    }
                    s += "        default: break;\n        }\n";
                }
            }
            // A data-shard routine's return ends its recording (the runtime ignores a nested one's).
            if (i.op == RcOp::Jr && i.rs == 31 && data_shard_key())
                s += "        psx_gen_view_close(view);\n        psx_datashard_ret(ctx);\n        psx_gen_view_close(view);\n";
            s += "        " + check() + "(ctx, view, dest);\n        ctx->next_pc = dest;\n";
            if (game() && i.op == RcOp::Jr && i.rs == 31) s += "        psx_gen_function_return(ctx, view, " + hex(f.start) + ");\n";
            if (f.restore_state && i.op == RcOp::Jr)
                s += "        psx_gen_view_close(view);\n        psx_restore_state_escape();\n        " + leave() + "\n";
            else
                s += "        " + leave_checked() + "\n";
            break;
        default: {
            const bool call = rc_is_call(i.op);
            std::string repeats;
            if (spin_now) {
                const RcBlock& b = *block_now;
                repeats = fmt("            if (const uint32_t k = psx_gen_quiet_repeats(view, %s + %s, %uu)) {\n",
                              src(spin_now->load.rs).c_str(), hex(static_cast<uint32_t>(spin_now->load.simm())).c_str(),
                              b.charge);
                repeats += fmt("                psx_gen_count_insns(view, %uu * k);\n", b.insns);
                if (spin_now->counter)
                    repeats += fmt("                r[%u] = r[%u] + %s * k;\n", spin_now->counter, spin_now->counter,
                                   hex(spin_now->step).c_str());
                repeats += "            }\n";
            }
            s += "        if (taken) {\n" + repeats + edge(rc_branch_target(i, pc), !call, "            ") +
                 "        }\n" + edge(ret, true, "        ");
            break;
        }
        }
        return s + "    }\n";
    }

    // The patch range holding pc: [start, end).
    std::pair<uint32_t, uint32_t> patch_range_of(uint32_t pc) const {
        for (const auto& [s, e] : prog.input->layout.patch_ranges)
            if (pc >= s && pc < e) return {s, e};
        return {0, 0};
    }
    static std::string differs_symbol(const RcProgram& p, uint32_t start) {
        return p.prefix + fmt("_patch_differs_%08X", start);
    }

    // One test per patch range inside the function: whether its words differ from the image's.
    // Under the default reader the RAM bytes are compared at once; any other reader sees every
    // word read, in address order, up to the first difference.
    std::string patch_tests() const {
        std::string out;
        for (const auto& [s, e] : prog.input->layout.patch_ranges) {
            if (!f.contains(s)) continue;
            const uint32_t words = (e - s) / 4;
            std::string expected, cmp;
            for (uint32_t a = s; a < e; a += 4) {
                const std::string w = hex(prog.word_at(*f.region, a));
                expected += (expected.empty() ? "" : ", ") + w;
                if (!cmp.empty()) cmp += " ||\n        ";
                cmp += fmt("ctx->read_word(0x%08Xu) != %s", a & 0x1FFFFFFF, w.c_str());
            }
            out += fmt("// The words of [0x%08X, 0x%08X) as the image has them, or not.\n", s, e);
            out += "static bool " + differs_symbol(prog, s) + "(CPUState* ctx) {\n";
            out += fmt("    static const uint32_t expected[%u] = {", words) + expected + "};\n";
            out += fmt("    if (const uint8_t* p = psx_native_direct_words(ctx, 0x%08Xu, %uu))\n", s & 0x1FFFFFFF, 4 * words);
            out += "        return __builtin_memcmp(p, expected, sizeof expected) != 0;\n";
            out += "    return " + cmp + ";\n}\n\n";
        }
        return out;
    }

    std::string guard(uint32_t pc) {
        // The test may read through the bus callbacks: the view is closed after it.
        const std::string test = differs_symbol(prog, patch_range_of(pc).first) + "(ctx)";
        return "    {\n        psx_gen_view_close(view);\n        const bool differs = " + test + ";\n        psx_gen_view_close(view);\n"
               "        if (differs) {\n            " + flush() + "\n" + edge(pc, false, "            ") + "        }\n    }\n";
    }

    std::string line(const RcInsn& i, uint32_t pc, const char* indent = "    ") {
        return fmt("%s%s  // 0x%08X %s\n", indent, insn(i, pc).c_str(), pc, rc_disasm(i, pc).c_str());
    }

    // How many word stores, or word loads, from `pc` on, at most `left`, form a run: one base
    // register, offsets a whole number of words apart and within one page's reach. A store changes
    // no register; a load must not change the base or r0, but the last one may load the base. A
    // transfer or any other instruction ends the run. A run unfolds into expressions as deep as it
    // is long, and compilers cap that depth (clang at 256 by default), so a longer stretch (an
    // unrolled fill) is cut into runs of at most kRunMaxWords.
    static constexpr uint32_t kRunMaxWords = 64;
    uint32_t run_length(uint32_t pc, uint32_t left) const {
        const RcInsn first = rc_decode(prog.word_at(*f.region, pc));
        if (first.op != RcOp::Sw && first.op != RcOp::Lw) return 0;
        int32_t lo = first.simm(), hi = first.simm();
        uint32_t n = 0;
        while (n < std::min(left, kRunMaxWords)) {
            const RcInsn i = rc_decode(prog.word_at(*f.region, pc + 4 * n));
            if (i.op != first.op || i.rs != first.rs || ((i.simm() - first.simm()) & 3) != 0) break;
            if (i.op == RcOp::Lw && i.rt == 0) break;
            const int32_t nlo = std::min(lo, i.simm()), nhi = std::max(hi, i.simm());
            if (nhi - nlo > 0xFFC) break;
            lo = nlo;
            hi = nhi;
            ++n;
            if (i.op == RcOp::Lw && i.rt == i.rs) break;
        }
        return n;
    }

    // A run of `count` word stores or loads: made at once when the run's tests pass, else one by
    // one as usual.
    std::string run(uint32_t pc, uint32_t count) {
        std::vector<RcInsn> words;
        for (uint32_t k = 0; k < count; ++k) words.push_back(rc_decode(prog.word_at(*f.region, pc + 4 * k)));
        int32_t lo = words[0].simm();
        for (const RcInsn& i : words) lo = std::min(lo, i.simm());
        std::string at, values, loaded, one_by_one;
        for (uint32_t k = 0; k < count; ++k) {
            at += fmt("%s%d", k ? ", " : "", words[k].simm() - lo);
            values += (k ? ", " : "") + src(words[k].rt);
            loaded += fmt(" %s = w[%u];", R(words[k].rt).c_str(), k);
            one_by_one += line(words[k], pc + 4 * k, "        ");
        }
        const std::string addr = src(words[0].rs) + " + " + hex(static_cast<uint32_t>(lo));
        if (words[0].op == RcOp::Lw)
            return fmt("    if (uint32_t w[%u]; psx_native_load_run_gen<%s>(ctx, view, %s, w)) {%s  // %u word loads off r%u\n",
                       count, at.c_str(), addr.c_str(), loaded.c_str(), count, words[0].rs) +
                   "    } else {\n" + one_by_one + "    }\n";
        return fmt("    if (!psx_native_store_run_gen<%s>(ctx, view, %s, {%s}, %s)) {  // %u word stores off r%u\n",
                   at.c_str(), addr.c_str(), values.c_str(), hex(pc + 4 * (count - 1)).c_str(), count, words[0].rs) +
               one_by_one + "    }\n";
    }

    // A wait on a flag in the game's code: a block of its own that loads one RAM word and goes back
    // to itself while the word compares as before, at most adding a constant to a register in the
    // branch's delay slot (a count of the passes) that nothing else in the block reads. Such a
    // block's repeats may be made at once (psx_gen_quiet_repeats): the load, or nothing, in its
    // delay slot's place.
    struct Spin {
        RcInsn load;
        unsigned counter = 0;  // the register of the pass count, or 0
        uint32_t step = 0;
    };
    std::optional<Spin> spin_of(const RcBlock& b) const {
        if (!game() || b.guarded || b.insns != 4 || b.charge == 0) return std::nullopt;
        const RcInsn load = rc_decode(prog.word_at(*f.region, b.start));
        const RcInsn branch = rc_decode(prog.word_at(*f.region, b.start + 8));
        const uint32_t slot_word = prog.word_at(*f.region, b.start + 12);
        const RcInsn slot = rc_decode(slot_word);
        if (load.op != RcOp::Lw || load.rt == 0 || load.rt == load.rs || prog.word_at(*f.region, b.start + 4) != 0)
            return std::nullopt;
        if ((branch.op != RcOp::Beq && branch.op != RcOp::Bne) || rc_branch_target(branch, b.start + 8) != b.start)
            return std::nullopt;
        const unsigned other = branch.rs == load.rt ? branch.rt : branch.rs;
        if ((branch.rs != load.rt && branch.rt != load.rt) || other == load.rt) return std::nullopt;
        Spin spin{load};
        if (slot_word == 0) return spin;
        if (slot.op != RcOp::Addiu || slot.rt != slot.rs || slot.rt == 0 || slot.rt == load.rt ||
            slot.rt == load.rs || slot.rt == other)
            return std::nullopt;
        spin.counter = slot.rt;
        spin.step = static_cast<uint32_t>(slot.simm());
        return spin;
    }
    std::optional<Spin> spin_now;  // of the block being emitted

    std::string block(const RcBlock& b) {
        block_now = &b;
        spin_now = spin_of(b);
        std::string s;
        if (b.guarded) s += guard(b.start);
        s += fmt("    psx_cpu_charge_gen(view, %u);  // %u instructions, %u loads\n", b.charge, b.insns, b.loads);
        if (f.region->kind == RcRegionKind::Game) s += fmt("    psx_gen_count_insns(view, %uu);\n", b.insns);
        uint32_t pc = b.start;
        for (uint32_t n = 0; n < b.insns; ++n, pc += 4) {
            const RcInsn i = rc_decode(prog.word_at(*f.region, pc));
            if (rc_is_transfer(i.op)) {
                s += fmt("    // 0x%08X %s\n", pc, rc_disasm(i, pc).c_str());
                return s + transfer(i, pc);
            }
            if (const uint32_t length = run_length(pc, b.insns - n); length > 1) {
                s += run(pc, length);
                n += length - 1;
                pc += 4 * (length - 1);
                continue;
            }
            s += line(i, pc);
        }
        if (pc >= f.end) {  // runs past the last instruction into whatever follows
            s += "    " + flush() + "\n" + edge(pc, false, "    ");
        }
        return s;
    }

    std::string write() {
        std::vector<std::string> bodies;
        for (const RcBlock& b : f.blocks) bodies.push_back(block(b));
        std::string resume;
        if (!f.resume_cases.empty()) {
            resume = "    if (ctx->next_pc != 0) {\n"
                     "        const uint32_t resume = ctx->next_pc;\n"
                     "        ctx->next_pc = 0;\n"
                     "        switch (resume) {\n";
            for (uint32_t pc : f.resume_cases) {
                labels_used.insert(pc);
                resume += fmt("        case %s: goto L_%08X;\n", hex(f.region->resume_of(pc)).c_str(), pc);
            }
            resume += "        default: break;  // not a resume point: start at the entry\n"
                      "        }\n    }\n";
        }
        std::string s = patch_tests();
        s += fmt("// 0x%08X .. 0x%08X%s%s\n", f.start, f.end, f.symbol.empty() ? "" : " ", f.symbol.c_str());
        s += "extern \"C\" void " + prog.body_symbol(f) + "(CPUState* ctx) {\n";
        s += "    [[maybe_unused]] uint32_t* const r = ctx->gpr;\n";
        if (f.region->kind == RcRegionKind::Game)
            s += "    PsxGenView view = psx_gen_view_take(g_psx_game_code_view);\n";
        else
            s += "    PsxGenView view;\n";
        s += fmt("    g_psx_last_fn_entry = %s;\n    ++g_psx_cyc_bb_defer;\n", hex(f.name()).c_str());
        s += resume;
        s += entry_calls();
        for (size_t n = 0; n < f.blocks.size(); ++n) {
            const uint32_t start = f.blocks[n].start;
            if (labels_used.count(start)) s += fmt("L_%08X:\n", start);
            s += bodies[n];
        }
        // Every way out puts back what the view keeps (a second time after a hand-on changes nothing).
        if (leave_used) s += "leave:\n    psx_gen_view_close(view);\n    psx_cyc_bb_defer_end_generated();\n";
        s += "}\n";
        return s;
    }
};

std::string banner(const RcEmitOptions& o, const char* what) {
    return std::string("// ") + what + "\n// Generated by vessik-bios from " + o.origin +
           ". Do not edit: regenerate from the image.\n";
}

std::string header_name(const RcProgram& p) { return p.prefix + "_generated.h"; }

// The block-end interrupt check of a header whose contract is the runtime's own: its quiet case in
// place, the rest once per file. The view goes to the rest and back by value, so that it never has
// to leave the host's registers.
std::string check_at_text(const RcProgram& p) {
    return "// The interrupt check at a block end: its quiet case in place, the rest once per file. The view\n"
           "// goes to the rest and back by value, so that it never has to leave the host's registers.\n"
           "[[gnu::noinline]] static PsxGenView " + p.prefix + "_check_at_rest(CPUState* ctx, PsxGenView view, uint32_t pc) {\n"
           "    psx_check_interrupts_at_gen(ctx, view, pc);\n    return view;\n}\n"
           "[[gnu::always_inline]] inline void " + p.prefix + "_check_at(CPUState* ctx, PsxGenView& view, uint32_t pc) {\n"
           "    if (psx_check_interrupts_at_gen_quiet_in_place(view)) [[likely]] return;\n"
           "    view = " + p.prefix + "_check_at_rest(ctx, view, pc);\n}\n\n";
}

std::string emit_header(const RcProgram& p, const RcEmitOptions& o) {
    std::string s = banner(o, "Declarations of every generated BIOS function, stub and table.");
    s += "#pragma once\n\n#include <cstdint>\n\n#include \"psx_bios_backend.h\"\n#include \"psx_cpu.h\"\n\n";
    // The program and every BIOS module have a dispatch_table: hidden, a loaded module keeps its
    // own. The first declaration fixes the visibility, so it comes before the runtime's headers.
    s += "#if defined(__GNUC__) && !defined(_WIN32)\n"
         "#define VESSIK_BIOS_HIDDEN __attribute__((visibility(\"hidden\")))\n"
         "#else\n#define VESSIK_BIOS_HIDDEN\n#endif\n"
         "extern \"C\" {\nVESSIK_BIOS_HIDDEN extern const PsxDispatchEntry dispatch_table[];\n"
         "VESSIK_BIOS_HIDDEN extern const uint32_t dispatch_table_rows;\n}\n\n";
    s += "#include \"" + o.contract_header + "\"\n\n";
    s += fmt("inline constexpr uint32_t %s_dispatch_rows = %zuu;\n\n", p.prefix.c_str(), p.rows.size());
    // Multiply/divide timing belongs to the guest clock (a module's contract brings its own).
    if (!o.module) s += "#include \"runtime/core/psx_cycles.h\"\n\n";
    // The block-end flush inline: in the common case nothing is pending and it is two loads.
    s += "[[gnu::always_inline]] inline void " + p.prefix + "_flush(PsxGenView& view) { psx_cyc_batch_flush_gen(view); }\n\n";
    if (!o.module) s += check_at_text(p);
    s += "extern \"C\" {\n";
    std::set<std::string> declared;
    auto decl = [&](const std::string& name) {
        if (declared.insert(name).second) s += "void " + name + "(CPUState* ctx);\n";
    };
    for (const RcFunction& f : p.functions) {
        decl(p.func_symbol(f));
        if (f.hand_written) decl(p.body_symbol(f));
    }
    for (const RcRow& row : p.rows) decl(row.function);
    s += "\nextern const PsxBiosKernelBody " + p.prefix + "_psx_bios_kernel_bodies[];\n";
    s += "extern const PsxBiosPatchRange " + p.prefix + "_psx_bios_kernel_patch_ranges[];\n";
    s += "extern const PsxBiosImage " + p.prefix + "_psx_bios_image;\n";
    s += "extern const PsxBiosBackend " + p.prefix + "_psx_bios_backend;\n";
    s += "}  // extern \"C\"\n";
    return s;
}

std::string emit_stubs(const RcProgram& p, const RcEmitOptions& o) {
    std::string s = banner(o, "Continuation stubs and the entries of addresses without code.");
    s += "#include \"" + header_name(p) + "\"\n\n";
    for (const RcFunction& f : p.functions) {
        for (uint32_t pc : f.stubs) {
            s += "extern \"C\" void " + p.stub_symbol(f, pc) + "(CPUState* ctx) {\n";
            s += fmt("    ctx->next_pc = 0x%08Xu;\n    %s(ctx);\n}\n", f.region->resume_of(pc), p.func_symbol(f).c_str());
        }
    }
    for (uint32_t pc : p.input->layout.no_code) {
        const RcRegion* r = p.input->layout.region_of(pc);
        s += fmt("extern \"C\" void %s_func_%08X(CPUState* ctx) {\n", p.prefix.c_str(), r->key_of(pc));
        s += fmt("    psx_unknown_dispatch(ctx, 0x%08Xu, 0x%08Xu);\n}\n", r->resume_of(pc), r->key_of(pc));
    }
    return s;
}

std::string c_string(const std::string& v) {
    std::string s = "\"";
    for (char c : v) {
        if (c == '"' || c == '\\') s += '\\';
        if (static_cast<unsigned char>(c) < 0x20) s += fmt("\\%03o", static_cast<unsigned char>(c));
        else s += c;
    }
    return s + "\"";
}

std::string emit_tables(const RcProgram& p, const RcEmitOptions& o) {
    const RcLayout& layout = p.input->layout;
    const RcImageDigest d = rc_image_digest(p.input->image);
    const std::string& x = p.prefix;
    std::string s = banner(o, "The dispatch table, the kernel tables, the image record and the backend record.");
    s += "#include \"" + header_name(p) + "\"\n\n";
    s += "extern \"C\" {\n\n";
    // The program and every BIOS module have a dispatch_table; hidden, a loaded module keeps its own.
    s += fmt("const PsxDispatchEntry dispatch_table[%zu] = {\n", p.rows.size());
    for (const RcRow& row : p.rows) s += fmt("    {0x%08Xu, 0u, %s},\n", row.key, row.function.c_str());
    s += "};\n";
    s += fmt("const uint32_t dispatch_table_rows = %zuu;\n\n", p.rows.size());
    size_t bodies = 0;
    s += "const PsxBiosKernelBody " + x + "_psx_bios_kernel_bodies[] = {\n";
    for (const RcRow& row : p.rows) {
        if (!row.kernel) continue;
        ++bodies;
        s += fmt("    {0x%08Xu, 0x%08Xu, 0x%08Xu},\n", row.key, row.body_start, row.body_end);
    }
    s += "    {0u, 0u, 0u},  // end mark, not counted\n};\n\n";
    s += "const PsxBiosPatchRange " + x + "_psx_bios_kernel_patch_ranges[] = {\n";
    for (const auto& [a, b] : layout.patch_ranges) s += fmt("    {0x%08Xu, 0x%08Xu},\n", a & 0x1FFFFFFF, b & 0x1FFFFFFF);
    s += "    {0u, 0u},  // end mark, not counted\n};\n\n";
    const RcRegion* k = layout.kernel();
    const RcRegion* pay = layout.payload();
    const uint32_t klo = k ? (k->run_base & 0x1FFFFFFF) : 0;
    s += "const PsxBiosImage " + x + "_psx_bios_image = {\n";
    s += fmt("    .kbless_ram_lo = 0x%08Xu,\n", klo);
    s += fmt("    .kbless_ram_hi = 0x%08Xu,\n", k ? klo + k->size : 0);
    s += fmt("    .kbless_rom_off = 0x%08Xu,\n", k ? k->image_offset : 0);
    s += fmt("    .shell_entry_phys = 0x%08Xu,\n", pay ? (pay->run_base & 0x1FFFFFFF) : 0);
    s += "    .deliver_event_ret = 0u,\n";
    s += fmt("    .size = 0x%08Xu,\n", kRcImageSize);
    s += fmt("    .crc32 = 0x%08Xu,\n", d.crc32);
    s += fmt("    .image_wordsum = 0x%08Xu,\n", d.wordsum);
    s += "    .sha256 = " + c_string(d.sha256_hex) + ",\n";
    s += "    .image_id = " + c_string(o.label) + ",\n";
    s += fmt("    .bundled = %uu,\n    .pad0 = 0u,\n};\n\n", o.bundled ? 1 : 0);
    s += "const PsxBiosBackend " + x + "_psx_bios_backend = {\n";
    const char* dispatch = o.module ? "psx_bios_module_dispatch" : "VesBIOS_psx_dispatch";
    s += "    .image = &" + x + "_psx_bios_image,\n    .dispatch = " + dispatch + ",\n"
         "    .dispatch_call = " + dispatch + "_call,\n";
    s += "    .kernel_bodies = " + x + fmt("_psx_bios_kernel_bodies,\n    .kernel_body_count = %zuu,\n    .pad0 = 0u,\n", bodies);
    s += "    .kernel_patch_ranges = " + x + fmt("_psx_bios_kernel_patch_ranges,\n    .kernel_patch_range_count = %zuu,\n    .pad1 = 0u,\n};\n\n",
                                               layout.patch_ranges.size());
    s += "}  // extern \"C\"\n";
    if (o.module) s += "\nPSX_BIOS_MODULE_DEFINE(" + x + "_psx_bios_backend)\n";
    return s;
}

// ---- A game's executable: its header and its tables ----

std::string emit_game_header(const RcProgram& p, const RcEmitOptions& o) {
    std::string s = banner(o, "Declarations of every generated function and stub of the game's executable.");
    s += "#pragma once\n\n#include <cstdint>\n\n#include \"psx_cpu.h\"\n#include \"psx_game_code.h\"\n";
    s += "#include \"" + o.contract_header + "\"\n";
    s += "#include \"runtime/core/load_timing.h\"\n#include \"runtime/core/psx_cycles.h\"\n#include \"runtime/devices/gte.h\"\n";
    if (o.calls.vsync_func) s += "#include \"runtime/core/load_accel.h\"\n";
    s += "\n";
    s += fmt("inline constexpr uint32_t %s_dispatch_rows = %zuu;\n\n", p.prefix.c_str(), p.rows.size());
    s += "[[gnu::always_inline]] inline void " + p.prefix + "_flush(PsxGenView& view) { psx_cyc_batch_flush_gen(view); }\n";
    s += check_at_text(p);
    s += "extern \"C\" {\n";
    std::set<std::string> declared;
    for (const RcRow& row : p.rows)
        if (declared.insert(row.function).second) s += "void " + row.function + "(CPUState* ctx);\n";
    s += "\nextern const PsxGameCodeImage " + p.prefix + "_game_code_image;\n}  // extern \"C\"\n";
    return s;
}

// The rows (ascending by physical address), the body of each row's function, and the record, which
// registers itself when the program starts.
std::string emit_game_tables(const RcProgram& p, const RcEmitOptions& o) {
    const std::vector<uint8_t>& image = p.input->image;
    const RcRegion& text = p.input->layout.regions.front();
    const uint32_t text_phys = text.run_base & 0x1FFFFFFFu;
    std::map<uint32_t, uint32_t> body_index;  // body start -> index
    std::string bodies;
    for (const RcRow& row : p.rows) {
        if (body_index.count(row.body_start)) continue;
        const uint32_t index = uint32_t(body_index.size());
        body_index[row.body_start] = index;
        const uint32_t length = row.body_end - row.body_start;
        const uint32_t crc = crc32_compute(image.data() + text.image_offset + (row.body_start - text_phys), length);
        bodies += fmt("    {0x%08Xu, 0x%Xu, 0x%08Xu},  // %u\n", row.body_start, length, crc, index);
    }
    std::string rows, row_body;
    for (const RcRow& row : p.rows) {
        rows += fmt("    {0x%08Xu, 0u, %s},\n", row.key, row.function.c_str());
        row_body += fmt("%u,%s", body_index[row.body_start], (&row - p.rows.data()) % 16 == 15 ? "\n" : " ");
    }
    const std::string& x = p.prefix;
    std::string s = banner(o, "The dispatch rows, the function bodies and the record of the game's executable.");
    s += "#include \"" + header_name(p) + "\"\n\n";
    s += "namespace {\n\n";
    s += fmt("const PsxDispatchEntry k_rows[%zu] = {\n", p.rows.size()) + rows + "};\n\n";
    s += fmt("const uint32_t k_row_body[%zu] = {\n", p.rows.size()) + row_body + "\n};\n\n";
    s += fmt("const PsxGameCodeBody k_bodies[%zu] = {\n", body_index.size()) + bodies + "};\n\n}  // namespace\n\n";
    s += "extern \"C\" const PsxGameCodeImage " + x + "_game_code_image = {\n";
    s += "    sizeof(PsxGameCodeImage),\n    kPsxGameCodeVersion,\n";
    s += fmt("    k_rows,\n    %zuu,\n    k_row_body,\n    k_bodies,\n    %zuu,\n", p.rows.size(), body_index.size());
    s += fmt("    0x%08Xu,\n    0x%Xu,\n    0x%08Xu,\n", text.run_base, text.size,
             crc32_compute(image.data() + text.image_offset, text.size));
    s += "    " + c_string(o.game_exe_name) + ",\n};\n\n";
    s += "// Linking the generated code is all it takes: the record registers itself.\n";
    s += "namespace {\n[[maybe_unused]] const int k_registered = psx_game_code_register(&" + x + "_game_code_image);\n}\n";
    return s;
}

}  // namespace

std::string rc_emit_function(const RcProgram& program, const RcFunction& function, const RcEmitOptions& options) {
    // A BIOS module's contract header has no in-place check; every other header gets one.
    return FunctionWriter(program, function, options.game || !options.module, options.calls).write();
}

void rc_emit(const RcProgram& p, const RcEmitOptions& o, std::vector<RcEmittedFile>& out) {
    out.clear();
    out.push_back({header_name(p), o.game ? emit_game_header(p, o) : emit_header(p, o)});
    // Spread the functions over the files by instruction count, keeping address order.
    const unsigned n = std::max(1u, o.function_files);
    uint64_t total = 0;
    for (const RcFunction& f : p.functions) total += (f.end - f.start) / 4;
    std::vector<std::string> texts(n);
    uint64_t done = 0;
    for (const RcFunction& f : p.functions) {
        const unsigned file = static_cast<unsigned>(std::min<uint64_t>(n - 1, total ? done * n / total : 0));
        texts[file] += rc_emit_function(p, f, o) + "\n";
        done += (f.end - f.start) / 4;
    }
    for (unsigned i = 0; i < n; ++i) {
        std::string s = banner(o, "Generated guest functions.");
        s += "#include <cstdint>\n\n#include \"" + header_name(p) + "\"\n\n" + texts[i];
        out.push_back({fmt("%s_funcs_%02u.cpp", p.prefix.c_str(), i), s});
    }
    out.push_back({p.prefix + "_stubs.cpp", emit_stubs(p, o)});
    out.push_back({p.prefix + "_tables.cpp", o.game ? emit_game_tables(p, o) : emit_tables(p, o)});
}

bool rc_write_files(const std::string& folder, const std::vector<RcEmittedFile>& files, std::string& err) {
    ::mkdir(folder.c_str(), 0777);  // an existing folder is fine; a failure shows at the first file
    for (const RcEmittedFile& f : files) {
        const std::string path = folder + "/" + f.name;
        {
            std::ifstream in(path, std::ios::binary);
            if (in) {
                std::stringstream ss;
                ss << in.rdbuf();
                if (ss.str() == f.text) continue;
            }
        }
        const std::string tmp = path + ".tmp";
        {
            std::ofstream outf(tmp, std::ios::binary | std::ios::trunc);
            outf << f.text;
            if (!outf.flush()) {
                err = "vessik-bios: cannot write " + tmp;
                return false;
            }
        }
        if (std::rename(tmp.c_str(), path.c_str()) != 0) {
            err = "vessik-bios: cannot replace " + path;
            std::remove(tmp.c_str());
            return false;
        }
    }
    return true;
}
