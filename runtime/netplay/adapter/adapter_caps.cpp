// adapter_caps.cpp — the room's options, its match capabilities and the player's BIOS and
// memory-card offers.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "runtime/host/bios_resolution.h"
#include "runtime/host/launcher_media.h"
#include "runtime/host/path_sidecars.h"
#include "runtime/mods/mod_netplay_profile.h"
#include "runtime/native/bios_registry.h"
#include "runtime/netplay/adapter/adapter_internal.h"
#include "runtime/netplay/adapter/lan_lobby_net.h"
#include "runtime/netplay/adapter/netplay_adapter.h"
#include "runtime/netplay/lobby/lobby_caps.h"
#include "runtime/netplay/lobby/lobby_client.h"

namespace {

// Index 2 gives 21:9, index 1 gives 16:9 and any other index gives 4:3, so the record never holds
// a zero denominator.
void set_aspect(PsxLobbyMatchCaps* caps, int index) {
    caps->aspect_num = index == 2 ? 21 : index == 1 ? 16 : 4;
    caps->aspect_den = index == 2 ? 9 : index == 1 ? 9 : 3;
}

// The player's wish counts only while the mod side supports rollback. Asking again for each record
// keeps a stored wish from being published after that support is gone.
int rollback_wanted() { return g_lnch_rollback && psx_mod_netplay_rollback_supported() ? 1 : 0; }

// The options every published record takes from the adapter.
void apply_options(PsxLobbyMatchCaps* caps, const HolvanLauncherCSettings* settings) {
    caps->input_delay = ae_np_clamp(g_lnch_lobby_input_delay, 2, 20);
    caps->input_prediction = ae_np_clamp(g_lnch_lobby_input_prediction, 2, 16);
    caps->force_input_relay = g_lnch_force_input_relay ? 1 : 0;
    caps->relay_host = g_lnch_relay_host ? 1 : 0;
    caps->force_turn = g_lnch_force_turn ? 1 : 0;
    caps->rollback = rollback_wanted();
    // Given settings win over the stored global; the option setters publish with null settings, so
    // for them the global decides.
    caps->multitap_analog = settings != nullptr ? (settings->multitap_analog ? 1 : 0) : (g_lnch_multitap_analog ? 1 : 0);
    caps->guest_memcard = g_lnch_guest_memcard ? 1 : 0;
    // Cleared on each pass, so a record copied from the room does not carry an earlier active flag
    // into the next publication.
    caps->guest_memcard_active = 0;
}

// Null settings mean that an online room's valid record keeps its aspect and turbo and movie-skip
// choices, while the stored option globals are applied over it.
void publish() { ae_np_push_match_caps(nullptr); }

// A BIOS file that a backend recognises as a retail image: its checksum, else 0.
uint32_t retail_crc_of(const std::filesystem::path& path) {
    if (path.empty()) return 0;
    std::error_code ec;
    const std::filesystem::file_status st = std::filesystem::status(path, ec);
    // The error_code overload reports a failed lookup through the file type instead of throwing,
    // so a missing or unreachable file ends as 0.
    if (st.type() == std::filesystem::file_type::none || st.type() == std::filesystem::file_type::not_found) return 0;
    const PsxBiosBackend* backend = bios_backend_for_file(path);
    // An image bundled with the program is no retail image and also gives 0, which callers read as
    // "nothing to offer".
    if (backend == nullptr || backend->image == nullptr || backend->image->bundled) return 0;
    return backend->image->crc32;
}

}  // namespace

// Ratios are compared by cross-multiplication, so unreduced forms match too: 32:18 gives 32*9 =
// 288 = 18*16, hence index 1. Zero, negative or unlisted ratios take index 0.
void ae_np_offer_title_aspect(int num, int den) {
    uint32_t index = 0;
    if (num > 0 && den > 0) {
        if (num * 9 == den * 21) index = 2;
        else if (num * 9 == den * 16) index = 1;
    }
    // A result of 0 from the setter counts as a refusal, and index 0 is selected instead.
    if (psx_mod_netplay_set_aspect(index) == 0) psx_mod_netplay_set_aspect(0);
}

// Offers the record's aspect to the mod profile, then writes back the one in force, so the record
// states what the profile accepted rather than what was asked. Without a profile, or with one that
// lists no aspects, the record stays as it was.
void title_netplay_fix_caps_view(PsxLobbyMatchCaps* caps) {
    const VUDEdeNetplayProfile* profile = psx_mod_netplay_profile();
    if (caps == nullptr || profile == nullptr || profile->aspects == 0) return;
    ae_np_offer_title_aspect(caps->aspect_num, caps->aspect_den);
    const uint32_t now = psx_mod_netplay_aspect();
    set_aspect(caps, now == 2 ? 2 : now == 1 ? 1 : 0);
}

PsxLobbyMatchCaps* ae_netplay_caps_from_settings(PsxLobbyMatchCaps* out, const HolvanLauncherCSettings* settings) {
    if (out == nullptr) return nullptr;
    std::memset(out, 0, sizeof *out);
    out->valid = 1;
    const int choice = settings != nullptr ? settings->view_mode : 0;
    // Any view mode other than 1 or 2, and null settings, start from 4:3; the mod profile may
    // still change that on the next line.
    set_aspect(out, choice == 1 || choice == 2 ? choice : 0);
    title_netplay_fix_caps_view(out);
    out->turbo_loads = settings != nullptr && settings->turbo_loads ? 1 : 0;
    out->auto_skip_fmv = settings != nullptr && settings->skip_fmv ? 1 : 0;
    apply_options(out, settings);
    if (ae_np_content_negotiation()) ae_np_fill_caps_mod_plan(out);  // a failure leaves the plan empty
    return out;
}

// Only a host publishes. A LAN host rebuilds the record and sends it with the room state; an
// online host updates the lobby's record. For anyone else the call does nothing.
void ae_np_push_match_caps(const HolvanLauncherCSettings* settings) {
    if (g_lnch_hosting_lan) {
        if (!ae_np_content_negotiation()) return;
        PsxLobbyMatchCaps caps;
        ae_netplay_caps_from_settings(&caps, settings);
        AeLanLobbyState room;
        // One buffer serves all calls and each call overwrites it, so calls must not overlap.
        static char text[8192];
        // The mod plan error is tested here because the record builder ignores a failed plan;
        // without this test a room could be announced with an empty one.
        if (!g_lnch_mod_plan_error.empty() || !ae_np_read_lan_state(&room) ||
            psx_lobby_encode_match_caps(text, sizeof text, &caps) == 0)
            return;
        room.match_caps_json = text;
        psx_lobby_set_local_match_caps(&caps);
        // Peers hear of the room only after its state has been written.
        if (ae_np_write_lan_state(room)) ae_np_lan_send_update_to_peers(room);
        return;
    }
    if (ae_np_lan_mode() || !psx_lobby_in_lobby() || !psx_lobby_is_host()) return;
    PsxLobbyMatchCaps caps;
    const PsxLobbyMatchCaps* room = psx_lobby_match_caps();
    // Starting from the room's valid record preserves the fields the adapter's options do not own;
    // settings then affect only the multitap choice.
    if (room != nullptr && room->valid) caps = *room;
    else ae_netplay_caps_from_settings(&caps, settings);
    caps.valid = 1;
    caps.input_delay = g_lnch_lobby_input_delay;
    title_netplay_fix_caps_view(&caps);
    apply_options(&caps, settings);
    // When the plan cannot be filled nothing is sent, and the lobby keeps the record it had.
    if (ae_np_content_negotiation() && ae_np_fill_caps_mod_plan(&caps) == 0) {
        std::fprintf(stderr, "vessik: cannot publish lobby mod plan: %s\n", g_lnch_mod_plan_error.c_str());
        return;
    }
    ae_np_refresh_mod_offer();
    psx_lobby_set_match_caps(&caps);
}

void ae_np_refresh_bios_offer(const char* bios_path) {
    PsxLobbyBiosOffer offer{};
    offer.offered = 1;
    offer.can_vesbios = s_vesbios_allowed && psx_bios_bundled() != nullptr ? 1 : 0;
    const char* argv0 = g_lnch_argv0.c_str();
    const bool has_path = bios_path != nullptr && bios_path[0] != '\0';
    const uint32_t chosen = has_path ? retail_crc_of(resolve_bios_path(bios_path, argv0)) : 0;
    const uint32_t cached = retail_crc_of(read_cached_path(argv0, "bios.cfg"));
    // The checksum comes from the given path first, then from the path cached in bios.cfg, and
    // only then from a search near the executable.
    uint32_t crc = chosen != 0 ? chosen : cached;
    if (crc == 0) crc = retail_crc_of(discover_retail_bios_near(argv0));
    if (crc != 0 && psx_bios_has_selectable()) {
        offer.can_scph1001 = 1;
        offer.retail_crc = crc;
    }
    offer.prefer_vesbios = 1;
    // The preference follows the player's own choice, not the fallback. If the given path is no
    // retail image but bios.cfg names one, the retail checksum is offered, yet prefer_vesbios
    // stays 1.
    if ((has_path ? chosen : cached) != 0) offer.prefer_vesbios = 0;
    // With retail as the only usable BIOS, even one found merely by the search becomes the
    // preference.
    if (!offer.can_vesbios && offer.can_scph1001) offer.prefer_vesbios = 0;
    psx_lobby_set_bios_offer(&offer);
}

// Copies this player's current offers into the LAN slot table. A slot out of range is ignored, and
// an offer not made yet leaves its entry unchanged.
void ae_np_own_slot_offers_sync(int slot) {
    if (slot < 0 || slot >= kAeLanMaxSlots) return;
    const PsxLobbyBiosOffer* bios = psx_lobby_bios_offer();
    if (bios != nullptr && bios->offered)
        g_lnch_lan_slot_bios[slot] = {1, bios->prefer_vesbios ? 1 : 0, bios->can_vesbios ? 1 : 0,
                                      bios->can_scph1001 ? 1 : 0, bios->retail_crc};
    const PsxLobbyMemcardOffer* card = psx_lobby_memcard_offer();
    if (card != nullptr && card->offered)
        g_lnch_lan_slot_memcard[slot] = {1, card->has_card ? 1 : 0, card->share ? 1 : 0};
}

// ---- Option setters ----

void ae_np_input_delay_set(void*, int frames) {
    g_lnch_lobby_input_delay = ae_np_clamp(frames, 2, 20);
    publish();
}
void ae_np_input_prediction_set(void*, int frames) {
    g_lnch_lobby_input_prediction = ae_np_clamp(frames, 2, 16);
    publish();
}
void ae_np_rollback_set(void*, int on) {
    // An unsupported request is stored as off, so it does not come back by itself if support
    // appears later.
    g_lnch_rollback = on && psx_mod_netplay_rollback_supported() ? 1 : 0;
    publish();
}
void ae_np_force_turn_set(void*, int on) {
    if (ae_np_lan_mode()) return;
    g_lnch_force_turn = on ? 1 : 0;
    publish();
}
void ae_np_force_input_relay_set(void*, int on) {
    g_lnch_force_input_relay = on ? 1 : 0;
    publish();
}
void ae_np_multitap_analog_set(void*, int on) {
    // Forced digital pads override the request.
    g_lnch_multitap_analog = on && !g_force_digital_pads ? 1 : 0;
    publish();
}
void ae_np_relay_host_set(void*, int on) {
    g_lnch_relay_host = on ? 1 : 0;
    psx_lobby_set_relay_host_pref(g_lnch_relay_host);
    if (!ae_np_lan_mode()) publish();
}
void ae_np_relay_via_ice_set(void*, int on) {
    g_lnch_relay_via_ice = on ? 1 : 0;
    psx_lobby_set_relay_via_ice_pref(g_lnch_relay_via_ice);
    if (!ae_np_lan_mode()) publish();
}
void ae_np_push_match_caps_cb(void*) { publish(); }

// Returns 0 when the choice was taken and -1 for a guest, since the host decides this for the
// room. Outside a room the choice is just stored for later.
int ae_np_guest_memcard_set(void*, int on) {
    if (g_lnch_joined_lan) return -1;
    if (g_lnch_hosting_lan) {
        g_lnch_guest_memcard = on ? 1 : 0;
        AeLanLobbyState room;
        // Sent directly because publish() returns early for a LAN host without content
        // negotiation.
        if (ae_np_read_lan_state(&room)) ae_np_lan_send_update_to_peers(room);
        return 0;
    }
    if (psx_lobby_in_lobby() && !psx_lobby_is_host()) return -1;
    g_lnch_guest_memcard = on ? 1 : 0;
    publish();
    return 0;
}

int ae_np_memcard_offer_set(void*, int has_card, int share) {
    const int card = has_card ? 1 : 0;
    // A negative share keeps the earlier answer: with 1 stored, share -1 gives 1 again.
    const int shared = share >= 0 ? (share ? 1 : 0) : g_lnch_memcard_offer[2];
    // Compared before the stored values are overwritten; a repeated offer still reaches the lobby
    // client but causes no room update.
    const bool same = g_lnch_memcard_offer[0] && g_lnch_memcard_offer[1] == card && g_lnch_memcard_offer[2] == shared;
    g_lnch_memcard_offer[0] = 1;
    g_lnch_memcard_offer[1] = card;
    g_lnch_memcard_offer[2] = shared;
    const PsxLobbyMemcardOffer offer{1, card, shared};
    psx_lobby_set_memcard_offer(&offer);
    if (same) return 0;
    if (g_lnch_hosting_lan) {
        AeLanLobbyState room;
        if (ae_np_read_lan_state(&room)) {
            // The host's own slot is refreshed before the update goes out, so the table is current
            // by then.
            ae_np_own_slot_offers_sync(room.host_slot);
            ae_np_lan_send_update_to_peers(room);
        }
    } else if (g_lnch_joined_lan) {
        ae_np_own_slot_offers_sync(g_lnch_lan_my_slot);
        // The guest's keep-alive JOIN carries the card offer to the host within 400 ms.
    } else if (psx_lobby_in_lobby()) {
        psx_lobby_set_ready(1);
    }
    return 0;
}
