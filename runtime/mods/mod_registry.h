// The mod runtime's registries: plugins (native code that mods name by id), built-in resolvers
// and media preparers.
//
// Plugins. A plugin is the set of callbacks and hooks registered under one plugin id: single
// callbacks (save-state restored, activation, session reset, VBlank, PCM mix), function-entry and
// function-filter hooks, host implementations of guest functions in the reserved range
// 0x0F000000..0x0FFFFFFF (physical), instruction hooks and memory-address hooks on loads and stores
// in main RAM, and a marker for plugins that register function overrides. Built-in plugins, the
// game-specific modules and the replay plugin register from static constructors, so every table is
// created on first use and any static constructor may register; later registration works as well,
// and nothing is ever unregistered (but by the test-only clears). The package resolver asks
// `mod_plugin_registered`; activation and hook dispatch read the lists.
//
// Built-in resolvers: functions that compute a package's writes instead of its `[[patch]]` tables
// (a manifest's `resolver = "builtin:<id>"`). Media preparers: functions of game modules that turn
// a feature's input resources into the verified media its output resources name, run by
// `ModPackageManager::prepare_resources`. This program registers neither.
//
// No locks: registration runs during static construction, queries on the main thread; media
// preparers are only read while a preparation runs.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "runtime/include/psx_cpu.h"
#include "runtime/mods/mod_package.h"
#include "runtime/mods/mod_resolution.h"
#include "runtime/mods/mod_selection.h"

extern "C" {

typedef void (*PsxModPluginFn)(void);
typedef void (*PsxModPcmFn)(int16_t* samples, uint32_t count);
typedef void (*PsxModGuestFn)(CPUState* cpu, uint32_t pc);
typedef int (*PsxModFilterFn)(CPUState* cpu, uint32_t pc);
// Returns the effective address the hooked load or store is to use.
typedef uint32_t (*PsxModMemoryAddressFn)(const CPUState* cpu, uint32_t pc, uint32_t word, uint32_t address);

// The flat registrations for game modules and built-in plugins: 1 stored, 0 refused (a null id,
// and every refusal of the namespace operation of the same kind below).
int psx_mod_register_activation_plugin(const char* id, PsxModPluginFn fn);
int psx_mod_register_session_reset_plugin(const char* id, PsxModPluginFn fn);
int psx_mod_register_vblank_plugin(const char* id, PsxModPluginFn fn);
int psx_mod_register_pcm_plugin(const char* id, PsxModPcmFn fn);
int psx_mod_register_savestate_plugin(const char* id, PsxModPluginFn fn);
int psx_mod_register_function_entry_plugin(const char* id, uint32_t address, PsxModGuestFn fn);
int psx_mod_register_function_filter_plugin(const char* id, uint32_t address, PsxModFilterFn fn);
int psx_mod_register_guest_function_plugin(const char* id, uint32_t address, PsxModGuestFn fn);
int psx_mod_register_instruction_plugin(const char* id, uint32_t address, uint32_t word, PsxModGuestFn fn);
int psx_mod_register_memory_address_plugin(const char* id, uint32_t address, uint32_t word,
                                           PsxModMemoryAddressFn fn);

} // extern "C"

namespace VessikV4 {

// ---- Plugins -------------------------------------------------------------------------------------

// Exactly one of `entry` and `filter` is set. `address` is kept as registered (not masked).
struct ModFunctionEntryHook {
    std::uint32_t address = 0;
    PsxModGuestFn entry = nullptr;
    PsxModFilterFn filter = nullptr;
};

struct ModGuestFunction {
    std::uint32_t address = 0; // physical
    PsxModGuestFn callback = nullptr;
};

// Instruction and memory-address hooks share one list; exactly one callback is set.
struct ModInstructionHook {
    std::uint32_t address = 0; // physical
    std::uint32_t word = 0;
    PsxModGuestFn instruction = nullptr;
    PsxModMemoryAddressFn memory_address = nullptr;
};

struct RegisteredPlugin {
    PsxModPluginFn savestate = nullptr;
    PsxModPluginFn activation = nullptr;
    PsxModPluginFn session_reset = nullptr;
    PsxModPluginFn vblank = nullptr;
    PsxModPcmFn pcm = nullptr;
    std::vector<ModFunctionEntryHook> function_entry_hooks;
    std::vector<ModGuestFunction> guest_functions;
    std::vector<ModInstructionHook> instruction_hooks;
    bool function_override_marker = false;
};

// Each is refused (false) for an id that is not a valid id (mod_package.h), a null callback, or
// the slot already set; the first registration stays.
bool mod_register_savestate_plugin(const std::string& id, PsxModPluginFn fn);
bool mod_register_activation_plugin(const std::string& id, PsxModPluginFn fn);
bool mod_register_session_reset_plugin(const std::string& id, PsxModPluginFn fn);
bool mod_register_vblank_plugin(const std::string& id, PsxModPluginFn fn);
bool mod_register_pcm_plugin(const std::string& id, PsxModPcmFn fn);
// Any non-zero address; refused where the plugin already hooks the same physical address with
// either kind.
bool mod_register_function_entry_plugin(const std::string& id, std::uint32_t address, PsxModGuestFn fn);
bool mod_register_function_filter_plugin(const std::string& id, std::uint32_t address, PsxModFilterFn fn);
// A word-aligned address below 0xC0000000 whose physical address lies in 0x0F000000..0x0FFFFFFF,
// not yet taken by any plugin.
bool mod_register_guest_function_plugin(const std::string& id, std::uint32_t address, PsxModGuestFn fn);
// A word-aligned address in main RAM (physical below 0x00800000, not the kernel segment), where the
// plugin has no instruction or memory-address hook yet.
bool mod_register_instruction_plugin(const std::string& id, std::uint32_t address, std::uint32_t word,
                                     PsxModGuestFn fn);
// The same address rules, for a load or store word (LB LH LWL LW LBU LHU LWR SB SH SWL SW SWR LWC2
// SWC2); refused only where the plugin already has a memory-address hook for that address and word.
bool mod_register_memory_address_plugin(const std::string& id, std::uint32_t address, std::uint32_t word,
                                        PsxModMemoryAddressFn fn);
bool mod_register_function_override_marker(const std::string& id);

// Whether the id has any callback, hook or guest function, or the override marker.
bool mod_plugin_registered(const std::string& id);
// Ascending; ids whose only registration is the override marker are left out.
std::vector<std::string> mod_registered_plugin_ids();
PsxModPcmFn mod_pcm_callback(const std::string& id);
// Copies in registration order; empty for an unknown id.
std::vector<ModFunctionEntryHook> mod_function_entry_hooks(const std::string& id);
std::vector<ModGuestFunction> mod_guest_functions(const std::string& id);
std::vector<ModInstructionHook> mod_instruction_hooks(const std::string& id);
// Call the callback when the id has one; otherwise nothing.
void mod_invoke_activation_plugin(const std::string& id);
void mod_invoke_vblank_plugin(const std::string& id);
void mod_invoke_savestate_plugin(const std::string& id);
// Every session-reset callback of every registered id, in ascending id order.
void mod_reset_plugin_sessions();
void mod_clear_plugins_for_tests();

// ---- Built-in resolvers --------------------------------------------------------------------------

// What a built-in resolver may read of the resolution in progress.
struct ModBuiltinResolverContext {
    const std::map<std::string, const ModPackage*>& active; // package id -> selected version
    const ModSelections& selections;                        // the effective selections
};

// Appends writes and error texts to the plan's lists; false on failure.
using ModBuiltinResolver =
    std::function<bool(const ModPackage& package, const ModSelection& selection,
                       const ModBuiltinResolverContext& context, std::vector<ModResolution::Write>& writes,
                       std::vector<std::string>& errors)>;

std::map<std::string, ModBuiltinResolver>& builtin_resolvers();
// False, registering nothing, for an invalid id, an empty function or an id already registered.
bool mod_register_builtin_resolver(const std::string& id, ModBuiltinResolver resolver);
void mod_clear_builtin_resolvers_for_tests();

// ---- Media preparers -----------------------------------------------------------------------------

// What a preparer is handed for one feature.
struct ModPrepareContext {
    const ModPackage* package = nullptr; // the selected version; not owned
    std::string feature_id;
    std::filesystem::path disc_path;   // the session's disc image
    std::filesystem::path imports_dir; // a folder for imported media
    std::filesystem::path game_dir;    // the folder holding the mods root
    std::map<std::string, std::filesystem::path> inputs; // input resource id -> path (may be empty)
    std::function<bool(float, const std::string&)> progress; // may be empty; false cancels
};

// Fills `outputs` (resource id -> produced file) or returns false with a text in `error`.
using ModMediaPrepareFn = std::function<bool(const ModPrepareContext& context,
                                             std::map<std::string, std::filesystem::path>& outputs,
                                             std::string& error)>;

struct ModMediaPreparer {
    ModMediaPrepareFn prepare;   // the usual callback
    ModMediaPrepareFn alternate; // run instead when the caller's switch is set; may be empty
};

std::map<std::string, ModMediaPreparer>& media_preparers();

// False, registering nothing, for an id that is not a valid id, an empty first callback or an id
// already registered (the first registration stays).
bool mod_register_media_preparer(const std::string& id, ModMediaPrepareFn prepare, ModMediaPrepareFn alternate);

} // namespace VessikV4
