// mod_runtime_hooks.cpp — hook dispatch (see mod_runtime_hooks.h): the active lists, the callback
// context, the entry points of the dispatcher, the interpreter, the SPU and the VBlank tick, and
// the game's netplay entry hooks.
#include "runtime/mods/mod_runtime_hooks.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "runtime/config/env/env_record.h"
#include "runtime/core/debug_services.h"
#include "runtime/core/dispatcher.h"
#include "runtime/core/memory.h"
#include "runtime/devices/spu.h"
#include "runtime/mods/mod_commands.h"
#include "runtime/mods/mod_hooks_internal.h"
#include "runtime/mods/mod_host_output_bus.h"
#include "runtime/mods/mod_registry.h"
#include "runtime/mods/mod_runtime.h"
#include "runtime/netplay/netplay_hooks.h"

// Keeps the active mod hooks in lists sorted by physical address and runs them when the guest
// reaches those addresses, mixes sound or ticks a VBlank. `build_active_hooks` fills the plugin
// lists and publishes their sizes in global counters, which the entry points test first so that a
// session without hooks leaves early. Plugin callbacks run inside a `ModCallbackScope`, which
// records whose callback is running and puts the previous context back afterwards. The game's own
// netplay hooks sit in a separate list that plan changes leave alone. While own-view netplay
// restricts hooks, plugin function hooks see only a throwaway copy of the CPU.
uint64_t g_mod_vblanks;

namespace VessikV4 {
namespace {

// Drops the segment bits, so the cached and uncached mirrors of an address meet in one record:
// 0x80012340 and 0xA0012340 both become 0x00012340.
constexpr uint32_t kPhysicalMask = 0x1FFFFFFFu;
// From here up an address is no mirror of physical memory, so masking it would match hooks that
// belong to a different place.
constexpr uint32_t kKernelSegment = 0xC0000000u;

using Plugin = ModResolution::Plugin;

// Carries an `entry` or a `filter`. An entry ends the function by requesting a finish, a filter by
// returning nonzero.
struct ActiveFunctionEntryHook {
    uint32_t address = 0; // physical
    PsxModGuestFn entry = nullptr;
    PsxModFilterFn filter = nullptr;
    // Borrowed from the plugin vector given to `build_active_hooks`. That vector must stay in
    // place while the lists hold these pointers.
    const Plugin* plugin = nullptr; // null for the game's own hooks
};

struct ActiveGuestFunction {
    // Has to be physical already: the build copies it unmasked, while the lookup compares it with
    // a masked PC.
    uint32_t address = 0;
    PsxModGuestFn callback = nullptr;
    const Plugin* plugin = nullptr;
};

struct ActiveInstructionHook {
    uint32_t address = 0;
    // The instruction the hook was made for. A different word at the same address, such as other
    // code loaded there, does not trigger it.
    uint32_t word = 0;
    PsxModGuestFn instruction = nullptr;
    const Plugin* plugin = nullptr;
    // May be set beside `instruction` or alone; the two are called from separate entry points, and
    // each skips records that lack its own callback.
    PsxModMemoryAddressFn memory_address = nullptr;
};

struct PcmHook {
    PsxModPcmFn callback = nullptr;
    const Plugin* plugin = nullptr;
};

std::vector<ActiveFunctionEntryHook> active_function_entry_hooks;
std::vector<ActiveFunctionEntryHook> game_netplay_entry_hooks;
std::vector<ActiveGuestFunction> active_guest_functions;
std::vector<ActiveInstructionHook> active_instruction_hooks;
std::vector<PcmHook> pcm_hooks;

// Raised inside a callback scope and never lowered by hand, because the scope's destructor
// restores the value saved on entry.
int function_entry_depth = 0;
int s_host_output_depth = 0;

// The first record whose address is not below `phys` (the lists are sorted by address).
template <typename T>
typename std::vector<T>::const_iterator first_at(const std::vector<T>& list, uint32_t phys) {
    return std::lower_bound(list.begin(), list.end(), phys,
                            [](const T& record, uint32_t a) { return record.address < a; });
}

template <typename T>
void sort_by_address(std::vector<T>& list) {
    // Stability matters: hooks at one address keep the order they were added in, which decides who
    // runs first and who can end the function before the others.
    std::stable_sort(list.begin(), list.end(), [](const T& a, const T& b) { return a.address < b.address; });
}

// Under the own-view plan, outside a local-view render transaction, hooks may not touch the game.
bool own_view_restricted() {
    // A missing scope callback counts as being outside a transaction, so the restriction then
    // holds.
    return mod_runtime_state().netplay_own_features &&
           (g_psx_mod_local_view_scope == nullptr || g_psx_mod_local_view_scope() == 0);
}

// The offline probe switch of the game's netplay hooks, read once.
bool offline_probe() {
    static const bool on = vessik_env_record().mods.game_filter_offline_probe.on;
    return on;
}

// Registered game hooks stay in the list offline but are passed over until netplay is active or
// the probe is on.
bool game_hooks_live() { return psx_netplay_active() != 0 || offline_probe(); }

// A depth instead of a flag, so that a nested scope does not end the outer one early.
class HostOutputDepth {
public:
    HostOutputDepth() { ++s_host_output_depth; }
    ~HostOutputDepth() { --s_host_output_depth; }
};

// Lets plugins marked for host output see a function entry without affecting the guest. Filters
// are skipped, because their purpose is to decide whether the function runs, and that is not open
// to plugins here.
void run_host_output_hooks(CPUState* cpu, uint32_t pc) {
    const uint32_t phys = pc & kPhysicalMask;
    for (auto it = first_at(active_function_entry_hooks, phys);
         it != active_function_entry_hooks.end() && it->address == phys; ++it) {
        if (it->plugin == nullptr || !it->plugin->host_output || it->entry == nullptr) continue;
        // Each hook gets a fresh copy, so register changes reach neither the game nor the next
        // hook; the replaced accessors do the same for memory access made through the CPU state.
        CPUState copy = *cpu;
        copy.read_word = ho_peek_word;
        copy.read_half = ho_peek_half;
        copy.read_byte = ho_peek_byte;
        copy.write_word = ho_drop_word;
        copy.write_half = ho_drop_half;
        copy.write_byte = ho_drop_byte;
        const ActiveFunctionEntryHook hook = *it;
        mod_guarded_call(hook.plugin, [&] {
            // Must be alive during the callback: `psx_mod_finish_function` refuses while this
            // depth is above zero.
            HostOutputDepth depth;
            ModCallbackScope scope(hook.plugin, &copy);
            hook.entry(&copy, pc);
            mod_runtime_state().finish_requested = false;
        });
    }
}

// Runs the game's own hooks on the real CPU state. Only a filter's return value can end the
// function here; a finish request is not looked at.
int game_netplay_function_entry(CPUState* cpu, uint32_t pc) {
    if (game_netplay_entry_hooks.empty() || !game_hooks_live()) return 0;
    const uint32_t phys = pc & kPhysicalMask;
    for (auto it = first_at(game_netplay_entry_hooks, phys); it != game_netplay_entry_hooks.end() && it->address == phys;
         ++it) {
        bool finished = false;
        mod_guarded_call(nullptr, [&] {
            if (it->entry != nullptr) it->entry(cpu, pc);
            finished = it->filter != nullptr && it->filter(cpu, pc) != 0;
        });
        if (finished) {
            // Register 31 holds the return address, so the guest goes on as if the function had
            // already returned.
            cpu->next_pc = cpu->gpr[31];
            return 1;
        }
    }
    return 0;
}

// Sorts after every addition because lookups use a binary search, and refreshes the count because
// `psx_mod_function_entry` returns at once while it is zero.
int register_game_netplay_hook(uint32_t address, PsxModGuestFn entry, PsxModFilterFn filter) {
    game_netplay_entry_hooks.push_back({address & kPhysicalMask, entry, filter, nullptr});
    sort_by_address(game_netplay_entry_hooks);
    update_function_entry_count();
    return 1;
}

// A hook counts as handled only when address, word and callback all agree. The caller's address
// may use any mirror below the kernel segment, since it is masked before the comparison.
bool instruction_hook_handled(const ActiveInstructionHook& hook, const PsxModHandledInstructionHook* handled,
                              uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
        const PsxModHandledInstructionHook& h = handled[i];
        if (h.address <= 0xBFFFFFFFu && h.callback != nullptr && (h.address & kPhysicalMask) == hook.address &&
            h.word == hook.word && h.callback == hook.instruction)
            return true;
    }
    return false;
}

// The walk of both range queries; `unhandled_only` leaves out the handled instruction hooks.
int range_has_hook(uint32_t begin, uint32_t end, bool unhandled_only, const PsxModHandledInstructionHook* handled,
                   uint32_t count) {
    if (g_psx_mod_instruction_hooks == 0 || own_view_restricted()) return 0;
    // Ranges that cannot be checked are reported as hooked, so the caller is never told that such
    // a range is free of hooks. An `end` of exactly 0xC0000000 is accepted because the end is
    // exclusive.
    if (begin >= kKernelSegment || end > kKernelSegment || begin >= end || (handled == nullptr && count != 0)) return 1;
    const uint32_t lo = begin & kPhysicalMask;
    // Computed in 64 bits from the length instead of masking `end`, which could wrap below `lo`.
    // For 0x80010000 to 0x80010100 this gives 0x00010000 to 0x00010100.
    const uint64_t hi = uint64_t(lo) + (end - begin);
    // The range runs over a segment border. From 0x9FFFFFF0 to 0xA0000010, `hi` is 0x20000010, and
    // its tail would wrap to physical zero, which a single walk cannot cover.
    if (hi > 0x20000000u) return 1;
    for (auto it = first_at(active_instruction_hooks, lo); it != active_instruction_hooks.end() && it->address < hi;
         ++it) {
        // A hook that rewrites memory addresses always counts as unhandled, because the caller's
        // records describe only instruction callbacks.
        if (!unhandled_only || it->memory_address != nullptr) return 1;
        if (count == 0 || !instruction_hook_handled(*it, handled, count)) return 1;
    }
    return 0;
}

} // namespace

// ---- Callback context --------------------------------------------------------------------------

ModCallbackScope::ModCallbackScope(const Plugin* plugin, CPUState* cpu) {
    RuntimeMods& rt = mod_runtime_state();
    entry_depth_ = function_entry_depth;
    replacement_depth_ = psx_mod_function_replacement_depth();
    plugin_ = rt.current_plugin;
    cpu_ = rt.current_cpu;
    finish_ = rt.finish_requested;
    rt.current_plugin = plugin;
    rt.current_cpu = cpu;
    rt.finish_requested = false;
}

// Being a destructor, it also restores the context when an exception leaves the callback.
ModCallbackScope::~ModCallbackScope() {
    RuntimeMods& rt = mod_runtime_state();
    function_entry_depth = entry_depth_;
    psx_mod_function_replacement_restore_depth(replacement_depth_);
    rt.current_plugin = plugin_;
    rt.current_cpu = cpu_;
    rt.finish_requested = finish_;
}

void mod_callback_failed(const Plugin* plugin, const char* what) {
    // The game's netplay hooks and function replacements belong to no plugin.
    const std::string who = plugin != nullptr ? "mod plugin \"" + plugin->id + "\"" : std::string("a mod hook of no plugin");
    const std::string text = who + " failed in a callback: " + (what != nullptr ? what : "");
    psx_fatal_halt(text.c_str());
}

// ---- Maintenance -------------------------------------------------------------------------------

void update_function_entry_count() {
    g_psx_mod_function_entry_hooks = int(active_function_entry_hooks.size() + game_netplay_entry_hooks.size());
}

// The game's netplay hooks are kept, which is why the function entry count is recomputed here
// while the other two are simply set to zero.
void clear_function_entry_hooks() {
    spu_set_pcm_overlay(nullptr);
    pcm_hooks.clear();
    active_function_entry_hooks.clear();
    active_guest_functions.clear();
    active_instruction_hooks.clear();
    g_psx_mod_guest_functions = 0;
    g_psx_mod_instruction_hooks = 0;
    update_function_entry_count();
}

// Appends without clearing, so `clear_function_entry_hooks` has to come first or hooks would run
// twice. Plugins are walked in plan order, which the stable sort preserves among hooks at one
// address.
void build_active_hooks(const std::vector<Plugin>& plugins) {
    for (const Plugin& p : plugins)
        for (const ModFunctionEntryHook& h : mod_function_entry_hooks(p.id))
            active_function_entry_hooks.push_back({h.address & kPhysicalMask, h.entry, h.filter, &p});
    sort_by_address(active_function_entry_hooks);
    update_function_entry_count();

    for (const Plugin& p : plugins)
        for (const ModGuestFunction& g : mod_guest_functions(p.id))
            active_guest_functions.push_back({g.address, g.callback, &p});
    sort_by_address(active_guest_functions);
    g_psx_mod_guest_functions = int(active_guest_functions.size());

    for (const Plugin& p : plugins)
        for (const ModInstructionHook& h : mod_instruction_hooks(p.id))
            active_instruction_hooks.push_back({h.address, h.word, h.instruction, &p, h.memory_address});
    sort_by_address(active_instruction_hooks);
    g_psx_mod_instruction_hooks = int(active_instruction_hooks.size());

    for (const Plugin& p : plugins)
        if (PsxModPcmFn fn = mod_pcm_callback(p.id)) pcm_hooks.push_back({fn, &p});
    // The SPU calls into the mixer only when at least one plugin supplies a PCM callback.
    if (!pcm_hooks.empty()) spu_set_pcm_overlay(mix_plugin_pcm);
}

} // namespace VessikV4

using namespace VessikV4;

extern "C" {

// ---- Dispatch entry points ---------------------------------------------------------------------

int psx_mod_dispatch_guest_function(CPUState* ctx, uint32_t pc) {
    if (g_psx_mod_guest_functions == 0 || ctx == nullptr || pc >= kKernelSegment || own_view_restricted()) return 0;
    const uint32_t phys = pc & kPhysicalMask;
    const auto it = first_at(active_guest_functions, phys);
    if (it == active_guest_functions.end() || it->address != phys) return 0;
    const ActiveGuestFunction fn = *it;
    mod_guarded_call(fn.plugin, [&] {
        ModCallbackScope scope(fn.plugin, ctx);
        fn.callback(ctx, pc);
    });
    // Written after the callback, so whatever it left in `next_pc` is overridden by the return
    // address, including a return address the callback changed.
    ctx->next_pc = ctx->gpr[31];
    return 1;
}

// Returns 1 when a hook has ended the function and its body must not run. The first hook to do so
// also keeps later plugin hooks and the game's netplay hooks from running.
int psx_mod_function_entry(CPUState* ctx, uint32_t pc) {
    if (g_psx_mod_function_entry_hooks == 0 || ctx == nullptr) return 0;
    if (own_view_restricted()) {
        run_host_output_hooks(ctx, pc);
        return game_netplay_function_entry(ctx, pc);
    }
    const uint32_t phys = pc & kPhysicalMask;
    // Indexes, not iterators: nothing a hook does may change the list, but the walk stays sound
    // even if activation ran inside a callback.
    for (size_t i = size_t(first_at(active_function_entry_hooks, phys) - active_function_entry_hooks.begin());
         i < active_function_entry_hooks.size() && active_function_entry_hooks[i].address == phys; ++i) {
        const ActiveFunctionEntryHook hook = active_function_entry_hooks[i];
        bool finished = false;
        mod_guarded_call(hook.plugin, [&] {
            ModCallbackScope scope(hook.plugin, ctx);
            ++function_entry_depth;
            if (hook.entry != nullptr) {
                hook.entry(ctx, pc);
                // Read before the scope closes, since its destructor puts the outer callback's
                // flag back.
                finished = mod_runtime_state().finish_requested;
            } else if (hook.filter != nullptr) {
                finished = hook.filter(ctx, pc) != 0;
            }
        });
        if (finished) {
            ctx->next_pc = ctx->gpr[31];
            return 1;
        }
    }
    return game_netplay_function_entry(ctx, pc);
}

// Plugin hooks are reported even in the restricted own view, because host-output hooks may still
// have to run there. Game hooks count only while they are live.
int psx_mod_function_entry_has_hook(uint32_t pc) {
    if (g_psx_mod_function_entry_hooks == 0) return 0;
    const uint32_t phys = pc & kPhysicalMask;
    const auto it = first_at(active_function_entry_hooks, phys);
    if (it != active_function_entry_hooks.end() && it->address == phys) return 1;
    const auto g = first_at(game_netplay_entry_hooks, phys);
    if (g != game_netplay_entry_hooks.end() && g->address == phys) return game_hooks_live() ? 1 : 0;
    return 0;
}

void psx_mod_instruction(CPUState* ctx, uint32_t pc, uint32_t word) {
    if (g_psx_mod_instruction_hooks == 0 || ctx == nullptr || pc >= kKernelSegment || own_view_restricted()) return;
    const uint32_t phys = pc & kPhysicalMask;
    for (size_t i = size_t(first_at(active_instruction_hooks, phys) - active_instruction_hooks.begin());
         i < active_instruction_hooks.size() && active_instruction_hooks[i].address == phys; ++i) {
        const ActiveInstructionHook hook = active_instruction_hooks[i];
        // Memory is read again for every hook, so if an earlier callback at this address overwrote
        // the instruction, the remaining hooks are skipped.
        if (hook.instruction == nullptr || hook.word != word || psx_peek_word_untraced(pc) != word) continue;
        const uint32_t next_pc = ctx->next_pc;
        mod_guarded_call(hook.plugin, [&] {
            // With no CPU in the context, `psx_mod_finish_function` refuses: an instruction hook
            // cannot end the surrounding function.
            ModCallbackScope scope(hook.plugin, nullptr);
            hook.instruction(ctx, pc);
        });
        // An instruction hook may change registers but not the control flow, so a changed next PC
        // halts the run and names the plugin.
        if (ctx->next_pc != next_pc) {
            char text[200];
            std::snprintf(text, sizeof text, "mod plugin \"%s\" changed the next PC in its instruction hook at 0x%08X",
                          hook.plugin != nullptr ? hook.plugin->id.c_str() : "(none)", unsigned(pc));
            psx_fatal_halt(text);
        }
        // Register 0 always reads as zero on MIPS, so a value a callback stored there is wiped
        // before the guest can see it.
        ctx->gpr[0] = 0;
    }
}

// Passes a load or store address through the hooks in turn, each receiving the result of the one
// before. Without a matching hook the address comes back unchanged.
uint32_t psx_mod_memory_address(CPUState* ctx, uint32_t pc, uint32_t word, uint32_t address) {
    if (g_psx_mod_instruction_hooks == 0 || ctx == nullptr || pc >= kKernelSegment || own_view_restricted())
        return address;
    const uint32_t phys = pc & kPhysicalMask;
    uint32_t current = address;
    for (size_t i = size_t(first_at(active_instruction_hooks, phys) - active_instruction_hooks.begin());
         i < active_instruction_hooks.size() && active_instruction_hooks[i].address == phys; ++i) {
        const ActiveInstructionHook hook = active_instruction_hooks[i];
        if (hook.memory_address == nullptr || hook.word != word || psx_peek_word_untraced(pc) != word) continue;
        uint32_t result = current;
        mod_guarded_call(hook.plugin, [&] {
            ModCallbackScope scope(hook.plugin, nullptr);
            result = hook.memory_address(ctx, pc, word, current);
        });
        // The low two bits must survive. From 0x80010002 a move to 0x80010006 is taken, while
        // 0x80010004 is dropped and counted, and the next hook still gets 0x80010002.
        if ((result & 3u) == (current & 3u)) current = result;
        else psx_mod_counter_add("mod.memory_address.bad_alignment", 1);
    }
    return current;
}

int psx_mod_instruction_range_has_hook(uint32_t begin, uint32_t end) {
    return range_has_hook(begin, end, false, nullptr, 0);
}

int psx_mod_instruction_range_has_unhandled_hook(uint32_t begin, uint32_t end,
                                                  const PsxModHandledInstructionHook* handled, uint32_t count) {
    return range_has_hook(begin, end, true, handled, count);
}

// The callbacks share one buffer in plan order, so each hears what earlier plugins wrote into it.
void mix_plugin_pcm(int16_t* samples, uint32_t count) {
    for (size_t i = 0; i < pcm_hooks.size(); ++i) {
        const PcmHook hook = pcm_hooks[i];
        mod_guarded_call(hook.plugin, [&] {
            ModCallbackScope scope(hook.plugin, nullptr);
            hook.callback(samples, count);
        });
    }
}

void mod_runtime_on_vblank(void) {
    // Counted before the early return, so the number advances on every VBlank even when no plugin
    // is called.
    ++g_mod_vblanks;
    RuntimeMods& rt = mod_runtime_state();
    if (!rt.initialized || !rt.plan.ok || rt.netplay_own_features) return;
    for (size_t i = 0; i < rt.plan.plugins.size(); ++i) {
        const Plugin* plugin = &rt.plan.plugins[i];
        mod_guarded_call(plugin, [&] {
            ModCallbackScope scope(plugin, nullptr);
            mod_invoke_vblank_plugin(plugin->id);
        });
    }
}

// ---- Context and queries -----------------------------------------------------------------------

void mod_runtime_function_entry_context_save(ModFunctionEntryContext* out) {
    if (out == nullptr) return;
    const RuntimeMods& rt = mod_runtime_state();
    out->function_entry_depth = function_entry_depth;
    out->replacement_depth = psx_mod_function_replacement_depth();
    out->plugin = rt.current_plugin;
    out->cpu = rt.current_cpu;
    out->finish = rt.finish_requested ? 1u : 0u;
    out->reserved = 0;
}

void mod_runtime_function_entry_context_restore(const ModFunctionEntryContext* in) {
    if (in == nullptr) return;
    RuntimeMods& rt = mod_runtime_state();
    function_entry_depth = in->function_entry_depth;
    psx_mod_function_replacement_restore_depth(in->replacement_depth);
    rt.current_plugin = static_cast<const Plugin*>(in->plugin);
    rt.current_cpu = in->cpu;
    rt.finish_requested = in->finish != 0;
}

int psx_mod_function_entry_hook_running(void) { return function_entry_depth > 0 ? 1 : 0; }

// Wider than `psx_mod_function_entry_hook_running`: it also answers 1 during a function override
// or replacement.
int psx_mod_function_entry_active(void) {
    return function_entry_depth > 0 || func_override_active() || psx_mod_function_replacement_depth() > 0 ? 1 : 0;
}

int psx_mod_host_output_scope(void) { return s_host_output_depth > 0 ? 1 : 0; }
int mod_hooks_in_host_output(void) { return psx_mod_host_output_scope(); }

// Accepts only the CPU given to the running plugin callback. The request acts on function entry
// hooks, where the dispatcher reads the flag; in other callbacks it is dropped when the scope
// closes.
int psx_mod_finish_function(CPUState* cpu) {
    RuntimeMods& rt = mod_runtime_state();
    if (s_host_output_depth > 0 || cpu == nullptr || cpu != rt.current_cpu || rt.current_plugin == nullptr) return 0;
    rt.finish_requested = true;
    return 1;
}

int psx_game_register_netplay_function_entry(uint32_t address, PsxGameEntryFn fn) {
    if (address == 0 || fn == nullptr) return 0;
    return register_game_netplay_hook(address, fn, nullptr);
}

int psx_game_register_netplay_function_filter(uint32_t address, PsxGameFilterFn fn) {
    if (address == 0 || fn == nullptr) return 0;
    return register_game_netplay_hook(address, nullptr, fn);
}

} // extern "C"

namespace {

// The RAM path and the interpreter reach the hooks through the dispatcher's slot.
[[maybe_unused]] const bool s_interpreter_hooks = (g_psx_mod_interpreter_hooks = {psx_mod_function_entry,
                                                                                   psx_mod_function_entry_has_hook,
                                                                                   psx_mod_try_function_replacement,
                                                                                   psx_mod_instruction,
                                                                                   psx_mod_memory_address},
                                                   true);

} // namespace
