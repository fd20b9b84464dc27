// launcher_cards.cpp — players and ports, the multitap, memory cards and the launch gate.
#include "launcher/model/launcher_cards.h"

#include <cstring>
#include <vector>

#include "launcher/model/launcher_media.h"
#include "launcher/model/launcher_model.h"
#include "launcher/model/model_text.h"
#include "runtime/platform/file.h"

namespace {

// Works out how many players, ports and card slots the launcher offers, and changes the card
// settings behind them. With save kind 3 a card choice goes through the host's callbacks and is
// stored only once the host accepts it; other kinds store the path directly and ask card_inspect
// for the used blocks. Inspection results stay in per-slot arrays of the model, and the check that
// can stop Play reads them, so it relies on an earlier inspection. Blank console cards are built
// in memory and then written as new files.
int clampi(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

bool is_psx(const LauncherModel* m) { return m->profile && std::strcmp(m->profile->id, "psx") == 0; }
int save_kind(const LauncherModel* m) { return m->profile ? m->profile->save_kind : 0; }
// An unset count of 0 is treated as one player.
int max_players(const LauncherModel* m) { return clampi(m->players, 1, 8); }

int popcount8(uint32_t mask) {
    int n = 0;
    for (int i = 0; i < 8; ++i) n += (mask >> i) & 1;
    return n;
}

// The host slots are usable: a host-slot profile and a provider with `select` and 1 or 2 slots.
int host_slots(const LauncherModel* m) {
    const LauncherHostCards* h = m->host_cards;
    // Any missing piece gives 0, so callers use the result both as a slot count and as a test that
    // host_cards and its select callback exist.
    if (save_kind(m) != 3 || !h || !h->present || !h->select || h->slot_count < 1 || h->slot_count > 2) return 0;
    return h->slot_count;
}

// A negative value counts as off here, whereas launcher_model_make_enabled_cards takes any
// non-zero value as enabled.
bool slot_switched_on(const LauncherModel* m, int slot) { return m->settings.memcard_enabled[slot] > 0; }

void inspect_host_slot(LauncherModel* m, int slot) {
    if (slot < 0 || slot > 1) return;
    std::memset(&m->card_info[slot], 0, sizeof m->card_info[slot]);
    // Cleared up front, so each early return below leaves the slot "not inspected", which does not
    // block Play.
    m->card_info_valid[slot] = 0;
    const LauncherHostCards* h = m->host_cards;
    if (!h || slot >= h->slot_count) return;
    const char* path = m->settings.memcard_path[slot];
    // With no path chosen, the host is asked for its default card. Selecting that card calls this
    // function again, now with a path set, so the second pass goes on to the inspection below.
    if (!m->game_running && host_slots(m) && h->default_path && !path[0]) {
        // A slot that is switched off gets no default card prepared.
        if (h->needs_enable && !slot_switched_on(m, slot)) return;
        char out[512] = {};
        char* error = m->card_error[slot];
        error[0] = '\0';
        // The terminator is written inside the condition, before the first character is tested; an
        // empty result counts as failure even when the callback returned 0.
        if (h->default_path(h->user, slot, out, int(sizeof out), error, 256) == 0 &&
            (out[sizeof out - 1] = '\0', out[0]) && launcher_model_select_card_path(m, slot, out, 0))
            return;
        error[255] = '\0';
        // Marking a failed result as valid is deliberate in effect: ok = 0 with valid = 1 is what
        // launcher_model_host_card_blocking_slot looks for, and the note carries the reason.
        m->card_info[slot].ok = 0;
        launcher_text_copy(m->card_info[slot].note, error[0] ? error : "The default memory card could not be prepared.");
        m->card_info_valid[slot] = 1;
        return;
    }
    if (!h->inspect || !path[0]) return;
    LauncherHostCardInfo info;
    std::memset(&info, 0, sizeof info);
    if (h->inspect(h->user, slot, path, &info) != 0) return;
    info.ok = info.ok ? 1 : 0;
    // The host's numbers are brought into range before they are kept: a negative capacity zeroes
    // both, and 20 used of 15 becomes 15.
    if (info.capacity < 0) info.capacity = info.used = 0;
    info.used = info.capacity == 0 ? 0 : clampi(info.used, 0, info.capacity);
    info.note[sizeof info.note - 1] = '\0';
    m->card_info[slot] = info;
    m->card_info_valid[slot] = 1;
}

}  // namespace

// ---- Players and ports ----

int launcher_model_visible_player_count(const LauncherModel* m) {
    if (!m) return 1;
    const int players = max_players(m);
    if (players == 1) {
        // A one-player game shows a second place when the mouse is offered and either of the first
        // two sources is 3.
        const bool mouse = m->mouse_offered && (m->settings.source[0] == 3 || m->settings.source[1] == 3);
        return mouse ? 2 : 1;
    }
    if (players == 2) return 2;
    // Five players on psx give 2 without the multitap and 5 with it; other profiles give 5 either
    // way.
    return is_psx(m) && !m->settings.multitap ? 2 : players;
}

int launcher_model_player_tabs(const LauncherModel* m) {
    if (!m || m->single_player_ui) return 0;
    // A port mask overrides the player count: mask 0x05 gives two tabs. A single tab is reported
    // as 0, since there is nothing to switch between.
    const int n = m->port_mask ? popcount8(m->port_mask) : launcher_model_visible_player_count(m);
    return n == 1 ? 0 : n;
}

int launcher_model_player_tab(const LauncherModel* m) {
    if (!m) return 0;
    const int tabs = launcher_model_player_tabs(m);
    // The stored tab is limited on reading and not rewritten, so a stored 4 reads as 1 while two
    // tabs exist and as 4 again once five do.
    return tabs <= 1 ? 0 : clampi(m->player_tab, 0, tabs - 1);
}

void launcher_model_set_player_tab(LauncherModel* m, int tab) {
    if (m) m->player_tab = clampi(tab, 0, 7);
}

int launcher_model_controller_port(const LauncherModel* m, int i) {
    if (!m || i < 0) return -1;
    // Player i gets the i-th set bit. Mask 0x0A maps player 0 to port 1 and player 1 to port 3;
    // player 2 gets -1.
    if (m->port_mask) {
        int seen = 0;
        for (int bit = 0; bit < 8; ++bit)
            if ((m->port_mask >> bit) & 1) {
                if (seen == i) return bit;
                ++seen;
            }
        return -1;
    }
    return i < launcher_model_visible_player_count(m) ? i : -1;
}

const HolvanLauncherCFixedController* launcher_model_fixed_controller(const LauncherModel* m, int kind) {
    if (!m || !m->fixed_controller) return nullptr;
    const auto* f = static_cast<const HolvanLauncherCFixedController*>(m->fixed_controller);
    // A controller without a name is treated as absent.
    return f->kind == kind && !launcher_text_empty(f->name) ? f : nullptr;
}

int launcher_model_dashboard_tabbed(const LauncherModel* m) { return m && m->profile ? m->profile->tabbed_dashboard : 0; }

int launcher_model_netplay_room_max_players(const LauncherModel* m, int lan) {
    if (!m) return 2;
    const int players = max_players(m);
    if (m->netplay_offered && m->netplay && m->netplay->room_max_players) {
        const int n = m->netplay->room_max_players(m->netplay->user_data, lan ? 1 : 0, players);
        // The host's figure is used only above 1 and is capped at 8. Otherwise the game's own
        // count applies, with 2 as the minimum for a room.
        if (n > 1) return n > 8 ? 8 : n;
    }
    return players == 1 ? 2 : players;
}

// ---- Multitap ----

int launcher_model_multitap_available(const LauncherModel* m) { return m && m->players > 2 && is_psx(m) ? 1 : 0; }
int launcher_model_multitap_enabled(const LauncherModel* m) {
    return launcher_model_multitap_available(m) && m->settings.multitap ? 1 : 0;
}

void launcher_model_toggle_multitap(LauncherModel* m) {
    if (!m || m->players < 3 || !is_psx(m)) return;
    m->settings.multitap = m->settings.multitap ? 0 : 1;
    // Switching the multitap off can remove the player being configured, so the index is pulled
    // back: player index 4 becomes 1.
    const int count = m->settings.multitap ? max_players(m) : 2;
    if (m->config_player >= count) m->config_player = count - 1;
}

int launcher_model_multitap_analog_available(const LauncherModel* m) {
    // Unavailable when the game has no analog pad and its analog policy is 2; either condition
    // alone does not rule it out.
    return m && m->players > 2 && !(!m->analog_pad && m->analog_policy == 2) && is_psx(m) ? 1 : 0;
}
int launcher_model_multitap_analog_enabled(const LauncherModel* m) {
    return launcher_model_multitap_analog_available(m) && m->settings.multitap_analog ? 1 : 0;
}
void launcher_model_toggle_multitap_analog(LauncherModel* m) {
    if (launcher_model_multitap_analog_available(m) && m->players >= 3)
        m->settings.multitap_analog = m->settings.multitap_analog ? 0 : 1;
}

// ---- Console cards ----

int launcher_model_card_tabs(const LauncherModel* m) {
    if (!m || !m->profile || !m->profile->tabbed_dashboard) return 0;
    if (save_kind(m) == 3) {
        const int n = m->host_cards ? m->host_cards->slot_count : 0;
        // A host slot count other than 1 or 2 gives no tabs at all.
        return n == 1 || n == 2 ? n : 0;
    }
    if (save_kind(m) != 2) return 0;
    // Any card_slots value except 1 means two slots; a positive card_slot_limit can only lower
    // that.
    int n = m->profile->card_slots == 1 ? 1 : 2;
    if (m->card_slot_limit > 0 && m->card_slot_limit < n) n = m->card_slot_limit;
    return n;
}

int launcher_model_card_tab(const LauncherModel* m) {
    if (!m) return 0;
    const int tabs = launcher_model_card_tabs(m);
    return tabs <= 0 || m->card_tab < 0 ? 0 : clampi(m->card_tab, 0, tabs - 1);
}

void launcher_model_set_card_tab(LauncherModel* m, int tab) {
    if (m) m->card_tab = clampi(tab, 0, 1);
}

int launcher_model_memcard_slot_count(const LauncherModel* m, int n) {
    // A limit of 0 or less means no limit; with a limit of 1, a count of 2 becomes 1.
    return m && m->card_slot_limit > 0 && n > m->card_slot_limit ? m->card_slot_limit : n;
}

void launcher_model_toggle_memcard(LauncherModel* m, int slot) {
    if (!m || slot < 0 || slot > 1) return;
    // A negative value turns to 0 here, unlike in the host card toggle, where it turns to 1.
    m->settings.memcard_enabled[slot] = m->settings.memcard_enabled[slot] == 0 ? 1 : 0;
}

void launcher_model_inspect_console_card(LauncherModel* m, int slot) {
    if (!m || slot < 0 || slot > 1) return;
    // Old results go first, so a missing path or a failed inspection does not leave the previous
    // card's blocks on show.
    m->card_inspected[slot] = m->card_formatted[slot] = 0;
    m->card_used_mask[slot] = 0;
    const char* path = m->settings.memcard_path[slot];
    if (!m->card_inspect || !path[0]) return;
    HolvanLauncherCMemcard card;
    std::memset(&card, 0, sizeof card);
    if (!m->card_inspect(path, &card)) return;
    uint16_t mask = 0;
    // Entry i becomes bit i: entries 0 and 2 in use give mask 5.
    for (int i = 0; i < 15; ++i)
        if (card.block_used[i]) mask = uint16_t(mask | (1u << i));
    m->card_used_mask[slot] = mask;
    m->card_inspected[slot] = 1;
    m->card_formatted[slot] = card.formatted ? 1 : 0;
}

void launcher_model_set_memcard_path(LauncherModel* m, int slot, const char* path) {
    if (!m) return;
    if (save_kind(m) == 3) {
        launcher_model_select_card_path(m, slot, path, 0);
        return;
    }
    if (slot < 0 || slot > 1) return;
    launcher_text_copy(m->settings.memcard_path[slot], path);
    m->card_fresh[slot] = 0;
    launcher_model_inspect_console_card(m, slot);
}

void launcher_model_new_memcard(LauncherModel* m, int slot, const char* path) {
    if (!m) return;
    if (save_kind(m) == 3) {
        launcher_model_select_card_path(m, slot, path, 1);
        return;
    }
    if (slot < 0 || slot > 1 || launcher_text_empty(path)) return;
    if (holvanui_memcard_format_file(path) != 0) return;  // an existing file is never overwritten
    // Order matters: selecting the path clears card_fresh, so the mark has to be set afterwards.
    launcher_model_set_memcard_path(m, slot, path);
    m->card_fresh[slot] = 1;
}

void launcher_model_make_enabled_cards(LauncherModel* m) {
    // Host-managed cards are left out; their defaults come from inspect_host_slot.
    if (!m || save_kind(m) == 3) return;
    for (int slot = 0; slot < 2; ++slot) {
        // A copy: the call below selects the path it is given into the same record. It makes no
        // card where a file already is.
        char path[sizeof m->settings.memcard_path[0]];
        launcher_text_copy(path, m->settings.memcard_path[slot]);
        if (m->settings.memcard_enabled[slot] != 0 && path[0]) launcher_model_new_memcard(m, slot, path);
    }
}

int launcher_model_memcard_blocks_used(const LauncherModel* m, int slot) {
    if (!m || slot < 0 || slot > 1) return 0;
    // An inspected mask comes first. Failing that, a fresh card or a host with an inspector
    // reports 0. The samples further down are masks too: 37 is bits 0, 2 and 5, and 9 is bits 0
    // and 3.
    if (m->card_inspected[slot]) return m->card_used_mask[slot];
    if (m->card_fresh[slot] || m->card_inspect) return 0;
    // The empty panel's sample for a card nobody inspects, unless the profile previews one.
    if (!m->profile || !m->profile->card_preview || !m->profile->card_preview(m, slot)) return slot == 0 ? 37 : 9;
    return m->card_used_mask[slot];
}

// ---- Host card slots ----

int launcher_model_select_card_path(LauncherModel* m, int slot, const char* path, int mode) {
    if (!m || slot < 0 || slot > 1) return 0;
    char* error = m->card_error[slot];
    error[0] = '\0';
    // With no usable host slots the count is 0 and every slot is refused here, so host_cards is
    // not dereferenced below unless it exists.
    if (slot >= host_slots(m)) {
        launcher_text_copy(m->card_error[slot], "Host memory-card paths are unavailable.");
        return 0;
    }
    if (m->game_running) {
        launcher_text_copy(m->card_error[slot], "Close the game before changing memory cards.");
        return 0;
    }
    if (!path) path = "";
    // Leaves room for the terminator in the 512-byte buffer: 511 characters is the longest path
    // accepted.
    if (std::strlen(path) >= 512) {
        launcher_text_copy(m->card_error[slot], "The memory-card path is too long.");
        return 0;
    }
    const LauncherHostCards* h = m->host_cards;
    // The host's own error text is preferred and the general message fills in only when it left
    // none. The last byte is set first because the host wrote into the buffer.
    auto failed = [&]() {
        error[255] = '\0';
        if (!error[0]) launcher_text_copy(m->card_error[slot], "The host rejected this memory card.");
        return 0;
    };
    char chosen[512];
    launcher_text_copy(chosen, path);
    // After an import the path the host returned replaces the given one. Without an import
    // callback, mode 2 acts as a plain selection.
    if (mode == 2 && chosen[0] && h->import) {
        char out[512] = {};
        if (h->import(h->user, slot, chosen, out, int(sizeof out), error, 256) != 0) return failed();
        out[sizeof out - 1] = '\0';
        if (!out[0]) return failed();
        launcher_text_copy(chosen, out);
    }
    if (mode == 1) {
        if (!h->create || !chosen[0]) {
            launcher_text_copy(m->card_error[slot], "Creating memory cards is unavailable.");
            return 0;
        }
        // The card has to be created before it can be selected, and a refusal returns with the
        // stored path unchanged.
        if (h->create(h->user, slot, chosen, error, 256) != 0) return failed();
    }
    if (h->select(h->user, slot, chosen, error, 256) != 0) return failed();
    // Stored only after the host accepted the card, so each failure above keeps the previous
    // choice.
    launcher_text_copy(m->settings.memcard_path[slot], chosen);
    error[0] = '\0';
    // When the choice was empty, this call may look up the host's default card and select it in
    // turn.
    inspect_host_slot(m, slot);
    return 1;
}

int launcher_model_import_card_path(LauncherModel* m, int slot, const char* path) {
    return launcher_model_select_card_path(m, slot, path, 2);
}

int launcher_model_host_card_slot_count(const LauncherModel* m) { return m ? host_slots(m) : 0; }

int launcher_model_host_card_has_switch(const LauncherModel* m) {
    return m && host_slots(m) && m->host_cards->needs_enable ? 1 : 0;
}

int launcher_model_host_card_enabled(const LauncherModel* m, int slot) {
    if (!m || slot > 1 || slot < 0) return 0;
    // Without host slots there is no switch to consult, so the slot counts as enabled.
    if (!host_slots(m)) return 1;
    return !m->host_cards->needs_enable || slot_switched_on(m, slot) ? 1 : 0;
}

void launcher_model_toggle_host_card(LauncherModel* m, int slot) {
    // The slot test also guards the next one: with no host slots it returns before host_cards is
    // read.
    if (!m || slot < 0 || slot >= host_slots(m) || !m->host_cards->needs_enable || m->game_running) return;
    int32_t& on = m->settings.memcard_enabled[slot];
    on = on <= 0 ? 1 : 0;
    // The switch is already on at this point, as inspect_host_slot requires before it prepares a
    // default card.
    if (on && !m->settings.memcard_path[slot][0] && m->host_cards->default_path) inspect_host_slot(m, slot);
}

void launcher_model_refresh_host_cards(LauncherModel* m) {
    // While the game runs the last results are kept, because an inspection starts by clearing
    // them.
    if (!m || m->game_running) return;
    inspect_host_slot(m, 0);
    inspect_host_slot(m, 1);
}

int launcher_model_host_card_blocking_slot(const LauncherModel* m) {
    if (!m || m->game_running) return -1;
    const int count = host_slots(m);
    if (!count) return -1;
    const LauncherHostCards* h = m->host_cards;
    for (int slot = 0; slot < count; ++slot) {
        if (h->needs_enable && !slot_switched_on(m, slot)) continue;
        const bool has_card = m->settings.memcard_path[slot][0] || h->default_path;
        // Only a card that was inspected and found not ok blocks. With slot 0 fine and slot 1 not
        // ok the result is 1; a slot without valid information is passed over.
        if (has_card && m->card_info_valid[slot] && !m->card_info[slot].ok) return slot;
    }
    return -1;
}

// ---- The blank card ----

int holvanui_memcard_format_file(const char* path) {
    if (launcher_text_empty(path)) return -1;
    std::vector<uint8_t> image;
    try {
        // The image is 16 blocks of 8192 bytes. Only block 0 is rewritten below, so the 15 data
        // blocks stay 0xFF. A failed allocation becomes -1 instead of an exception.
        image.assign(HOLVANUI_MEMCARD_SIZE, 0xFF);
    } catch (...) {
        return -1;
    }
    uint8_t* block0 = image.data();
    std::memset(block0, 0, 8192);
    auto frame = [&](int i) { return block0 + 128 * i; };
    frame(0)[0] = 'M';
    frame(0)[1] = 'C';
    // Directory frames, one per data block: 0xA0 marks the block free and 0xFFFF in bytes 8 and 9
    // means no next block.
    for (int i = 1; i <= 15; ++i) {
        frame(i)[0] = 0xA0;
        frame(i)[8] = frame(i)[9] = 0xFF;
    }
    // The list of replaced bad sectors, 20 frames, each set to "none".
    for (int i = 16; i <= 35; ++i) {
        std::memset(frame(i), 0xFF, 4);
        frame(i)[8] = frame(i)[9] = 0xFF;
    }
    // The last byte of a frame is the XOR of the 127 before it, so this must follow all the edits
    // above. Frame 0 gets 0x4D ^ 0x43 = 0x0E, and a directory frame gets 0xA0.
    for (int i = 0; i < 63; ++i) {
        uint8_t x = 0;
        for (int k = 0; k < 127; ++k) x ^= frame(i)[k];
        frame(i)[127] = x;
    }
    // Frame 63 repeats frame 0, checksum included, so it is copied after the loop, which stops at
    // frame 62.
    std::memcpy(frame(63), frame(0), 128);
    // Fails when the file already exists, and returns before the removal below, which therefore
    // touches only a file created here.
    const int fd = platform_file_create_new(path);
    if (fd < 0) return -1;
    bool ok = platform_file_write_all(fd, image.data(), image.size()) && platform_file_sync(fd);
    // The close stands first in the condition so that it also runs after a failed write; the other
    // way round, the descriptor would stay open.
    ok = platform_file_close(fd) && ok;
    if (!ok) {
        platform_file_remove(path);  // our own half-written card, not a file that was there before
        return -1;
    }
    return 0;
}
