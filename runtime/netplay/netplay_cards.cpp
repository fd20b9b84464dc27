// netplay_cards.cpp — the memory-card sync of a match and the save sandboxes (see netplay_cards.h).
#include "runtime/netplay/netplay_cards.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "libs/netplay/hvnt_protocol.h"
#include "libs/netplay/hvnt_session.h"
#include "runtime/devices/memcard.h"
#include "runtime/netplay/netplay_barrier.h"
#include "runtime/netplay/netplay_driver_state.h"
#include "runtime/netplay/netplay_log.h"
#include "runtime/state/savestate_store.h"

namespace {

// Keeps the memory cards of a match equal on every side and parks the players' own card files and
// save folder while it runs. The uploader may first send its card 1, which the host imports as
// card 2. The host then probes with the checksum of its two-card blob and sends the whole blob
// when any side differs. All steps share g_np: barrier_state says which exchange is open, and
// cards_synced ends the work. Sandboxes must be entered before any import, since imports go into
// whatever files the ports are bound to.
constexpr uint32_t kCard = MEMCARD_BYTES;
constexpr const char* kGuestCard2 = "guest_card2.mcd";
bool s_late_check_logged = false;  // the guest logged a late copy of the card check since its sync

HvntSession* session() { return g_np.session; }
// A new probe or transfer needs both: our barrier at rest and no state exchange open in the
// session. The two are separate, so a path that ends an exchange has to reset both, as
// finish_and_idle does.
bool idle() { return g_np.barrier_state == kNpBarrierIdle && !hvnt_session_state_busy(session()); }
void finish_and_idle() {
    hvnt_session_state_finish(session(), 0);
    g_np.barrier_state = kNpBarrierIdle;
}

// The save-state folder the sandboxes hang under: the root when set, else the current folder.
const char* state_folder() {
    const char* root = savestate_root_dir();
    return root && *root ? root : savestate_dir();
}

// The host plays on with its own cards when its blob cannot be built or sent.
void host_falls_back(const char* why) {
    np_out_line("vessik: netplay MEMCARD check — %s; playing with the host's own cards", why);
    // Stops np_cards_start_step from probing again. Here the flag means the check is over for the
    // host, not that a guest has taken its cards.
    g_np.cards_synced = 1;
    g_np.barrier_state = kNpBarrierIdle;
}

// False only means the path was cut off. A port without a file gives true with an empty text, so
// callers test the first character as well; those that remember a path clear it on false rather
// than keep a shortened one.
bool card_path(int slot, char* out, size_t size) {
    const char* path = nullptr;
    if (memcard_debug_info(slot, &path, nullptr, nullptr, nullptr) != 0 || !path) path = "";
    return std::snprintf(out, size, "%s", path) < int(size);
}

void rebind_remembered(int slot) {
    // A port that had no file before the match has none again.
    memcard_rebind_path(slot, g_np.saved_card_path[slot]);
}

void leave_guest_sandbox() {
    // The flush comes while the ports are still bound to the sandbox, so unsaved match data lands
    // there and not in the player's own files. The reload after the rebind then brings back the
    // player's cards.
    memcard_flush_all();
    for (int slot = 0; slot < 2; ++slot) rebind_remembered(slot);
    memcard_reload_bound();
    if (g_np.saved_state_root[0]) {
        const char* token = savestate_bios_token();
        savestate_configure(g_np.saved_state_root, g_np.saved_integrity[0], g_np.saved_integrity[1],
                            token && *token ? token : nullptr, savestate_vesbios_wordsum());
    }
    g_np.guest_sandbox_active = 0;
}

// Only port index 1 was redirected on the host, so only that port is flushed and bound back.
void leave_host_card_sandbox() {
    memcard_flush(1);
    rebind_remembered(1);
    memcard_reload_bound();
    g_np.host_card_sandbox_active = 0;
}

void host_on_upload(int seat, uint8_t sub, const uint8_t* data, uint32_t size) {
    const int uploader = np_card_uploader();
    // Three things must agree: the option is on, the sender is the computed uploader, and the sub
    // byte repeats its seat. Seat 0 is refused because the host's own card needs no upload. An
    // ignored upload returns before cards_check_needed is set.
    if (!g_np.guest_memcard || seat != uploader || int(sub) != seat || seat == 0) {
        np_out_line("vessik: netplay ignoring MEMCARD upload from seat %d (guest_memcard=%d)", seat, g_np.guest_memcard);
        return;
    }
    // The size test comes first, so the four-byte "no card" form takes the else branch without its
    // flag being looked at.
    if (size >= kNpCardUploadBytes && data[0] == 1) {
        np_enter_host_card_sandbox();
        // The sandbox flag is tested again because entering can fail. Importing without it would
        // write the guest's card over the host's own card 2.
        if (g_np.host_card_sandbox_active && np_store().card_import(1, data + 4) == 0)
            np_out_line("vessik: netplay MEMCARD upload — seat %d card installed as slot 2 (%u bytes)", seat, size);
        else
            np_out_line("vessik: netplay MEMCARD upload — slot-2 import failed; using host cards");
    } else {
        np_out_line("vessik: netplay MEMCARD upload — seat %d has no card; using host cards", seat);
    }
    // Set whether or not the import worked: the check must follow with whichever card 2 the host
    // ended up with.
    g_np.cards_check_needed = 1;
}

void guest_on_cards(const uint8_t* data, uint32_t size) {
    bool ok = size >= kNpCardBlobBytes;
    // Slot 0 starts at byte 4 and slot 1 at 4 + 131072 = 131076. A slot whose flag is not 1
    // imports nothing, and a failed slot 0 stops the loop before slot 1.
    for (int slot = 0; ok && slot < 2; ++slot)
        if (data[slot] == 1) ok = np_store().card_import(slot, data + 4 + uint32_t(slot) * kCard) == 0;
    if (!ok) {
        // Without the host's cards this side would play a different game: end the match now.
        np_out_line("vessik: netplay MEMCARD sync — memory cards could not be synchronised (%u bytes) — ending the match",
            size);
        // Stays set until psx_netplay_consume_cards_sync_failed reads it. cards_synced is left at
        // 0, so this side never counts as ready.
        g_np.cards_sync_failed = 1;
        finish_and_idle();
        return;
    }
    np_out_line("vessik: netplay MEMCARD sync — host cards installed");
    g_np.cards_synced = 1;
    s_late_check_logged = false;
    finish_and_idle();
    g_np.admitted = 0;
}

}  // namespace

int np_mc_blob_build(uint8_t* out, uint32_t* checksum) {
    // The checksum covers the whole blob, so absent cards and the two spare bytes must be zero;
    // leftover bytes would make equal cards look different.
    std::memset(out, 0, kNpCardBlobBytes);
    for (int slot = 0; slot < 2; ++slot) {
        if (!np_store().card_present(slot)) continue;
        // On failure the blob is only partly filled and the checksum is not written, so callers
        // must not use either after -1.
        if (np_store().card_export(slot, out + 4 + uint32_t(slot) * kCard) != 0) return -1;
        out[slot] = 1;
    }
    if (checksum) *checksum = hvnt_checksum(out, kNpCardBlobBytes);
    return 0;
}

int np_mc_blob_crc(uint32_t* size, uint32_t* checksum) {
    std::vector<uint8_t> blob(kNpCardBlobBytes);
    if (np_mc_blob_build(blob.data(), checksum) != 0) return -1;
    if (size) *size = kNpCardBlobBytes;
    return 0;
}

int np_card_uploader() {
    if (g_np.port_map_valid) {
        // Ports count from 0, so 1 is console port 2. If the host itself drives it, the answer is
        // 0 and no upload happens: a guest never matches seat 0, and the host refuses that seat.
        if (g_np.port_of_slot[0] == 1) return 0;
        if (g_np.port_of_slot[1] != 1 && g_np.port_of_slot[2] == 1) return 2;
        return 1;
    }
    // Without a map, a spectating host leaves the two pads to seats 1 and 2, so seat 2 has the
    // second port.
    return g_np.host_spectates ? 2 : 1;
}

int np_sandbox_dir(const char* state_dir, char* out, size_t size) {
    if (!out || !size) return 0;
    size_t n = state_dir ? std::strlen(state_dir) : 0;
    while (n > 0 && (state_dir[n - 1] == '/' || state_dir[n - 1] == '\\')) --n;
    // A folder of only separators is the file system's root: keep one.
    const bool root = n == 0 && state_dir && state_dir[0];
    // "saves//" becomes "saves/netplay", "/" becomes "/netplay", and null or empty gives
    // "saves/netplay". In that last case the extra character argument is simply ignored by the
    // format.
    const int w = n ? std::snprintf(out, size, "%.*s/netplay", int(n), state_dir)
                    : std::snprintf(out, size, root ? "%cnetplay" : "saves/netplay", state_dir ? state_dir[0] : 0);
    if (w < 0 || size_t(w) >= size) {
        out[0] = '\0';
        return 0;
    }
    return 1;
}

void np_enter_guest_sandbox() {
    // A second entry would remember the sandbox paths as the player's own and lose the real ones.
    if (g_np.guest_sandbox_active) return;
    char dir[512];
    if (!np_sandbox_dir(state_folder(), dir, sizeof dir)) {
        np_out_line("vessik: netplay guest sandbox — save folder path too long; save states stay off for this match");
        return;
    }
    // The folder and both card paths must be noted before the calls below redirect them, because
    // state_folder reads the current configuration.
    std::snprintf(g_np.saved_state_root, sizeof g_np.saved_state_root, "%s", state_folder());
    for (int slot = 0; slot < 2; ++slot)
        if (!card_path(slot, g_np.saved_card_path[slot], sizeof g_np.saved_card_path[slot]))
            g_np.saved_card_path[slot][0] = '\0';
    savestate_configure(dir, g_np.saved_integrity[0], g_np.saved_integrity[1], nullptr, 0);
    memcard_rebind_dir(dir);
    // A port that still has no path after the folder change gets card1.mcd or card2.mcd, so the
    // host's cards have a file to go into. The limit tested is the card module's path capacity,
    // not the larger local buffer.
    for (int slot = 0; slot < 2; ++slot) {
        char path[600];
        if (card_path(slot, path, sizeof path) && path[0]) continue;
        if (std::snprintf(path, sizeof path, "%s/card%d.mcd", dir, slot + 1) < int(MEMCARD_PATH_CAPACITY))
            memcard_rebind_path(slot, path);
    }
    g_np.guest_sandbox_active = 1;
    np_out_line("vessik: netplay guest sandbox -> %s", dir);
}

void np_enter_host_card_sandbox() {
    if (g_np.host_card_sandbox_active) return;
    char dir[512], path[600];
    if (!np_sandbox_dir(state_folder(), dir, sizeof dir) ||
        std::snprintf(path, sizeof path, "%s/%s", dir, kGuestCard2) >= int(MEMCARD_PATH_CAPACITY)) {
        np_out_line("vessik: netplay host slot-2 — guest card path too long; keeping the host's card 2");
        return;
    }
    if (!card_path(1, g_np.saved_card_path[1], sizeof g_np.saved_card_path[1])) g_np.saved_card_path[1][0] = '\0';
    g_np.host_card_had_path = g_np.saved_card_path[1][0] != '\0';
    // Pending writes of the host's own card 2 go to its own file before the port is pointed
    // elsewhere.
    memcard_flush(1);
    // On failure the active flag stays 0, which keeps host_on_upload from importing.
    if (memcard_rebind_path(1, path) != 0) {
        np_out_line("vessik: netplay host slot-2 — cannot bind %s; keeping the host's card 2", path);
        return;
    }
    g_np.host_card_sandbox_active = 1;
    np_out_line("vessik: netplay host slot-2 -> guest card (%s)", path);
}

void np_leave_sandboxes() {
    if (g_np.guest_sandbox_active) leave_guest_sandbox();
    if (g_np.host_card_sandbox_active) leave_host_card_sandbox();
}

void np_cards_answer_probe() {
    uint8_t kind = 0, sub = 0;
    uint32_t size = 0, hash = 0;
    if (!hvnt_session_state_probe_pending(session(), &kind, &sub, &size, &hash)) return;
    uint32_t mine_size = 0, mine = 0;
    // A side that cannot export its own cards answers "no match", which makes the host send its
    // blob.
    const bool match = np_mc_blob_crc(&mine_size, &mine) == 0 && mine_size == size && mine == hash;
    // The host checks the cards once a match. A player that already holds them sees only a late copy
    // of that check (the host repeats it until answered). It is answered again, since the first
    // answer may be lost, but left behind at once: kept open, a match would hold this side's session
    // waiting for an end the host never sends after a transfer, and no inputs would go out.
    if (g_np.cards_synced && !g_np.spectator) {
        hvnt_session_state_probe_reply(session(), match ? 1 : 0);
        hvnt_session_state_probe_finish(session());
        if (!s_late_check_logged) {
            s_late_check_logged = true;
            np_out_line("vessik: netplay MEMCARD check — late copy answered again (cards already synced)");
        }
        return;
    }
    // The probe stays open here, unlike in the late-copy branch. After a mismatch cards_synced
    // remains 0 until guest_on_cards has installed the host's blob.
    hvnt_session_state_probe_reply(session(), match ? 1 : 0);
    if (match) {
        g_np.cards_synced = 1;
        s_late_check_logged = false;
    }
    np_out_line("vessik: netplay MEMCARD check — %s", match ? "cards match" : "cards differ, waiting for the host's");
}

void np_cards_on_transfer(int seat, uint8_t kind, uint8_t sub, const uint8_t* data, uint32_t size) {
    if (kind == kNpKindCardUpload) {
        // A side that is not the host drops the contents but still closes the transfer below.
        if (g_np.is_host) host_on_upload(seat, sub, data, size);
        finish_and_idle();
        g_np.admitted = 0;
        return;
    }
    if (g_np.is_host) {
        // Our own cards reached every guest.
        g_np.cards_synced = 1;
        finish_and_idle();
        return;
    }
    if (seat != 0) {
        np_out_line("vessik: netplay ignoring MEMCARD cards from seat %d", seat);
        // Only the session's transfer is closed. The barrier and cards_synced stay as they were,
        // so this guest goes on waiting for seat 0.
        hvnt_session_state_finish(session(), 0);
        return;
    }
    guest_on_cards(data, size);
}

void np_cards_host_step() {
    if (g_np.barrier_state == kNpCardSending) {
        // Covers the case where the session is already free while the barrier still says sending;
        // np_cards_on_transfer reaches the same end when the finished transfer is handed to it.
        if (!hvnt_session_state_busy(session())) {
            g_np.cards_synced = 1;
            g_np.barrier_state = kNpBarrierIdle;
        }
        return;
    }
    int all_match = 0;
    if (!hvnt_session_state_probe_take_reply(session(), &all_match)) return;
    // Closed before the result is judged, so no path below, fallbacks included, leaves the probe
    // open.
    hvnt_session_state_probe_finish(session());
    if (all_match) {
        np_out_line("vessik: netplay MEMCARD check — every side holds the host's cards");
        g_np.cards_synced = 1;
        g_np.barrier_state = kNpBarrierIdle;
        return;
    }
    std::vector<uint8_t> blob(kNpCardBlobBytes);
    if (np_mc_blob_build(blob.data(), nullptr) != 0) return host_falls_back("a card cannot be exported");
    if (hvnt_session_state_begin(session(), kNpKindCards, 0, blob.data(), kNpCardBlobBytes) != 0)
        return host_falls_back("the card transfer cannot start");
    np_out_line("vessik: netplay MEMCARD sync — sending the host's cards (%u bytes)", kNpCardBlobBytes);
    g_np.barrier_state = kNpCardSending;
}

void np_cards_start_step() {
    if (g_np.guest_memcard && !g_np.is_host && !g_np.card_upload_sent && g_np.local_seat == np_card_uploader() &&
        idle()) {
        std::vector<uint8_t> blob(kNpCardUploadBytes, 0);
        uint32_t size = kNpCardUploadBytes;
        // Slot 0 is read here although the host installs it as slot index 1: the uploader brings
        // its first card.
        if (!np_store().card_present(0) || np_store().card_export(0, blob.data() + 4) != 0) {
            np_out_line("vessik: netplay MEMCARD upload — local slot-1 export failed; telling host to use its own cards");
            // A failed export may have left bytes behind; the short form must be four zeros.
            std::memset(blob.data(), 0, 4);
            size = 4;
        } else {
            blob[0] = 1;
        }
        // If the transfer cannot start, nothing is marked as sent and the barrier stays idle, so a
        // later call tries again.
        if (hvnt_session_state_begin(session(), kNpKindCardUpload, uint8_t(g_np.local_seat), blob.data(), size) == 0) {
            g_np.card_upload_sent = 1;
            g_np.barrier_state = kNpCardUploadSent;
            np_out_line("vessik: netplay MEMCARD upload — sending local slot-1 card to host (%u bytes)", size);
        }
    }
    if (!g_np.is_host || g_np.cards_synced || g_np.cards_probe_sent || !g_np.cards_check_needed || !idle()) return;
    uint32_t size = 0, crc = 0;
    if (np_mc_blob_crc(&size, &crc) != 0) return host_falls_back("a card cannot be exported");
    if (hvnt_session_state_probe(session(), kNpKindCards, 0, size, crc) != 0)
        return host_falls_back("the card check cannot be sent");
    // Never cleared in these steps, so the host probes once; np_cards_host_step takes over from
    // this barrier state.
    g_np.cards_probe_sent = 1;
    g_np.barrier_state = kNpCardProbeSent;
}

extern "C" {

void psx_netplay_bind_guest_saves(void) {
    if (!g_np.active) return;
    // Must come before either sandbox: np_enter_guest_sandbox passes this pair on to
    // savestate_configure, and leaving uses it again.
    savestate_get_integrity(&g_np.saved_integrity[0], &g_np.saved_integrity[1]);
    if (!g_np.is_host) np_enter_guest_sandbox();
    else if (g_np.guest_memcard) np_enter_host_card_sandbox();
}

int psx_netplay_consume_cards_sync_failed(void) {
    const int failed = g_np.cards_sync_failed;
    g_np.cards_sync_failed = 0;
    return failed;
}

}  // extern "C"
