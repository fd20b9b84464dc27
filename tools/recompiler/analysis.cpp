// analysis.cpp — function extents, leaders, blocks, cycle charges, resume points and table rows.
//
// Leaders of a function: its entry; every branch, j or call target inside it, wherever the
// transfer stands (some functions jump or call into the middle of others); the instruction after
// the delay slot of every transfer, reached or not (this covers the return address of every
// call); the instruction after a coprocessor-unusable form, where its exception handler returns.
// Every leader but the entry is a resume point and gets a continuation stub, except the
// instructions of a kernel patch range: those are blocks of their own with a resume case but no
// stub, so the dispatcher never runs compiled code inside a range.
#include <algorithm>
#include <cstdio>

#include "tools/recompiler/program.h"

namespace {

std::string hex8(uint32_t v) {
    char b[16];
    std::snprintf(b, sizeof b, "%08X", v);
    return b;
}

bool in_patch_range(const RcLayout& layout, uint32_t pc) {
    for (const auto& [s, e] : layout.patch_ranges)
        if (pc >= s && pc < e) return true;
    return false;
}

}  // namespace

uint32_t RcProgram::word_at(const RcRegion& region, uint32_t pc) const {
    const uint32_t off = region.offset_of(pc);
    const std::vector<uint8_t>& img = input->image;
    return static_cast<uint32_t>(img[off]) | (static_cast<uint32_t>(img[off + 1]) << 8) |
           (static_cast<uint32_t>(img[off + 2]) << 16) | (static_cast<uint32_t>(img[off + 3]) << 24);
}

std::string RcProgram::func_symbol(const RcFunction& f) const {
    return prefix + "_func_" + hex8(f.name());
}

std::string RcProgram::body_symbol(const RcFunction& f) const {
    return f.hand_written ? "psx_lle_" + func_symbol(f) : func_symbol(f);
}

std::string RcProgram::stub_symbol(const RcFunction& f, uint32_t pc) const {
    return func_symbol(f) + "_cont_" + hex8(f.region->resume_of(pc));
}

bool rc_analyse(const RcInput& input, const std::string& prefix, RcProgram& out, std::string& err) {
    out = RcProgram{};
    out.input = &input;
    out.prefix = prefix;
    const RcLayout& layout = input.layout;
    // A BIOS image is exactly 512 KiB; a game's executable is as long as its regions say.
    const bool game = !layout.regions.empty() &&
                      std::all_of(layout.regions.begin(), layout.regions.end(),
                                  [](const RcRegion& r) { return r.kind == RcRegionKind::Game; });
    if (!game && input.image.size() != kRcImageSize) {
        err = "vessik-bios: the image must be exactly 524288 bytes";
        return false;
    }
    for (const RcRegion& r : layout.regions) {
        if (uint64_t(r.image_offset) + r.size > input.image.size()) {
            err = "vessik-bios: a region reaches past the end of the image";
            return false;
        }
    }

    // 1. Entries by region, deduplicated (a symbol table may name one address twice).
    std::vector<std::pair<size_t, RcFunctionEntry>> entries;
    for (const RcFunctionEntry& e : input.functions) {
        const RcRegion* r = layout.region_of(e.pc);
        if (!r) continue;  // symbols outside the described code (data, other programs)
        if (e.pc & 3) {
            err = "vessik-bios: function " + e.name + " at 0x" + hex8(e.pc) + " is not word-aligned";
            return false;
        }
        entries.emplace_back(static_cast<size_t>(r - layout.regions.data()), e);
    }
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
        return a.first != b.first ? a.first < b.first : a.second.pc < b.second.pc;
    });
    entries.erase(std::unique(entries.begin(), entries.end(),
                              [](const auto& a, const auto& b) { return a.second.pc == b.second.pc; }),
                  entries.end());
    if (entries.empty()) {
        err = "vessik-bios: no function entry lies in a described code region";
        return false;
    }

    // 2. Extents: the symbol's size, else up to the next entry or the region's end.
    for (size_t i = 0; i < entries.size(); ++i) {
        const RcRegion& r = layout.regions[entries[i].first];
        const RcFunctionEntry& e = entries[i].second;
        const bool has_next = i + 1 < entries.size() && entries[i + 1].first == entries[i].first;
        const uint32_t limit = has_next ? entries[i + 1].second.pc : r.run_base + r.size;
        RcFunction f;
        f.region = &r;
        f.start = e.pc;
        f.symbol = e.name;
        f.end = e.size ? e.pc + ((e.size + 3) & ~3u) : limit;
        if (f.end > limit) {
            err = "vessik-bios: function " + e.name + " at 0x" + hex8(e.pc) +
                  (has_next ? " overlaps the next function" : " runs past the end of its region");
            return false;
        }
        f.hand_written = layout.hand_written.count(f.name()) != 0;
        f.restore_state = layout.restore_state.count(f.name()) != 0;
        out.functions.push_back(std::move(f));
    }
    for (uint32_t pc : layout.no_code) {
        for (const RcFunction& f : out.functions) {
            if (f.region->contains_pc(pc) && f.contains(pc)) {
                err = "vessik-bios: no-code entry 0x" + hex8(pc) + " lies inside function 0x" + hex8(f.start);
                return false;
            }
        }
    }
    // A name that matches no function would silently lose its special form.
    for (const auto* names : {&layout.restore_state, &layout.hand_written}) {
        for (uint32_t name : *names) {
            if (std::none_of(out.functions.begin(), out.functions.end(),
                             [&](const RcFunction& f) { return f.name() == name; })) {
                err = std::string("vessik-bios: ") + (names == &layout.restore_state ? "restore" : "handwritten") +
                      " 0x" + hex8(name) + " names no function";
                return false;
            }
        }
    }

    // 3. Decode everything once; collect branch, j and call targets across all functions.
    std::set<uint32_t> targets;
    for (size_t fi = 0; fi < out.functions.size(); ++fi) {
        const RcFunction& f = out.functions[fi];
        // The GTE is translated for a game's code only: a BIOS translation has no way to reach it.
        const bool gte = f.region->kind == RcRegionKind::Game;
        for (uint32_t pc = f.start; pc < f.end; pc += 4) {
            const RcInsn insn = rc_decode(out.word_at(*f.region, pc));
            if (insn.op == RcOp::Invalid || (!gte && rc_is_cop2(insn.op))) {
                err = "vessik-bios: 0x" + hex8(pc) + ": word 0x" + hex8(insn.word) +
                      " is not a MIPS I instruction the recompiler translates";
                // Without a size a function runs to the next entry, over any data in between.
                if (entries[fi].second.size == 0)
                    err += " (function 0x" + hex8(f.start) + " has no size; data after its code?)";
                return false;
            }
            if (!rc_is_transfer(insn.op)) continue;
            if (!f.region->contains_pc(pc + 4)) {
                err = "vessik-bios: 0x" + hex8(pc) + ": the delay slot lies outside the region";
                return false;
            }
            const RcInsn slot = rc_decode(out.word_at(*f.region, pc + 4));
            if (rc_is_transfer(slot.op) || slot.op == RcOp::Invalid || (!gte && rc_is_cop2(slot.op))) {
                err = "vessik-bios: 0x" + hex8(pc) + ": the delay slot holds " +
                      (slot.op == RcOp::Invalid || rc_is_cop2(slot.op) ? std::string("no translatable instruction")
                                                : std::string("another transfer"));
                return false;
            }
            // Calls count too: a call always leaves to the dispatcher, so a callee that is no
            // symbol's start (the middle of a routine, `bal 1f`) needs a row of its own.
            if (rc_is_branch(insn.op)) targets.insert(rc_branch_target(insn, pc));
            else if (insn.op == RcOp::J || insn.op == RcOp::Jal) targets.insert(rc_jump_target(insn, pc));
            // A branch not taken and a call's return go on after the delay slot. When the slot is
            // the next function's entry, that place lies inside the next function and needs a row.
            if (rc_is_branch(insn.op) || rc_is_call(insn.op)) targets.insert(pc + 8);
        }
    }

    // 4. Leaders, resume points and blocks per function.
    for (RcFunction& f : out.functions) {
        const uint32_t k = f.region->cycles_per_insn();
        std::set<uint32_t> starts{f.start};
        auto leader = [&](uint32_t pc) {
            if (!f.contains(pc)) return;
            starts.insert(pc);
            if (pc != f.start) f.resume_cases.insert(pc);
        };
        for (auto it = targets.lower_bound(f.start); it != targets.end() && *it < f.end; ++it) leader(*it);
        for (uint32_t pc = f.start; pc < f.end; pc += 4) {
            const RcOp op = rc_decode(out.word_at(*f.region, pc)).op;
            if (rc_is_transfer(op)) leader(pc + 8);
            // The exception handler returns after the instruction; in a delay slot, where EPC names
            // the branch, a handler that returns to EPC + 4 resumes at the word itself.
            if (op == RcOp::CopUnusable) {
                const bool in_slot = pc > f.start && rc_is_transfer(rc_decode(out.word_at(*f.region, pc - 4)).op);
                leader(in_slot ? pc : pc + 4);
            }
        }
        // Known targets of a table jump start blocks, but get no resume point of their own.
        for (const auto& [jr, jr_targets] : layout.jr_tables) {
            if (!f.contains(jr)) continue;
            if (rc_decode(out.word_at(*f.region, jr)).op != RcOp::Jr) {
                err = "vessik-bios: jrtable 0x" + hex8(jr) + " names no jr";
                return false;
            }
            for (uint32_t t : jr_targets) {
                if (!f.contains(t) || (t & 3)) {
                    err = "vessik-bios: jrtable 0x" + hex8(jr) + ": target 0x" + hex8(t) + " lies outside its function";
                    return false;
                }
                starts.insert(t);
            }
        }
        f.stubs = f.resume_cases;
        if (f.region->kind == RcRegionKind::Kernel) {
            for (const auto& [s, e] : layout.patch_ranges) {
                for (uint32_t pc = s; pc < e; pc += 4) {
                    if (!f.contains(pc)) continue;
                    f.stubs.erase(pc);
                    if (pc != f.start) {
                        starts.insert(pc);
                        f.resume_cases.insert(pc);
                    }
                }
                // The instruction after the range starts an unguarded block, unless it is the
                // delay slot of the range's last instruction, which runs in that block.
                if (f.contains(e) && f.contains(s) && !rc_is_transfer(rc_decode(out.word_at(*f.region, e - 4)).op))
                    starts.insert(e);
            }
        }
        for (uint32_t s : starts) {
            RcBlock b;
            b.start = s;
            b.guarded = f.region->kind == RcRegionKind::Kernel && in_patch_range(layout, s);
            for (uint32_t pc = s;; pc += 4) {
                const RcInsn insn = rc_decode(out.word_at(*f.region, pc));
                ++b.insns;
                b.loads += rc_is_load(insn.op);
                if (rc_is_transfer(insn.op)) {
                    const RcInsn slot = rc_decode(out.word_at(*f.region, pc + 4));
                    ++b.insns;
                    b.loads += rc_is_load(slot.op);
                    break;
                }
                if (pc + 4 >= f.end || starts.count(pc + 4)) break;
            }
            b.charge = k * b.insns + 2 * b.loads;
            f.blocks.push_back(b);
        }
    }

    for (const auto& entry : layout.jr_tables) {
        const uint32_t jr = entry.first;
        if (std::none_of(out.functions.begin(), out.functions.end(), [&](const RcFunction& f) { return f.contains(jr); })) {
            err = "vessik-bios: jrtable 0x" + hex8(jr) + " lies in no function";
            return false;
        }
    }

    // 5. Dispatch rows: function entries, stubs and the no-code entries, ascending by key.
    for (const RcFunction& f : out.functions) {
        const bool kernel = f.region->kind == RcRegionKind::Kernel;
        // A function that ends on a transfer runs the next entry's first word as its delay slot:
        // its body covers that word too, so that a patch there is seen by both.
        const uint32_t body_end =
            (f.end & 0x1FFFFFFF) + (rc_is_transfer(rc_decode(out.word_at(*f.region, f.end - 4)).op) ? 4 : 0);
        auto row = [&](uint32_t pc, std::string symbol) {
            out.rows.push_back({f.region->key_of(pc), std::move(symbol), f.start & 0x1FFFFFFF, body_end, kernel});
        };
        row(f.start, out.func_symbol(f));
        for (uint32_t pc : f.stubs) row(pc, out.stub_symbol(f, pc));
    }
    for (uint32_t pc : layout.no_code) {
        const RcRegion* r = layout.region_of(pc);
        const uint32_t key = r->key_of(pc);
        const uint32_t ram = pc & 0x1FFFFFFF;
        out.rows.push_back({key, prefix + "_func_" + hex8(key), ram, ram + 4, r->kind == RcRegionKind::Kernel});
    }
    std::sort(out.rows.begin(), out.rows.end(), [](const RcRow& a, const RcRow& b) { return a.key < b.key; });
    for (size_t i = 1; i < out.rows.size(); ++i) {
        if (out.rows[i].key == out.rows[i - 1].key) {
            err = "vessik-bios: two entries share the dispatch key 0x" + hex8(out.rows[i].key) + " (" +
                  out.rows[i - 1].function + ", " + out.rows[i].function + ")";
            return false;
        }
    }
    return true;
}
