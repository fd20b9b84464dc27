// mod_main_patches.cpp — the plan's main-executable writes, applied to guest RAM as one guarded
// transaction of the shared mod library when the entry point is first dispatched, and again after
// a machine-state load.
#include <algorithm>
#include <cstdio>
#include <map>
#include <utility>
#include <vector>

#include "libs/mod/hvmod.h"
#include "runtime/core/debug_services.h"
#include "runtime/core/dirty_ram.h"
#include "runtime/core/memory.h"
#include "runtime/mods/mod_registry.h"
#include "runtime/mods/mod_runtime.h"
#include "runtime/mods/mod_runtime_record.h"

namespace VessikV4 {
namespace {

// Turns the plan's writes to the main executable into runs of expected and replacement bytes and
// has the shared mod library apply them to guest RAM. The first dispatch of the entry point checks
// RAM against the bytes the plan expects; a state load instead takes the current RAM as expected,
// because it may already be patched. Both paths go through apply_main_plan and record the outcome
// in main_plan_applied and main_plan_refused, which later decide whether a state load may write
// again. The library reaches RAM only through the two callbacks here, which refuse any space but
// "ram" and ranges beyond 32 bits.
bool ram_range_ok(const char* space, uint64_t address, uint64_t length) {
    return space && std::string_view(space) == "ram" && address <= 0xFFFFFFFFull && length <= 0xFFFFFFFFull - address;
}

int ram_read(void*, const char* space, uint64_t address, uint8_t* out, uint64_t length) {
    if (!ram_range_ok(space, address, length)) return 0;
    // The range test has shown that address + i fits in 32 bits, so the cast loses nothing.
    for (uint64_t i = 0; i < length; ++i) out[i] = psx_read_byte(static_cast<uint32_t>(address + i));
    return 1;
}

int ram_write(void*, const char* space, uint64_t address, const uint8_t* bytes, uint64_t length) {
    if (!ram_range_ok(space, address, length)) return 0;
    for (uint64_t i = 0; i < length; ++i) psx_host_write_byte(static_cast<uint32_t>(address + i), bytes[i]);
    // The mask drops the segment bits, so a write at 0x80010000 is marked at 0x00010000. Without
    // the mark, dirty-RAM tracking would not learn that code in this range may have changed.
    dirty_ram_mark_executable_range(static_cast<uint32_t>(address) & 0x1FFFFFFFu, static_cast<uint32_t>(length));
    return 1;
}

const std::string& target_identity(const RuntimeMods& rt) {
    return rt.disc_sha256.empty() ? rt.measured_digest : rt.disc_sha256;
}

// Every address a main-executable write replaces, with the byte it gets (a later write wins).
std::map<uint32_t, uint8_t> replacement_bytes(const ModResolution& plan) {
    std::map<uint32_t, uint8_t> out;
    for (const ModResolution::Write& w : plan.writes) {
        if (w.target != ModPatchTarget::main_exe) continue;
        const uint32_t base = static_cast<uint32_t>(w.address);
        // A write that lists fields changes only the bytes of those fields, and its `replace` is
        // not read. main_plan_patches makes the same choice, and the two must stay in step.
        if (w.fields.empty()) {
            for (size_t j = 0; j < w.replace.size(); ++j) out[base + static_cast<uint32_t>(j)] = w.replace[j];
        } else {
            for (const ModResolution::Write::Field& f : w.fields)
                for (size_t j = 0; j < f.bytes.size(); ++j)
                    out[base + static_cast<uint32_t>(f.offset + j)] = f.bytes[j];
        }
    }
    return out;
}

}  // namespace

// Merges the guards of all main-executable writes into one sorted list of unique addresses and
// lays the new bytes over it. Returns false with rt.error set when guards disagree or a write
// leaves the guarded addresses. The runs in `out` point into its own vectors, so those must not be
// resized afterwards and must outlive the runs.
bool main_plan_patches(RuntimeMods& rt, bool from_ram, MainPlanPatches& out) {
    out = MainPlanPatches{};
    // Every guarded byte in plan order, then sorted by address and plan order: sorted vectors
    // rather than maps keep a large plan cheap.
    struct Guarded {
        uint32_t address;
        uint8_t expected;
        uint32_t seq; // position in plan order
    };
    std::vector<Guarded> guarded;
    for (const ModResolution::Write& w : rt.plan.writes) {
        if (w.target != ModPatchTarget::main_exe) continue;
        for (size_t i = 0; i < w.expected.size(); ++i) {
            const uint32_t a = static_cast<uint32_t>(w.address + i);
            // With from_ram the guard takes whatever RAM holds now, so it will match even where
            // the patch is already in place.
            guarded.push_back({a, from_ram ? psx_read_byte(a) : w.expected[i], static_cast<uint32_t>(guarded.size())});
        }
    }
    const auto before = [](const Guarded& x, const Guarded& y) {
        return x.address != y.address ? x.address < y.address : x.seq < y.seq;
    };
    if (!std::is_sorted(guarded.begin(), guarded.end(), before)) std::sort(guarded.begin(), guarded.end(), before);
    // Two guards of one address must agree; the first disagreement in plan order is reported.
    std::vector<uint32_t>& addresses = out.addresses;
    std::vector<uint8_t>& expected = out.expected;
    const Guarded* conflict = nullptr;
    for (size_t i = 0; i < guarded.size(); ++i) {
        if (i > 0 && guarded[i].address == guarded[i - 1].address) {
            // Entries of one address are ordered by seq, so expected.back() is the first guard in
            // plan order. For guards 1, 1, 2 at one address the third conflicts. Keeping the
            // lowest seq makes the reported address follow plan order, not address order.
            if (guarded[i].expected != expected.back() && (!conflict || guarded[i].seq < conflict->seq))
                conflict = &guarded[i];
            continue;
        }
        addresses.push_back(guarded[i].address);
        expected.push_back(guarded[i].expected);
    }
    if (conflict) {
        char text[64];
        std::snprintf(text, sizeof text, "conflicting expected bytes at 0x%x", conflict->address);
        rt.error = text;
        return false;
    }
    std::vector<uint8_t>& replacement = out.replacement;
    // Starting from the expected bytes means that a guarded byte no write changes is written back
    // as it was.
    replacement = expected;
    size_t next = 0; // the bytes of one write come in ascending order: try the next slot first
    auto replace = [&](uint32_t a, uint8_t value) {
        auto it = next < addresses.size() && addresses[next] == a
                      ? addresses.begin() + std::ptrdiff_t(next)
                      : std::lower_bound(addresses.begin(), addresses.end(), a);
        // The address may be covered by the guard of any main-executable write, not just by that
        // of the write being laid down.
        if (it == addresses.end() || *it != a) {
            char text[64];
            std::snprintf(text, sizeof text, "mod write outside its guard at 0x%x", a);
            rt.error = text;
            return false;
        }
        next = size_t(it - addresses.begin());
        replacement[next++] = value; // a later write wins
        return true;
    };
    for (const ModResolution::Write& w : rt.plan.writes) {
        if (w.target != ModPatchTarget::main_exe) continue;
        const uint32_t base = static_cast<uint32_t>(w.address);
        if (w.fields.empty()) {
            for (size_t j = 0; j < w.replace.size(); ++j)
                if (!replace(base + static_cast<uint32_t>(j), w.replace[j])) return false;
        } else {
            for (const ModResolution::Write::Field& f : w.fields)
                for (size_t j = 0; j < f.bytes.size(); ++j)
                    if (!replace(base + static_cast<uint32_t>(f.offset + j), f.bytes[j])) return false;
        }
    }
    // One patch entry per run of consecutive addresses.
    for (size_t i = 0; i < addresses.size(); ++i) {
        // A gap starts a new run: addresses 0x100, 0x101 and 0x104 give one run of length 2 at
        // 0x100 and one of length 1 at 0x104.
        if (out.runs.empty() || addresses[i] != out.runs.back().address + out.runs.back().length)
            out.runs.push_back({"ram", addresses[i], &expected[i], &replacement[i], 0});
        ++out.runs.back().length;
    }
    return true;
}

bool apply_main_plan(RuntimeMods& rt, bool from_ram) {
    MainPlanPatches patches;
    if (!main_plan_patches(rt, from_ram, patches)) return false;
    if (rt.plan.writes.empty()) return true;

    hvmod_context* ctx = hvmod_create();
    if (!ctx) {
        rt.error = "Cannot allocate shared mod transaction";
        return false;
    }
    // Frees the context on every return below, after the error text has been copied out of it.
    struct Destroy {
        hvmod_context* ctx;
        ~Destroy() { hvmod_destroy(ctx); }
    } destroy{ctx};
    const std::string& target = target_identity(rt);
    if (!hvmod_bind_plan(ctx, rt.game_id.c_str(), target.c_str(), rt.plan.fingerprint.c_str())) {
        rt.error = hvmod_error(ctx);
        return false;
    }
    hvmod_engine engine{};
    engine.plan_identity = rt.game_id.c_str();
    engine.target_identity = target.c_str();
    // Reads and writes act directly on guest RAM, so there is nothing to open or close around the
    // transaction.
    engine.begin = [](void*) { return 1; };
    engine.read = ram_read;
    engine.write = ram_write;
    engine.end = [](void*, int) {};
    uint8_t identity[32];
    const int result = hvmod_apply(ctx, patches.runs.data(), patches.runs.size(), nullptr, 0, &engine, identity);
    // A negative result means RAM could not be put back after a failure. The guest would run on
    // half-written code, so the run stops instead of reporting a refusal.
    if (result < 0) psx_fatal_halt("Shared mod transaction could not restore RAM");
    if (result == 0) {
        rt.error = hvmod_error(ctx);
        return false;
    }
    return true;
}

}  // namespace VessikV4

using VessikV4::RuntimeMods;

extern "C" void mod_runtime_on_dispatch(uint32_t pc) {
    if (!VessikV4::g_mod_entry_pending) [[likely]]
        return;
    RuntimeMods& rt = VessikV4::mod_runtime_state();
    // Comparing without the segment bits lets 0x80010000 and 0x00010000 both match, provided that
    // entry_pc is held in the masked form.
    if ((pc & 0x1FFFFFFFu) != rt.entry_pc) return;
    rt.main_plan_applied = true; // a refused plan is not tried again
    VessikV4::mod_entry_sync(rt);
    // At the entry point RAM must still hold the bytes the plan expects, so they are not taken
    // from RAM.
    rt.main_plan_refused = !VessikV4::apply_main_plan(rt, false);
    if (!rt.main_plan_refused) {
        if (!rt.plan.writes.empty()) std::printf("vessik: applied mod plan %s\n", rt.plan.fingerprint.c_str());
    } else {
        std::fprintf(stderr, "vessik: guarded mod transaction rejected: %s\n", rt.error.c_str());
    }
}

extern "C" void mod_runtime_on_savestate_loaded(void) {
    RuntimeMods& rt = VessikV4::mod_runtime_state();
    // With netplay_own_features set, the restored RAM is left as it was loaded.
    if (!rt.initialized || !rt.plan.ok || rt.netplay_own_features) return;
    // A plan refused at the entry point met no guard there; writing it over the restored RAM
    // unguarded would put it into an executable it was not made for.
    if (rt.main_plan_applied && rt.main_plan_refused) return;
    if (!rt.main_plan_applied) {
        // A state saved before the entry point ran: each guarded byte must be stock or patched.
        const std::map<uint32_t, uint8_t> replaced = VessikV4::replacement_bytes(rt.plan);
        for (const VessikV4::ModResolution::Write& w : rt.plan.writes) {
            if (w.target != VessikV4::ModPatchTarget::main_exe) continue;
            for (size_t i = 0; i < w.expected.size(); ++i) {
                const uint32_t a = static_cast<uint32_t>(w.address + i);
                const uint8_t now = psx_read_byte(a);
                const auto it = replaced.find(a);
                // With expected byte 0x10 and replacement 0x20, RAM may hold either one; 0x30
                // rejects the plan before anything is written. A guarded byte that no write
                // replaces must equal the expected one.
                if (now != w.expected[i] && (it == replaced.end() || it->second != now)) {
                    std::fprintf(stderr,
                                 "vessik: mod plan %s rejected after savestate restore at 0x%08X (expected-byte "
                                 "guard failed)\n",
                                 rt.plan.fingerprint.c_str(), a);
                    return;
                }
            }
        }
    }
    // The restored RAM may already hold patched bytes, which would fail the plan's own guards, so
    // the guards are read from RAM.
    if (!VessikV4::apply_main_plan(rt, true)) {
        std::fprintf(stderr, "vessik: restored mod transaction rejected: %s\n", rt.error.c_str());
        return;
    }
    rt.main_plan_applied = true;
    rt.main_plan_refused = false;
    VessikV4::mod_entry_sync(rt);
    for (const VessikV4::ModResolution::Plugin& plugin : rt.plan.plugins) {
        // The plugin is current only while its callback runs, so its option and resource lookups
        // resolve to its own feature.
        rt.current_plugin = &plugin;
        VessikV4::mod_invoke_savestate_plugin(plugin.id);
        rt.current_plugin = nullptr;
    }
    bool has_main_write = false;
    for (const VessikV4::ModResolution::Write& w : rt.plan.writes)
        has_main_write = has_main_write || w.target == VessikV4::ModPatchTarget::main_exe;
    if (has_main_write)
        std::printf("vessik: reapplied mod plan %s after savestate restore\n", rt.plan.fingerprint.c_str());
}
