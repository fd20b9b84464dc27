// game_exe.cpp — the functions of a boot executable found without symbols (see game_exe.h).
//
// The walk marks every word control can reach from the known places: sequential flow, both ways of
// a branch, J targets, the return point of every call; a word that does not decode, and a transfer
// whose delay slot does not decode or is itself a transfer, end it there (the interpreter runs what
// lies beyond if control ever gets there). Rounds of finding more places and walking from them go on
// until nothing new turns up: call targets become entries; a `jr` through a table adds the table's
// targets to the walk; constants and data words that point at the start of a function add entries.
// "The start of a function" for a pointer seen only in data or as a constant: code the walk reached
// already, a stack frame made in its first instructions (addiu sp, sp, -n), or the word after the
// delay slot of a jump that never falls through (and any nops of alignment). A jump table's words
// are none.
#include "tools/recompiler/game_exe.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <map>

#include "tools/recompiler/code_text.h"

namespace {

constexpr uint32_t kMaxTableEntries = 1024;  // a table without a bound the code checks ends sooner
constexpr int kBackWindow = 64;              // instructions looked at for a table jump's base
constexpr int kBoundWindow = 24;             // ... and for the bound its index is checked against

using rc_text::addr;

class Walker {
public:
    Walker(const std::vector<uint8_t>& text, uint32_t base) : text_(text), base_(base) {
        words_ = uint32_t(text.size() / 4);
        code_.assign(words_, 0);
    }

    bool in(uint32_t pc) const { return (pc & 3) == 0 && pc - base_ < words_ * 4u; }
    uint32_t word(uint32_t pc) const {
        uint32_t w;
        std::memcpy(&w, text_.data() + (pc - base_), 4);
        return w;
    }
    RcInsn insn(uint32_t pc) const { return rc_decode(word(pc)); }
    bool code(uint32_t pc) const { return in(pc) && code_[(pc - base_) / 4]; }
    // A guest address in any segment, as the run address of a word of the text, or 0.
    uint32_t run_address(uint32_t v) const {
        const uint32_t seg = v & 0xE0000000u;
        if (seg != 0 && seg != 0x80000000u && seg != 0xA0000000u) return 0;
        const uint32_t pc = (base_ & 0xE0000000u) | (v & 0x1FFFFFFFu);
        return in(pc) ? pc : 0;
    }

    // Adds an entry (the first source that found it names it) and walks from it.
    bool add_entry(uint32_t pc, GxSource source) {
        if (!in(pc) || entries_.count(pc)) return false;
        entries_[pc] = source;
        walk_from(pc);
        return true;
    }
    void walk_from(uint32_t pc) {
        work_.push_back(pc);
        while (!work_.empty()) {
            const uint32_t at = work_.front();
            work_.pop_front();
            walk(at);
        }
    }

    // One round of finding more places: the table jumps and the constants until nothing new turns
    // up, then the data words. True when anything new was found.
    bool round() {
        bool grew = false;
        while (code_round()) grew = true;
        const uint32_t end = base_ + words_ * 4;
        for (uint32_t pc = base_; pc < end; pc += 4) {
            if (code(pc) || table_words_.count(pc)) continue;
            const uint32_t t = run_address(word(pc));
            if (t && function_start(t) && add_entry(t, GxSource::DataWord)) {
                data_origin_[t] = pc;
                grew = true;
            }
        }
        return grew;
    }

    bool code_round() {
        bool grew = false;
        for (uint32_t jr : jr_sites_) grew |= table_jump(jr);
        const uint32_t end = base_ + words_ * 4;
        for (uint32_t pc = base_; pc < end; pc += 4) {
            if (!code(pc)) continue;
            const RcInsn i = insn(pc);
            if (i.op != RcOp::Lui || i.rt == 0) continue;
            // The first use of the register with an immediate in the few instructions after.
            for (uint32_t k = 1, at = pc + 4; k <= 8 && code(at); ++k, at += 4) {
                const RcInsn u = insn(at);
                if ((u.op == RcOp::Addiu || u.op == RcOp::Ori) && u.rs == i.rt) {
                    const uint32_t hi = uint32_t(i.imm) << 16;
                    const uint32_t v = u.op == RcOp::Addiu ? hi + uint32_t(u.simm()) : hi | u.imm;
                    if (const uint32_t t = run_address(v); t && function_start(t)) grew |= add_entry(t, GxSource::Constant);
                    break;
                }
                if (writes(u, i.rt)) break;
            }
        }
        return grew;
    }

    const std::map<uint32_t, GxSource>& entries() const { return entries_; }
    std::map<uint32_t, GxSource>& entries() { return entries_; }
    const std::map<uint32_t, std::vector<uint32_t>>& tables() const { return tables_; }
    uint32_t code_words() const { return uint32_t(std::count(code_.begin(), code_.end(), 1)); }

private:
    void mark(uint32_t pc) { code_[(pc - base_) / 4] = 1; }
    void push(uint32_t pc) {
        if (in(pc) && !code(pc)) work_.push_back(pc);
    }

    // A transfer whose delay slot is an ordinary instruction.
    bool slot_ok(uint32_t pc) const {
        if (!in(pc + 4)) return false;
        const RcInsn d = insn(pc + 4);
        return d.op != RcOp::Invalid && !rc_is_transfer(d.op);
    }

    void walk(uint32_t pc) {
        while (in(pc) && !code(pc)) {
            const RcInsn i = insn(pc);
            if (i.op == RcOp::Invalid || table_words_.count(pc)) return;
            if (!rc_is_transfer(i.op)) {
                mark(pc);
                pc += 4;
                continue;
            }
            if (!slot_ok(pc)) return;
            mark(pc);
            mark(pc + 4);
            switch (i.op) {
            case RcOp::J:
                push(rc_jump_target(i, pc));
                return;
            case RcOp::Jal:
                if (const uint32_t t = rc_jump_target(i, pc); in(t) && !entries_.count(t)) {
                    entries_[t] = GxSource::Call;
                    push(t);
                }
                push(pc + 8);
                return;
            case RcOp::Jalr:
                push(pc + 8);
                return;
            case RcOp::Jr:
                if (i.rs != 31) jr_sites_.insert(pc);
                return;
            default:  // the branches; after one that is always taken (b) control does not go on
                push(rc_branch_target(i, pc));
                if (!(i.op == RcOp::Beq && i.rs == i.rt)) push(pc + 8);
                return;
            }
        }
    }

    static bool writes(const RcInsn& i, uint32_t reg) {
        switch (i.op) {
        case RcOp::Addi: case RcOp::Addiu: case RcOp::Slti: case RcOp::Sltiu: case RcOp::Andi: case RcOp::Ori:
        case RcOp::Xori: case RcOp::Lui: case RcOp::Lb: case RcOp::Lh: case RcOp::Lwl: case RcOp::Lw: case RcOp::Lbu:
        case RcOp::Lhu: case RcOp::Lwr: case RcOp::Mfc0: case RcOp::Mfc2: case RcOp::Cfc2:
            return i.rt == reg;
        case RcOp::Jal: case RcOp::Bltzal: case RcOp::Bgezal:
            return reg == 31;
        case RcOp::Sw: case RcOp::Sh: case RcOp::Sb: case RcOp::Swl: case RcOp::Swr: case RcOp::Swc2: case RcOp::Lwc2:
        case RcOp::J: case RcOp::Jr: case RcOp::Beq: case RcOp::Bne: case RcOp::Blez: case RcOp::Bgtz:
        case RcOp::Bltz: case RcOp::Bgez: case RcOp::Mult: case RcOp::Multu: case RcOp::Div: case RcOp::Divu:
        case RcOp::Mthi: case RcOp::Mtlo: case RcOp::Mtc0: case RcOp::Mtc2: case RcOp::Ctc2: case RcOp::Cop2:
        case RcOp::Syscall: case RcOp::Break: case RcOp::Rfe:
            return false;
        default:  // register forms, mfhi/mflo, jalr
            return i.rd == reg;
        }
    }

    // What the code before `pc` (at most kBackWindow instructions, code words only) leaves in `reg`.
    struct Value {
        enum Kind { Unknown, Const, ConstPlusIndex, TableLoad } kind = Unknown;
        uint32_t v = 0;  // the constant, or the table's address
    };
    Value value(uint32_t reg, uint32_t pc, int depth) const {
        if (reg == 0) return {Value::Const, 0};
        for (int k = 0; k < kBackWindow && depth < 6; ++k) {
            pc -= 4;
            if (!code(pc)) break;
            const RcInsn i = insn(pc);
            if (!writes(i, reg)) continue;
            switch (i.op) {
            case RcOp::Lui: return {Value::Const, uint32_t(i.imm) << 16};
            case RcOp::Addiu: {
                const Value s = value(i.rs, pc, depth + 1);
                if (s.kind == Value::Const || s.kind == Value::ConstPlusIndex) return {s.kind, s.v + uint32_t(i.simm())};
                return {};
            }
            case RcOp::Ori: {
                const Value s = value(i.rs, pc, depth + 1);
                return s.kind == Value::Const ? Value{Value::Const, s.v | i.imm} : Value{};
            }
            case RcOp::Addu: {
                const Value a = value(i.rs, pc, depth + 1), b = value(i.rt, pc, depth + 1);
                if (a.kind == Value::Const && b.kind == Value::Const) return {Value::Const, a.v + b.v};
                if (a.kind == Value::Const && b.kind == Value::Unknown) return {Value::ConstPlusIndex, a.v};
                if (b.kind == Value::Const && a.kind == Value::Unknown) return {Value::ConstPlusIndex, b.v};
                return {};
            }
            case RcOp::Lw: {
                const Value s = value(i.rs, pc, depth + 1);
                if (s.kind == Value::ConstPlusIndex) return {Value::TableLoad, s.v + uint32_t(i.simm())};
                return {};
            }
            default:
                return {};
            }
        }
        return {};
    }

    // The bound the code before a table jump checks its index against (sltiu), or 0.
    uint32_t bound(uint32_t jr) const {
        uint32_t pc = jr;
        for (int k = 0; k < kBoundWindow; ++k) {
            pc -= 4;
            if (!code(pc)) break;
            const RcInsn i = insn(pc);
            if (i.op == RcOp::Sltiu && i.simm() > 0) return uint32_t(i.simm());
        }
        return 0;
    }

    bool table_jump(uint32_t jr) {
        if (tables_.count(jr)) return false;
        const Value v = value(insn(jr).rs, jr, 0);
        if (v.kind != Value::TableLoad) return false;
        const uint32_t table = run_address(v.v);
        if (!table) return false;
        const uint32_t limit = bound(jr) ? std::min(bound(jr), kMaxTableEntries) : kMaxTableEntries;
        std::vector<uint32_t> targets;
        for (uint32_t n = 0; n < limit; ++n) {
            const uint32_t at = table + 4 * n;
            if (!in(at) || code(at)) break;
            const uint32_t t = run_address(word(at));
            if (!t || insn(t).op == RcOp::Invalid) break;
            targets.push_back(t);
        }
        if (targets.empty()) return false;
        tables_[jr] = targets;
        // The table's words are no pointers to functions: entries an earlier round took from them go.
        for (uint32_t n = 0; n < targets.size(); ++n) {
            const uint32_t at = table + 4 * n;
            table_words_.insert(at);
            const auto origin = data_origin_.find(targets[n]);
            if (origin != data_origin_.end() && origin->second == at) {
                entries_.erase(targets[n]);
                data_origin_.erase(origin);
            }
        }
        for (uint32_t t : targets) walk_from(t);
        return true;
    }

    // A transfer after which control never goes on in sequence: jr, j, b.
    static bool unconditional(const RcInsn& i) {
        return i.op == RcOp::Jr || i.op == RcOp::J || (i.op == RcOp::Beq && i.rs == i.rt);
    }

    // A pointer seen only in data or as a constant starts a function.
    bool function_start(uint32_t t) const {
        if (table_words_.count(t)) return false;
        if (code(t)) return true;
        if (insn(t).op == RcOp::Invalid) return false;
        // A stack frame made in the first few instructions.
        for (uint32_t k = 0, at = t; k < 4 && in(at); ++k, at += 4) {
            const RcInsn i = insn(at);
            if (i.op == RcOp::Addiu && i.rs == 29 && i.rt == 29 && i.simm() < 0) return true;
            if (i.op == RcOp::Invalid || rc_is_transfer(i.op)) break;
        }
        // After a jump that never falls through and its delay slot, perhaps with a few nops of
        // alignment between.
        for (uint32_t q = t, k = 0; k < 4 && q - base_ >= 8; ++k, q -= 4) {
            if (unconditional(insn(q - 8))) return true;
            if (word(q - 4) != 0) break;
        }
        return false;
    }

    const std::vector<uint8_t>& text_;
    uint32_t base_;
    uint32_t words_ = 0;
    std::vector<uint8_t> code_;
    std::deque<uint32_t> work_;
    std::map<uint32_t, GxSource> entries_;
    std::set<uint32_t> jr_sites_;
    std::map<uint32_t, std::vector<uint32_t>> tables_;
    std::set<uint32_t> table_words_;          // words of the jump tables found
    std::map<uint32_t, uint32_t> data_origin_;  // entry taken from a data word -> that word
};

// Why the instructions of [start, end) must stay interpreted ("" when they may be compiled): a site
// of game.toml or one an automatic detection finds in the text, which this translation does not
// answer (the interpreter does).
std::string site_reason(const GsSites& sites, const Walker& w, uint32_t start, uint32_t end) {
    for (uint32_t pc = start; pc < end; pc += 4) {
        const uint32_t phys = pc & 0x1FFFFFFFu, word = w.word(pc);
        if (std::string why = gs_unsupported_at(sites, phys); !why.empty()) return why + " at " + addr(pc);
        if (!gs_alu_form(sites, phys, pc, word).empty() || !gs_branch_form(sites, phys, pc, word).empty() ||
            !gs_load_form(sites, phys, word).empty() || !gs_store_form(sites, phys, word).empty() ||
            gs_backdrop_site(sites, phys))
            return "a widescreen site at " + addr(pc);
    }
    return "";
}

}  // namespace

const char* gx_source_name(GxSource source) {
    switch (source) {
    case GxSource::EntryPoint: return "entry point";
    case GxSource::Call: return "call";
    case GxSource::Table: return "table";
    case GxSource::Constant: return "constant";
    case GxSource::DataWord: return "data";
    case GxSource::Training: return "training";
    case GxSource::Split: return "split";
    }
    return "?";
}

bool gx_discover(const Vessik::PS1Executable& exe, const std::set<uint32_t>& training, const GsSites* sites,
                 GxResult& out, std::string& err) {
    out = GxResult{};
    const uint32_t base = exe.header.load_address();
    std::vector<uint8_t> text = exe.payload;
    text.resize(text.size() & ~size_t(3));
    Walker w(text, base);
    const uint32_t entry = exe.header.initial_pc();
    if (!w.in(entry) || w.insn(entry).op == RcOp::Invalid) {
        err = "vessik-game: the entry point " + addr(entry) + " holds no code of the executable's text";
        return false;
    }
    w.add_entry(entry, GxSource::EntryPoint);
    for (uint32_t t : training)
        if (const uint32_t pc = w.run_address(t)) w.add_entry(pc, GxSource::Training);
    while (w.round()) {
    }

    // Extents: every run of consecutive code words is cut at the entries inside it; a run that does
    // not begin at an entry begins one. A table jump keeps the targets inside its own function;
    // the others become entries, which may cut the extents again.
    std::map<uint32_t, GxSource>& entries = w.entries();
    const uint32_t end = base + uint32_t(text.size());
    std::vector<std::pair<uint32_t, uint32_t>> extents;  // [start, end)
    std::map<uint32_t, std::vector<uint32_t>> tables;
    for (;;) {
        for (uint32_t pc = base; pc < end; pc += 4)
            if (w.code(pc) && !w.code(pc - 4) && !entries.count(pc)) entries[pc] = GxSource::Split;
        extents.clear();
        for (auto it = entries.begin(); it != entries.end(); ++it) {
            if (!w.code(it->first)) continue;
            const auto next = std::next(it);
            const uint32_t cap = next == entries.end() ? end : next->first;
            uint32_t pc = it->first;
            while (pc < cap && w.code(pc)) pc += 4;
            extents.push_back({it->first, pc});
        }
        tables.clear();
        bool added = false;
        for (const auto& [jr, targets] : w.tables()) {
            const auto f = std::upper_bound(extents.begin(), extents.end(), std::make_pair(jr, ~0u)) - 1;
            std::vector<uint32_t> inside;
            for (uint32_t t : targets) {
                if (t >= f->first && t < f->second) {
                    inside.push_back(t);
                } else if (!entries.count(t)) {
                    entries[t] = GxSource::Table;
                    added = true;
                }
            }
            if (!inside.empty()) tables[jr] = inside;
        }
        if (!added) break;
    }

    // The sites the automatic detections find in the text, as the interpreter's scans find them.
    GsSites scanned;
    if (sites) {
        scanned = *sites;
        std::set<uint32_t> code;
        for (uint32_t pc = base; pc < end; pc += 4)
            if (w.code(pc)) code.insert(pc & 0x1FFFFFFFu);
        gs_scan_code(scanned, base & 0x1FFFFFFFu, text.data(), text.size(), code);
    }

    // The listing, without the functions the interpreter must run.
    RcRegion region;
    region.kind = RcRegionKind::Game;
    region.image_offset = 0;
    region.size = uint32_t(text.size());
    region.run_base = base;
    out.input.layout.regions.push_back(region);
    std::set<uint32_t> kept;
    for (const auto& [start, stop] : extents) {
        const std::string why = sites ? site_reason(scanned, w, start, stop) : "";
        if (!why.empty()) {
            out.skipped.push_back(addr(start) + " " + why);
            continue;
        }
        kept.insert(start);
        RcFunctionEntry e;
        e.pc = start;
        e.size = stop - start;
        out.input.functions.push_back(e);
    }
    for (const auto& [jr, targets] : tables) {
        const auto f = std::upper_bound(extents.begin(), extents.end(), std::make_pair(jr, ~0u)) - 1;
        if (!kept.count(f->first)) continue;
        out.input.layout.jr_tables[jr] = targets;
        ++out.tables;
    }
    for (const auto& [pc, source] : entries) out.entries.push_back({pc, source});
    out.code_words = w.code_words();
    out.input.image = std::move(text);
    if (out.input.functions.empty()) {
        err = "vessik-game: every function of the executable must stay interpreted";
        return false;
    }
    return true;
}
