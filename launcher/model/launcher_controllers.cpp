// launcher_controllers.cpp — input sources, gamepad matching and the controller settings of the
// launcher model (launcher_controllers.h).
#include "launcher/model/launcher_controllers.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "launcher/model/launcher_cards.h"
#include "launcher/model/launcher_model.h"
#include "launcher/model/model_text.h"

namespace {

// An index outside the range is redirected to the nearest end seat instead of being rejected, so a
// call for player 9 changes seat 7 and a call for player -1 changes seat 0.
int clampp(int player) { return std::clamp(player, 0, 7); }

// A missing profile or a profile without an id counts as no match, so callers need no profile
// check of their own. The model pointer itself must not be null.
bool profile_is(const LauncherModel* m, const char* id) {
    return m->profile && m->profile->id && std::strcmp(m->profile->id, id) == 0;
}
bool mouse_ok(const LauncherModel* m) { return m->mouse_offered && profile_is(m, "psx"); }
bool lightgun_ok(const LauncherModel* m) { return m->lightgun_offered && profile_is(m, "psx"); }
// Both the table and a positive count are needed. When this holds, the fixed keyboard/gamepad rule
// in pad_mode_rule is off and launcher_model_set_pad_mode accepts ids from the table.
bool has_pad_modes(const LauncherModel* m) { return m->profile && m->profile->pad_modes && m->profile->pad_mode_count > 0; }

// Forgets the seat's device but leaves its source, dead zone and controller type alone. A pad_slot
// of 0 can stand for "no pad" because real slots are stored as instance id + 1.
void clear_device(LauncherModel* m, int p) {
    HolvanLauncherCSettings& s = m->settings;
    s.identity[p][0] = '\0';
    s.pad_name[p][0] = '\0';
    s.guid[p][0] = '\0';
    m->pad_label[p][0] = '\0';
    m->pad_current[p] = 0;
    s.pad_slot[p] = 0;
}

// After a source change: where the launcher manages a pad-mode-less controller type, a keyboard
// plays the digital pad (2) and a gamepad the analog one (1); NeGcon stays.
void pad_mode_rule(LauncherModel* m, int p) {
    if (!m->pad_type_select || !m->analog_pad || has_pad_modes(m)) return;
    int32_t& mode = m->settings.player_sources[p];
    if (mode == 3) return;
    // A seat on the mouse, the light gun or nothing matches neither branch and keeps its stored
    // mode.
    if (m->settings.source[p] == LAUNCHER_SRC_KEYBOARD) mode = 2;
    else if (m->settings.source[p] == LAUNCHER_SRC_GAMEPAD) mode = 1;
}

// The common path for assigning a source. The index p must already be within 0..7, and id, name
// and guid matter only for a gamepad. Each other kind ends in clear_device, so a seat that leaves
// the gamepad this way forgets which pad it had.
void set_source(LauncherModel* m, int p, int kind, int id, const char* name, const char* guid) {
    HolvanLauncherCSettings& s = m->settings;
    if (kind == LAUNCHER_SRC_MOUSE || kind == LAUNCHER_SRC_LIGHTGUN || kind < 0) {
        // A pointer kind that the profile or game does not offer becomes "none". A negative kind
        // fails both tests here, so -1 is stored as 0.
        const bool ok = kind == LAUNCHER_SRC_MOUSE ? mouse_ok(m) : kind == LAUNCHER_SRC_LIGHTGUN && lightgun_ok(m);
        s.source[p] = ok ? kind : LAUNCHER_SRC_NONE;
        clear_device(m, p);
    } else {
        if (kind > LAUNCHER_SRC_LIGHTGUN) {  // stored as the light gun, shown only where offered
            s.source[p] = LAUNCHER_SRC_LIGHTGUN;
            clear_device(m, p);
        } else {
            s.source[p] = kind;
            // The old identity belonged to the previous device. A caller that knows the new one
            // must write it after this call, as launcher_model_set_physical_source does; otherwise
            // the matching pass fills it in.
            s.identity[p][0] = '\0';
            if (kind != LAUNCHER_SRC_GAMEPAD) {
                clear_device(m, p);
            } else {
                launcher_text_copy(s.pad_name[p], name);
                // Another seat holding the same pad is emptied, found by its slot: for instance id
                // 3 that is a seat with slot 4. The inner call passes "none", so it cannot reach
                // this branch again.
                if (profile_is(m, "snes"))
                    for (int j = 0; j < 8; ++j)
                        if (j != p && s.source[j] == LAUNCHER_SRC_GAMEPAD && s.pad_slot[j] == id + 1)
                            set_source(m, j, LAUNCHER_SRC_NONE, 0, nullptr, nullptr);
                m->pad_current[p] = id;
                // The offset keeps instance id 0 distinct from "no pad": id 0 is stored as 1.
                s.pad_slot[p] = id + 1;
                launcher_text_copy(m->pad_label[p], name ? name : "Gamepad");
                launcher_text_copy(s.guid[p], guid);
            }
        }
    }
    // Has to come after the source is stored, because the rule reads it from the settings.
    pad_mode_rule(m, p);
}

// T can be a whole char array, which cannot be assigned, so the bytes are copied through a
// temporary. This is valid only for trivially copyable types.
template <typename T>
void swap_field(T& a, T& b) {
    T t;
    std::memcpy(&t, &a, sizeof t);
    std::memcpy(&a, &b, sizeof t);
    std::memcpy(&b, &t, sizeof t);
}

// Seats 1 and 2 trade their controller; identity and device name stay with the seat (the next
// matching pass fills an empty identity again).
void swap_seats(LauncherModel* m) {
    HolvanLauncherCSettings& s = m->settings;
    // The fields are exchanged directly rather than through set_source, which would clear device
    // data and could change the controller type. Dead zone and type therefore travel with the
    // controller unchanged.
    swap_field(s.source[0], s.source[1]);
    swap_field(s.player_sources[0], s.player_sources[1]);
    swap_field(s.deadzone[0], s.deadzone[1]);
    swap_field(s.guid[0], s.guid[1]);
    swap_field(m->pad_label[0], m->pad_label[1]);
    swap_field(m->pad_current[0], m->pad_current[1]);
    swap_field(s.pad_slot[0], s.pad_slot[1]);
}

// "manual" marks a pad that had no identity text. It is never compared with a pad's own identity,
// and such a seat is found again only through its slot.
bool manual(const char* identity) { return std::strcmp(identity, "manual") == 0; }

// The pad's GUID and identity as the model stores them (cut to the settings' fields).
bool guid_is(const LauncherPadInfo& pad, const char* guid) { return std::strncmp(pad.guid, guid, sizeof pad.guid) == 0; }
// Only the first 64 characters count, so longer identities that differ after that point are
// treated as equal.
bool identity_is(const LauncherPadInfo& pad, const char* identity) {
    return std::strncmp(pad.identity, identity, 64) == 0;
}

}  // namespace

void launcher_model_set_source(LauncherModel* m, int player, int kind, int instance_id, const char* name,
                               const char* guid) {
    if (m) set_source(m, clampp(player), kind, instance_id, name, guid);
}

void launcher_model_set_primary_source(LauncherModel* m, int kind, int id, const char* name, const char* guid) {
    if (!m) return;
    HolvanLauncherCSettings& s = m->settings;
    // The seat rules below cover seats 1 and 2 of a one-player game. In other cases the choice
    // goes straight to seat 1.
    if (profile_is(m, "psx") && m->mouse_offered && m->players == 1) {
        if (kind == LAUNCHER_SRC_MOUSE && s.source[0] == LAUNCHER_SRC_MOUSE) return;
        // With the mouse already in seat 2, asking for the mouse changes nothing. Asking for
        // another source first removes the mouse from seat 2 and then fills seat 1.
        if (s.source[1] == LAUNCHER_SRC_MOUSE) {
            if (kind == LAUNCHER_SRC_MOUSE) return;
            set_source(m, 1, LAUNCHER_SRC_NONE, 0, nullptr, nullptr);
        }
        if (kind == LAUNCHER_SRC_MOUSE) {
            // Seat 1's controller moves to an empty seat 2 before the mouse takes its place,
            // because set_source would erase its device. Gamepad/none becomes mouse/gamepad; if
            // seat 2 is occupied, seat 1's controller is simply replaced.
            if (s.source[1] == LAUNCHER_SRC_NONE && s.source[0] != LAUNCHER_SRC_NONE) swap_seats(m);
            set_source(m, 0, LAUNCHER_SRC_MOUSE, 0, nullptr, nullptr);
            return;
        }
        set_source(m, 0, kind, id, name, guid);
        // The same pad must not stay in both seats, so seat 2 is emptied when the GUIDs agree. The
        // comparison uses the stored copies, which are cut alike, and runs after seat 1 is
        // written. A pad without a GUID is skipped, since two empty texts would also compare
        // equal.
        if (kind == LAUNCHER_SRC_GAMEPAD && !launcher_text_empty(guid) && s.source[1] == LAUNCHER_SRC_GAMEPAD &&
            std::strcmp(s.guid[1], s.guid[0]) == 0)
            set_source(m, 1, LAUNCHER_SRC_NONE, 0, nullptr, nullptr);
        return;
    }
    set_source(m, 0, kind, id, name, guid);
}

// Steps through the kinds and changes only the source and, by rule, the controller type. The
// remembered device fields stay, so a gamepad seat that is cycled all the way round still knows
// its pad.
void launcher_model_cycle_player_src(LauncherModel* m, int player) {
    if (!m) return;
    const int p = clampp(player);
    int next = (m->settings.source[p] + 1) % 5;
    // The remainder keeps the sign in C++: a stored -3 gives -2 here, which is turned into "none".
    if (next < 0) next = 0;
    // The order of these two checks matters, because a skipped mouse falls through to the light
    // gun check. With neither offered, a gamepad (2) goes to 3, then 4, then 0.
    if (next == LAUNCHER_SRC_MOUSE && !mouse_ok(m)) next = LAUNCHER_SRC_LIGHTGUN;
    if (next == LAUNCHER_SRC_LIGHTGUN && !lightgun_ok(m)) next = LAUNCHER_SRC_NONE;
    m->settings.source[p] = next;
    pad_mode_rule(m, p);
}

void launcher_model_set_physical_source(LauncherModel* m, int player, const LauncherPadInfo* pad) {
    if (!m || !pad || player < 0 || player > 7) return;
    char name[64], guid[40];
    launcher_text_copy(name, sizeof name, pad->name);
    launcher_text_copy(guid, sizeof guid, pad->guid);
    set_source(m, player, LAUNCHER_SRC_GAMEPAD, static_cast<int>(pad->instance_id), name, guid);
    char identity[65];
    launcher_text_copy(identity, sizeof identity, pad->identity);
    // Must follow set_source, which empties the identity.
    launcher_text_copy(m->settings.identity[player], identity[0] ? identity : "manual");
}

void launcher_model_sync_physical_sources(LauncherModel* m, const LauncherPadInfo* pads, int n) {
    if (!m || !pads || n < 0 || n > LAUNCHER_MAX_PADS) return;
    HolvanLauncherCSettings& s = m->settings;
    // Seats beyond the visible players are not touched and keep their stored device.
    const int visible = launcher_model_visible_player_count(m);
    for (int p = 0; p < visible; ++p) {
        m->pad_current[p] = 0;
        if (s.source[p] != LAUNCHER_SRC_GAMEPAD) continue;
        const char* guid = s.guid[p];
        const char* identity = s.identity[p];
        int cand = -1;
        // First step: look for the remembered instance id, so slot 4 looks for id 3. The id alone
        // is not enough; a stored GUID must agree too, and so must a stored identity unless it is
        // "manual".
        if (s.pad_slot[p] != 0)
            for (int i = 0; i < n && cand < 0; ++i)
                if (static_cast<int32_t>(pads[i].instance_id) == s.pad_slot[p] - 1 && (!guid[0] || guid_is(pads[i], guid)) &&
                    (manual(identity) || !identity[0] || identity_is(pads[i], identity)))
                    cand = i;
        // Second step: search by GUID and identity. It is skipped for a hand-picked pad, and for a
        // seat that has a slot but no identity yet, so that such a seat waits for its exact pad
        // instead of taking a similar one.
        if (cand < 0 && !manual(identity) && !(s.pad_slot[p] != 0 && !identity[0])) {
            int hits = 0, hit = -1;
            for (int i = 0; i < n; ++i) {
                bool ok;
                // The strongest remembered data decides: the GUID, narrowed by identity if there
                // is one, then the identity alone, and with neither, any connected pad.
                if (guid[0]) ok = guid_is(pads[i], guid) && (!identity[0] || identity_is(pads[i], identity));
                else if (identity[0]) ok = identity_is(pads[i], identity);
                else ok = true;
                if (ok) ++hits, hit = i;
            }
            // Only a single match is accepted. Two pads with the same GUID and no stored identity
            // give two hits, and the seat stays without a pad rather than guessing.
            if (hits == 1) cand = hit;
            // Nothing remembered: two gamepad players with the same (empty) GUID would fight over
            // one pad, so neither takes it.
            if (cand >= 0 && s.pad_slot[p] == 0 && !identity[0])
                for (int q = 0; q < visible; ++q)
                    if (q != p && s.source[q] == LAUNCHER_SRC_GAMEPAD && std::strcmp(s.guid[q], guid) == 0) cand = -1;
        }
        // Only lower seats are checked because they are already settled in this pass, while higher
        // ones still hold values from the last pass. On a conflict the lower seat keeps the pad.
        if (cand >= 0)
            for (int q = 0; q < p; ++q)
                if (s.source[q] == LAUNCHER_SRC_GAMEPAD && m->pad_current[q] == static_cast<int32_t>(pads[cand].instance_id)) cand = -1;
        // Without a match the settings stay as they are, so a later pass can tie the pad again.
        // The label falls back to the last known device name.
        if (cand < 0) {
            launcher_text_copy(m->pad_label[p], s.pad_name[p][0] ? s.pad_name[p] : "Gamepad (choose device)");
            continue;
        }
        const LauncherPadInfo& pad = pads[cand];
        m->pad_current[p] = static_cast<int32_t>(pad.instance_id);
        // Refreshing the slot lets the next pass find the pad in the first step, even if it came
        // back under a new instance id.
        s.pad_slot[p] = static_cast<int32_t>(pad.instance_id) + 1;
        // An identity that is already stored is never replaced here, only an empty one is filled.
        if (!identity[0]) {
            char id[65];
            launcher_text_copy(id, sizeof id, pad.identity);
            launcher_text_copy(s.identity[p], id[0] ? id : "manual");
        }
        char name[64];
        launcher_text_copy(name, sizeof name, pad.name);
        launcher_text_copy(s.pad_name[p], name);
        // Pads with equal names are numbered in poll order. For "Pad", "Other", "Pad" with the
        // third one chosen, same is 2 and ordinal is 2, giving "Pad (2)". A unique name gets no
        // number.
        int same = 0, ordinal = 0;
        for (int i = 0; i < n; ++i)
            if (std::strncmp(pads[i].name, name, sizeof name) == 0) {
                ++same;
                if (i <= cand) ++ordinal;
            }
        if (same >= 2) std::snprintf(m->pad_label[p], sizeof m->pad_label[p], "%s (%d)", name, ordinal);
        else launcher_text_copy(m->pad_label[p], name[0] ? name : "Gamepad");
    }
}

void launcher_model_set_pad_mode(LauncherModel* m, int player, int mode) {
    if (!m || !m->pad_type_select || !m->analog_pad) return;
    const int p = clampp(player);
    int32_t& stored = m->settings.player_sources[p];
    // NeGcon is tested first and does not depend on the profile's mode table. If it is
    // unavailable, mode 3 can still be stored when the table lists that id; otherwise the request
    // has no effect.
    if (mode == 3 && launcher_model_negcon_mode_available(m)) {
        stored = 3;
    } else if (mode != 3 && !has_pad_modes(m)) {
        // A keyboard seat accepts only the digital pad, so a request for mode 1 leaves the stored
        // value alone. Other sources are clamped: 0 becomes 1 and 7 becomes 2.
        if (m->settings.source[p] == LAUNCHER_SRC_KEYBOARD) {
            if (mode == 2) stored = 2;
        } else {
            stored = std::clamp(mode, 1, 2);
        }
    } else if (has_pad_modes(m)) {
        // An id that is not in the table leaves the stored mode unchanged.
        for (int i = 0; i < m->profile->pad_mode_count; ++i)
            if (m->profile->pad_modes[i].id == mode) stored = mode;
    }
}

int launcher_model_negcon_mode_available(const LauncherModel* m) {
    return m && m->negcon_offered && profile_is(m, "psx") ? 1 : 0;
}
int launcher_model_mouse_source_available(const LauncherModel* m) { return m && mouse_ok(m) ? 1 : 0; }
int launcher_model_guncon_source_available(const LauncherModel* m) { return m && lightgun_ok(m) ? 1 : 0; }
int launcher_model_source_is_pointer(int kind) { return kind == LAUNCHER_SRC_MOUSE || kind == LAUNCHER_SRC_LIGHTGUN; }

int launcher_model_active_button_count(const LauncherModel* m, int player) {
    if (!m) return 0;
    const int p = clampp(player);
    // 12 applies only without a profile. Otherwise the profile's count is used, replaced by the
    // row of the seat's current mode if one matches. A base of 14 with 2 extra buttons gives 16.
    int base = 12;
    if (m->profile) {
        base = m->profile->button_count;
        if (has_pad_modes(m))
            for (int i = 0; i < m->profile->pad_mode_count; ++i)
                if (m->profile->pad_modes[i].id == m->settings.player_sources[p]) {
                    base = m->profile->pad_modes[i].button_count;
                    break;
                }
    }
    return std::clamp(base + m->extra_button_count, 0, 24);
}

const char* launcher_model_button_label(const LauncherModel* m, int i) {
    if (!m || !m->profile || i < 0) return "?";
    const int own = m->profile->button_count;
    const char* name = nullptr;
    // Extra buttons continue the numbering after the profile's own: with 12 own buttons, index 13
    // is the second extra name. A missing table or name ends as "?".
    if (i < own) name = m->profile->buttons ? m->profile->buttons[i].name : nullptr;
    else if (i - own < m->extra_button_count && m->extra_button_names) name = m->extra_button_names[i - own];
    return name ? name : "?";
}

// The result may point into the model's own label or settings text, so it follows later changes
// and must not be kept beyond the model's life.
const char* launcher_model_player_src_label(const LauncherModel* m, int player) {
    if (!m) return "None";
    const int p = clampp(player);
    const HolvanLauncherCSettings& s = m->settings;
    switch (s.source[p]) {
    case LAUNCHER_SRC_MOUSE:
        return mouse_ok(m) ? "PS1 Mouse" : "None";
    case LAUNCHER_SRC_GAMEPAD:
        // The plain "Gamepad" label is what set_source writes for a nameless pad. It counts as no
        // label here, so that a more telling text can be tried first.
        if (m->pad_label[p][0] && std::strcmp(m->pad_label[p], "Gamepad") != 0) return m->pad_label[p];
        if (profile_is(m, "wii")) return s.pad_name[p][0] ? s.pad_name[p] : "Gamepad (choose device)";
        return s.guid[p][0] ? s.guid[p] : "Gamepad";
    case LAUNCHER_SRC_KEYBOARD:
        if (p == 0 && m->keyboard_mouse_offered) return s.mouse_source ? "Keyboard + Mouse" : "Keyboard";
        return "Keyboard";
    default:
        // Stored values above the light gun's are shown like the light gun; "none" and negative
        // values give "None".
        if (s.source[p] >= LAUNCHER_SRC_LIGHTGUN) return lightgun_ok(m) ? "GunCon" : "None";
        return "None";
    }
}

int launcher_model_mouse_pair_available(const LauncherModel* m) { return m && mouse_ok(m) && m->players == 1 ? 1 : 0; }

// Ports count from 1 and 0 means that no mouse is placed. The pad seat function below answers for
// the opposite seat and counts from 0: a mouse in port 1 leaves the pad in seat index 1.
int launcher_model_mouse_pair_port(const LauncherModel* m) {
    if (!launcher_model_mouse_pair_available(m)) return 0;
    if (m->settings.source[0] == LAUNCHER_SRC_MOUSE) return 1;
    return m->settings.source[1] == LAUNCHER_SRC_MOUSE ? 2 : 0;
}

int launcher_model_mouse_pair_pad_seat(const LauncherModel* m) {
    if (!launcher_model_mouse_pair_available(m)) return -1;
    if (m->settings.source[0] == LAUNCHER_SRC_MOUSE) return 1;
    return m->settings.source[1] == LAUNCHER_SRC_MOUSE ? 0 : -1;
}

void launcher_model_set_mouse_pair_port(LauncherModel* m, int port) {
    const int now = launcher_model_mouse_pair_port(m);
    // A null model or an unplaced mouse gives port 0, so nothing is swapped. Otherwise both seats
    // trade places, which moves the pad to the port the mouse has left.
    if (now != 0 && (port == 1 || port == 2) && port != now) swap_seats(m);
}

// Either value of `on` puts player 1 on the keyboard and drops its pad; the flag only decides
// whether the mouse is used alongside it.
void launcher_model_set_mouse_source(LauncherModel* m, int on) {
    if (!m || !m->keyboard_mouse_offered) return;
    m->settings.source[0] = LAUNCHER_SRC_KEYBOARD;
    clear_device(m, 0);
    pad_mode_rule(m, 0);
    m->settings.mouse_source = on ? 1 : 0;
}

void launcher_model_set_deadzone(LauncherModel* m, int player, int value) {
    if (m) m->settings.deadzone[clampp(player)] = std::clamp(value, 0, 100);
}

int launcher_model_deadzone_delta(LauncherModel* m, int player, int delta) {
    if (!m) return 0;
    int32_t& d = m->settings.deadzone[clampp(player)];
    // The sum is formed in a wider type so that a large delta cannot overflow before clamping: 90
    // + 20 ends at 100.
    d = static_cast<int32_t>(std::clamp(static_cast<long long>(d) + delta, 0LL, 100LL));
    return 0;
}

void launcher_model_set_mouse_sensitivity(LauncherModel* m, float value) {
    // The comparison is arranged so that a NaN fails it and becomes the minimum of 0.01 instead of
    // being stored.
    if (m) m->settings.mouse_sensitivity = value >= 0.01f ? std::min(value, 0.5f) : 0.01f;
}
void launcher_model_toggle_mouse_invert_x(LauncherModel* m) {
    if (m) m->settings.mouse_invert_x = m->settings.mouse_invert_x ? 0 : 1;
}
void launcher_model_toggle_mouse_invert_y(LauncherModel* m) {
    if (m) m->settings.mouse_invert_y = m->settings.mouse_invert_y ? 0 : 1;
}
void launcher_model_set_mouse_bind(LauncherModel* m, int mouse_button, int controller_button) {
    // Any negative controller button is stored as -1, so readers need to test for just one unbound
    // value.
    if (m && mouse_button >= 0 && mouse_button <= 2)
        m->settings.mouse_binds[mouse_button] = controller_button < 0 ? -1 : controller_button;
}
void launcher_model_set_gyro_sensitivity(LauncherModel* m, float value) {
    // Ignored when the game offers no gyro. The range is 0.25 to 4, and a NaN ends at 0.25.
    if (m && m->gyro_offered) m->settings.gyro_sensitivity = value >= 0.25f ? std::min(value, 4.0f) : 0.25f;
}
