// game_emit.cpp — C++ and manifest of a unit of captured game code (see game_emit.h).
//
// Shape of one generated function:
//   the module check and the resume selection (next_pc 0 or the entry: the entry; a resume PC: its
//   label; anything else: a bad entry, which the dispatcher interprets), then every instruction of
//   the body in address order, each as the interpreter runs it: the load-delay record consulted
//   where it may name the instruction (at labels and after a load the instruction reads), the
//   instruction cache and the instruction step, the stretch charged before anything that calls out,
//   the operation, PGXP's hook while tracking is active. A transfer runs its delay slot, charges the
//   stretch and pumps the interrupt check at its destination, then continues inside the function or
//   leaves through next_pc (calls too: the dispatcher comes back at the return point, a resume
//   point). Control that reaches a word outside the body leaves there.
// Guest registers stay in the context; the per-call state (`psx_ovl::Run o`) never leaves the
// function, so that the compiler keeps it in registers.
#include "tools/recompiler/game_emit.h"

#include <cstdio>
#include <vector>

#include "runtime/state/crc32.h"
#include "tools/recompiler/code_text.h"

namespace {

using rc_text::fmt;
using rc_text::hex;
using rc_text::R;

// How a delayed load hands its value over: always written at once (`cond` empty), or, where
// `cond` holds, staged in the runtime's load-delay record for the instruction at `next`.
struct Stage {
    std::string cond;  // "" never, "true" always, else a C++ condition
    std::string next;  // the PC the staged value waits for
};

// The context an instruction is emitted in.
struct Place {
    bool guard = false;      // the load-delay record may name this instruction
    uint32_t branch_pc = 0;  // in a delay slot: the branch's PC (full address), else 0
    Stage stage;             // for a delayed load
};

class FunctionWriter {
public:
    FunctionWriter(const GfUnit& u, const GfFunction& f) : f_(f), r_(*u.region), sites_(u.sites) {}

    std::string write() {
        find_hazards();
        std::string body;
        for (auto it = f_.starts.begin(); it != f_.starts.end(); ++it) {
            const uint32_t pc = *it;
            if (f_.labels.count(pc)) body += fmt("L_%08X:\n", pc) + fast_run(pc);
            if (s_targets_.count(pc)) body += fmt("S_%08X:\n", pc);
            const GiInsn i = insn_at(pc);
            if (i.transfer() && !delay_slot_only(pc)) {
                body += transfer(pc, i);
                continue;
            }
            Place p;
            p.guard = guarded(pc);
            p.stage = sequential_stage(pc, i);
            body += "    {\n" + instruction(pc, i, p, "        ") + "    }\n";
            if (!f_.starts_at(pc + 4)) body += "    " + exit_at(pc + 4) + "\n";
        }
        const uint32_t entry = f_.address(f_.entry);
        std::string s = fmt("// 0x%08X: %zu words in %zu range(s), CRC %08X\n", entry, f_.words.size(),
                            f_.ranges.size(), f_.crc);
        s += fmt("PSX_OVL_EXPORT void func_%08X(CPUState* ctx) {\n", entry);
        s += fmt("    if (!psx_ovl::g.ready) {\n        psx_ovl::bad_entry(ctx, %s, ctx->next_pc ? ctx->next_pc : %s);\n"
                 "        return;\n    }\n",
                 hex(entry).c_str(), hex(entry).c_str());
        s += "    psx_ovl::Latency lat;\n    psx_ovl::Run o(lat);\n    psx_ovl::enter(o, ctx);\n    [[maybe_unused]] uint32_t* const r = ctx->gpr;\n";
        s += "    {\n        const uint32_t at = ctx->next_pc;\n        ctx->next_pc = 0;\n        switch (at) {\n";
        s += fmt("        case 0u:\n        case %s: goto L_%08X;\n", hex(entry).c_str(), f_.entry);
        for (uint32_t l : f_.labels)
            if (l != f_.entry) s += fmt("        case %s: goto L_%08X;\n", hex(f_.address(l)).c_str(), l);
        s += fmt("        default: psx_ovl::leave(o); psx_ovl::bad_entry(ctx, %s, at); return;\n", hex(entry).c_str());
        s += "        }\n    }\n";
        s += body;
        s += "leave:\n    psx_ovl::leave(o);\n}\n";
        return s;
    }

private:
    GiInsn insn_at(uint32_t pc) const { return gi_decode(r_.word(pc)); }

    // A start that is also the delay slot of the transfer before it is run twice: as that delay
    // slot, and on its own when jumped to.
    bool delay_slot_only(uint32_t) const { return false; }

    bool guarded(uint32_t pc) const { return f_.labels.count(pc) != 0 || hazard_next_.count(pc) != 0; }

    // Loads whose next instruction reads the loaded register: there the runtime's record decides.
    void find_hazards() {
        for (uint32_t pc : f_.starts) {
            const GiInsn i = insn_at(pc);
            if (i.transfer() || !i.delayed_load) continue;
            if (f_.starts_at(pc + 4) && gi_load_hazard(insn_at(pc + 4), i.rt)) hazard_next_.insert(pc + 4);
        }
    }

    // A delayed load outside a delay slot: staged when its next instruction reads the register, or
    // when control leaves the function right after it.
    Stage sequential_stage(uint32_t pc, const GiInsn& i) const {
        if (!i.delayed_load) return {};
        const uint32_t next = pc + 4;
        if (hazard_next_.count(next) || !f_.starts_at(next)) return {"true", hex(f_.address(next))};
        return {};
    }

    // Whether a delay-slot load must be staged for the destination `phys` (static): leaving the
    // function into RAM the interpreter follows, or an instruction of the function that reads it.
    bool stage_for(uint32_t phys, uint32_t rt) const {
        if (f_.starts_at(phys)) return gi_load_hazard(insn_at(phys), rt);
        return (phys & 0x1F800000u) == 0 && (phys & 0x7FFFFFu) > 0xFFFF;
    }

    std::string exit_at(uint32_t phys) const {
        return fmt("{ psx_ovl::fold(o); ctx->next_pc = %s; goto leave; }", hex(f_.address(phys)).c_str());
    }

    // Control goes to `expr` by way of the dispatcher: the pump, then leave.
    static std::string leave_to(const std::string& expr) {
        return "{ const uint32_t d = " + expr + "; if (psx_ovl::pump(o, d)) ctx->next_pc = d; goto leave; }";
    }
    // Control goes to the static `phys` after a transfer: the pump, then inside or out.
    std::string go_to(uint32_t phys) const {
        const std::string full = hex(f_.address(phys));
        if (f_.starts_at(phys)) return fmt("{ if (!psx_ovl::pump(o, %s)) goto leave; goto L_%08X; }", full.c_str(), phys);
        return leave_to(full);
    }

    // PGXP's hook; the fast form runs only while tracking is idle, and leaves it out but after a
    // store (`kept`), whose writer may have changed the modes.
    std::string pgxp(const std::string& call, bool kept = false) const {
        if (fast_ && !kept) return "";
        return "if (psx_ovl::mode(o, psx_ovl::kModePgxp)) psx_ovl::" + call + ";";
    }

    // A store that went to a writer and may have written this function's code: the code after it is
    // left to the interpreter, which reads the words again.
    std::string written_code_test(const std::string& bus, const std::string& addr) const {
        std::string cond;
        for (const auto& [start, length] : f_.ranges)
            cond += fmt("%s((%s & 0x1FFFFFFFu) - %s < %uu)", cond.empty() ? "" : " || ", addr.c_str(), hex(start).c_str(),
                        length + 3);
        return "(" + bus + " && (" + cond + "))";
    }

    // Everything but a transfer; `in` indents it.
    std::string instruction(uint32_t pc, const GiInsn& i, const Place& p, const std::string& in) {
        const uint32_t full = f_.address(pc);
        const std::string PC = hex(full), WORD = hex(i.word);
        std::string s = in + fmt("// 0x%08X %s\n", full, gi_disasm(i, full).c_str());
        // Every way out of the instruction first closes the load-delay record it consulted.
        const std::string end = p.guard ? "psx_ovl::ld_end(o, tok, " + WORD + "); " : "";
        if (p.guard) s += in + "const uint32_t tok = psx_ovl::ld_begin(o, " + PC + ", " + WORD + ");\n";
        if (i.stepped && !fast_)
            s += in + fmt("psx_ovl::step(o, %s, %u, %u, %u, %s);\n", PC.c_str(), i.slot[0], i.slot[1], i.slot[2],
                          i.r31_slot ? "true" : "false");
        if (i.calls_out) s += in + "psx_ovl::fold(o);\n";
        const std::string rs = R(i.rs), rt = R(i.rt);
        const std::string addr = "const uint32_t a = " + rs + " + " + hex(uint32_t(i.simm)) + ";";
        // An address error leaves for the exception vector; in a delay slot its branch is named.
        auto fault = [&](uint32_t align, uint32_t code) {
            return in + fmt("if (a & %uu) { %sconst uint32_t vec = psx_ovl::address_error(ctx, %s, a, %u, %s); ", align,
                            end.c_str(), PC.c_str(), code, hex(p.branch_pc).c_str()) +
                   leave_to("vec") + " }\n";
        };
        // A delayed load's value `v` into rt: written, or staged.
        auto land = [&](const std::string& value) {
            std::string w;
            if (p.stage.cond.empty()) {
                w = in + (i.rt ? "r[" + std::to_string(i.rt) + "] = " + value + ";\n" : "(void)" + value + ";\n");
                return w + (p.guard ? in + end + "\n" : "");
            }
            const std::string staged = end + "psx_ovl::ld_stage(o, " + std::to_string(i.rt) + ", " + value + ", " + p.stage.next + ");";
            if (p.stage.cond == "true") return in + staged + "\n";
            return in + "if (" + p.stage.cond + ") { " + staged + " } else { " + end + "r[" + std::to_string(i.rt) + "] = " +
                   value + "; }\n";
        };
        const std::string dst_value = i.writes > 0 ? R(unsigned(i.writes)) : std::string("0u");
        bool closed = false;  // the record was closed on every path already
        switch (i.kind) {
        case GiKind::Alu: {
            const std::string a = "a", b = "b";
            std::string v;
            const int32_t simm = i.simm;
            // A backdrop value site: the interpreter's own step first; the instruction's own work
            // (its other site forms and its PGXP hook too) only where that step leaves it.
            const auto* backdrop = gs_backdrop_site(sites_, pc);
            if (backdrop)
                s += in + fmt("if (!psx_ovl::backdrop_site(ctx, %s, %s, %d, %d)) {\n", PC.c_str(), WORD.c_str(),
                                 backdrop->first, backdrop->second);
            const std::string ind = backdrop ? in + "    " : in;
            if (i.op == 0) {
                switch (i.fn) {
                case 0x00: v = fmt("b << %u", i.sa); break;
                case 0x02: v = fmt("b >> %u", i.sa); break;
                case 0x03: v = fmt("uint32_t(int32_t(b) >> %u)", i.sa); break;
                case 0x04: v = "b << (a & 31u)"; break;
                case 0x06: v = "b >> (a & 31u)"; break;
                case 0x07: v = "uint32_t(int32_t(b) >> (a & 31u))"; break;
                case 0x20: case 0x21: v = "a + b"; break;
                case 0x22: case 0x23: v = "a - b"; break;
                case 0x24: v = "a & b"; break;
                case 0x25: v = "a | b"; break;
                case 0x26: v = "a ^ b"; break;
                case 0x27: v = "~(a | b)"; break;
                case 0x2A: v = "int32_t(a) < int32_t(b) ? 1u : 0u"; break;
                default: v = "a < b ? 1u : 0u"; break;  // SLTU
                }
            } else {
                switch (i.op) {
                case 0x08: case 0x09: v = "a + " + hex(uint32_t(simm)); break;
                case 0x0A: v = fmt("int32_t(a) < %d ? 1u : 0u", simm); break;
                case 0x0B: v = "a < " + hex(uint32_t(simm)) + " ? 1u : 0u"; break;
                case 0x0C: v = fmt("a & 0x%Xu", i.imm); break;
                case 0x0D: v = fmt("a | 0x%Xu", i.imm); break;
                case 0x0E: v = fmt("a ^ 0x%Xu", i.imm); break;
                default: v = hex(uint32_t(i.imm) << 16); break;  // LUI
                }
            }
            s += ind + "const uint32_t a = " + rs + ", b = " + rt + "; (void)a; (void)b;\n";
            s += ind + "uint32_t v = " + v + ";\n";
            if (const std::string ws = gs_alu_form(sites_, pc, full, i.word); !ws.empty()) s += ind + "v = " + ws + ";\n";
            s += ind + (i.writes > 0 ? R(unsigned(i.writes)) + " = v;\n" : std::string("(void)v;\n"));
            std::string x, y;
            if (i.op == 0) {
                x = i.fn <= 0x07 ? "b" : "a";
                y = i.fn <= 0x03 ? fmt("%uu", i.sa) : i.fn <= 0x07 ? "a" : "b";
            } else {
                x = "a";
                y = i.op <= 0x0B ? hex(uint32_t(simm)) : fmt("0x%Xu", i.imm);
            }
            s += ind + pgxp("pgxp_alu(ctx, " + WORD + ", " + dst_value + ", " + x + ", " + y + ")") + "\n";
            if (backdrop) s += in + "}\n";
            break;
        }
        case GiKind::Nothing:
            break;
        case GiKind::MoveToHiLo:
            s += in + (i.fn == 0x11 ? "ctx->hi = " : "ctx->lo = ") + rs + ";\n";
            s += in + pgxp("pgxp_alu(ctx, " + WORD + ", " + rs + ", " + rs + ", 0u)") + "\n";
            break;
        case GiKind::MoveFromHiLo:
            s += in + "const uint32_t a = " + rs + ", b = " + rt + ";\n";
            s += in + "psx_ovl::muldiv_stall(o);\n";
            if (i.rd) s += in + R(i.rd) + (i.fn == 0x10 ? " = ctx->hi;\n" : " = ctx->lo;\n");
            s += in + pgxp("pgxp_alu(ctx, " + WORD + ", " + (i.rd ? R(i.rd) : std::string("0u")) + ", a, b)") + "\n";
            break;
        case GiKind::MulDiv: {
            s += in + "const uint32_t a = " + rs + ", b = " + rt + ";\n";
            switch (i.fn) {
            case 0x18:
                s += in + "{ const int64_t m = int64_t(int32_t(a)) * int32_t(b); ctx->lo = uint32_t(m); "
                          "ctx->hi = uint32_t(uint64_t(m) >> 32); }\n";
                s += in + "psx_ovl::muldiv_set(o, psx_ovl::mult_latency_s(int32_t(a)));\n";
                break;
            case 0x19:
                s += in + "{ const uint64_t m = uint64_t(a) * b; ctx->lo = uint32_t(m); ctx->hi = uint32_t(m >> 32); }\n";
                s += in + "psx_ovl::muldiv_set(o, psx_ovl::mult_latency_u(a));\n";
                break;
            case 0x1A:
                s += in + "{ const int32_t n = int32_t(a), q = int32_t(b);\n" + in +
                     "  if (q == 0) { ctx->lo = n >= 0 ? 0xFFFFFFFFu : 1u; ctx->hi = uint32_t(n); }\n" + in +
                     "  else if (a == 0x80000000u && q == -1) { ctx->lo = 0x80000000u; ctx->hi = 0; }\n" + in +
                     "  else { ctx->lo = uint32_t(n / q); ctx->hi = uint32_t(n % q); } }\n";
                s += in + "psx_ovl::muldiv_set(o, 37);\n";
                break;
            default:
                s += in + "if (b == 0) { ctx->lo = 0xFFFFFFFFu; ctx->hi = a; } else { ctx->lo = a / b; ctx->hi = a % b; }\n";
                s += in + "psx_ovl::muldiv_set(o, 37);\n";
                break;
            }
            s += in + pgxp("pgxp_muldiv(ctx, " + WORD + ", ctx->hi, ctx->lo, a, b)") + "\n";
            break;
        }
        case GiKind::Syscall:
            if (p.branch_pc) {
                // In a delay slot the branch's own transfer follows whatever the handler left.
                s += in + "psx_ovl::syscall(o, " + PC + ");\n";
                break;
            }
            s += in + "if (psx_ovl::syscall(o, " + PC + ")) {\n";
            s += in + "    " + end + "const uint32_t d = ctx->next_pc;\n";
            s += in + "    if (!psx_ovl::pump(o, d)) goto leave;\n";
            if (f_.starts_at(pc + 4)) s += in + fmt("    if (d == %s) goto L_%08X;\n", hex(f_.address(pc + 4)).c_str(), pc + 4);
            s += in + "    ctx->next_pc = d;\n" + in + "    goto leave;\n" + in + "}\n";
            break;
        case GiKind::Cop0Read:
            if (i.rt) s += in + rt + fmt(" = ctx->cop0[%u];\n", i.rd);
            s += in + fmt("o.t.pending = %u;\n", i.rt) + in + "o.t.pending_latency = 0;\n";
            s += in + pgxp("pgxp_alu(ctx, " + WORD + ", " + (i.rt ? rt : std::string("0u")) + ", 0u, 0u)") + "\n";
            break;
        case GiKind::Cop0Write:
            if (i.rd == 13) s += in + "ctx->cop0[13] = (ctx->cop0[13] & ~0x300u) | (" + rt + " & 0x300u);\n";
            else s += in + fmt("ctx->cop0[%u] = ", i.rd) + rt + ";\n";
            if (i.rd == 12 || i.rd == 13) {
                s += in + "psx_ovl::machine_changed(o);\n";
                const std::string resume = hex(full + 4);
                if (p.branch_pc) {
                    s += in + "if (psx_ovl::sw_interrupt_pending(o)) (void)psx_ovl::cop0_check(o, " + resume + ");\n";
                } else {
                    // The interpreter checks once as the instruction's own effect and once more after it.
                    s += in + "if (psx_ovl::sw_interrupt_pending(o) && (!psx_ovl::cop0_check(o, " + resume +
                         ") || (psx_ovl::sw_interrupt_pending(o) && !psx_ovl::cop0_check(o, " + resume + ")))) { " + end +
                         "goto leave; }\n";
                }
            }
            break;
        case GiKind::Rfe:
            s += in + "psx_ovl::rfe(o);\n";
            break;
        case GiKind::CopUnusable:
            s += in + fmt("if (!psx_cop_word_usable(ctx->cop0[PSX_COP0_SR], 0x%08Xu)) { %sconst uint32_t vec = psx_ovl::cop_unusable(ctx, %s, %uu, %s); ",
                          i.word, end.c_str(), PC.c_str(), i.op & 3u, hex(p.branch_pc).c_str()) +
                 leave_to("vec") + " }\n";
            break;
        case GiKind::GteCommand:
            s += in + fmt("psx_ovl::gte_command(o, %s, 0x%07Xu);\n", PC.c_str(), i.word & 0x1FFFFFFu);
            break;
        case GiKind::Mfc2:
        case GiKind::Cfc2: {
            s += in + (i.kind == GiKind::Mfc2 ? fmt("uint32_t v = psx_ovl::gte_mfc2(o, %u, %u);\n", i.rt, i.rd)
                                              : fmt("uint32_t v = psx_ovl::gte_cfc2(o, %u);\n", i.rd));
            s += load_form(pc, i, in);
            s += land("v");
            closed = true;
            s += in + pgxp("pgxp_cop2(ctx, " + WORD + ", v, 0u)") + "\n";
            break;
        }
        case GiKind::Mtc2:
            s += in + fmt("psx_ovl::gte_mtc2(o, %u, ", i.rd) + rt + ");\n";
            s += in + pgxp("pgxp_cop2(ctx, " + WORD + ", " + rt + ", 0u)") + "\n";
            break;
        case GiKind::Ctc2:
            s += in + fmt("psx_ovl::gte_ctc2(o, %u, ", i.rd) + rt + ");\n";
            s += in + pgxp("pgxp_cop2(ctx, " + WORD + ", " + rt + ", 0u)") + "\n";
            break;
        case GiKind::Lwc2:
            s += in + addr + "\n";
            s += in + fmt("const uint32_t v = psx_ovl::gte_lwc2(o, %u, a);\n", i.rt);
            s += in + pgxp("pgxp_cop2(ctx, " + WORD + ", v, a)") + "\n";
            break;
        case GiKind::Swc2:
            s += in + addr + "\n";
            s += in + fmt("const uint32_t v = psx_ovl::gte_swc2(o, %s, %u, a);\n", PC.c_str(), i.rt);
            s += in + pgxp("pgxp_cop2(ctx, " + WORD + ", v, a)") + "\n";
            s += self_written(pc, p, "true", "a", in, end);
            closed = p.guard;
            break;
        case GiKind::Load: {
            s += in + addr + "\n";
            const bool half = i.op == 0x21 || i.op == 0x25, word = i.op == 0x23;
            if (half) s += fault(1, 4);
            if (word) s += fault(3, 4);
            std::string v;
            switch (i.op) {
            case 0x20: v = fmt("uint32_t(int32_t(int8_t(psx_ovl::load_byte(o, a, %u, %u))))", i.rt, i.rs); break;
            case 0x24: v = fmt("psx_ovl::load_byte(o, a, %u, %u)", i.rt, i.rs); break;
            case 0x21: v = fmt("uint32_t(int32_t(int16_t(psx_ovl::load_half(o, a, %u, %u))))", i.rt, i.rs); break;
            case 0x25: v = fmt("psx_ovl::load_half(o, a, %u, %u)", i.rt, i.rs); break;
            case 0x23: v = fmt("psx_ovl::load_word(o, a, %u, %u)", i.rt, i.rs); break;
            default: v = fmt("psx_ovl::load_word(o, a & ~3u, %u, %u)", i.rt, i.rs); break;
            }
            s += in + "uint32_t v = " + v + ";\n";
            if (i.op == 0x22)
                s += in + "{ const uint32_t sh = (a & 3u) * 8u; v = (" + rt + " & ~(0xFFFFFFFFu << (24u - sh))) | (v << (24u - sh)); }\n";
            if (i.op == 0x26)
                s += in + "{ const uint32_t sh = (a & 3u) * 8u; v = (" + rt + " & ~(0xFFFFFFFFu >> sh)) | (v >> sh); }\n";
            s += load_form(pc, i, in);
            s += land("v");
            closed = true;
            s += in + pgxp("pgxp_load(ctx, " + WORD + ", a, " + (i.rt ? rt : std::string("0u")) + ")") + "\n";
            break;
        }
        case GiKind::Store: {
            s += in + addr + "\n";
            if (i.op == 0x29) s += fault(1, 5);
            if (i.op == 0x2B) s += fault(3, 5);
            s += in + "psx_ovl::last_store_pc(" + PC + ");\n";
            s += in + "const uint32_t v = " + rt + ";\n";
            const char* fn = i.op == 0x28 ? "store_byte" : i.op == 0x29 ? "store_half" : "store_word";
            const std::string ws = gs_store_form(sites_, pc, i.word);
            s += in + "const bool bus = psx_ovl::" + fn + "(o, a, " + (ws.empty() ? std::string("v") : ws) + ");\n";
            s += in + pgxp("pgxp_store(ctx, " + WORD + ", a, v)", true) + "\n";
            s += self_written(pc, p, "bus", "a", in, end);
            closed = p.guard;
            break;
        }
        case GiKind::StoreMerge:
            s += in + addr + "\n";
            s += in + "psx_ovl::last_store_pc(" + PC + ");\n";
            s += in + "psx_ovl::store_merge(o, a, " + rt + (i.op == 0x2A ? ", true);\n" : ", false);\n");
            s += in + pgxp("pgxp_store(ctx, " + WORD + ", a, " + rt + ")") + "\n";
            s += self_written(pc, p, "true", "a", in, end);
            closed = p.guard;
            break;
        default:
            s += in + "#error \"an instruction the body does not hold\"\n";
            break;
        }
        if (p.guard && !closed) s += in + end + "\n";
        return s;
    }

    // After a store that may have written this function's code: outside a delay slot the code after
    // it is left to the interpreter; in one, the transfer leaves instead of going on inside.
    std::string self_written(uint32_t pc, const Place& p, const std::string& bus, const std::string& addr,
                             const std::string& in, const std::string& end) const {
        const std::string test = written_code_test(bus, addr);
        std::string s = p.guard ? in + end + "\n" : "";
        if (p.branch_pc) return s + in + "if " + test + " o.self_written = true;\n";
        return s + in + fmt("if %s { ctx->next_pc = %s; goto leave; }\n", test.c_str(), hex(f_.address(pc + 4)).c_str());
    }

    // A transfer and its delay slot.
    std::string transfer(uint32_t pc, const GiInsn& i) {
        const uint32_t full = f_.address(pc);
        const std::string PC = hex(full), WORD = hex(i.word), in = "        ";
        const bool guard = guarded(pc);
        std::string s = "    {\n" + in + fmt("// 0x%08X %s\n", full, gi_disasm(i, full).c_str());
        if (guard) s += in + "const uint32_t tok = psx_ovl::ld_begin(o, " + PC + ", " + WORD + ");\n";
        s += in + fmt("psx_ovl::step(o, %s, %u, %u, %u, %s);\n", PC.c_str(), i.slot[0], i.slot[1], i.slot[2],
                      i.r31_slot ? "true" : "false");
        const std::string end = guard ? "psx_ovl::ld_end(o, tok, " + WORD + "); " : "";
        const std::string rs = R(i.rs), rt = R(i.rt);
        const uint32_t ret = pc + 8;
        uint32_t target = 0;  // physical, static transfers
        switch (i.kind) {
        case GiKind::Branch: {
            s += decision(pc, i, in);
            target = i.branch_target(full) & 0x1FFFFFFFu;
            if (i.links) s += in + "r[31] = " + hex(f_.address(ret)) + ";\n";
            break;
        }
        case GiKind::Jump:
        case GiKind::Call:
            target = i.jump_target(full) & 0x1FFFFFFFu;
            if (i.kind == GiKind::Call) s += in + "r[31] = " + hex(f_.address(ret)) + ";\n";
            break;
        case GiKind::JumpReg:
        case GiKind::CallReg:
            s += in + "const uint32_t dest = " + rs + ";\n";
            s += in + "if (dest & 3u) { " + end + "const uint32_t vec = psx_ovl::address_error(ctx, " + PC +
                 ", dest, 4, 0); " + leave_to("vec") + " }\n";
            if (i.kind == GiKind::CallReg && i.rd) s += in + R(i.rd) + " = " + hex(f_.address(ret)) + ";\n";
            break;
        default:
            break;
        }
        if (guard) s += in + end + "\n";

        // The delay slot, with a load staged for the destination where the destination needs it.
        const uint32_t ds = pc + 4;
        const GiInsn d = insn_at(ds);
        Place p;
        p.branch_pc = full;
        const bool nested_jal = i.kind == GiKind::Call && !followed(target);
        if (d.delayed_load) {
            switch (i.kind) {
            case GiKind::Branch: {
                const bool t = stage_for(target, d.rt), f = stage_for(ret, d.rt);
                const std::string tt = hex(f_.address(target)), ff = hex(f_.address(ret));
                if (t && f) p.stage = {"true", "taken ? " + tt + " : " + ff};
                else if (t) p.stage = {"taken", tt};
                else if (f) p.stage = {"!taken", ff};
                break;
            }
            case GiKind::Jump:
            case GiKind::Call:
                if (!nested_jal && stage_for(target, d.rt)) p.stage = {"true", hex(f_.address(target))};
                break;
            default:  // the register transfers leave: staged for RAM the interpreter follows
                p.stage = {"psx_ovl::followed_callee(o, dest)", "dest"};
                break;
            }
        }
        s += in + "{\n" + instruction(ds, d, p, in + "    ") + in + "}\n";
        s += in + "if (o.self_written) { o.self_written = false; " +
             leave_to(i.kind == GiKind::Branch ? "taken ? " + hex(f_.address(target)) + " : " + hex(f_.address(ret))
                      : (i.kind == GiKind::JumpReg || i.kind == GiKind::CallReg) ? std::string("dest")
                                                                                 : hex(f_.address(target))) +
             " }\n";

        return s + destination(i, target, ret, in) + "    }\n";
    }

    // Where control goes after a transfer whose delay slot has run (`taken` and `dest` in scope
    // where the transfer defines them): the pump, then inside the function or out.
    std::string destination(const GiInsn& i, uint32_t target, uint32_t ret, const std::string& in) const {
        std::string s;
        const bool nested_jal = i.kind == GiKind::Call && !followed(target);
        switch (i.kind) {
        case GiKind::Branch: {
            const std::string tt = hex(f_.address(target)), ff = hex(f_.address(ret));
            const bool t_in = f_.starts_at(target), f_in = f_.starts_at(ret);
            s += in + "const uint32_t dest = taken ? " + tt + " : " + ff + ";\n";
            s += in + "if (!psx_ovl::pump(o, dest)) goto leave;\n";
            if (t_in && f_in) {
                s += in + fmt("if (taken) goto L_%08X;\n", target) + in + fmt("goto L_%08X;\n", ret);
            } else if (t_in) {
                s += in + fmt("if (taken) goto L_%08X;\n", target) + in + "ctx->next_pc = dest;\n" + in + "goto leave;\n";
            } else if (f_in) {
                s += in + fmt("if (!taken) goto L_%08X;\n", ret) + in + "ctx->next_pc = dest;\n" + in + "goto leave;\n";
            } else {
                s += in + "ctx->next_pc = dest;\n" + in + "goto leave;\n";
            }
            break;
        }
        case GiKind::Jump:
            s += in + go_to(target) + "\n";
            break;
        case GiKind::Call:
            s += nested_jal ? call_nested(hex(f_.address(target)), ret, in) : in + leave_to(hex(f_.address(target))) + "\n";
            break;
        case GiKind::JumpReg:
            s += in + leave_to("dest") + "\n";
            break;
        case GiKind::CallReg:
            if (i.rd == 31) {
                s += in + "if (psx_ovl::followed_callee(o, dest)) " + leave_to("dest") + "\n";
                s += call_nested("dest", ret, in);
            } else {
                s += in + leave_to("dest") + "\n";
            }
            break;
        default:
            break;
        }
        return s;
    }

    // A conditional branch's decision `taken`, which a widescreen site may change.
    std::string decision(uint32_t pc, const GiInsn& i, const std::string& in) const {
        std::string s = in + "bool taken = " + branch_cond(i) + ";\n";
        if (const std::string ws = gs_branch_form(sites_, pc, f_.address(pc), i.word); !ws.empty())
            s += in + "{ [[maybe_unused]] const uint32_t a = " + R(i.rs) + "; taken = " + ws + "; }\n";
        return s;
    }

    // A widescreen site's value for a load's `v`, before it lands.
    std::string load_form(uint32_t pc, const GiInsn& i, const std::string& in) const {
        const std::string ws = gs_load_form(sites_, pc, i.word);
        return ws.empty() ? "" : in + "v = " + ws + ";\n";
    }

    static std::string branch_cond(const GiInsn& i) {
        const std::string rs = R(i.rs), rt = R(i.rt);
        switch (i.op) {
        case 0x04: return i.rs == i.rt ? "true" : rs + " == " + rt;
        case 0x05: return i.rs == i.rt ? "false" : rs + " != " + rt;
        case 0x06: return "int32_t(" + rs + ") <= 0";
        case 0x07: return "int32_t(" + rs + ") > 0";
        default: return (i.rt & 1) ? "int32_t(" + rs + ") >= 0" : "int32_t(" + rs + ") < 0";
        }
    }

    // A callee the interpreter would not follow (outside RAM above the kernel): called through the
    // dispatcher, then the pump at the return point.
    std::string call_nested(const std::string& target, uint32_t ret, const std::string& in) const {
        std::string s = in + "psx_ovl::fold(o);\n";
        s += in + "if (psx_ovl::nested_call(o, " + target + ", " + hex(f_.address(ret)) + ")) {\n";
        s += in + "    if (!psx_ovl::pump(o, " + hex(f_.address(ret)) + ", false)) goto leave;\n";
        if (f_.starts_at(ret)) s += in + fmt("    goto L_%08X;\n", ret);
        else s += in + "    ctx->next_pc = " + hex(f_.address(ret)) + ";\n" + in + "    goto leave;\n";
        s += in + "}\n";
        s += in + "if (psx_ovl::call_bail()) goto leave;\n";
        s += in + leave_to("ctx->next_pc") + "\n";
        return s;
    }

    bool followed(uint32_t phys) const { return (phys & 0x1F800000u) == 0 && (phys & 0x7FFFFFu) > 0xFFFF; }

    // ---- The fast form of a straight run of code ----
    // From a label, while the run starts in the common state (the load-delay record names nothing,
    // no load in flight, no overlap left on the current register nor on r0, the instruction cache
    // hitting on every word of the run that fetches or off, PGXP idle), the interpreter's per-instruction
    // bookkeeping has one outcome, worked out here: the cycles of every step and the latency state
    // after it. The fast form runs the operations alone and writes that outcome into the run's
    // state wherever it ends or hands over to the per-instruction form (at an instruction it cannot
    // take, with the state from before that instruction). Anything that calls out ends it, but for a
    // load through the bus, after which the run tests again what it assumed.

    // The latency state as known while writing a run. At its start the current register is unknown
    // (`reg_entry`) but has no overlap left, and nothing is in flight.
    //
    // A load of the run may leave RAM (an I/O register, the scratchpad) and is then made through the
    // bus, which charges it and sets its access cost as the pending latency. The rest of the run is
    // written for a RAM load's cost (5), the actual cost kept in the load's own `plvN` (N its id): the
    // pending latency is written back from there, and the steps that consume its overlap before its register
    // is named again (its window) are counted, so that the bus path corrects the stretch by the
    // difference. A window the run writes back while it is open can't be corrected: that load's bus
    // path hands over to the per-instruction form instead (`IoWindow`).
    struct IoWindow {
        bool failed = false;
        uint32_t steps = 0;  // consuming steps of the window, once closed
    };
    struct Lat {
        bool reg_entry = true, last_known = false, pl_known = false;
        uint32_t reg = 0, pending = 32, last = 32, pl = 0, cyc = 0;
        uint32_t total = 0;    // cycles charged over the whole run
        int left[33];          // overlap left per slot: -1 unknown, -2 the entry's pending latency, -3 - N `plvN`
        bool dirty[33] = {};   // written since the state was last written back
        std::vector<IoWindow>* windows = nullptr;  // the run's loads, by id
        int pl_load = -1;      // the load whose cost `pl` stands for (its actual one in `plvN`), or -1
        int win_reg = -1;      // the slot holding that load's overlap, while its window is open
        int win_load = -1;
        uint32_t win_steps = 0;
        Lat() {
            for (int& v : left) v = -1;
            left[0] = 0;
        }
        void set(uint32_t k, int v) {
            left[k] = v;
            dirty[k] = true;
        }
        void close_window() {
            if (win_reg >= 0) (*windows)[size_t(win_load)].steps = win_steps;
            win_reg = -1;
        }
        // Slot k's overlap ended (named by an instruction, or shut out by a load).
        void clear(uint32_t k) {
            set(k, 0);
            if (int(k) == win_reg) close_window();
        }
        // The step consuming the current register's overlap.
        void consume() {
            if (!reg_entry && int(reg) == win_reg) ++win_steps;
        }
        // The pending load retired into slot p (the run's `b[p] = pending_latency`).
        bool retire_into(uint32_t p) {
            if (!pl_known) {
                if (p != 32) return false;
                set(32, -2);
            } else if (pl_load >= 0 && p == 32) {
                set(32, -3 - pl_load);
            } else {
                if (int(p) == win_reg) close_window();
                set(p, int(pl & 0xFF));
                if (pl_load >= 0) {
                    win_reg = int(p);
                    win_load = pl_load;
                    win_steps = 0;
                }
            }
            return true;
        }
        // The instruction step of `i`.
        bool step(const GiInsn& i) {
            const int c = reg_entry ? 0 : left[reg];
            if (c < 0) return false;
            consume();
            if (c == 0) ++cyc, ++total;
            else set(reg, c - 1);
            for (uint8_t k : i.slot) clear(k);
            if (i.r31_slot) clear(31);
            const uint32_t p = pending;
            if (!retire_into(p)) return false;
            last = p;
            last_known = true;
            if (p != 32) {
                if (reg_entry) return false;
                reg |= p & 31;
                pending = 32;
            }
            return true;
        }
        // A word or halfword load served from RAM into rt, based on rs.
        // `id`: the load's in the run's list of loads that may leave RAM.
        bool load(uint32_t rt, uint32_t rs, int id) {
            const int c = reg_entry ? 0 : left[reg];
            if (c < 0) return false;
            consume();
            uint32_t n = 0;
            if (c) set(reg, c - 1);
            else n = 1;
            if (rs) clear(rs);
            const uint32_t p = pending == rt ? 0 : pending;
            if (!retire_into(p)) return false;
            if (reg_entry) {
                if (p != 32) return false;  // the entry register keeps its empty overlap
            } else {
                reg |= p & 31;
                clear(reg);
            }
            pl_load = id;
            last = p;
            last_known = true;
            reg_entry = false;
            reg = 0;
            pl = 5;  // the access cost of a timed RAM load
            pl_known = true;
            cyc += n + 5 + (p == 32 ? 2 : 0);
            total += n + 5 + (p == 32 ? 2 : 0);
            pending = rt;
            return true;
        }
        // The known state written into the run; `clean`: what is written is the run's from now on.
        std::string write_back(bool clean) {
            if (win_reg >= 0) (*windows)[size_t(win_load)].failed = true;
            std::string s;
            for (uint32_t k = 0; k < 33; ++k)
                if (dirty[k])
                    s += left[k] == -2   ? fmt("o.t.left[%u] = pl0; ", k)
                         : left[k] <= -3 ? fmt("o.t.left[%u] = uint8_t(plv%d); ", k, -3 - left[k])
                                         : fmt("o.t.left[%u] = %d; ", k, left[k]);
            if (!reg_entry) s += fmt("o.t.reg = %u; ", reg);
            if (last_known) s += fmt("o.t.last = %u; ", last);
            s += fmt("o.t.pending = %u; ", pending);
            if (pl_load >= 0) s += fmt("o.t.pending_latency = plv%d; ", pl_load);
            else if (pl_known) s += fmt("o.t.pending_latency = %u; ", pl);
            if (cyc) s += fmt("o.cyc += %u; ", cyc);
            if (clean) {
                for (bool& d : dirty) d = false;
                cyc = 0;
            }
            return s;
        }
    };

    static bool fast_alu(const GiInsn& i) { return i.kind == GiKind::Alu || i.kind == GiKind::Nothing; }
    // An ALU instruction the fast form takes: not a backdrop value site, whose step calls out.
    bool fast_alu_at(uint32_t pc) const { return fast_alu(insn_at(pc)) && !gs_backdrop_site(sites_, pc); }
    static bool fast_load(const GiInsn& i) { return i.kind == GiKind::Load && (i.op == 0x21 || i.op == 0x23 || i.op == 0x25); }
    static bool fast_store(const GiInsn& i) { return i.kind == GiKind::Store; }
    // A load the fast form takes: its value lands at once, as loaded.
    bool fast_plain_load(uint32_t pc, const GiInsn& i) const {
        return fast_load(i) && sequential_stage(pc, i).cond.empty() && gs_load_form(sites_, pc, i.word).empty();
    }

    // A load of a fast run that may leave RAM, as its bus path needs it.
    struct BusLoad {
        size_t id = 0;           // its window's in the run's list
        uint32_t pc = 0;
        Lat before, after;       // the state before the load and after it, as written for RAM
        std::string call;        // the state written back and the load through the bus, into `v`
        std::string land;        // the value into its register
        std::string rest_tags;   // the instruction-cache test of the run's words after it
    };

    // The bus path of load `id`: the load made through the bus; when the run's assumptions still
    // hold after it, the run goes on with the stretch corrected for the load's actual cost, else the
    // per-instruction form does, with the state the load left. A load whose window could not be
    // followed hands over before the load instead.
    std::string bus_path(const BusLoad& b, const IoWindow& w, size_t id) {
        if (w.failed) return hand_over(b.before, b.pc);
        const uint32_t next = b.pc + 4;
        std::string leave;
        if (f_.starts_at(next)) {
            s_targets_.insert(next);
            leave = fmt("goto S_%08X;", next);
        } else {
            leave = exit_at(next);
        }
        Lat after = b.after;
        after.cyc = 0;  // charged by the load
        std::string kept = "psx_ovl::fast_kept(o)";
        if (!b.rest_tags.empty()) kept += " && (o.m.icache == 0 || (" + b.rest_tags + ") == 0)";
        const uint32_t ram_window = w.steps > 5 ? w.steps - 5 : 0;  // what the run counts for the window
        return "{ " + b.call + fmt("plv%zu = o.ctx->pending_load_latency; ", id) + "if (!(" + kept + ")) { " +
               after.write_back(false) + b.land + leave + " } " +
               fmt("o.cyc = psx_ovl::overlap_cycles(plv%zu, %u) - %uu; calls = o.calls; }", id, w.steps,
                   b.after.cyc + ram_window);
    }

    // Hands over to the per-instruction form of `pc` with the state `t` describes.
    std::string hand_over(Lat t, uint32_t pc) {
        s_targets_.insert(pc);
        return "{ " + t.write_back(false) + fmt("goto S_%08X; }", pc);
    }

    // The fast form of the run starting at label `start`, or "" when it would take no instruction.
    std::string fast_run(uint32_t start) {
        // The words the run may execute and fetches through the instruction cache, for its test:
        // a load makes no fetch of its own (its timing is its step), so its tag is not tested.
        std::vector<uint32_t> words;
        bool any = false;
        uint32_t pc = start;
        for (;; pc += 4) {
            if (!f_.starts_at(pc) || (pc != start && (f_.labels.count(pc) || hazard_next_.count(pc)))) break;
            const GiInsn i = insn_at(pc);
            if (i.transfer()) {
                if ((i.kind == GiKind::Branch || i.kind == GiKind::Jump) && fast_alu_at(pc + 4)) {
                    words.push_back(pc);
                    words.push_back(pc + 4);
                }
                break;
            }
            if (!(fast_alu_at(pc) || fast_plain_load(pc, i) || fast_store(i))) break;
            any = true;
            if (i.stepped) words.push_back(pc);
            if (!f_.starts_at(pc + 4)) break;
        }
        if (!any && words.empty()) return "";

        const std::string in = "        ";
        std::string tags;
        for (uint32_t w : words) tags += (tags.empty() ? "" : " | ") + fmt("psx_ovl::tag_miss(o, %s)", hex(f_.address(w)).c_str());
        // F_: where a loop of this run comes round again in a state the test would pass.
        std::string s = "    if (psx_ovl::run_plain(o)" + (tags.empty() ? std::string() : " && (o.m.icache == 0 || (" + tags + ") == 0)") + ") {\n";
        const std::string loop_label = fmt("F_%08X:\n", start);
        s += loop_label + "    {\n";
        s += in + "[[maybe_unused]] const uint8_t pl0 = uint8_t(o.t.pending_latency);\n";
        s += in + "[[maybe_unused]] uint32_t calls = o.calls;\n";
        s += "\x02";
        fast_ = true;
        std::vector<IoWindow> windows;
        std::vector<BusLoad> bus_loads;
        Lat t;
        t.windows = &windows;
        bool ended = false;
        for (pc = start; !ended; pc += 4) {
            const GiInsn i = insn_at(pc);
            const uint32_t full = f_.address(pc);
            if (pc != start && (f_.labels.count(pc) || hazard_next_.count(pc))) {
                s += in + "{ " + t.write_back(false) + (f_.labels.count(pc) ? fmt("goto L_%08X; }\n", pc) : fmt("goto S_%08X; }\n", pc));
                if (!f_.labels.count(pc)) s_targets_.insert(pc);
                break;
            }
            if (i.transfer()) {
                if (!((i.kind == GiKind::Branch || i.kind == GiKind::Jump) && fast_alu_at(pc + 4))) {
                    s += in + hand_over(t, pc) + "\n";
                    break;
                }
                Lat before = t;
                const GiInsn d = insn_at(pc + 4);
                if (!t.step(i) || !t.step(d)) {
                    s += in + hand_over(before, pc) + "\n";
                    break;
                }
                const uint32_t ret = pc + 8;
                const uint32_t target = (i.kind == GiKind::Branch ? i.branch_target(full) : i.jump_target(full)) & 0x1FFFFFFFu;
                s += in + "{\n" + in + fmt("    // 0x%08X %s\n", full, gi_disasm(i, full).c_str());
                if (i.kind == GiKind::Branch) s += decision(pc, i, in + "    ");
                if (i.links) s += in + "    r[31] = " + hex(f_.address(ret)) + ";\n";
                Place p;
                p.branch_pc = full;
                s += in + "    {\n" + instruction(pc + 4, d, p, in + "        ") + in + "    }\n";
                s += in + "    " + t.write_back(true) + "\n";
                // Back to the start with nothing called out: the state is the one the test passed
                // but for the latency state, known here; the cache and the modes are as they were.
                // Its round then comes round again at once where the pump's outcome is the quiet
                // one, and takes the ordinary pump otherwise.
                const bool plain_again = t.pending == 32 && t.left[0] == 0 && (t.reg_entry || t.left[t.reg] == 0);
                if (plain_again && t.total > 0 && target == start) {
                    const std::string taken = i.kind == GiKind::Branch ? "taken && " : "";
                    s += in + fmt("    if (%so.calls == calls && psx_ovl::loop_round(o)) goto F_%08X;\n", taken.c_str(), start);
                }
                s += destination(i, target, ret, in + "    ");
                s += in + "}\n";
                break;
            }
            if (fast_alu_at(pc)) {
                Lat before = t;
                if (!t.step(i)) {
                    s += in + hand_over(before, pc) + "\n";
                    break;
                }
                s += in + "{\n" + instruction(pc, i, Place{}, in + "    ") + in + "}\n";
            } else if (fast_plain_load(pc, i)) {
                Lat before = t;
                const int id = int(windows.size());
                windows.emplace_back();
                if (!t.load(i.rt, i.rs, id)) {
                    s += in + hand_over(before, pc) + "\n";
                    break;
                }
                const bool word = i.op == 0x23;
                const char* type = word ? "uint32_t" : "uint16_t";
                const std::string value = i.op == 0x21 ? "uint32_t(int32_t(int16_t(v)))" : "v";
                const std::string land = i.rt ? R(i.rt) + " = " + value + "; " : "(void)v; ";
                // The load through the bus, written once the load's window is known (`bus_path`).
                BusLoad b;
                b.id = size_t(id);
                b.pc = pc;
                b.before = before;
                b.after = t;
                b.call = before.write_back(false) +
                         fmt("v = psx_ovl::fast_bus_load<%s>(o, a, %u, %u); ", type, unsigned(i.rt), unsigned(i.rs));
                b.land = land;
                for (uint32_t w : words)
                    if (w > pc) b.rest_tags += (b.rest_tags.empty() ? "" : " | ") + fmt("psx_ovl::tag_miss(o, %s)", hex(f_.address(w)).c_str());
                bus_loads.push_back(b);
                s += in + "{\n" + in + fmt("    // 0x%08X %s\n", full, gi_disasm(i, full).c_str());
                s += in + "    const uint32_t a = " + R(i.rs) + " + " + hex(uint32_t(i.simm)) + ";\n";
                s += in + "    uint32_t v;\n";
                s += in + fmt("    if (psx_ovl::ram_fast(o, a, %u)) v = psx_ovl::ram_value<%s>(o, a);\n", word ? 3 : 1, type);
                // A misaligned address raises its address error in the per-instruction form.
                s += in + fmt("    else if (a & %uu) ", word ? 3 : 1) + hand_over(before, pc) + "\n";
                s += in + fmt("    else \x01%d\x01\n", id);
                s += in + "    " + land + "\n";
                s += in + "}\n";
            } else if (fast_store(i)) {
                if (!t.step(i)) {
                    s += in + hand_over(t, pc) + "\n";
                    break;
                }
                s += in + "{\n" + in + "    " + t.write_back(true) + "\n";
                s += instruction(pc, i, Place{}, in + "    ");
                s += in + "}\n";
                // A call out (a charge that ran the service, a store through the bus) may have
                // changed what the run assumed: the per-instruction form goes on.
                if (f_.starts_at(pc + 4)) {
                    s_targets_.insert(pc + 4);
                    s += in + fmt("if (o.calls != calls) goto S_%08X;\n", pc + 4);
                }
            } else {
                s += in + hand_over(t, pc) + "\n";
                break;
            }
            if (!f_.starts_at(pc + 4)) {
                s += in + "{ " + t.write_back(false) + "}\n" + in + exit_at(pc + 4) + "\n";
                ended = true;
            }
        }
        fast_ = false;
        // Each bus path where its mark stands, and the loads' costs declared where the mark \x02 stands.
        std::string plv;
        for (const BusLoad& b : bus_loads) {
            const std::string mark = fmt("\x01%zu\x01", b.id);
            s.replace(s.find(mark), mark.size(), bus_path(b, windows[b.id], b.id));
            plv += fmt("%splv%zu = psx_ovl::kRamLoadCost", plv.empty() ? "" : ", ", b.id);
        }
        s.replace(s.find('\x02'), 1, plv.empty() ? "" : in + "[[maybe_unused]] uint32_t " + plv + ";\n");
        // Without the hooks some instructions leave blank lines.
        std::string text;
        for (size_t at = 0; at < s.size();) {
            const size_t eol = s.find('\n', at);
            const std::string line = s.substr(at, eol - at + 1);
            if (line.find_first_not_of(" \n") != std::string::npos) text += line;
            at = eol + 1;
        }
        if (text.find(fmt("goto F_%08X;", start)) == std::string::npos) text.erase(text.find(loop_label), loop_label.size());
        return text + "    }\n    }\n";
    }


    const GfFunction& f_;
    const GcRegion& r_;
    const GsSites& sites_;
    std::set<uint32_t> hazard_next_;
    std::set<uint32_t> s_targets_;  // instructions the fast form hands over to
    bool fast_ = false;             // writing the fast form
};


// The manifest's function lines: one F line and its R lines per function.
std::string function_lines(const GfUnit& u) {
    std::string s;
    for (const GfFunction& f : u.functions) {
        s += fmt("F %08X %08X\n", f.address(f.entry), f.crc);
        for (const auto& [start, length] : f.ranges) s += fmt("R %08X %X\n", start | 0x80000000u, length);
    }
    return s;
}

uint64_t fnv64(const std::string& text) {
    uint64_t h = 0xCBF29CE484222325ull;
    for (unsigned char c : text) h = (h ^ c) * 0x100000001B3ull;
    return h;
}

}  // namespace

std::string ge_emit_function(const GfUnit& unit, const GfFunction& function) {
    return FunctionWriter(unit, function).write();
}

GeUnitText ge_emit_unit(const GfUnit& unit, const GeOptions& options) {
    GeUnitText t;
    const std::string lines = function_lines(unit);
    const uint32_t name_crc = crc32_compute(lines.data(), lines.size());
    const uint32_t base = options.overlay_base;
    const uint32_t region = base && unit.region->phys >= base ? base : unit.region->phys;
    t.name = fmt("%08X_%08X", region, name_crc);
    // The pair id ties the module to this manifest: its functions, segment and the build that made it.
    t.pair_id = fnv64(options.build_id + "\n" + fmt("S %08X\n", unit.segment_bits()) + lines);
    t.manifest = "# vessik overlay provenance hosted-v1\n";
    if (!options.build_id.empty()) t.manifest += "# vessik-game build " + options.build_id + "\n";
    t.manifest += fmt("S %08X\nP %016llX\n", unit.segment_bits(), static_cast<unsigned long long>(t.pair_id)) + lines;

    std::string s = fmt("// %s.cpp — guest code of region 0x%08X (%s), %zu function(s).\n", t.name.c_str(),
                        unit.region->phys | 0x80000000u, kGcSegmentNames[unit.segment], unit.functions.size());
    s += "// Generated by vessik-game from " + options.origin + ". Do not edit: capture and compile again.\n";
    s += "#include \"psx_overlay_module.h\"\n\n";
    s += fmt("PSX_OVERLAY_MODULE(0x%016llXull)\n\n", static_cast<unsigned long long>(t.pair_id));
    for (const GfFunction& f : unit.functions) s += ge_emit_function(unit, f) + "\n";
    t.source = s;
    return t;
}
