// psx_kb_profiles.cpp — the PlayStation keyboard-profile adapters (see psx_kb_profiles.h).
#include "launcher/binds/psx_kb_profiles.h"

#include <cstdint>
#include <cstring>

#include "launcher/binds/psx_binds.h"

namespace {

// Like the functions after it, this one ignores its adapter argument, so both tables below can
// share the same functions; what tells one binding from another is the file, player, row and slot
// passed in.
int adapter_get(const HvuiKbAdapter*, const char* file, int player, int row, int slot) {
    return hvui_psx_binds_get_slot(file, player, row, slot);
}
// Takes no file, unlike its neighbours: the default depends on player, row and slot alone.
int adapter_default(const HvuiKbAdapter*, int player, int row, int slot) {
    return hvui_psx_binds_default_key(player, row, slot);
}
// One write for the whole profile, not one per key.
int adapter_apply(const HvuiKbAdapter*, const char* file, int player, const int* keys) {
    // The caller must pass at least PSX_BINDS_ROWS * 2 keys, which is 48 for 24 rows of two;
    // neither a null pointer nor a shorter array is detected.
    int32_t all[PSX_BINDS_ROWS * 2];
    // Copies element by element, keeping the order, because the store call gets an int32_t array
    // while the interface hands over plain int.
    for (int i = 0; i < PSX_BINDS_ROWS * 2; ++i) all[i] = keys[i];
    return hvui_psx_binds_set_player(file, player, all);
}
int adapter_reset(const HvuiKbAdapter*, const char* file, int player) { return hvui_psx_binds_reset(file, player); }
int adapter_save(const HvuiKbAdapter*, const char* file, int player, const char* path) {
    return hvui_psx_binds_save_profile(file, player, path);
}
int adapter_load(const HvuiKbAdapter*, const char* file, int player, const char* path) {
    return hvui_psx_binds_load_profile(file, player, path);
}
int adapter_matches(const HvuiKbAdapter*, const char* file, int player, const char* path) {
    return hvui_psx_binds_matches_profile(file, player, path);
}
int adapter_is_default(const HvuiKbAdapter*, const char* file, int player) {
    return hvui_psx_binds_is_default(file, player);
}

// Values are positional, so their order must follow the fields of HvuiKbAdapter. The 2 is the keys
// per row and must agree with the array size in adapter_apply.
const HvuiKbAdapter kPsxAdapter = {
    "psx", "VESSIK_KEYBOARD_PROFILES_DIR", "vessik/keyboard-profiles", PSX_BINDS_PLAYERS, PSX_BINDS_ROWS, 2,
    kPsxBindsRowKeys, adapter_get, adapter_default, adapter_apply, adapter_reset, adapter_save, adapter_load,
    adapter_matches, adapter_is_default,
};
// Differs from the table above only in its name and the two null folder entries.
const HvuiKbAdapter kPs2Adapter = {
    "ps2", nullptr, nullptr, PSX_BINDS_PLAYERS, PSX_BINDS_ROWS, 2,
    kPsxBindsRowKeys, adapter_get, adapter_default, adapter_apply, adapter_reset, adapter_save, adapter_load,
    adapter_matches, adapter_is_default,
};

}  // namespace

// Matching is exact and case-sensitive, so "PSX" yields null. The result points to a static
// constant that callers must not free.
const HvuiKbAdapter* hvui_psx_kb_adapter(const char* system) {
    // Must come first, since strcmp needs a valid string.
    if (!system) return nullptr;
    if (!std::strcmp(system, "psx")) return &kPsxAdapter;
    if (!std::strcmp(system, "ps2")) return &kPs2Adapter;
    return nullptr;
}
