// netplay_barrier.cpp — the coordinated save and load barrier of a match (see netplay_barrier.h).
#include "runtime/netplay/netplay_barrier.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "libs/netplay/hvnt_hash_confirm.h"
#include "libs/netplay/hvnt_protocol.h"
#include "libs/netplay/hvnt_session.h"
#include "runtime/mods/mod_netplay_profile.h"
#include "runtime/netplay/netplay_cards.h"
#include "runtime/netplay/netplay_driver_state.h"
#include "runtime/netplay/netplay_frame_commit.h"
#include "runtime/netplay/netplay_pad.h"
#include "runtime/netplay/netplay_session.h"
#include "runtime/netplay/psx_netplay_rb.h"
#include "runtime/netplay/psx_netplay_rb_wire.h"
#include "runtime/devices/memcard.h"
#include "runtime/devices/sio.h"
#include "runtime/netplay/netplay_hooks.h"
#include "runtime/netplay/netplay_traces.h"
#include "runtime/netplay/netplay_log.h"
#include "runtime/state/machine_image.h"
#include "runtime/state/savestate_requests.h"
#include "runtime/state/savestate_store.h"

namespace {

int real_states_refused() { return savestate_title_blocked() || !psx_mod_netplay_savestates_supported(); }
int real_image_compatible(const uint8_t* data, size_t length, char* reason, size_t size) {
    uint32_t bios = 0, entry = 0;
    savestate_get_integrity(&bios, &entry);
    return boot_state_check_buffer(data, length, bios, entry, reason, size);
}

int real_rollback_busy() { return psx_netplay_rb_active() || psx_netplay_rb_load_pending() ? 1 : 0; }

const NpStateStore kRealStore = {
    real_states_refused,
    savestate_pending,
    savestate_request_save_protocol,
    savestate_request_load_protocol,
    savestate_request_load_blob_protocol,
    savestate_take_save_failed,
    savestate_take_load_failed,
    savestate_take_load_completed,
    savestate_last_save_pc,
    savestate_slot_exists,
    savestate_slot_compatible,
    savestate_read_slot,
    savestate_write_slot,
    real_image_compatible,
    memcard_is_present,
    memcard_export_raw,
    memcard_import_raw,
    real_rollback_busy,
};
const NpStateStore* s_store = &kRealStore;
bool s_arm_wait_logged = false;  // the guest logged that an arm waits for its episode
bool s_late_save_probe_logged = false;  // the guest logged a late copy of a save's hash probe
// The last save arm this guest took, as the host sent it (slot and target tick).
struct ServedArm {
    bool valid;
    uint8_t slot;
    uint32_t target;
};
ServedArm s_served_arm{};
int clamp_slot(int slot) { return slot < 0 ? 0 : slot >= kPsxSaveStateSlots ? kPsxSaveStateSlots - 1 : slot; }
// A hash probe of the host's that this guest served: the slot, file size and checksum it named.
struct ServedProbe {
    bool valid;
    bool logged;  // a late copy of it was logged
    uint8_t slot;
    uint32_t size;
    uint32_t crc;
    bool named_by(uint8_t sub, uint32_t probe_size, uint32_t hash) const {
        return valid && slot == clamp_slot(sub) && size == probe_size && crc == hash;
    }
};
ServedProbe served_probe(int slot, uint32_t size, uint32_t crc) {
    return ServedProbe{true, false, uint8_t(slot), size, crc};
}
// The last save whose hash probe this guest answered. The host repeats an open probe until the
// reply reaches it, so a copy can be delayed past the arm of the next save.
ServedProbe s_served_save{};
// The last load this guest applied, as the host probed it, and when lockstep resumed after it. On a
// jittery link copies of that probe can arrive after the load is over; taken as a new load they
// would restart this side's timeline alone. A copy that comes within a short while of the resume is
// dropped unanswered; a real new load of the same file is asked again by the host and taken after it.
struct ServedLoad {
    ServedProbe probe;
    bool resumed;
    uint64_t resumed_ms;
};
ServedLoad s_served_load{};
constexpr uint64_t kLateLoadCopyMs = 2000;
// After a load both sides resume at the same tick, each once it holds the other's confirmation of
// it; the first to resume moves on and would never confirm that tick again, so a peer whose copy was
// lost would wait for it forever. For a while after its resume a side repeats its confirmation.
struct ResumeConfirm {
    bool active;
    uint32_t tick;
    uint64_t until_ms;
};
ResumeConfirm s_resume_confirm{};
constexpr uint64_t kResumeConfirmMs = 3000;

HvntSession* session() { return g_np.session; }
void set_state(int state) { g_np.barrier_state = state; }

// A slot file read whole, freed on scope exit.
struct SlotFile {
    uint8_t* data = nullptr;
    size_t size = 0;
    SlotFile() = default;
    SlotFile(const SlotFile&) = delete;
    SlotFile& operator=(const SlotFile&) = delete;
    ~SlotFile() { std::free(data); }
    bool read(int slot) {
        std::free(data);
        data = nullptr;
        size = 0;
        return np_store().read_slot(slot, &data, &size) && data && size > 0 && size <= 0xFFFFFFFFu;
    }
    uint32_t crc() const { return hvnt_checksum(data, size); }
};

bool slot_loadable(int slot, char* reason, size_t size) {
    if (reason && size) reason[0] = '\0';
    return np_store().slot_compatible(slot, reason, size) != 0;
}

// The admission latch and the sampled pads are stale once a load changes the machine.
void forget_latches() {
    g_np.admitted = 0;
    g_np.latched_valid = 0;
    g_np.live_valid = 0;
}

void clear_hash_record() {
    g_np.had_local_hash = 0;
    g_np.local_hash_verified = 0;
    g_np.hashed_slot = -1;
    g_np.hashed_size = 0;
    g_np.hashed_crc = 0;
}

// Into the applying state: the load runs at the next frame boundary.
void enter_applying(uint32_t slot) {
    g_np.barrier_slot = slot;
    g_np.load_applied = 0;
    g_np.load_committed = 0;
    g_np.ready_seen = 0;
    forget_latches();
    set_state(kNpLoadApplying);
}

void note_served_load(int slot, uint32_t size, uint32_t crc) {
    s_served_load = ServedLoad{served_probe(slot, size, crc), false, 0};
}

// A copy of the hash probe of the load this guest has just finished and resumed from.
bool late_copy_of_served_load(uint8_t sub, uint32_t size, uint32_t hash) {
    const ServedLoad& l = s_served_load;
    if (!l.resumed || !l.probe.named_by(sub, size, hash)) return false;
    return hvnt_session_now_ms(session()) - l.resumed_ms < kLateLoadCopyMs;
}

// A finished save lets the rollback controller end the desync hold it keeps after a movie.
void release_fmv_hold() {
    if (g_np.rollback) psx_netplay_rb_clear_fmv_desync_hold("netplay save complete");
}

void finish_transfer() { hvnt_session_state_finish(session(), 0); }
void go_idle() { set_state(kNpBarrierIdle); }

// A transfer in flight, one received and not yet finished, or an open probe.
bool busy_elsewhere() { return hvnt_session_state_busy(session()) != 0; }

// ---- guest: probes from the host ----

void answer(int match) { hvnt_session_state_probe_reply(session(), match); }

// Answers a copy of a probe and leaves it at once. Kept open, it would hold this side's session
// busy for an end or a transfer the host never sends once it has its answer, and no inputs would
// go out.
void answer_and_leave(int match) {
    answer(match);
    hvnt_session_state_probe_finish(session());
}

// Answers a save's hash probe from the slot file and leaves it; 1 on a match.
int answer_from_slot_and_leave(uint8_t sub, uint32_t size, uint32_t hash) {
    SlotFile f;
    const int match = f.read(clamp_slot(sub)) && f.size == size && f.crc() == hash ? 1 : 0;
    answer_and_leave(match);
    return match;
}

// A late copy of a probe already served is left at once, unanswered; the first is logged.
void ignore_late_copy(ServedProbe& served, const char* what, const char* whose) {
    hvnt_session_state_probe_finish(session());
    if (served.logged) return;
    served.logged = true;
    np_out_line("vessik: netplay guest %s slot=%u — late copy of the %s's probe ignored", what, unsigned(served.slot),
                whose);
}

void guest_load_ready_probe() {
    if (g_np.barrier_state == kNpLoadApplying) {
        if (np_store().pending() || !np_store().take_load_completed()) return;  // not at the boundary yet
        g_np.load_applied = 1;
        if (g_np.had_local_hash && g_np.hashed_slot == int(g_np.barrier_slot)) g_np.local_hash_verified = 1;
        set_state(kNpLoadApplied);
        g_np.ready_seen = 0;
        g_np.load_committed = 0;
    }
    if (g_np.barrier_state != kNpLoadApplied || !g_np.load_applied) return;
    if (hvnt_session_state_probe_reply(session(), 1) != 0) return;
    np_commit_load_sync();
    if (!g_np.ready_seen) {
        g_np.ready_seen = 1;
        np_out_line("vessik: netplay load slot=%u — ready acked, waiting lockstep…", g_np.barrier_slot);
    }
}

void guest_save_arm_probe(uint8_t slot, uint32_t target) {
    // A jittery link can deliver a copy of an arm after its save is done: arming again would freeze
    // this side waiting for a hash probe that never comes. The host arms each save for a tick past
    // the one it staged the last at, and ticks only rise until a load starts them again, so an arm
    // for the last taken arm's tick or an earlier one is such a copy. A new arm whose tick this side
    // has passed is live, though (in rollback a guest runs ahead of the host's inputs by its
    // prediction window): it writes its state now and the host's file replaces it. A copy of the
    // last arm is answered with whether its save was written: the host may still be waiting for the
    // answer, when a late copy of the previous save's probe that named the new file ended the save
    // here first.
    const bool armed = g_np.barrier_state == kNpSaveArmed;
    if (!armed && s_served_arm.valid && target <= s_served_arm.target && target <= hvnt_session_sim_tick(session())) {
        const bool last = s_served_arm.slot == slot && s_served_arm.target == target;
        answer(last && g_np.save_done_acked ? 1 : 0);
        np_out_line("vessik: netplay guest save slot=%u — stale arm for sim=%u ignored", unsigned(slot), target);
        return;
    }
    // The host asked from its idle controller, but this side may still be finishing an episode
    // (waiting for the host's POST, holding the tip, realigning). Arming now would stop its
    // controller short of the target tick and freeze both sides; the arm stays unanswered until the
    // episode is over.
    if (!armed && g_np.rollback && np_store().rollback_busy()) {
        if (!s_arm_wait_logged) {
            s_arm_wait_logged = true;
            np_out_line("vessik: netplay guest save slot=%u — arm waits for the rollback episode (target sim=%u)",
                unsigned(slot), target);
        }
        return;
    }
    s_arm_wait_logged = false;
    if (!armed) {
        g_np.barrier_slot = clamp_slot(slot);
        g_np.save_target_tick = target;
        g_np.save_staged = 0;
        g_np.save_done_acked = 0;
        set_state(kNpSaveArmed);
        s_served_arm = ServedArm{true, slot, target};
        s_late_save_probe_logged = false;
        np_out_line("vessik: netplay guest save slot=%u — armed target sim=%u", g_np.barrier_slot, target);
    }
    np_maybe_stage_target_save();
    if (np_store().pending()) return;
    if (np_store().take_save_failed()) {
        answer(0);
        np_out_line("vessik: netplay guest save slot=%u — local write failed (no safe resume PC) — aborting", g_np.barrier_slot);
        g_np.save_staged = 0;
        go_idle();
        return;
    }
    const uint32_t pc = np_store().last_save_pc();
    // Answered again after the first time too: a late copy of an earlier probe can have taken this
    // arm's place on this side while the host still waits for the answer. (Armed, a copy of an
    // earlier arm is answered the same way: the host takes only the answer to the arm it asks.)
    if (g_np.save_staged && np_store().slot_exists(int(g_np.barrier_slot)) && pc) {
        answer(1);
        if (g_np.save_done_acked) return;
        g_np.save_done_acked = 1;
        np_out_line("vessik: netplay guest save slot=%u — local write done @ target sim pc=0x%08X (frozen until hash probe)",
            g_np.barrier_slot, pc);
    }
}

// The guest's file is the host's: its save is done without a transfer.
void guest_save_matched(int slot) {
    np_out_line("vessik: netplay guest save slot=%u — hashes match, skip transfer", unsigned(slot));
    go_idle();
    release_fmv_hold();
}

void guest_hash_probe(uint8_t kind, uint8_t sub, uint32_t size, uint32_t hash) {
    const int slot = clamp_slot(sub);
    SlotFile f;
    const bool same = f.read(slot) && f.size == size && f.crc() == hash;
    char reason[192];
    const bool loadable = kind != kNpKindLoad || slot_loadable(slot, reason, sizeof reason);
    if (kind == kNpKindSave) s_served_save = served_probe(slot, size, hash);
    if (same && loadable) {
        answer(1);
        if (kind == kNpKindSave) return guest_save_matched(slot);
        if (g_np.barrier_state == kNpLoadApplying || g_np.barrier_state == kNpLoadApplied) return;
        if (!np_store().request_load(slot)) {
            np_out_line("vessik: netplay guest load slot=%u — local load could not be requested — aborting", unsigned(slot));
            go_idle();
            return;
        }
        enter_applying(uint32_t(slot));
        note_served_load(slot, size, hash);
        g_np.local_hash_verified = 0;
        g_np.had_local_hash = size != 0;
        g_np.hashed_slot = slot;
        g_np.hashed_size = size;
        g_np.hashed_crc = hash;
        np_out_line("vessik: netplay guest load slot=%u — hashes match, applying…", unsigned(slot));
        return;
    }
    if (same)
        np_out_line("vessik: netplay guest load slot=%u — hash matched but unloadable (%s); requesting transfer", unsigned(slot),
            reason[0] ? reason : "incompatible");
    answer(0);
    g_np.barrier_slot = uint32_t(slot);
    if (kind == kNpKindSave) {
        set_state(kNpSaveTransfer);
    } else {
        set_state(kNpLoadTransfer);
        np_out_line("vessik: netplay guest load slot=%u — hash miss, waiting for transfer…", unsigned(slot));
    }
}

// Armed for a new save, a hash probe naming the previous save's file is a late copy of that save's
// probe, unless the machine wrote the same bytes twice. Until this guest has told the host its new
// save is written the host asks for no hash, so the copy is ignored. After that it may be the new
// save's own probe: it is answered from the slot, which is right either way. A match ends the save
// as the real probe would (after a copy, the real probe is answered from the slot again and the
// host's file follows a miss); a miss keeps the guest armed for the host's file or the real probe.
void guest_probe_like_served_save(uint8_t sub, uint32_t size, uint32_t hash) {
    if (!g_np.save_done_acked) return ignore_late_copy(s_served_save, "save", "previous save");
    if (!answer_from_slot_and_leave(sub, size, hash)) {
        if (!s_served_save.logged) {
            s_served_save.logged = true;
            np_out_line("vessik: netplay guest save slot=%u — a probe of the previous save's file answered as a miss, "
                        "still armed", unsigned(clamp_slot(sub)));
        }
        return;
    }
    guest_save_matched(clamp_slot(sub));
}

void guest_probes() {
    uint8_t kind = 0, sub = 0;
    uint32_t size = 0, hash = 0;
    if (!hvnt_session_state_probe_pending(session(), &kind, &sub, &size, &hash)) return;
    const bool state_kind = kind == kNpKindSave || kind == kNpKindLoad;
    if (state_kind && np_store().states_refused()) {
        answer(0);
        return;
    }
    if (kind == kNpKindLoad && size == 0 && hash == kNpLoadReadyMark) return guest_load_ready_probe();
    if (kind == kNpKindSave && size == 0) return guest_save_arm_probe(sub, hash);
    // The host asks for a save's hash only once this guest has written its save, which it then
    // waits for armed. A copy arriving later (the host repeats an open probe until it is answered)
    // is no new save: it is answered again, since the first answer may be lost, and left at once.
    if (kind == kNpKindSave && g_np.barrier_state != kNpSaveArmed) {
        answer_from_slot_and_leave(sub, size, hash);
        if (!s_late_save_probe_logged) {
            s_late_save_probe_logged = true;
            np_out_line("vessik: netplay guest save slot=%u — late copy of the finished save's probe answered again",
                        unsigned(clamp_slot(sub)));
        }
        return;
    }
    if (kind == kNpKindSave && s_served_save.named_by(sub, size, hash))
        return guest_probe_like_served_save(sub, size, hash);
    if (kind == kNpKindCards) return np_cards_answer_probe();
    if (kind == kNpKindMediaKeyframe) {
        // A late copy is answered again, since the first answer may be lost, and left at once.
        int due = 0;
        if (psx_netplay_rb_media_kf_late_probe(size, hash, &due)) return answer_and_leave(due);
        const int match = psx_netplay_rb_media_kf_probe_match(size, hash);
        answer(match);
        np_out_line("vessik: netplay MEDIA-KF probe — %s (size=%u crc=%08x)", match ? "match" : "miss", size, hash);
        return;
    }
    // Whatever this side is doing now (idle, or a save the host asked since), the copy is not a new
    // load: the host asks one thing at a time and repeats a real new load until it is answered.
    if (kind == kNpKindLoad && size && late_copy_of_served_load(sub, size, hash)) {
        return ignore_late_copy(s_served_load.probe, "load", "finished load");
    }
    if (state_kind && size) guest_hash_probe(kind, sub, size, hash);
}

// ---- both sides: finished transfers ----

void on_load_blob(int slot, const uint8_t* data, uint32_t size) {
    const uint32_t crc = hvnt_checksum(data, size);
    if (!g_np.is_host) {
        SlotFile f;
        if (g_np.barrier_state == kNpLoadApplied && g_np.load_applied && g_np.local_hash_verified &&
            int(g_np.barrier_slot) == slot && g_np.hashed_slot == slot && g_np.hashed_size == size &&
            g_np.hashed_crc == crc && f.read(slot) && f.size == size && f.crc() == crc) {
            if (!np_store().write_slot(slot, data, size))
                np_out_line("vessik: netplay guest load slot=%u — verified sandbox mirror failed (completed local apply retained)",
                    unsigned(slot));
            np_out_line("vessik: netplay guest load slot=%u — verified host blob matches completed local apply (size=%u "
                "crc=%08x); skipping duplicate restore",
                unsigned(slot), size, crc);
            finish_transfer();
            return;
        }
        // The host's file is checked against this build before anything is staged from it.
        char reason[160] = "";
        if (!np_store().image_compatible(data, size, reason, sizeof reason)) {
            np_out_line("vessik: netplay guest load slot=%u — host blob refused (%s) — aborting barrier", unsigned(slot),
                reason[0] ? reason : "incompatible");
            finish_transfer();
            go_idle();
            g_np.load_apply_failed = 1;
            return;
        }
        if (!np_store().request_load_blob(data, size)) {
            np_out_line("vessik: netplay guest load slot=%u — blob stage failed (%u bytes, sandbox='%s')", unsigned(slot), size,
                savestate_dir());
            finish_transfer();
            go_idle();
            return;
        }
        if (!np_store().write_slot(slot, data, size))
            np_out_line("vessik: netplay guest load slot=%u — sandbox mirror failed (in-memory apply continues)", unsigned(slot));
    } else if (!np_store().request_load(slot)) {
        np_out_line("vessik: netplay load slot=%u — local load could not be requested — aborting", unsigned(slot));
        finish_transfer();
        go_idle();
        return;
    }
    finish_transfer();
    enter_applying(uint32_t(slot));
    clear_hash_record();
    if (!g_np.is_host) note_served_load(slot, size, crc);
    np_out_line("vessik: netplay load slot=%u — applying after transfer…", unsigned(slot));
}

void on_save_blob(int slot, const uint8_t* data, uint32_t size) {
    if (g_np.is_host) {
        np_out_line("vessik: netplay save slot=%u — transfer complete", unsigned(slot));
    } else if (!np_store().write_slot(slot, data, size)) {
        np_out_line("vessik: netplay guest save slot=%u — write failed", unsigned(slot));
    } else {
        SlotFile f;
        if (f.read(slot) && f.size == size && f.crc() == hvnt_checksum(data, size))
            np_out_line("vessik: netplay guest save slot=%u — synced (%zu bytes)", unsigned(slot), size_t(size));
        else
            np_out_line("vessik: netplay guest save slot=%u — post-CRC mismatch", unsigned(slot));
    }
    finish_transfer();
    go_idle();
    release_fmv_hold();
}

void received_transfers() {
    int seat = -1;
    uint8_t kind = 0, sub = 0;
    const uint8_t* data = nullptr;
    uint32_t size = 0;
    if (!hvnt_session_state_take_ready_from(session(), &seat, &kind, &sub, &data, &size)) return;
    const bool state_kind = kind == kNpKindSave || kind == kNpKindLoad;
    if (kind == kNpKindMediaKeyframe) {
        // The controller takes an empty keyframe too: its episode must not wait for one forever.
        psx_netplay_rb_media_kf_on_ready(data, data ? size : 0);
        finish_transfer();
        go_idle();
        return;
    }
    if (!data || !size || (state_kind && np_store().states_refused())) {
        finish_transfer();
        go_idle();
        return;
    }
    if (kind == kNpKindCardUpload || kind == kNpKindCards) return np_cards_on_transfer(seat, kind, sub, data, size);
    // Save and load files come from the host only; the slot rides in `sub`.
    if (!state_kind || (!g_np.is_host && seat != 0)) {
        np_out_line("vessik: netplay ignoring state transfer kind=%u from seat %d", unsigned(kind), seat);
        finish_transfer();
        return;
    }
    const int slot = clamp_slot(sub);
    if (kind == kNpKindLoad) on_load_blob(slot, data, size);
    else on_save_blob(slot, data, size);
}

// ---- both sides: the pending load reaches its frame boundary ----

void applying_check() {
    if (g_np.barrier_state != kNpLoadApplying || np_store().pending()) return;
    const int slot = int(g_np.barrier_slot);
    if (np_store().take_load_failed()) {
        np_out_line("vessik: netplay load slot=%d — apply failed (incompatible or missing .pst) — aborting barrier", slot);
        finish_transfer();
        go_idle();
        clear_hash_record();
        g_np.load_applied = g_np.ready_seen = g_np.load_committed = 0;
        g_np.load_apply_failed = 1;
        hvnt_session_set_input_send_suppress(session(), 0);
        return;
    }
    if (!g_np.load_applied && !np_store().take_load_completed()) return;
    g_np.load_applied = 1;
    if (g_np.had_local_hash && g_np.hashed_slot == slot) g_np.local_hash_verified = 1;
    set_state(kNpLoadApplied);
    g_np.ready_seen = 0;
    g_np.load_committed = 0;
    if (!g_np.is_host) {
        np_out_line("vessik: netplay guest load slot=%d — applied, waiting for host…", slot);
        return;
    }
    if (hvnt_session_state_probe(session(), kNpKindLoad, uint8_t(slot), 0, kNpLoadReadyMark) != 0) {
        np_out_line("vessik: netplay load slot=%d — ready probe failed", slot);
        go_idle();
        g_np.load_applied = 0;
        hvnt_session_set_input_send_suppress(session(), 0);
        return;
    }
    np_out_line("vessik: netplay load slot=%d — applied, waiting for guest…", slot);
}

// ---- host: the barrier states ----

// 1 with the answer once every guest replied to the open probe, which is then ended.
bool take_reply(int* all_match) {
    *all_match = 0;
    if (!hvnt_session_state_probe_take_reply(session(), all_match)) return false;
    hvnt_session_state_probe_finish(session());
    return true;
}

void host_save_armed() {
    const int slot = int(g_np.barrier_slot);
    if (g_np.rollback && np_store().rollback_busy()) {
        // An episode this side follows replays the ticks its staged save was (or is about to be)
        // taken on: the save is taken again once the controller is back in live play.
        if (g_np.save_staged) {
            g_np.save_staged = 0;
            np_out_line("vessik: netplay save slot=%d — a rollback episode replays the target tick; staging again after it",
                slot);
        }
        return;
    }
    np_maybe_stage_target_save();
    if (np_store().pending()) return;
    if (np_store().take_save_failed()) {
        np_out_line("vessik: netplay save slot=%d — local write failed (no safe resume PC) — aborting", slot);
        hvnt_session_state_probe_finish(session());
        g_np.save_staged = 0;
        go_idle();
        return;
    }
    const uint32_t pc = np_store().last_save_pc();
    if (!g_np.save_staged || !np_store().slot_exists(slot) || !pc) return;
    int written = 0;
    if (!take_reply(&written)) return;
    if (!written) {
        np_out_line("vessik: netplay save slot=%d — a guest could not write its save — aborting", slot);
        g_np.save_staged = 0;
        go_idle();
        return;
    }
    SlotFile f;
    if (!f.read(slot) || hvnt_session_state_probe(session(), kNpKindSave, uint8_t(slot), uint32_t(f.size), f.crc()) != 0) {
        np_out_line("vessik: netplay save slot=%d — hash probe failed", slot);
        go_idle();
        return;
    }
    np_out_line("vessik: netplay save slot=%d — hash probe (%u bytes, pc=0x%08X)", slot, unsigned(f.size), pc);
    set_state(kNpSaveProbeSent);
}

void host_save_probe() {
    const int slot = int(g_np.barrier_slot);
    int match = 0;
    if (!take_reply(&match)) return;
    if (match) {
        np_out_line("vessik: netplay save slot=%d — hashes match, skip transfer", slot);
        go_idle();
        release_fmv_hold();
        return;
    }
    const uint32_t pc = np_store().last_save_pc();
    if (!pc) {
        np_out_line("vessik: netplay save slot=%d — refusing null-PC transfer", slot);
        go_idle();
        return;
    }
    SlotFile f;
    if (!f.read(slot) || hvnt_session_state_begin(session(), kNpKindSave, uint8_t(slot), f.data, uint32_t(f.size)) != 0) {
        np_out_line("vessik: netplay save slot=%d — transfer begin failed", slot);
        go_idle();
        return;
    }
    np_out_line("vessik: netplay save slot=%d — transferring %zu bytes to guest (pc=0x%08X)", slot, f.size, pc);
    set_state(kNpSaveTransfer);
}

void host_load_probe() {
    const int slot = int(g_np.barrier_slot);
    int match = 0;
    if (!take_reply(&match)) return;
    if (match) {
        if (!np_store().request_load(slot)) {
            np_out_line("vessik: netplay load slot=%d — local load could not be requested — aborting", slot);
            go_idle();
            return;
        }
        enter_applying(uint32_t(slot));
        clear_hash_record();
        np_out_line("vessik: netplay load slot=%d — hashes match, applying…", slot);
        return;
    }
    SlotFile f;
    g_np.load_applied = 0;
    g_np.load_committed = 0;
    if (!f.read(slot) || hvnt_session_state_begin(session(), kNpKindLoad, uint8_t(slot), f.data, uint32_t(f.size)) != 0) {
        np_out_line("vessik: netplay load slot=%d — transfer begin failed", slot);
        go_idle();
        return;
    }
    np_out_line("vessik: netplay load slot=%d — transferring %zu bytes", slot, f.size);
    set_state(kNpLoadTransfer);
}

void host_states() {
    switch (g_np.barrier_state) {
    case kNpCardProbeSent:
    case kNpCardSending: np_cards_host_step(); break;
    case kNpSaveArmed: host_save_armed(); break;
    case kNpSaveProbeSent: host_save_probe(); break;
    case kNpLoadProbeSent: host_load_probe(); break;
    case kNpLoadApplied: {
        int match = 0;
        if (!g_np.load_applied || g_np.ready_seen || !take_reply(&match)) break;
        np_commit_load_sync();
        g_np.ready_seen = 1;
        np_out_line("vessik: netplay load slot=%d — mutual ready, waiting lockstep…", int(g_np.barrier_slot));
        break;
    }
    default: break;
    }
}

// A match saves and loads the numbered slots only. Anything else is refused rather than moved onto
// the nearest slot, which would overwrite (or load) a file the player never chose.
bool slot_refused(const char* what, int slot) {
    if (slot >= 0 && slot < kPsxSaveStateSlots) return false;
    np_out_line("vessik: netplay %s slot=%d refused — netplay uses slots 0..%d", what, slot, kPsxSaveStateSlots - 1);
    return true;
}

// The checks every request shares; 1 when a request may be taken now.
int request_allowed(const char* what) {
    if (!g_np.active || !session() || !hvnt_session_is_running(session())) return 0;
    if (np_store().states_refused()) return 0;
    if (g_np.rollback && np_store().rollback_busy()) return 0;
    const char* busy = !g_np.is_host                               ? "this side is a guest"
                       : g_np.barrier_state != kNpBarrierIdle       ? "a save or load is under way"
                       : busy_elsewhere()                           ? "a state transfer is under way"
                       : !g_np.cards_synced                         ? "the memory cards are not synced yet"
                                                                    : nullptr;
    if (busy) {
        np_out_line("vessik: netplay %s dropped — %s", what, busy);
        return 0;
    }
    return 1;
}

}  // namespace

void np_barrier_set_store(const NpStateStore* store) { s_store = store ? store : &kRealStore; }
const NpStateStore& np_store() { return *s_store; }

void np_barrier_reset() {
    s_arm_wait_logged = false;
    s_late_save_probe_logged = false;
    s_served_arm = ServedArm{};
    s_served_save = ServedProbe{};
    s_served_load = ServedLoad{};
    s_resume_confirm = ResumeConfirm{};
    g_np.barrier_state = kNpBarrierIdle;
    g_np.barrier_slot = 0;
    g_np.save_staged = g_np.save_done_acked = 0;
    g_np.save_target_tick = 0;
    g_np.load_applied = g_np.ready_seen = g_np.load_committed = g_np.load_apply_failed = 0;
    clear_hash_record();
}

void np_maybe_stage_target_save() {
    if (g_np.barrier_state != kNpSaveArmed || g_np.save_staged || !session()) return;
    // The session's tick stands still while an episode replays: no save of a replayed frame, and
    // none before an earlier request was served.
    if ((g_np.rollback && np_store().rollback_busy()) || np_store().pending()) return;
    const uint32_t now = hvnt_session_sim_tick(session());
    if (now < g_np.save_target_tick) return;
    if (!np_store().request_save(int(g_np.barrier_slot))) return;
    g_np.save_staged = 1;
    np_out_line("vessik: netplay %s save slot=%d — staging @ sim=%u (target=%u)", g_np.is_host ? "host" : "guest",
        int(g_np.barrier_slot), now, g_np.save_target_tick);
}

void np_commit_load_sync() {
    if (!session() || g_np.load_committed) return;
    hvnt_session_set_input_send_suppress(session(), 1);
    hvnt_session_hard_resync(session());
    s_resume_confirm = ResumeConfirm{};  // a confirmation of the epoch before means nothing now
    PsxNetPad pad = g_np.latched_valid ? g_np.latched_pad : PsxNetPad{0xFFFF, {0x80, 0x80, 0x80, 0x80}, 1, 1};
    pad.valid = 1;
    psx_netplay_normalize_pad(&pad);
    const uint8_t input[8] = {uint8_t(pad.buttons & 0xFF), uint8_t(pad.buttons >> 8), pad.axes[0], pad.axes[1],
                              pad.axes[2], pad.axes[3], pad.pad_type, 1};
    hvnt_session_prime_delay_inputs(session(), input, int(sizeof input));
    g_np.latched_pad = pad;
    g_np.latched_valid = 1;
    hvnt_hc_reset(&g_np.hash_confirm);
    np_frame_commit_reset();
    g_np.load_committed = 1;
    g_np.admitted = 0;
    s_served_arm = ServedArm{};  // the ticks start again from 0
    if (g_np.rollback) psx_netplay_rb_restart_after_load();
}

void np_barrier_pump() {
    if (!g_np.active || !session() || !hvnt_session_is_running(session())) return;
    if (s_resume_confirm.active) {
        if (hvnt_session_now_ms(session()) >= s_resume_confirm.until_ms) s_resume_confirm.active = false;
        else hvnt_session_resend_confirm(session(), s_resume_confirm.tick);
    }
    if (!g_np.is_host) guest_probes();
    received_transfers();
    applying_check();
    if (g_np.is_host) host_states();
    np_cards_start_step();
}

int np_barrier_admit(int* admit) {
    *admit = 0;
    if (!g_np.cards_synced) return 1;
    switch (g_np.barrier_state) {
    case kNpLoadApplying:
        // Frames run until the boundary that applies the load; the applying check moves on from there.
        return np_store().pending() ? 0 : 1;
    case kNpLoadApplied:
        if (!g_np.load_committed || !g_np.ready_seen || g_np.admitted) return 1;
        if (!hvnt_session_try_admit(session(), hvnt_session_sim_tick(session()))) return 1;
        g_np.admitted = 1;
        np_out_line("vessik: netplay load slot=%d — peer ready, resuming lockstep", int(g_np.barrier_slot));
        s_resume_confirm = ResumeConfirm{true, hvnt_session_sim_tick(session()), hvnt_session_now_ms(session()) + kResumeConfirmMs};
        if (!g_np.is_host && s_served_load.probe.valid) {
            s_served_load.resumed = true;
            s_served_load.resumed_ms = hvnt_session_now_ms(session());
        }
        go_idle();
        g_np.load_applied = g_np.ready_seen = g_np.load_committed = 0;
        clear_hash_record();
        *admit = 1;
        return 1;
    case kNpSaveArmed:
        if (g_np.admitted) {
            *admit = 1;
            return 1;
        }
        np_maybe_stage_target_save();
        // Every side writes the same tick: once staged and written, a guest stays frozen until the
        // hash probe, and the host holds while the guests are not behind it.
        if (g_np.save_staged && !np_store().pending()) {
            if (!g_np.is_host) return 1;
            if (psx_netplay_remote_lead() >= 0) return 1;
        }
        return 0;
    default: return 0;
    }
}

namespace psx_rb {

int psx_netplay_collective_transfer_active() { return g_np.active && g_np.barrier_state != kNpBarrierIdle ? 1 : 0; }

// A guest that was in an episode when the host's save arm came answers the arm only once the
// episode is over, and it gets there only with the host's controller following it: so the host's
// pump runs on while it is armed, until it sends its hash probe. (The host begins no episode of its
// own meanwhile: its recoveries stay deferred while the barrier is busy; and the pump leaves the
// session's state probes to the barrier.)
int psx_netplay_barrier_holds_pump() {
    if (!psx_netplay_collective_transfer_active()) return 0;
    return g_np.is_host && g_np.barrier_state == kNpSaveArmed ? 0 : 1;
}

int psx_netplay_defer_recovery_for_transfer(uint32_t tick, int seat) {
    if (!psx_netplay_collective_transfer_active()) return 0;
    np_deferred_rewind_note(tick, seat);
    return 1;
}

}  // namespace psx_rb

extern "C" {

int psx_netplay_request_save(int slot) {
    if (slot_refused("save", slot) || !request_allowed("save")) return 0;
    const uint32_t now = hvnt_session_sim_tick(session());
    const uint32_t target = now + uint32_t(psx_netplay_input_delay()) + 2;
    if (hvnt_session_state_probe(session(), kNpKindSave, uint8_t(slot), 0, target) != 0) {
        np_out_line("vessik: netplay save slot=%d — arm probe could not be sent", slot);
        return 0;
    }
    g_np.save_staged = 0;
    g_np.save_done_acked = 0;
    g_np.barrier_slot = uint32_t(slot);
    g_np.save_target_tick = target;
    set_state(kNpSaveArmed);
    np_out_line("vessik: netplay save slot=%d — coordinating local writes (target sim=%u, now=%u)…", slot, target, now);
    return 1;
}

int psx_netplay_request_load(int slot) {
    if (slot_refused("load", slot) || !request_allowed("load")) return 0;
    char reason[192];
    if (!slot_loadable(slot, reason, sizeof reason)) {
        np_out_line("vessik: netplay load slot=%d refused — %s (resave with this build: Shift+F%d)", slot,
            reason[0] ? reason : "incompatible", slot + 1);
        return 0;
    }
    SlotFile f;
    if (!f.read(slot)) {
        np_out_line("vessik: netplay load slot=%d refused — the slot file cannot be read", slot);
        return 0;
    }
    if (hvnt_session_state_probe(session(), kNpKindLoad, uint8_t(slot), uint32_t(f.size), f.crc()) != 0) {
        np_out_line("vessik: netplay load slot=%d — hash probe could not be sent", slot);
        return 0;
    }
    g_np.barrier_slot = uint32_t(slot);
    g_np.load_applied = 0;
    g_np.load_apply_failed = 0;
    set_state(kNpLoadProbeSent);
    np_out_line("vessik: netplay load slot=%d — hash probe (%u bytes)", slot, unsigned(f.size));
    return 1;
}

void psx_netplay_on_state_loaded(void) {
    if (!g_np.active || g_np.barrier_state != kNpLoadApplying) return;
    const PsxNetPad released{0xFFFF, {0x80, 0x80, 0x80, 0x80}, 0, 1};
    for (int port = 0; port < 2; ++port) psx_pad_update_input(port, &released);
}

int psx_netplay_on_rb_snap_loaded(void) {
    if (!g_np.active) return 0;
    const uint16_t ports[2] = {uint16_t(sio_get_pad_buttons_slot(0)), uint16_t(sio_get_pad_buttons_slot(1))};
    const int seat = g_np.local_seat;
    if (seat < 0 || seat > 1) {
        np_pad_traces_seed_after_load(ports, -1, 0xFFFF, 0xFFFF);
        return 0;
    }
    // The ports hold the loaded tick's inputs (the rollback controller put them back): they stay
    // so, for a button this side holds live now may not be what the peers' loaded machines read.
    const uint16_t port = ports[seat];
    const uint16_t sample = g_np.latched_valid ? g_np.latched_pad.buttons
                            : g_np.live_valid  ? g_np.live_pad.buttons
                                               : port;
    if (np_pad_diag_enabled())
        std::fprintf(stderr, "vessik: rb snap-load pad continuity slot=%d sdl=%04x sample=%04x sio=%04x (ports keep the loaded tick's)\n",
                     seat, g_np.live_valid ? g_np.live_pad.buttons : 0xFFFFu, sample, port);
    if (psx_start_consumer_enabled()) psx_start_consumer_note(seat, g_np.frames, port);
    np_pad_traces_seed_after_load(ports, seat, sample, port);
    return 0;
}

int psx_netplay_in_load_barrier(void) { return g_np.active && g_np.barrier_state != kNpBarrierIdle ? 1 : 0; }

int psx_netplay_consume_load_apply_failed(void) {
    const int failed = g_np.load_apply_failed;
    g_np.load_apply_failed = 0;
    return failed;
}

}  // extern "C"
