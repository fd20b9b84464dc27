// adapter_internal.h — the adapter's slot functions, shared by its files and the callback table.
// Every slot takes the launcher's user-data word first and never reads it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "launcher/capi/launcher_capi.h"
#include "launcher/capi/launcher_netplay_capi.h"
#include "runtime/netplay/lobby/lobby_types.h"

// A text copied into a launcher field: cut to fit, always terminated.
template <size_t N>
inline void ae_np_copy(char (&dst)[N], const char* src) {
    size_t i = 0;
    if (src != nullptr)
        for (; i + 1 < N && src[i] != '\0'; ++i) dst[i] = src[i];
    dst[i] = '\0';
}
inline int ae_np_clamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }
// The room's capabilities when they are valid and the adapter is in lobby mode, else null.
const PsxLobbyMatchCaps* ae_np_room_caps();
// The display name, or "Player" when it is empty.
const char* ae_np_display_or_player();
// Whether netplay content negotiation (the room mod plan) is on for this process.
bool ae_np_content_negotiation();
// The monotonic clock, or the tests' clock.
uint32_t ae_np_now_ms();
// Offers the display aspect num:den to the title as its aspect index (2 for 21:9, 1 for 16:9, 0
// otherwise or when either number is not positive); index 0 when the title refuses it.
void ae_np_offer_title_aspect(int num, int den);

// Lifecycle (adapter_rooms.cpp).
void ae_np_set_lobby_url(void*, const char* url);
int ae_np_connect(void*);
void ae_np_pump(void*);
void ae_np_set_player_name(void*, const char* name);
int ae_np_create(void*, const char* name, char* endpoint, const char* password, const HolvanLauncherCSettings* settings,
                 int lan, int reserved);
int ae_np_join(void*, const char* lobby_id, const char* password, char* endpoint);
void ae_np_leave(void*);
// Room views (adapter_rooms.cpp).
void ae_np_request_list(void*);
int ae_np_list_count(void*);
int ae_np_list_get(void*, int index, HolvanLauncherCNetplayLobby* out);
int ae_np_in_lobby(void*);
int ae_np_member_count(void*);
int ae_np_member_get(void*, int index, HolvanLauncherCNetplayMember* out);
int ae_np_move_member(void*, int from_slot, int to_slot);
int ae_np_kick_member(void*, int slot);
int ae_np_chat_send(void*, const char* text);
int ae_np_chat_count(void*);
int ae_np_chat_get(void*, int index, HolvanLauncherCNetplayChatMessage* out);
int ae_np_server_chat_send(void*, const char* text);
int ae_np_server_chat_count(void*);
int ae_np_server_chat_get(void*, int index, HolvanLauncherCNetplayChatMessage* out);
int ae_np_seat_move_self(void*, int slot);
int ae_np_seat_swap_request(void*, int slot);
int ae_np_seat_swap_incoming(void*, char* name, size_t size, int* from_slot);
int ae_np_seat_swap_respond(void*, int accept);
int ae_np_seat_swap_outgoing(void*);
void ae_np_seat_swap_clear(void*);

// Match start (adapter_start.cpp).
// The guest in wire slot 1 brings its own card: guests may, and the first member seated there
// offers one to share.
bool ae_np_lobby_guest_card_active();
int ae_np_set_ready(void*, int ready);
int ae_np_request_start(void*, const HolvanLauncherCSettings* settings);
int ae_np_launch_pending(void*);
void ae_np_clear_launch_pending(void*);
int ae_np_fill_launch(void*, HolvanLauncherCNetplayLaunch* out);

// Options and offers (adapter_caps.cpp).
void ae_np_input_delay_set(void*, int frames);
void ae_np_input_prediction_set(void*, int frames);
void ae_np_rollback_set(void*, int on);
void ae_np_force_turn_set(void*, int on);
void ae_np_force_input_relay_set(void*, int on);
void ae_np_multitap_analog_set(void*, int on);
void ae_np_relay_host_set(void*, int on);
void ae_np_relay_via_ice_set(void*, int on);
void ae_np_push_match_caps_cb(void*);
int ae_np_guest_memcard_set(void*, int on);
int ae_np_memcard_offer_set(void*, int has_card, int share);
// A LAN room's entry for this player's own slot (0..7) takes the BIOS and memory-card offers it
// last handed to the lobby client.
void ae_np_own_slot_offers_sync(int slot);

// Status and addresses (adapter_status.cpp).
int ae_np_relay_status(void*, char* buf, size_t size);
int ae_np_local_ip(void*, char* buf, size_t size);
int ae_np_external_ip(void*, char* buf, size_t size);
int ae_np_local_address_get(void*, int index, HolvanLauncherCNetplayLocalAddress* out);

// The room's mod plan (adapter_mods.cpp).
int ae_np_lobby_mods_count(void*);
int ae_np_lobby_mods_get(void*, int index, HolvanLauncherCNetplayLobbyMod* out);
int ae_np_lobby_mods_missing(void*);
int ae_np_lobby_mods_download(void*);
int ae_np_lobby_mods_can_download(void*);
