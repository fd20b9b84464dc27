// other_kb_profiles.cpp — the other systems' keyboard-profile adapters of other_kb_profiles.h.
#include "launcher/binds/other_kb_profiles.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "launcher/binds/keybinds.h"
#include "launcher/binds/other_binds.h"
#include "launcher/model/launcher_model.h"

namespace {

// The order is the row order of the NES store, and the Game Boy adapters reuse the table because
// their eight rows run the same way.
constexpr const char* kNesRows[8] = {"up", "down", "left", "right", "a", "b", "start", "select"};
// Position is the row number passed to the Genesis store, so row 6 is "c" and row 7 is "start".
constexpr const char* kGenesisRows[12] = {"up", "down", "left", "right", "a", "b", "c", "start", "x", "y", "z", "mode"};

// ---- NES ----
int kbn_get(const HvuiKbAdapter*, const char* file, int player, int row, int) {
    return hvui_nes_binds_get(file, player, row);
}
int kbn_def(const HvuiKbAdapter*, int player, int row, int) { return hvui_nes_binds_default(player, row); }
int kbn_apply(const HvuiKbAdapter*, const char* file, int player, const int* keys) {
    for (int row = 0; row < 8; ++row) hvui_nes_binds_set(file, player, row, keys[row]);
    return 1;
}

// ---- Genesis ----
int kbg_get(const HvuiKbAdapter*, const char* file, int player, int row, int) {
    return hvui_genesis_binds_get_key(file, player, row);
}
int kbg_def(const HvuiKbAdapter*, int player, int row, int) { return hvui_genesis_binds_default_key(player, row); }
int kbg_apply(const HvuiKbAdapter*, const char* file, int player, const int* keys) {
    // Only the key half of each row is written; the pad bindings are not touched here.
    for (int row = 0; row < 12; ++row) hvui_genesis_binds_set_key(file, player, row, keys[row]);
    return 1;
}

// ---- Game Boy ----
int kbb_get(const HvuiKbAdapter*, const char* file, int, int row, int slot) {
    return hvui_gb_binds_get_slot(file, row, slot);
}
int kbb_def(const HvuiKbAdapter*, int, int row, int slot) { return hvui_gb_binds_default(row, slot); }
// Every place is emptied first, so a key the profile moves never clears its new place.
int kbb_apply(const HvuiKbAdapter*, const char* file, int, const int* keys) {
    // The outer index is the row, and the profile holds two keys per row, so row 3, slot 1 is
    // keys[7].
    for (int row = 0; row < 8; ++row)
        for (int slot = 0; slot < 2; ++slot) hvui_gb_binds_set_slot(file, row, slot, 0);
    // Zero entries need no call, since the first pass already left their places empty. A key
    // listed twice still ends in one place, as the store allows no duplicates.
    for (int row = 0; row < 8; ++row)
        for (int slot = 0; slot < 2; ++slot)
            if (keys[row * 2 + slot] > 0) hvui_gb_binds_set_slot(file, row, slot, keys[row * 2 + slot]);
    return 1;
}

// ---- N64: the keyboard device's key bindings ----
int n64_key(int32_t kind, int32_t code) { return kind == 1 && code >= 0 ? code : 0; }
int kb6_get(const HvuiKbAdapter*, const char* file, int, int row, int slot) {
    int32_t kind, code;
    hvui_n64_binds_get(file, 0, row, slot, &kind, &code);
    return n64_key(kind, code);
}
int kb6_def(const HvuiKbAdapter*, int, int row, int slot) {
    int32_t kind, code;
    hvui_n64_binds_default(0, row, slot, &kind, &code);
    return n64_key(kind, code);
}
int kb6_apply(const HvuiKbAdapter*, const char* file, int, const int* keys) {
    for (int row = 0; row < 18; ++row)
        for (int slot = 0; slot < 2; ++slot) {
            const int key = keys[row * 2 + slot];
            // A missing key is stored as {0, -1}, the store's empty binding, so {1, 0} never
            // reaches the file. Whatever the slot held before is replaced, including a binding
            // that is not a key.
            hvui_n64_binds_set(file, 0, row, slot, key > 0 ? 1 : 0, key > 0 ? key : -1);
        }
    return 1;
}

// ---- Every other system: the per-player keybinds store ----
constexpr int kKbIndexSnes[12] = {8, 9, 10, 11, 0, 1, 2, 3, 4, 5, 6, 7};
// Same order as the 12-row table without index 3, so row 7 gives 4 here instead of 3.
constexpr int k3doKbIndex[11] = {8, 9, 10, 11, 0, 1, 2, 4, 5, 6, 7};
// Leaves out indices 2 and 3, so row 6 gives 4.
constexpr int kGbaKbIndex[10] = {8, 9, 10, 11, 0, 1, 4, 5, 6, 7};
const int* s_generic_ids = kKbIndexSnes;  // the table of the last generic adapter handed out

int kbk_get(const HvuiKbAdapter*, const char*, int player, int row, int) {
    // Players are 0-based here and 1-based in the keybinds store. The file argument is ignored.
    return holvanui_keybinds_get_button(player + 1, s_generic_ids[row]);
}
int kbk_def(const HvuiKbAdapter*, int player, int row, int) {
    return holvanui_keybinds_default_button(player + 1, s_generic_ids[row]);
}
int kbk_apply(const HvuiKbAdapter* a, const char*, int player, const int* keys) {
    // The row count comes from the adapter because it varies by system, and it never exceeds the
    // length of the current index table.
    for (int row = 0; row < a->rows; ++row) holvanui_keybinds_set_button(player + 1, s_generic_ids[row], keys[row]);
    // The setters run first and a single save follows, after the last row.
    holvanui_keybinds_save();
    return 1;
}

const HvuiKbAdapter kKbNes = {"nes", nullptr, nullptr, 4, 8, 1, kNesRows, kbn_get, kbn_def, kbn_apply,
                              nullptr, nullptr, nullptr, nullptr, nullptr};
const HvuiKbAdapter kKbGenesis = {"genesis", nullptr, nullptr, 2, 12, 1, kGenesisRows, kbg_get, kbg_def, kbg_apply,
                                  nullptr, nullptr, nullptr, nullptr, nullptr};
const HvuiKbAdapter kKbGb = {"gb", nullptr, nullptr, 1, 8, 2, kNesRows, kbb_get, kbb_def, kbb_apply,
                             nullptr, nullptr, nullptr, nullptr, nullptr};
const HvuiKbAdapter kKbGbc = {"gbc", nullptr, nullptr, 1, 8, 2, kNesRows, kbb_get, kbb_def, kbb_apply,
                              nullptr, nullptr, nullptr, nullptr, nullptr};
// Filled again on each request, so a pointer from an earlier request shows the newest content.
HvuiKbAdapter s_n64, s_generic;

// Row ids built once per profile.
struct LabelIds {
    const LauncherSystemProfile* profile = nullptr;
    char ids[32][24];
    // These point into ids of the same object, so a copied LabelIds would still refer to the
    // original's text.
    const char* ptrs[32];
};
const char* const* label_ids(LabelIds& cache, const LauncherSystemProfile* profile) {
    // The profile is compared by address only; a profile edited in place keeps the ids built
    // earlier.
    if (cache.profile == profile) return cache.ptrs;
    cache.profile = profile;
    for (int i = 0; i < 32; ++i) {
        // Rows past the button count, or without a name, fall through to "button" plus the row
        // number, so all 32 pointers are usable.
        const char* name = profile && i < profile->button_count && profile->buttons ? profile->buttons[i].name : nullptr;
        if (name && *name) {
            size_t n = 0;
            // Stops at 23 characters to leave room for the terminator. A name such as "D-Pad Up"
            // becomes "d_pad_up".
            for (; name[n] && n < sizeof cache.ids[i] - 1; ++n) {
                // The cast matters because isalnum and tolower are undefined for negative char
                // values other than EOF.
                const unsigned char c = static_cast<unsigned char>(name[n]);
                cache.ids[i][n] = std::isalnum(c) ? char(std::tolower(c)) : '_';
            }
            cache.ids[i][n] = '\0';
        } else {
            std::snprintf(cache.ids[i], sizeof cache.ids[i], "button%d", i);
        }
        cache.ptrs[i] = cache.ids[i];
    }
    return cache.ptrs;
}
// Separate caches keep the N64 labels intact when a generic profile is requested, and the reverse.
LabelIds s_generic_labels, s_n64_labels;

}  // namespace

HvuiKbControlIds hvui_kb_control_ids(const char* system_id) {
    if (system_id && !std::strcmp(system_id, "3do")) return {k3doKbIndex, 11};
    if (system_id && !std::strcmp(system_id, "gba")) return {kGbaKbIndex, 10};
    // A null id also gets the full 12-row table.
    return {kKbIndexSnes, 12};
}

const char* const* hvui_kb_label_ids(const LauncherSystemProfile* profile) { return label_ids(s_generic_labels, profile); }

const HvuiKbAdapter* hvui_other_kb_adapter(const LauncherSystemProfile* profile) {
    if (!profile || !profile->id) return nullptr;
    const char* id = profile->id;
    if (!std::strcmp(id, "psx") || !std::strcmp(id, "ps2")) return nullptr;
    if (!std::strcmp(id, "nes")) return &kKbNes;
    if (!std::strcmp(id, "genesis")) return &kKbGenesis;
    if (!std::strcmp(id, "gb")) return &kKbGb;
    if (!std::strcmp(id, "gbc")) return &kKbGbc;
    if (!std::strcmp(id, "n64")) {
        // The labels come from the profile's button names, so they follow its button order, while
        // the callbacks use the N64 store's input order.
        s_n64 = {"n64", nullptr, nullptr, 4, 18, 2, label_ids(s_n64_labels, profile), kb6_get, kb6_def, kb6_apply,
                 nullptr, nullptr, nullptr, nullptr, nullptr};
        return &s_n64;
    }
    const HvuiKbControlIds controls = hvui_kb_control_ids(id);
    // The generic callbacks read this table, not the adapter, so it must change together with
    // s_generic.
    s_generic_ids = controls.ids;
    // The smaller count keeps rows within both the profile's buttons and the index table: 12
    // buttons on "gba" give 10 rows, 8 buttons give 8.
    const int rows = std::min(profile->button_count, controls.rows);
    if (rows <= 0) return nullptr;
    s_generic = {id, nullptr, nullptr, 8, rows, 1, hvui_kb_label_ids(profile), kbk_get, kbk_def, kbk_apply,
                 nullptr, nullptr, nullptr, nullptr, nullptr};
    return &s_generic;
}
