// game_code.cpp — the game's boot executable compiled ahead of time (see game_code.h).
#include "runtime/native/game_code.h"

#include <cstdio>
#include <string>
#include <vector>

#include "runtime/core/dirty_ram.h"
#include "runtime/core/dispatcher.h"
#include "runtime/core/generated_code.h"
#include "runtime/core/interrupt_check.h"
#include "runtime/core/dirty_ram_interp.h"
#include "runtime/core/memory.h"
#include "runtime/core/static_code_validity.h"
#include "runtime/core/pgxp_activity.h"
#include "runtime/mods/mod_runtime_hooks.h"
#include "runtime/native/overlay_dispatch.h"
#include "runtime/state/crc32.h"

extern "C" {
PsxGenView g_psx_game_code_view{};
}

namespace {

// Set before main by the generated tables (constant-initialised, so that no constructor of this
// file can run after the registration and undo it); the rest is built on first use.
const PsxGameCodeImage* s_image = nullptr;

// What the validity query's answer rests on: the reference's revision, the stores into watched
// pages (which the query's page generations count) and the RAM mask. While all three are as they
// were when the query said yes, it would say yes again without comparing a byte.
struct Stamp {
    uint64_t revision = 0, writes = ~0ull;
    uint32_t ram_mask = 0;
    bool operator==(const Stamp&) const = default;
};
inline Stamp stamp_now() { return Stamp{text_validation_revision, g_overlay_code_writes, g_psx_ram_mask}; }

// Per word of the text: the native function entered there (null: no row), its body, and the
// route's generation in which an entry here last found the body valid (0: not yet). The generation
// moves on whenever the stamp does, so an equal one stands for the whole validity test.
struct Slot {
    PsxGuestFn fn = nullptr;
    uint32_t body = 0;
    uint32_t valid_gen = 0;
};
// Per function: its body for the validity query, the query's cache, when it last said yes, and
// whether the armed reference differs from the bytes it was compiled from.
struct Body {
    Stamp valid_at;
    PsxCodeRange range{};
    PsxStaticCodeCache cache{};
    bool foreign = false;
};

struct Prepared {
    bool ready = false;
    uint32_t text_address = 0, text_phys = 0, text_size = 0;
    std::vector<Slot> slot_at;
    std::vector<Body> bodies;
};
Prepared s_p;
PsxGameCodeStats s_stats;
// Hops of the route to a function already found valid in this generation with no mod hooks, its
// most common step: one count here stands for a dispatch, a native run and a chained one, which
// psx_game_code_get_stats adds in.
uint64_t s_known_hops = 0;
// The stamp the route saw last and its generation (see Slot).
Stamp s_seen;
uint32_t s_gen = 1;
// The PC the RAM path's entry refused last. The RAM path asks the overlay loader's dispatch next,
// which asks here again for the same PC with nothing changed in between: that second answer is the
// first one, neither queried nor counted again. 1 (never a row): none.
uint32_t s_refused_pc = 1;

void prepare() {
    s_p = Prepared{};
    s_p.ready = true;
    const PsxGameCodeImage& im = *s_image;
    s_p.text_phys = im.text_address & 0x1FFFFFFFu;
    s_p.text_size = im.text_size & ~3u;
    s_p.text_address = im.text_address;
    s_p.slot_at.assign(s_p.text_size / 4, Slot{});
    for (uint32_t i = 0; i < im.row_count; ++i) {
        const uint32_t off = im.rows[i].key - s_p.text_phys;
        if (off < s_p.text_size && !(off & 3) && im.row_body[i] < im.body_count)
            s_p.slot_at[off / 4] = Slot{im.rows[i].fn, im.row_body[i]};
    }
    s_p.bodies.resize(im.body_count);
    for (uint32_t b = 0; b < im.body_count; ++b) s_p.bodies[b].range = PsxCodeRange{im.bodies[b].start, im.bodies[b].length};
    s_stats.functions = im.body_count;
}

// The slot of the row at `off` bytes into the text, else null.
inline Slot* slot_at(uint32_t off) {
    if (off >= s_p.text_size || (off & 3)) return nullptr;
    Slot* slot = &s_p.slot_at[off >> 2];
    return slot->fn ? slot : nullptr;
}
inline Slot* slot_of(uint32_t phys) { return slot_at(phys - s_p.text_phys); }

// The route's generation for the stamp now: a new one whenever anything the validity rests on
// changed since the route last looked.
inline uint32_t generation_now() {
    // Field by field rather than through a Stamp: the common case is three loads and compares.
    if (text_validation_revision != s_seen.revision || g_overlay_code_writes != s_seen.writes ||
        g_psx_ram_mask != s_seen.ram_mask) [[unlikely]] {
        s_seen = stamp_now();
        if (++s_gen == 0) {  // wrapped: no slot may keep an old generation that now looks current
            for (Slot& slot : s_p.slot_at) slot.valid_gen = 0;
            s_gen = 1;
        }
    }
    return s_gen;
}

// Functions run one after the other before the dispatcher sees control again.
constexpr uint32_t kMaxChain = 4096;

// Whether a mod wants to see this entry of the function run from RAM, as the interpreter runs it: an
// entry hook or a replacement at the PC, an instruction or memory-address hook in the body. The
// compiled functions run none of them (the overlay loader's dispatch leaves such PCs alike).
bool mods_take(uint32_t pc, const Body& body) {
    if (g_psx_mod_function_entry_hooks && psx_mod_function_entry_has_hook(pc)) return true;
    if (g_psx_mod_function_replacements && psx_mod_function_replacement_at(pc)) return true;
    return g_psx_mod_instruction_hooks &&
           psx_mod_instruction_range_has_hook(body.range.address, body.range.address + body.range.length);
}

// The rest of `runnable` for a slot whose entry is not known to be valid in the route's generation
// now, or while a mod hooks functions.
[[gnu::noinline]] const Slot* runnable_checked(uint32_t pc, Slot* slot, uint32_t gen, bool mods) {
    // What follows may call out (a mod's lookup, the validity query): the next function starts
    // from a closed view.
    psx_gen_view_close(g_psx_game_code_view);
    Body& body = s_p.bodies[slot->body];
    if (mods && mods_take(pc, body)) [[unlikely]] {
        ++s_stats.mod_hooked;
        return nullptr;
    }
    ++s_stats.dispatches;
    if (body.valid_at == s_seen) {
        slot->valid_gen = gen;
        return slot;
    }
    if (body.foreign) {
        ++s_stats.foreign_blocked;
        return nullptr;
    }
    if (!psx_static_code_valid(&body.cache, &body.range, 1, 0)) {
        ++s_stats.blocked;
        return nullptr;
    }
    // A verdict the query keeps has the watch armed over the body: from now on stores there count.
    // One it did not keep (a body it cannot watch) is asked for again on the next entry.
    // The query may move the stamp itself (arming the watch): the verdict holds from the stamp after it.
    if (body.cache.list == &body.range) {
        slot->valid_gen = generation_now();
        body.valid_at = s_seen;
    }
    return slot;
}

// The slot of `pc` when its function may run now, else null (counted). While PGXP tracks the CPU's
// values the interpreter runs everything: the compiled functions do not feed it. Inline, as the
// route between two functions: an entry found valid in this generation costs a few loads, and its
// dispatch is counted by `count_known` (the caller's choice of counter).
template <typename CountKnown>
inline const Slot* runnable(uint32_t pc, CountKnown count_known) {
    // One subtraction keeps out both other segments and addresses outside the text.
    Slot* slot = slot_at(pc - s_p.text_address);
    if (!slot || g_pgxp_active) return nullptr;
    const bool mods = g_psx_mod_function_entry_hooks | g_psx_mod_function_replacements | g_psx_mod_instruction_hooks;
    const uint32_t gen = generation_now();
    if (slot->valid_gen == gen && !mods) [[likely]] {
        count_known();
        return slot;
    }
    return runnable_checked(pc, slot, gen, mods);
}

inline void count_dispatch() { ++s_stats.dispatches; }

// Whether control may go on from one native function to the next without the dispatcher: none of
// the dispatcher's hooks is in use and nothing waits for it (a call bail, an RFE escape, a thread
// switch), the next PC is known and is not the stop PC of the dispatch call being run. The
// interpreter chains its blocks under the same conditions.
inline bool may_chain(uint32_t next, uint32_t stop_pc) {
    return next != 0 && next != stop_pc && !g_psx_call_bail && !g_psx_irq_quick.rfe_pending &&
           !(g_psx_irq_quick.deferred_pending && !g_psx_irq_quick.in_exception) && !g_psx_mod_guest_functions &&
           !g_psx_mod_function_entry_hooks && !g_psx_mod_function_replacements && !g_psx_func_override_hook;
}

// Native code runs from `slot` on for up to `hops` further functions; the published flags say so.
void run_from(CPUState* ctx, const Slot* slot, uint32_t stop_pc, uint32_t hops) {
    const int saved_active = g_dirty_interp_active, saved_phase = g_exec_phase;
    g_dirty_interp_active = 0;
    g_exec_phase = 0;
    // Whatever ran before this call may have changed the modes; within the loop nothing runs
    // between two functions, so each hands its view to the next (g_psx_game_code_view). The view
    // handed on still holds the clock and the counts the functions kept (not yet in
    // psx_cycle_count and the statistics): the hop's tests below must not read them, and anything
    // that must goes after the close that ends the route.
    psx_gen_view_close(g_psx_game_code_view);
    ++s_stats.native;
    for (;;) {
        ctx->next_pc = 0;
        slot->fn(ctx);
        if (hops-- == 0 || !may_chain(ctx->next_pc, stop_pc)) break;
        bool known = false;
        const Slot* next = runnable(ctx->next_pc, [&] { known = true; });
        if (!next) break;
        if (known) {
            ++s_known_hops;
        } else {
            ++s_stats.native;
            ++s_stats.chained;
        }
        slot = next;
    }
    psx_gen_view_close(g_psx_game_code_view);
    g_dirty_interp_active = saved_active;
    g_exec_phase = saved_phase;
}

}  // namespace

extern "C" {

int psx_game_code_register(const PsxGameCodeImage* image) {
    if (!image || s_image || image->size != sizeof(PsxGameCodeImage) || image->version != kPsxGameCodeVersion) return 0;
    s_image = image;
    return 1;
}

const PsxGameCodeImage* psx_game_code_image(void) { return s_image; }

int psx_game_code_has_row(uint32_t phys) {
    if (!s_image) return 0;
    if (!s_p.ready) prepare();
    return slot_of(phys) != nullptr;
}

int psx_game_code_dispatch(CPUState* ctx, uint32_t pc) {
    if (!s_image) [[likely]]
        return 0;
    const bool refused = pc == s_refused_pc;
    s_refused_pc = 1;
    if (refused) return 0;
    if (!s_p.ready) prepare();
    const Slot* slot = runnable(pc, count_dispatch);
    if (!slot) return 0;
    run_from(ctx, slot, 0, 0);
    return 1;
}

int psx_game_code_run(CPUState* ctx, uint32_t pc, uint32_t stop_pc) {
    if (!s_image) [[likely]]
        return 0;
    if (!s_p.ready) prepare();
    const Slot* slot = runnable(pc, count_dispatch);
    if (!slot) {
        s_refused_pc = pc;
        return 0;
    }
    run_from(ctx, slot, stop_pc, kMaxChain);
    return 1;
}

uint32_t psx_game_code_note_reference(const uint8_t* data, uint32_t physical, uint32_t size) {
    if (!s_image) return 0;
    if (!s_p.ready) prepare();
    uint32_t foreign = 0;
    for (uint32_t b = 0; b < s_image->body_count; ++b) {
        const PsxGameCodeBody& compiled = s_image->bodies[b];
        const uint32_t off = compiled.start - physical;
        const bool inside = data && off < size && compiled.length <= size - off;
        Body& body = s_p.bodies[b];
        body.foreign = !inside || crc32_compute(data + off, compiled.length) != compiled.crc32;
        body.cache = PsxStaticCodeCache{};
        body.valid_at = Stamp{};
        foreign += body.foreign;
    }
    for (Slot& slot : s_p.slot_at) slot.valid_gen = 0;
    s_stats.foreign = foreign;
    if (foreign)
        std::printf("vessik: game code: %u of %u function(s) were compiled from other bytes than the local "
                    "executable holds; they run from RAM\n",
                    foreign, s_image->body_count);
    return foreign;
}

int psx_game_code_made_from(const uint8_t* data, uint32_t size) {
    if (!s_image || !data) return -1;
    return size >= s_image->text_size && crc32_compute(data, s_image->text_size) == s_image->text_crc32 ? 1 : 0;
}

int psx_game_code_note_disc_executable(const uint8_t* data, uint32_t size, const char* name) {
    static bool said = false;
    const int made = psx_game_code_made_from(data, size);
    if (made < 0 || said) return made != 0;
    said = true;
    if (made == 1) {
        std::printf("vessik: game code: %s, %u functions compiled in: the disc's code runs natively\n",
                    s_image->exe_name, s_image->body_count);
        return 1;
    }
    std::string file = name ? name : "";
    file = file.substr(file.find_last_of("/\\") + 1);
    const std::string what = file.empty()       ? std::string("this disc boots another executable than ") + s_image->exe_name
                             : file == s_image->exe_name ? "this disc's " + file + " is not the one"
                                                        : "this disc boots " + file + ", not " + s_image->exe_name;
    std::printf("vessik: game code: %s that the game's code was made from: its code runs interpreted, but for "
                "functions the same in both\n",
                what.c_str());
    return 0;
}

void psx_game_code_get_stats(PsxGameCodeStats* out) {
    if (!out) return;
    *out = s_stats;
    out->dispatches += s_known_hops;
    out->native += s_known_hops;
    out->chained += s_known_hops;
}

uint64_t psx_game_code_interpreted_insns(void) {
    if (!s_image) return 0;
    if (!s_p.ready) prepare();
    uint64_t n = 0;
    for (uint32_t i = 0; i < kDirtyRamPcTableSize; ++i) {
        const DirtyRamPcEntry& e = g_dirty_ram_pc_table[i];
        if (e.pc && e.pc - s_p.text_phys < s_p.text_size) n += e.insns;
    }
    return n;
}

void psx_game_code_test_reset(void) {
    s_image = nullptr;
    s_p = Prepared{};
    s_stats = PsxGameCodeStats{};
    s_known_hops = 0;
    s_seen = Stamp{};
    s_gen = 1;
    s_refused_pc = 1;
    g_psx_game_code_insns = 0;
}

}  // extern "C"
