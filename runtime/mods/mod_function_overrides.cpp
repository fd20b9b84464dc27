// mod_function_overrides.cpp — plugins' function overrides (records armed into the override table
// of func_override.c by plugin activation) and function replacements, the lighter form consulted
// only on the RAM path (see mod_runtime_hooks.h).
#include <cstring>
#include <string>
#include <vector>

#include "runtime/mods/mod_hooks_internal.h"
#include "runtime/mods/mod_registry.h"
#include "runtime/mods/mod_runtime_hooks.h"
#include "vessik_byte_order.h"

namespace VessikV4 {
namespace {

// Drops the segment bits, so 0x80010000 and 0xA0010000 both become 0x00010000 and match the same
// replacement.
constexpr uint32_t kPhysicalMask = 0x1FFFFFFFu;
constexpr int kReplacementSlots = 64;

struct Replacement {
    uint32_t address = 0; // physical
    PsxModReplacementFn fn = nullptr;
};

// Live entries fill the slots from 0 up to replacement_count without gaps, with at most one per
// physical address. Slots past the count are stale and are not read.
Replacement replacements[kReplacementSlots];
// An alias of a global counter, so changing it here changes what other code sees under the global
// name.
int& replacement_count = g_psx_mod_function_replacements;
int replacement_depth = 0;

} // namespace

// The list is a function-local static, built on first use, so a registration made during static
// initialisation already finds it constructed.
std::vector<FunctionOverridePlugin>& function_override_plugins() {
    static std::vector<FunctionOverridePlugin> records;
    return records;
}

// The table's package-armed entries and the flags here are cleared together so that they agree.
// The records stay registered.
void disarm_package_overrides() {
    func_override_reset_package_armed();
    for (FunctionOverridePlugin& r : function_override_plugins()) r.armed = false;
}

// The context must be the plugin the override belongs to. The result starts at 0, so a call that
// ends before fn returns counts as not handled; any non-zero answer becomes 1.
int invoke_package_override(CPUState* cpu, FuncOverrideFn fn, void* context) {
    const auto* plugin = static_cast<const ModResolution::Plugin*>(context);
    int handled = 0;
    mod_guarded_call(plugin, [&] {
        ModCallbackScope scope(plugin, cpu);
        handled = fn(cpu);
    });
    return handled != 0 ? 1 : 0;
}

} // namespace VessikV4

using namespace VessikV4;

extern "C" {

int psx_mod_register_function_override(const char* name, uint32_t address, FuncOverrideFn fn,
                                       const void* guard_bytes, uint32_t guard_count, int32_t cycles) {
    // guard_count counts 32-bit words, so guard_bytes must hold four times as many bytes. Physical
    // address 0 is refused in any segment, and -1 is the lowest cycle value accepted.
    if (name == nullptr || *name == 0 || (address & kPhysicalMask) == 0 || (address & 3u) != 0 || fn == nullptr ||
        guard_count > FUNC_OVERRIDE_MAX_GUARDS || (guard_count != 0 && guard_bytes == nullptr) || cycles < -1)
        return 0;
    const std::string text(name);
    // The part before the first colon is the plugin id: "a:b:c" belongs to "a", and a name without
    // a colon is its own id. ":x" and "x:" are refused.
    const size_t colon = text.find(':');
    if (colon == 0 || (colon != std::string::npos && colon + 1 == text.size())) return 0;
    auto& records = function_override_plugins();
    for (const FunctionOverridePlugin& r : records)
        if (r.name == text && r.address == address) return 0;
    FunctionOverridePlugin record;
    record.name = text;
    record.plugin_id = colon == std::string::npos ? text : text.substr(0, colon);
    record.address = address;
    record.fn = fn;
    const auto* bytes = static_cast<const uint8_t*>(guard_bytes);
    for (uint32_t i = 0; i < guard_count; ++i)
        record.guard_words[i] = vessik_le32(bytes + 4 * i);
    record.guard_count = guard_count;
    record.cycles = cycles;
    records.push_back(std::move(record));
    // record has been moved from, so the id is read from the stored copy.
    mod_register_function_override_marker(records.back().plugin_id);
    return 1;
}

int psx_mod_set_function_replacement(uint32_t address, PsxModReplacementFn fn) {
    if (address == 0 || (address & 3u) != 0) return 0;
    const uint32_t phys = address & kPhysicalMask;
    for (int i = 0; i < replacement_count; ++i) {
        if (replacements[i].address != phys) continue;
        // Removal moves the last entry into the gap: taking A out of A, B, C leaves C, B. The
        // order may change because addresses are unique.
        if (fn != nullptr) replacements[i].fn = fn;
        else replacements[i] = replacements[--replacement_count];
        return 1;
    }
    // Removing an address that has no replacement counts as success.
    if (fn == nullptr) return 1;
    if (replacement_count >= kReplacementSlots) return 0;
    replacements[replacement_count++] = {phys, fn};
    return 1;
}

int psx_mod_try_function_replacement(CPUState* ctx, uint32_t pc) {
    if (ctx == nullptr || replacement_count == 0) return 0;
    const uint32_t phys = pc & kPhysicalMask;
    for (int i = 0; i < replacement_count; ++i) {
        if (replacements[i].address != phys) continue;
        // The return address is taken before the call because the replacement may overwrite ra.
        // The function pointer is copied too, so the call does not depend on the slot staying
        // unchanged.
        const uint32_t ra = ctx->gpr[31];
        const PsxModReplacementFn fn = replacements[i].fn;
        ++replacement_depth;
        int handled = 0;
        mod_guarded_call(nullptr, [&] { handled = fn(ctx, pc); }); // a replacement has no plugin
        --replacement_depth;
        // A declined call leaves next_pc as the replacement left it and answers 0; only a handled
        // one continues at the saved return address.
        if (handled == 0) return 0;
        ctx->next_pc = ra;
        return 1;
    }
    return 0;
}

int psx_mod_function_replacement_at(uint32_t pc) {
    const uint32_t phys = pc & kPhysicalMask;
    for (int i = 0; i < replacement_count; ++i)
        if (replacements[i].address == phys) return 1;
    return 0;
}

int psx_mod_function_replacement_depth(void) { return replacement_depth; }
void psx_mod_function_replacement_restore_depth(int depth) { replacement_depth = depth; }
// Resetting the count is enough to empty the table; the depth of replacements still running is
// left alone.
void psx_mod_clear_function_replacements(void) { replacement_count = 0; }

} // extern "C"
