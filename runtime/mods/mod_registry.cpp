// The plugin, built-in resolver and media-preparer registries (see mod_registry.h).
#include "runtime/mods/mod_registry.h"

#include <utility>

namespace VessikV4 {

namespace {

// Clears the top three address bits, so 0x80010000 and 0xA0010000 both become 0x00010000. KUSEG,
// KSEG0 and KSEG1 are views of the same physical memory; comparing under this mask lets a
// registration through one view collide with one made through another.
constexpr std::uint32_t kPhysicalMask = 0x1FFFFFFFu;
// Start of KSEG2, which is no mirror of the lower segments. The tests against it must come before
// masking: 0xC0000000 masked gives 0 and would pass for the first word of RAM.
constexpr std::uint32_t kKernelSegment = 0xC0000000u;

// A function-local static, so that a static constructor of any file may register first.
std::map<std::string, RegisteredPlugin>& registered_plugins() {
    // Map nodes stay where they are when other ids are added, so a reference or pointer to one
    // record outlives later registrations and ends only when the table is cleared.
    static std::map<std::string, RegisteredPlugin> table;
    return table;
}

// Looks up without creating: `operator[]` here would leave an empty record behind for each unknown
// id that is asked about.
const RegisteredPlugin* find_plugin(const std::string& id) {
    const auto& table = registered_plugins();
    const auto it = table.find(id);
    return it == table.end() ? nullptr : &it->second;
}

// Stores `fn` into one single-callback slot of the id's record (created when new).
template <typename Fn>
bool register_single(const std::string& id, Fn fn, Fn RegisteredPlugin::*slot) {
    // Tested before `operator[]` creates the record, so a refused id or null callback leaves no
    // trace in the table. A filled slot is never overwritten: the first callback stays, and
    // registering even the same one again returns false.
    if (!valid_id(id) || fn == nullptr) return false;
    RegisteredPlugin& plugin = registered_plugins()[id];
    if (plugin.*slot != nullptr) return false;
    plugin.*slot = fn;
    return true;
}

// One plugin gets one hook per physical address, and entry and filter hooks share the list: after
// an entry hook at 0x80010000, a filter at 0x00010000 is refused for that id. Another id may still
// hook the same address.
bool register_entry_hook(const std::string& id, std::uint32_t address, PsxModGuestFn entry, PsxModFilterFn filter) {
    if (!valid_id(id) || address == 0 || (entry == nullptr && filter == nullptr)) return false;
    RegisteredPlugin& plugin = registered_plugins()[id];
    for (const ModFunctionEntryHook& hook : plugin.function_entry_hooks)
        if ((hook.address & kPhysicalMask) == (address & kPhysicalMask)) return false;
    // The address is kept as given, segment bits included, which is why the loop above masks both
    // sides. Guest functions and instruction hooks store the physical address instead.
    plugin.function_entry_hooks.push_back({address, entry, filter});
    return true;
}

// Instruction-level hooks sit on words of main RAM.
bool main_ram_word(std::uint32_t address) {
    // The low two mask bits demand word alignment; bits 23 to 28 must be clear, which keeps the
    // physical address below 0x00800000. So 0x80010000 passes, 0x80010002 fails on alignment and
    // the scratchpad at 0x1F800000 fails on the high bits.
    return address < kKernelSegment && (address & 0x1F800003u) == 0;
}

// Loads and stores whose effective address a memory-address hook may change.
bool load_store_word(std::uint32_t word) {
    // The top six bits of a MIPS instruction are its opcode: 0x8C820000 gives 0x23, a load word.
    // 0x32 and 0x3A are the coprocessor 2 load and store; the rest are the CPU's own.
    switch (word >> 26) {
    case 0x20: case 0x21: case 0x22: case 0x23: case 0x24: case 0x25: case 0x26:
    case 0x28: case 0x29: case 0x2A: case 0x2B: case 0x2E: case 0x32: case 0x3A: return true;
    default: return false;
    }
}

// Hands out a copy, so a caller may keep or walk its list while plugins go on registering; later
// hooks do not appear in it. An unknown id gives an empty list, the same as a plugin without such
// hooks.
template <typename T>
std::vector<T> copy_list(const std::string& id, std::vector<T> RegisteredPlugin::*list) {
    const RegisteredPlugin* plugin = find_plugin(id);
    return plugin != nullptr ? plugin->*list : std::vector<T>();
}

// An unknown id or an empty slot is silently skipped, so callers need not ask first whether the
// plugin has this callback.
void invoke(const std::string& id, PsxModPluginFn RegisteredPlugin::*slot) {
    if (const RegisteredPlugin* plugin = find_plugin(id); plugin != nullptr && plugin->*slot != nullptr)
        (plugin->*slot)();
}

// The override marker is left out on purpose of this test: `mod_plugin_registered` adds it, while
// the id list goes without it. A new kind of callback or hook must be added here, or a plugin that
// has only that kind counts as unregistered.
bool has_callback_or_hook(const RegisteredPlugin& p) {
    return p.savestate != nullptr || p.activation != nullptr || p.session_reset != nullptr || p.vblank != nullptr ||
           p.pcm != nullptr || !p.function_entry_hooks.empty() || !p.guest_functions.empty() ||
           !p.instruction_hooks.empty();
}

} // namespace

// ---- Plugins -------------------------------------------------------------------------------------

bool mod_register_savestate_plugin(const std::string& id, PsxModPluginFn fn) {
    return register_single(id, fn, &RegisteredPlugin::savestate);
}
bool mod_register_activation_plugin(const std::string& id, PsxModPluginFn fn) {
    return register_single(id, fn, &RegisteredPlugin::activation);
}
bool mod_register_session_reset_plugin(const std::string& id, PsxModPluginFn fn) {
    return register_single(id, fn, &RegisteredPlugin::session_reset);
}
bool mod_register_vblank_plugin(const std::string& id, PsxModPluginFn fn) {
    return register_single(id, fn, &RegisteredPlugin::vblank);
}
bool mod_register_pcm_plugin(const std::string& id, PsxModPcmFn fn) {
    return register_single(id, fn, &RegisteredPlugin::pcm);
}

// Fills the entry side and leaves the filter null; the filter variant does the reverse. Each
// stored hook therefore has exactly one of the two set, which tells its kind.
bool mod_register_function_entry_plugin(const std::string& id, std::uint32_t address, PsxModGuestFn fn) {
    return fn != nullptr && register_entry_hook(id, address, fn, nullptr);
}
bool mod_register_function_filter_plugin(const std::string& id, std::uint32_t address, PsxModFilterFn fn) {
    return fn != nullptr && register_entry_hook(id, address, nullptr, fn);
}

bool mod_register_guest_function_plugin(const std::string& id, std::uint32_t address, PsxModGuestFn fn) {
    if (!valid_id(id) || fn == nullptr || (address & 3u) != 0 || address >= kKernelSegment) return false;
    const std::uint32_t physical = address & kPhysicalMask;
    // Host-implemented functions live in a window of their own, far above main RAM: 0x8F000010
    // becomes 0x0F000010 and passes, while 0x80010000 becomes 0x00010000 and is refused.
    if (physical < 0x0F000000u || physical > 0x0FFFFFFFu) return false;
    // One guest address has one host implementation, whichever plugin registers it.
    for (const auto& [other_id, other] : registered_plugins())
        for (const ModGuestFunction& g : other.guest_functions)
            if (g.address == physical) return false;
    // The record is created only after the whole table has been searched, so a refused address
    // adds no empty plugin.
    registered_plugins()[id].guest_functions.push_back({physical, fn});
    return true;
}

bool mod_register_instruction_plugin(const std::string& id, std::uint32_t address, std::uint32_t word,
                                     PsxModGuestFn fn) {
    if (!valid_id(id) || fn == nullptr || !main_ram_word(address)) return false;
    const std::uint32_t physical = address & kPhysicalMask;
    RegisteredPlugin& plugin = registered_plugins()[id];
    // Only the address is compared: a second registration by this id at the same address is
    // refused even when it expects another instruction word.
    for (const ModInstructionHook& hook : plugin.instruction_hooks)
        if (hook.address == physical) return false;
    plugin.instruction_hooks.push_back({physical, word, fn, nullptr});
    return true;
}

bool mod_register_memory_address_plugin(const std::string& id, std::uint32_t address, std::uint32_t word,
                                        PsxModMemoryAddressFn fn) {
    // The word must be a load or store, since other instructions have no effective address to
    // change: 0x24820004 has opcode 0x09, an add, and is refused.
    if (!load_store_word(word) || !valid_id(id) || fn == nullptr || !main_ram_word(address)) return false;
    const std::uint32_t physical = address & kPhysicalMask;
    RegisteredPlugin& plugin = registered_plugins()[id];
    // The word counts here, so one plugin may hook an address several times, once for each
    // instruction word it may meet there. The `memory_address` test skips plain instruction hooks,
    // which share this list and have that field null.
    for (const ModInstructionHook& hook : plugin.instruction_hooks)
        if (hook.memory_address != nullptr && hook.address == physical && hook.word == word) return false;
    plugin.instruction_hooks.push_back({physical, word, nullptr, fn});
    return true;
}

bool mod_register_function_override_marker(const std::string& id) {
    if (!valid_id(id)) return false;
    RegisteredPlugin& plugin = registered_plugins()[id];
    if (plugin.function_override_marker) return false;
    plugin.function_override_marker = true;
    return true;
}

// True for a plugin that has only the override marker, although `mod_registered_plugin_ids` does
// not list it.
bool mod_plugin_registered(const std::string& id) {
    const RegisteredPlugin* plugin = find_plugin(id);
    return plugin != nullptr && (has_callback_or_hook(*plugin) || plugin->function_override_marker);
}

// The ids come out in the map's sorted order, whatever order static constructors registered them
// in.
std::vector<std::string> mod_registered_plugin_ids() {
    std::vector<std::string> ids;
    for (const auto& [id, plugin] : registered_plugins())
        if (has_callback_or_hook(plugin)) ids.push_back(id);
    return ids;
}

// Null means either an unknown id or a plugin without a PCM callback; the caller has to test it
// before calling.
PsxModPcmFn mod_pcm_callback(const std::string& id) {
    const RegisteredPlugin* plugin = find_plugin(id);
    return plugin != nullptr ? plugin->pcm : nullptr;
}

std::vector<ModFunctionEntryHook> mod_function_entry_hooks(const std::string& id) {
    return copy_list(id, &RegisteredPlugin::function_entry_hooks);
}
std::vector<ModGuestFunction> mod_guest_functions(const std::string& id) {
    return copy_list(id, &RegisteredPlugin::guest_functions);
}
std::vector<ModInstructionHook> mod_instruction_hooks(const std::string& id) {
    return copy_list(id, &RegisteredPlugin::instruction_hooks);
}

void mod_invoke_activation_plugin(const std::string& id) { invoke(id, &RegisteredPlugin::activation); }
void mod_invoke_vblank_plugin(const std::string& id) { invoke(id, &RegisteredPlugin::vblank); }
void mod_invoke_savestate_plugin(const std::string& id) { invoke(id, &RegisteredPlugin::savestate); }

// Reaches every registered plugin that has the callback, in id order, with no regard to what the
// player enabled. A callback must not clear the table, because the loop is still walking it.
void mod_reset_plugin_sessions() {
    for (const auto& [id, plugin] : registered_plugins())
        if (plugin.session_reset != nullptr) plugin.session_reset();
}

// Registrations made by static constructors do not run again after this; a test that needs them
// has to register them itself.
void mod_clear_plugins_for_tests() { registered_plugins().clear(); }

// ---- Built-in resolvers --------------------------------------------------------------------------

std::map<std::string, ModBuiltinResolver>& builtin_resolvers() {
    static std::map<std::string, ModBuiltinResolver> table;
    return table;
}

bool mod_register_builtin_resolver(const std::string& id, ModBuiltinResolver resolver) {
    if (!valid_id(id) || !resolver) return false;
    // `emplace` leaves an existing entry alone and reports it through `second`, so the first
    // resolver of an id wins and a duplicate returns false.
    return builtin_resolvers().emplace(id, std::move(resolver)).second;
}

void mod_clear_builtin_resolvers_for_tests() { builtin_resolvers().clear(); }

// ---- Media preparers -----------------------------------------------------------------------------

std::map<std::string, ModMediaPreparer>& media_preparers() {
    static std::map<std::string, ModMediaPreparer> table; // thread-safe first use
    return table;
}

// Only `prepare` is required. `alternate` is stored unchecked and may be empty, so code that uses
// it must test it first.
bool mod_register_media_preparer(const std::string& id, ModMediaPrepareFn prepare, ModMediaPrepareFn alternate) {
    if (!valid_id(id) || !prepare) return false;
    auto& table = media_preparers();
    if (table.count(id) != 0) return false;
    table.emplace(id, ModMediaPreparer{std::move(prepare), std::move(alternate)});
    return true;
}

} // namespace VessikV4

// ---- Flat interface ------------------------------------------------------------------------------

extern "C" {

// The null test must come first: the call converts `id` to a `std::string`, which is undefined for
// a null pointer. A null callback needs no test here, as the C++ function refuses it.
int psx_mod_register_activation_plugin(const char* id, PsxModPluginFn fn) {
    return id != nullptr && VessikV4::mod_register_activation_plugin(id, fn) ? 1 : 0;
}
int psx_mod_register_session_reset_plugin(const char* id, PsxModPluginFn fn) {
    return id != nullptr && VessikV4::mod_register_session_reset_plugin(id, fn) ? 1 : 0;
}
int psx_mod_register_vblank_plugin(const char* id, PsxModPluginFn fn) {
    return id != nullptr && VessikV4::mod_register_vblank_plugin(id, fn) ? 1 : 0;
}
int psx_mod_register_pcm_plugin(const char* id, PsxModPcmFn fn) {
    return id != nullptr && VessikV4::mod_register_pcm_plugin(id, fn) ? 1 : 0;
}
int psx_mod_register_savestate_plugin(const char* id, PsxModPluginFn fn) {
    return id != nullptr && VessikV4::mod_register_savestate_plugin(id, fn) ? 1 : 0;
}
int psx_mod_register_function_entry_plugin(const char* id, uint32_t address, PsxModGuestFn fn) {
    if (id == nullptr || address == 0 || fn == nullptr) return 0;
    return VessikV4::mod_register_function_entry_plugin(id, address, fn) ? 1 : 0;
}
int psx_mod_register_function_filter_plugin(const char* id, uint32_t address, PsxModFilterFn fn) {
    if (id == nullptr || address == 0 || fn == nullptr) return 0;
    return VessikV4::mod_register_function_filter_plugin(id, address, fn) ? 1 : 0;
}
// Address 0 needs no test of its own, unlike in the two functions above: it lies below the
// guest-function window and is refused there.
int psx_mod_register_guest_function_plugin(const char* id, uint32_t address, PsxModGuestFn fn) {
    return id != nullptr && VessikV4::mod_register_guest_function_plugin(id, address, fn) ? 1 : 0;
}
int psx_mod_register_instruction_plugin(const char* id, uint32_t address, uint32_t word, PsxModGuestFn fn) {
    return id != nullptr && VessikV4::mod_register_instruction_plugin(id, address, word, fn) ? 1 : 0;
}
int psx_mod_register_memory_address_plugin(const char* id, uint32_t address, uint32_t word,
                                           PsxModMemoryAddressFn fn) {
    return id != nullptr && VessikV4::mod_register_memory_address_plugin(id, address, word, fn) ? 1 : 0;
}

} // extern "C"
