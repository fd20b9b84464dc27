// game_discover.cpp — units and functions of a capture (see game_program.h).
//
// Entries: the words the dispatcher entered, in each segment they were entered in, and the targets
// of the calls (JAL) in the code found from them, until nothing new turns up. A function's body is
// what control can reach from its entry without calling, over executed words only and never below
// the entry (the loader runs a function from a resume point only when its lowest range starts at its
// entry): sequential flow, both ways of a branch, J inside the function, the return point of a call.
// Control that would reach a word outside the body leaves to the dispatcher there. A J to another
// function's entry is a tail call and leaves too. Words the interpreter refuses and BREAK end the
// body (the interpreter runs them); a transfer whose delay slot is missing or is itself a transfer
// does too. A function that holds a branch-likely or coprocessor branch is skipped: the loader never
// validates such code.
#include <algorithm>
#include <cstdio>
#include <deque>

#include "runtime/state/crc32.h"
#include "tools/recompiler/game_program.h"

namespace {

std::string hex8(uint32_t v) {
    char b[16];
    std::snprintf(b, sizeof b, "0x%08X", v);
    return b;
}

class Builder {
public:
    Builder(const GcRegion& r, int segment, const GsSites& sites, const std::set<uint32_t>& entries)
        : r_(r), seg_(kGcSegmentBits[segment]), sites_(sites), entries_(entries) {}

    GfFunction build(uint32_t entry) {
        f_ = GfFunction{};
        f_.segment = seg_;
        f_.entry = entry;
        if (!r_.executed.count(entry)) {
            f_.skipped = "its entry was never executed";
            return f_;
        }
        std::deque<uint32_t> work{entry};
        labels_.clear();
        labels_.insert(entry);
        while (!work.empty()) {
            const uint32_t pc = work.front();
            work.pop_front();
            visit(pc, work);
            if (!f_.skipped.empty()) return f_;
        }
        limit_ranges();
        for (uint32_t l : labels_)
            if (f_.starts_at(l)) f_.labels.insert(l);
        uint32_t crc = 0xFFFFFFFFu;
        for (const auto& [start, length] : f_.ranges)
            crc = crc32_update(crc, r_.bytes.data() + (start - r_.phys), length);
        f_.crc = ~crc;
        return f_;
    }

    // Call targets in the body (physical), for more entries.
    std::vector<uint32_t> call_targets() const {
        std::vector<uint32_t> out;
        for (uint32_t pc : f_.starts) {
            const GiInsn i = gi_decode(r_.word(pc));
            if (i.kind == GiKind::Call) out.push_back(i.jump_target(seg_ | pc) & 0x1FFFFFFFu);
        }
        return out;
    }

private:
    // A word that may be part of the body.
    bool usable(uint32_t pc) const { return pc >= f_.entry && r_.contains(pc) && r_.executed.count(pc); }

    void skip(const std::string& why) {
        if (f_.skipped.empty()) f_.skipped = why;
    }

    void go(uint32_t pc, std::deque<uint32_t>& work) {
        labels_.insert(pc);
        if (usable(pc) && !f_.starts_at(pc)) work.push_back(pc);
    }

    void visit(uint32_t pc, std::deque<uint32_t>& work) {
        if (f_.starts_at(pc) || !usable(pc)) return;
        const GiInsn i = gi_decode(r_.word(pc));
        if (i.kind == GiKind::BranchLikely || i.kind == GiKind::CopBranch) {
            skip("a branch-likely or coprocessor branch at " + hex8(seg_ | pc));
            return;
        }
        if (!i.compilable()) return;  // the interpreter takes over there
        if (const std::string why = gs_unsupported_at(sites_, pc); !why.empty()) {
            skip(why + " at " + hex8(seg_ | pc));
            return;
        }
        if (i.transfer()) {
            const uint32_t ds = pc + 4;
            if (!usable(ds)) return;
            const GiInsn d = gi_decode(r_.word(ds));
            if (d.any_branch() || !d.compilable()) {
                if (d.kind == GiKind::BranchLikely || d.kind == GiKind::CopBranch)
                    skip("a branch-likely or coprocessor branch at " + hex8(seg_ | ds));
                return;
            }
            if (const std::string why = gs_unsupported_at(sites_, ds); !why.empty()) {
                skip(why + " at " + hex8(seg_ | ds));
                return;
            }
            f_.starts.insert(pc);
            f_.words.insert(pc);
            f_.words.insert(ds);
            switch (i.kind) {
            case GiKind::Branch:
                go(i.branch_target(pc) & 0x1FFFFFFFu, work);
                go(pc + 8, work);
                break;
            case GiKind::Jump: {
                const uint32_t t = i.jump_target(seg_ | pc) & 0x1FFFFFFFu;
                if (t == f_.entry || !entries_.count(t)) go(t, work);
                break;
            }
            case GiKind::Call:
            case GiKind::CallReg:
                go(pc + 8, work);
                break;
            default:
                break;
            }
            return;
        }
        f_.starts.insert(pc);
        f_.words.insert(pc);
        // A SYSCALL goes on after itself, possibly by way of the dispatcher.
        if (i.kind == GiKind::Syscall) labels_.insert(pc + 4);
        if (usable(pc + 4) && !f_.starts_at(pc + 4)) work.push_back(pc + 4);
    }

    // The body's words as ranges; beyond 16 ranges the later ones are left out (their code then
    // runs interpreted).
    void limit_ranges() {
        std::vector<std::pair<uint32_t, uint32_t>> ranges;
        for (uint32_t w : f_.words) {
            if (!ranges.empty() && ranges.back().first + ranges.back().second == w) ranges.back().second += 4;
            else ranges.push_back({w, 4});
        }
        if (ranges.size() > size_t(kGfMaxRanges)) {
            const uint32_t end = ranges[kGfMaxRanges - 1].first + ranges[kGfMaxRanges - 1].second;
            ranges.resize(kGfMaxRanges);
            f_.words.erase(f_.words.lower_bound(end), f_.words.end());
            f_.starts.erase(f_.starts.lower_bound(end), f_.starts.end());
            // A transfer kept at the last word of the last range would lose its delay slot.
            if (!f_.starts.empty()) {
                const uint32_t last = *f_.starts.rbegin();
                if (gi_decode(r_.word(last)).transfer() && !f_.words.count(last + 4)) f_.starts.erase(last);
            }
            f_.words.clear();
            for (uint32_t s : f_.starts) {
                f_.words.insert(s);
                if (gi_decode(r_.word(s)).transfer()) f_.words.insert(s + 4);
            }
            ranges.clear();
            for (uint32_t w : f_.words) {
                if (!ranges.empty() && ranges.back().first + ranges.back().second == w) ranges.back().second += 4;
                else ranges.push_back({w, 4});
            }
        }
        f_.ranges = ranges;
    }

    const GcRegion& r_;
    uint32_t seg_;
    const GsSites& sites_;
    const std::set<uint32_t>& entries_;
    GfFunction f_;
    std::set<uint32_t> labels_;
};

}  // namespace

std::vector<GfUnit> gf_discover(const GcCapture& capture, const GsSites& sites) {
    std::vector<GfUnit> units;
    for (const GcRegion& r : capture.regions) {
        if (!r.error.empty()) {
            GfUnit u;
            u.region = &r;
            u.error = r.error;
            units.push_back(std::move(u));
            continue;
        }
        for (int s = 0; s < 3; ++s) {
            if (r.entries[s].empty()) continue;
            GfUnit u;
            u.region = &r;
            u.segment = s;
            u.sites = sites;
            gs_scan_code(u.sites, r.phys, r.bytes.data(), r.code_size, r.executed);
            // Entries: the dispatched words, then every call target found, until nothing new turns up.
            std::set<uint32_t> entries = r.entries[s];
            std::deque<uint32_t> work(entries.begin(), entries.end());
            std::map<uint32_t, GfFunction> found;
            while (!work.empty()) {
                const uint32_t e = work.front();
                work.pop_front();
                if (found.count(e)) continue;
                Builder b(r, s, u.sites, entries);
                found[e] = b.build(e);
                if (!found[e].skipped.empty()) continue;
                for (uint32_t t : b.call_targets()) {
                    if ((t & 3) || !r.contains(t) || !r.executed.count(t) || entries.count(t)) continue;
                    entries.insert(t);
                    work.push_back(t);
                }
            }
            // A call target found late may turn an earlier function's J into a tail call: build
            // every function again with the final entries.
            for (uint32_t e : entries) {
                GfFunction f = Builder(r, s, u.sites, entries).build(e);
                (f.skipped.empty() ? u.functions : u.skipped).push_back(std::move(f));
            }
            units.push_back(std::move(u));
        }
    }
    return units;
}
