// adapter_slots.cpp — the adapter's state, its routing rule, the simple slots and the table.
#include <cstdio>
#include <cstring>

#include "launcher/host_bridge/game_info_bridge.h"
#include "runtime/host/launcher_media.h"
#include "runtime/host/netplay_launch.h"
#include "runtime/mods/mod_netplay_plan.h"
#include "runtime/mods/mod_netplay_profile.h"
#include "runtime/netplay/adapter/adapter_internal.h"
#include "runtime/netplay/adapter/lan_lobby_net.h"
#include "runtime/netplay/adapter/match_start.h"
#include "runtime/netplay/adapter/netplay_adapter.h"
#include "runtime/netplay/lobby/account.h"
#include "runtime/netplay/lobby/lobby_automatch.h"
#include "runtime/netplay/lobby/lobby_caps.h"
#include "runtime/netplay/lobby/lobby_client.h"
#include "runtime/netplay/lobby/lobby_handoff.h"

// Holds the netplay settings kept on this machine and the callback table through which the
// launcher drives netplay. Most callbacks are thin: they pass a call to the lobby, account or
// automatch module, or answer for a LAN room, where that server has no say. Option getters prefer
// the match capabilities of the joined room and fall back to the g_lnch_ globals here, which the
// match start code reads as well. The table gets its fixed slots at static initialization; the
// remaining slots are filled each time the launcher asks for the table, after
// ae_np_offer_to_launcher has installed the hooks.
std::string g_lnch_lobby_url;
std::string g_lnch_netplay_game_name;
int32_t g_lnch_game_players = 2;
// This delay and the prediction below are the local choice, shown while no valid room capabilities
// exist. For a LAN match lan_start clamps them to 2..20 and 2..16 before it writes them into the
// start message.
int32_t g_lnch_lobby_input_delay = 6;
int32_t g_lnch_lobby_input_prediction = 10;
int32_t g_lnch_rollback = 1;
bool g_lnch_chat_was_seated = false;
int32_t g_lnch_force_turn = 0;
int32_t g_lnch_force_input_relay = 0;
int32_t g_lnch_relay_host = 1;
int32_t g_lnch_relay_via_ice = 1;
int32_t g_lnch_multitap_analog = 1;
int32_t g_lnch_guest_memcard = 1;
int32_t g_lnch_host_max_slots = 2;
int32_t g_lnch_list_scope = 0;
// An empty string means the mod plan holds. Any text here makes both lobby_start and lan_start
// return -1.
std::string g_lnch_mod_plan_error;
// The launch record of a LAN match. Its enabled field doubles as the pending mark:
// ae_np_launch_pending builds the record only while enabled is 0, and ae_np_fill_launch prefers it
// over the lobby's launch.
HolvanLauncherCNetplayLaunch g_lnch_pending_direct_launch = {};
int32_t g_lnch_memcard_offer[3] = {0, 0, 0};
std::string g_lnch_settings_path;
// While set, ae_np_multitap_analog_get answers 0 whatever the room or the local setting says.
bool g_force_digital_pads = false;

namespace {

// Null means the system's monotonic clock; see ae_np_now_ms.
uint32_t (*s_test_clock)() = nullptr;

// ---- Routed getters ----

const char* ae_np_default_url(void*) {
    // The returned pointer may point into g_lnch_lobby_url, so it holds only until that string is
    // next changed.
    return !g_lnch_lobby_url.empty() ? g_lnch_lobby_url.c_str() : psx_lobby_default_url();
}
int ae_np_connected(void*) { return psx_lobby_connected(); }
int ae_np_connecting(void*) { return psx_lobby_connecting(); }
int ae_np_local_ready(void*) { return psx_lobby_local_ready(); }
// A LAN room has no server to say so: its seated players are always ready (as their member rows
// say), so it is all ready once a second player sits in it.
int ae_np_all_ready(void*) {
    if (ae_np_lan_mode()) return ae_np_member_count(nullptr) > 1 ? 1 : 0;
    return psx_lobby_all_ready();
}
const char* ae_np_player_name(void*) { return psx_lobby_display_name(); }
int ae_np_is_host(void*) {
    // Hosting on a LAN is a local flag. The lobby client is asked only outside LAN mode, so its
    // idea of the host can't leak into a LAN room.
    if (ae_np_lan_mode()) return g_lnch_hosting_lan ? 1 : 0;
    return psx_lobby_is_host();
}
int ae_np_host_can_spectate(void*) {
    return !ae_np_lan_mode() && psx_lobby_in_lobby() && psx_lobby_is_host() ? 1 : 0;
}
const char* ae_np_last_error(void*) {
    const PsxLobbyJoinInfo* info = psx_lobby_join_info();
    // An empty error text is turned into null, so a caller needs just one test for "no error". The
    // pointer refers to the join info's own buffer, which ae_np_clear_last_error empties in place.
    return info != nullptr && info->last_error[0] != '\0' ? info->last_error : nullptr;
}
void ae_np_clear_last_error(void*) {
    PsxLobbyJoinInfo* info = psx_lobby_join_info();
    if (info != nullptr) info->last_error[0] = '\0';
}
int ae_np_ingest_launch(void*, const char* text, char* why, size_t size) {
    return psx_lobby_ingest_record(text, why, size);
}

// ---- Spectators ----

int ae_np_allow_spectators_get(void*) { return psx_lobby_allow_spectators_pref(); }
int ae_np_allow_spectators_set(void*, int on) {
    if (ae_np_lan_mode()) return -1;
    psx_lobby_set_allow_spectators(on);
    return 0;
}
// Gate for the room queries below: without a server room they answer 0, or -1 for a spectator
// slot, since 0 could be read as a real slot index.
bool lobby_room() { return !ae_np_lan_mode() && psx_lobby_in_lobby(); }
int ae_np_lobby_allow_spectators(void*) { return lobby_room() ? psx_lobby_allow_spectators() : 0; }
int ae_np_lobby_max_spectators(void*) { return lobby_room() ? psx_lobby_max_spectators() : 0; }
int ae_np_lobby_spectator_count(void*) { return lobby_room() ? psx_lobby_spectator_count() : 0; }
int ae_np_local_is_spectator(void*) { return lobby_room() ? psx_lobby_local_is_spectator() : 0; }
int ae_np_spectator_slot(void*, int index) { return lobby_room() ? psx_lobby_spectator_slot(index) : -1; }

// ---- Online players, reports, scope ----

int ae_np_online_count(void*) { return psx_lobby_connected() ? psx_lobby_online_count() : 0; }
int ae_np_online_get(void*, int index, HolvanLauncherCNetplayOnlinePlayer* out) {
    PsxLobbyOnlinePlayer p{};
    // The output is cleared only after the entry was read, so a null pointer or a failed lookup
    // returns 0 and leaves the caller's struct as it was.
    if (out == nullptr || psx_lobby_online_get(index, &p) == 0) return 0;
    *out = HolvanLauncherCNetplayOnlinePlayer{};
    ae_np_copy(out->name, p.display_name);
    ae_np_copy(out->player_id, p.account);
    ae_np_copy(out->country, p.country);
    ae_np_copy(out->lobby_name, p.lobby_name);
    out->in_lobby = p.lobby_id[0] != '\0' ? 1 : 0;
    out->hosting = p.hosting ? 1 : 0;
    const char* me = psx_lobby_player_id();
    // The tag is matched as a prefix of the local player id: tag "ab12" marks an id starting
    // "ab12" as self. The empty tag is ruled out first, because a zero-length comparison would
    // match every id.
    out->is_self = p.tag[0] != '\0' && me != nullptr && std::strncmp(me, p.tag, std::strlen(p.tag)) == 0 ? 1 : 0;
    return 1;
}
int ae_np_set_blocks(void*, const char* accounts) { return ae_np_lan_mode() ? -1 : psx_lobby_set_blocks(accounts); }
int ae_np_chat_report(void*, const char* const* ids, int count, const char* reason, const char* note) {
    return ae_np_lan_mode() ? -1 : psx_lobby_report_chat(ids, count, reason, note);
}
void ae_np_list_scope_set(void*, int scope) { g_lnch_list_scope = scope; }

// ---- Options (getters; the setters publish, adapter_caps.cpp) ----

int ae_np_input_delay_get(void*) {
    const PsxLobbyMatchCaps* caps = ae_np_room_caps();
    // Only the room's value is clamped, as it comes from the match capabilities and not from the
    // local setting: 25 reads as 20 and 0 as 2. The same holds for prediction below, with 2..16.
    return caps != nullptr ? ae_np_clamp(caps->input_delay, 2, 20) : g_lnch_lobby_input_delay;
}
int ae_np_input_prediction_get(void*) {
    const PsxLobbyMatchCaps* caps = ae_np_room_caps();
    return caps != nullptr ? ae_np_clamp(caps->input_prediction, 2, 16) : g_lnch_lobby_input_prediction;
}
int ae_np_force_input_relay_get(void*) {
    const PsxLobbyMatchCaps* caps = ae_np_room_caps();
    return (caps != nullptr ? caps->force_input_relay : g_lnch_force_input_relay) ? 1 : 0;
}
int ae_np_force_turn_get(void*) {
    const PsxLobbyMatchCaps* caps = ae_np_room_caps();
    return (caps != nullptr ? caps->force_turn : g_lnch_force_turn) ? 1 : 0;
}
int ae_np_rollback_get(void*) {
    // Support is tested before the room is asked, so a room whose capabilities turn rollback on
    // still reads as off here when the local mod setup can't run it.
    if (!psx_mod_netplay_rollback_supported()) return 0;
    const PsxLobbyMatchCaps* caps = ae_np_room_caps();
    return (caps != nullptr ? caps->rollback : g_lnch_rollback) ? 1 : 0;
}
int ae_np_multitap_analog_get(void*) {
    if (g_force_digital_pads) return 0;
    const PsxLobbyMatchCaps* caps = ae_np_room_caps();
    return (caps != nullptr ? caps->multitap_analog : g_lnch_multitap_analog) ? 1 : 0;
}
int ae_np_guest_memcard_get(void*) {
    // A LAN guest shows the allowance kept for the joined room, not its own setting. The host
    // shows its own setting. Both cases come before the capabilities lookup, which yields null in
    // LAN mode anyway.
    if (g_lnch_joined_lan) return g_lnch_lan_guest_memcard_allow ? 1 : 0;
    if (g_lnch_hosting_lan) return g_lnch_guest_memcard ? 1 : 0;
    const PsxLobbyMatchCaps* caps = ae_np_room_caps();
    return (caps != nullptr ? caps->guest_memcard : g_lnch_guest_memcard) ? 1 : 0;
}
int ae_np_relay_host_get(void*) {
    if (ae_np_lan_mode()) return 0;
    // Capabilities count only while seated in a lobby room. Outside one, the local choice is shown
    // even if the lobby module still holds a valid record.
    const PsxLobbyMatchCaps* caps = psx_lobby_in_lobby() ? ae_np_room_caps() : nullptr;
    return (caps != nullptr ? caps->relay_host : g_lnch_relay_host) ? 1 : 0;
}
int ae_np_relay_via_ice_get(void*) {
    if (ae_np_lan_mode() || !psx_lobby_ice_available()) return 0;
    const PsxLobbyMatchCaps* caps = psx_lobby_in_lobby() ? ae_np_room_caps() : nullptr;
    // In a room, relaying over ICE depends on host relaying: relay_via_ice 1 with relay_host 0
    // gives 0. Outside a room the local setting is reported alone, so the choice stays visible
    // while host relaying is off.
    if (caps != nullptr) return caps->relay_host && caps->relay_via_ice ? 1 : 0;
    return g_lnch_relay_via_ice ? 1 : 0;
}
// A room needs at least two seats, so a smaller setting gives 0 for "unknown": 4 yields 4, while 1
// yields 0.
int host_slots_fallback() { return g_lnch_host_max_slots >= 2 ? g_lnch_host_max_slots : 0; }
int ae_np_lobby_max_slots(void*) {
    if (ae_np_lan_mode()) {
        AeLanLobbyState room;
        // The stored room state wins over the local setting, as a guest's own
        // g_lnch_host_max_slots says nothing about the room it joined. An unreadable state or a
        // count under 2 drops to the fallback.
        if (ae_np_read_lan_state(&room) && room.slots >= 2) return room.slots;
        return host_slots_fallback();
    }
    if (!psx_lobby_in_lobby()) return 0;
    const PsxLobbyJoinInfo* info = psx_lobby_join_info();
    if (info != nullptr && info->max_slots > 1) return info->max_slots;
    return host_slots_fallback();
}

// ---- Account ----

int ae_np_account_available(void*) { return hvnt_account_available(); }
int ae_np_account_login_begin(void*) {
    const int accepted = hvnt_account_login_begin();
    std::fprintf(stderr, "netplay.account: sign-in request accepted=%d\n", accepted);
    std::fflush(stderr);
    return accepted;
}
int ae_np_account_state(void*) {
    // Remembers the last state seen, so repeated polling logs one line per change and not one per
    // call. It starts at -1 so that a first state of 0 or more is logged too.
    static int s_last_state = -1;
    const int state = hvnt_account_state();
    if (state != s_last_state) {
        s_last_state = state;
        std::fprintf(stderr, "netplay.account: state=%d\n", state);
        // State 3 is the one logged together with the account module's error text; a null text
        // prints as empty, since passing null to %s is undefined.
        if (state == 3) {
            const char* why = hvnt_account_error();
            std::fprintf(stderr, "netplay.account: failure=%s\n", why != nullptr ? why : "");
        }
        std::fflush(stderr);
    }
    return state;
}
const char* ae_np_account_handle(void*) { return hvnt_account_handle(); }
const char* ae_np_account_username(void*) { return hvnt_account_username(); }
const char* ae_np_account_error(void*) { return hvnt_account_error(); }
int ae_np_account_sign_out(void*) { return hvnt_account_sign_out(); }
int ae_np_account_set_handle(void*, const char* handle) { return hvnt_account_set_handle(handle); }

// ---- Automatch ----

int ae_np_automatch_available(void*) {
    if (ae_np_lan_mode() || !psx_lobby_connected()) return 0;
    // Asking whether automatch is available also triggers the request for the rulesets while there
    // are none. The answer is then read again, so a caller that keeps polling sees it turn nonzero
    // without a request of its own.
    if (psx_lobby_automatch_available() == 0) psx_lobby_automatch_request_rulesets();
    return psx_lobby_automatch_available();
}
int ae_np_automatch_queue(void*, const char* ruleset_id) {
    if (ae_np_lan_mode() || !psx_lobby_connected()) return -1;
    // Any nonzero result is folded into -1, so callers see just 0 or -1.
    return psx_lobby_automatch_queue(ruleset_id, 0, "") == 0 ? 0 : -1;
}
int ae_np_automatch_cancel(void*) { return psx_lobby_automatch_cancel(); }
int ae_np_automatch_state(void*) { return psx_lobby_automatch_state(); }
int ae_np_automatch_queued_secs(void*) { return psx_lobby_automatch_queued_secs(); }
int ae_np_automatch_pool(void*) { return psx_lobby_automatch_pool(); }
const char* ae_np_automatch_error(void*) { return psx_lobby_automatch_error(); }
int ae_np_automatch_ruleset_count(void*) { return psx_lobby_automatch_ruleset_count(); }
int ae_np_automatch_accept(void*, int accept) { return psx_lobby_automatch_accept(accept); }
int ae_np_automatch_ruleset_get(void*, int index, HolvanLauncherCNetplayRuleset* out) {
    PsxLobbyAutomatchRuleset r{};
    if (out == nullptr || psx_lobby_automatch_ruleset_get(index, &r) == 0) return 0;
    *out = HolvanLauncherCNetplayRuleset{};
    ae_np_copy(out->ruleset_id, r.id);
    ae_np_copy(out->label, r.label);
    ae_np_copy(out->caps_summary, r.caps_summary);
    ae_np_copy(out->game_version, r.game_version);
    // A ruleset without a positive slot count is shown as a two-player one.
    out->max_slots = r.max_slots > 0 ? r.max_slots : 2;
    return 1;
}
int ae_np_automatch_found_get(void*, HolvanLauncherCNetplayFound* out) {
    PsxLobbyAutomatchFound f{};
    if (out == nullptr || psx_lobby_automatch_found_get(&f) == 0) return 0;
    *out = HolvanLauncherCNetplayFound{};
    ae_np_copy(out->opponent, f.discord_username);
    ae_np_copy(out->handle, f.handle);
    ae_np_copy(out->country, f.country);
    ae_np_copy(out->ruleset_label, f.ruleset_label);
    out->est_rtt_ms = f.est_rtt_ms;
    out->accept_secs = f.accept_secs;
    return 1;
}

// ---- Need-mods pass-throughs ----

int ae_np_need_mods_count(void*) { return psx_lobby_need_mods_count(); }
int ae_np_need_mods_get(void*, int index, HolvanLauncherCNetplayNeedMod* out) {
    PsxLobbyModPkg pkg{};
    if (out == nullptr || psx_lobby_need_mods_get(index, &pkg) == 0) return 0;
    *out = HolvanLauncherCNetplayNeedMod{};
    ae_np_copy(out->id, pkg.id);
    ae_np_copy(out->version, pkg.ver);
    ae_np_copy(out->name, pkg.name);
    out->size = pkg.size;
    return 1;
}
int ae_np_need_mods_can_transfer(void*) { return psx_lobby_need_mods_can_transfer(); }
int ae_np_mod_xfer_start(void*) { return psx_lobby_mod_xfer_start(); }
void ae_np_mod_xfer_cancel(void*) { psx_lobby_mod_xfer_cancel(); }
int ae_np_mod_xfer_progress(void*) { return psx_lobby_mod_xfer_progress(); }
int ae_np_mod_xfer_failed(void*, char* buf, size_t size) { return psx_lobby_mod_xfer_failed(buf, size); }

}  // namespace

// The routing rule of the adapter: hosting or having joined a LAN room, either flag alone, takes a
// call away from the lobby server.
bool ae_np_lan_mode() { return g_lnch_hosting_lan || g_lnch_joined_lan; }

// Returns null unless a server room's capabilities are valid, which sends the getters to the local
// settings. LAN mode is excluded outright: lan_start and build_direct_launch also hand
// capabilities to the lobby module, and those must not be taken for a server room's.
const PsxLobbyMatchCaps* ae_np_room_caps() {
    if (ae_np_lan_mode()) return nullptr;
    const PsxLobbyMatchCaps* caps = psx_lobby_match_caps();
    return caps != nullptr && caps->valid ? caps : nullptr;
}

const char* ae_np_display_or_player() {
    // Covers both null and empty names, so the result is never null and never empty.
    const char* name = psx_lobby_display_name();
    return name != nullptr && name[0] != '\0' ? name : "Player";
}

bool ae_np_content_negotiation() { return VessikV4::mod_runtime_netplay_content_negotiation(); }

uint32_t ae_np_now_ms() {
    // The cast keeps the low 32 bits, so the value wraps after about 49.7 days. Unsigned
    // subtraction of two readings still gives the right interval across the wrap; comparing them
    // with < does not.
    return s_test_clock != nullptr ? s_test_clock() : static_cast<uint32_t>(hvnt_os_monotonic_ms());
}
// Passing null restores the system clock. The pointer is plain shared state without a lock.
void ae_np_set_clock_for_test(uint32_t (*clock)()) { s_test_clock = clock; }

namespace {

// Slots 1 to 45, the same in every process; ae_np_fill_runtime_slots fills the rest.
HolvanLauncherCNetplayCallbacks static_slots() {
    // Value initialization makes every slot null first, so a slot not assigned below stays null
    // until ae_np_fill_runtime_slots sets it.
    HolvanLauncherCNetplayCallbacks t{};
    t.default_url = ae_np_default_url;
    t.set_lobby_url = ae_np_set_lobby_url;
    t.connect = ae_np_connect;
    t.connected = ae_np_connected;
    t.pump = ae_np_pump;
    t.set_player_name = ae_np_set_player_name;
    t.player_name = ae_np_player_name;
    t.request_list = ae_np_request_list;
    t.list_count = ae_np_list_count;
    t.list_get = ae_np_list_get;
    t.local_ip = ae_np_local_ip;
    t.external_ip = ae_np_external_ip;
    t.create = ae_np_create;
    t.join = ae_np_join;
    t.leave = ae_np_leave;
    t.in_lobby = ae_np_in_lobby;
    t.is_host = ae_np_is_host;
    t.member_count = ae_np_member_count;
    t.member_get = ae_np_member_get;
    t.move_member = ae_np_move_member;
    t.local_ready = ae_np_local_ready;
    t.all_ready = ae_np_all_ready;
    t.set_ready = ae_np_set_ready;
    t.request_start = ae_np_request_start;
    t.launch_pending = ae_np_launch_pending;
    t.clear_launch_pending = ae_np_clear_launch_pending;
    t.fill_launch = ae_np_fill_launch;
    t.local_address_get = ae_np_local_address_get;
    t.kick_member = ae_np_kick_member;
    t.last_error = ae_np_last_error;
    t.clear_last_error = ae_np_clear_last_error;
    t.input_delay_get = ae_np_input_delay_get;
    t.input_delay_set = ae_np_input_delay_set;
    t.force_input_relay_get = ae_np_force_input_relay_get;
    t.force_input_relay_set = ae_np_force_input_relay_set;
    t.lobby_max_slots = ae_np_lobby_max_slots;
    t.force_turn_get = ae_np_force_turn_get;
    t.force_turn_set = ae_np_force_turn_set;
    t.rollback_get = ae_np_rollback_get;
    t.rollback_set = ae_np_rollback_set;
    t.input_prediction_get = ae_np_input_prediction_get;
    t.input_prediction_set = ae_np_input_prediction_set;
    t.multitap_analog_get = ae_np_multitap_analog_get;
    t.multitap_analog_set = ae_np_multitap_analog_set;
    t.connecting = ae_np_connecting;
    return t;
}

}  // namespace

// Not const, because ae_np_fill_runtime_slots writes the remaining slots into this same object.
// The launcher gets its address, not a copy, so a refill is seen through a pointer it already
// holds.
HolvanLauncherCNetplayCallbacks g_lnch_netplay_callbacks = static_slots();

void ae_np_fill_runtime_slots(HolvanLauncherCNetplayCallbacks* t) {
    if (t == nullptr) return;
    g_netplay_launch_ice_hub = ae_np_launch_is_ice_hub;
    // Content negotiation is read once per fill, so all slots that depend on it agree. They are
    // written as null when it is off, not skipped, because an earlier fill may have left functions
    // in them.
    const bool content = ae_np_content_negotiation();
    t->need_mods_count = content ? ae_np_need_mods_count : nullptr;
    t->need_mods_get = content ? ae_np_need_mods_get : nullptr;
    t->need_mods_can_transfer = content ? ae_np_need_mods_can_transfer : nullptr;
    t->mod_xfer_start = content ? ae_np_mod_xfer_start : nullptr;
    t->mod_xfer_cancel = content ? ae_np_mod_xfer_cancel : nullptr;
    t->mod_xfer_progress = content ? ae_np_mod_xfer_progress : nullptr;
    t->mod_xfer_failed = content ? ae_np_mod_xfer_failed : nullptr;
    t->push_match_caps = content ? ae_np_push_match_caps_cb : nullptr;
    t->lobby_mods_count = content ? ae_np_lobby_mods_count : nullptr;
    t->lobby_mods_get = content ? ae_np_lobby_mods_get : nullptr;
    t->lobby_mods_missing = content ? ae_np_lobby_mods_missing : nullptr;
    t->lobby_mods_download = content ? ae_np_lobby_mods_download : nullptr;
    t->lobby_mods_can_download = content ? ae_np_lobby_mods_can_download : nullptr;
    t->seat_move_self = ae_np_seat_move_self;
    t->seat_swap_request = ae_np_seat_swap_request;
    t->seat_swap_incoming = ae_np_seat_swap_incoming;
    t->seat_swap_respond = ae_np_seat_swap_respond;
    t->seat_swap_outgoing = ae_np_seat_swap_outgoing;
    t->seat_swap_clear = ae_np_seat_swap_clear;
    t->allow_spectators_get = ae_np_allow_spectators_get;
    t->allow_spectators_set = ae_np_allow_spectators_set;
    t->lobby_allow_spectators = ae_np_lobby_allow_spectators;
    t->lobby_max_spectators = ae_np_lobby_max_spectators;
    t->lobby_spectator_count = ae_np_lobby_spectator_count;
    t->local_is_spectator = ae_np_local_is_spectator;
    t->spectator_slot = ae_np_spectator_slot;
    t->memcard_offer_set = ae_np_memcard_offer_set;
    t->guest_memcard_get = ae_np_guest_memcard_get;
    t->guest_memcard_set = ae_np_guest_memcard_set;
    t->chat_send = ae_np_chat_send;
    t->chat_count = ae_np_chat_count;
    t->chat_get = ae_np_chat_get;
    t->host_can_spectate = ae_np_host_can_spectate;
    t->online_count = ae_np_online_count;
    t->online_get = ae_np_online_get;
    t->server_chat_send = ae_np_server_chat_send;
    t->server_chat_count = ae_np_server_chat_count;
    t->server_chat_get = ae_np_server_chat_get;
    t->account_available = ae_np_account_available;
    t->account_login_begin = ae_np_account_login_begin;
    t->account_state = ae_np_account_state;
    t->account_handle = ae_np_account_handle;
    t->account_username = ae_np_account_username;
    t->account_error = ae_np_account_error;
    t->account_sign_out = ae_np_account_sign_out;
    t->account_set_handle = ae_np_account_set_handle;
    t->chat_report = ae_np_chat_report;
    t->set_blocks = ae_np_set_blocks;
    t->list_scope_set = ae_np_list_scope_set;
    t->automatch_available = ae_np_automatch_available;
    t->automatch_ruleset_count = ae_np_automatch_ruleset_count;
    t->automatch_ruleset_get = ae_np_automatch_ruleset_get;
    t->automatch_queue = ae_np_automatch_queue;
    t->automatch_cancel = ae_np_automatch_cancel;
    t->automatch_state = ae_np_automatch_state;
    t->automatch_queued_secs = ae_np_automatch_queued_secs;
    t->automatch_pool = ae_np_automatch_pool;
    t->automatch_found_get = ae_np_automatch_found_get;
    t->automatch_accept = ae_np_automatch_accept;
    t->automatch_error = ae_np_automatch_error;
    t->ingest_launch = ae_np_ingest_launch;
    t->relay_host_get = ae_np_relay_host_get;
    t->relay_host_set = ae_np_relay_host_set;
    t->relay_status = ae_np_relay_status;
    t->relay_via_ice_get = ae_np_relay_via_ice_get;
    t->relay_via_ice_set = ae_np_relay_via_ice_set;
}

void ae_np_offer_to_launcher() {
    // The fourth entry drops a pending launch through the same path as the launcher's own slot;
    // the wrapper only supplies the unused context argument.
    g_netplay_session_bios = {ae_np_set_session_bios_token, ae_np_session_bios_token, ae_np_session_bios_crc,
                              [] { ae_np_clear_launch_pending(nullptr); }};
    // The table is refilled on every request. Content negotiation is therefore judged when the
    // launcher asks, and not during static initialization, when the mod runtime's answer could
    // still differ.
    g_launcher_netplay_table = [] {
        ae_np_fill_runtime_slots(&g_lnch_netplay_callbacks);
        return static_cast<const HolvanLauncherCNetplayCallbacks*>(&g_lnch_netplay_callbacks);
    };
    g_netplay_answer_query = ae_np_answer_query;
}
