// psx_netplay_rb_load.cpp — which snapshot an episode loads, and the load itself at a safe point:
// the machine restored, the program counter rewritten to a safe resume PC, the devices
// re-synchronised and the resume armed.
#include <cstdio>

#include "libs/netplay/hvbe_snap_ring.h"
#include "libs/netplay/hvnt_hash_confirm.h"
#include "runtime/core/scheduler.h"
#include "runtime/devices/cdrom.h"
#include "runtime/devices/spu.h"
#include "runtime/netplay/netplay_digest.h"
#include "runtime/netplay/psx_netplay_rb_state.h"

namespace psx_rb {
namespace {

void (*s_on_snap_loaded)(void);

// What the chooser reads, gathered once per choice.
struct LoadView {
    uint32_t interval, oldest, newest, rhc, agreed, agreed_lo, peer;
    bool every, agreed_valid;
    const HvntHashConfirm* hc;

    bool held(uint32_t t) const { return hvbe_snap_ring_has(g_snaps, t) != 0; }
    bool confirmed(uint32_t t) const { return hc && hvnt_hc_confirm_through(hc, t); }
    bool on_grid(uint32_t t) const { return every || t % interval == 0; }
    bool in_agreed_span(uint32_t t) const { return agreed_valid && agreed_lo <= t && t <= agreed; }
    bool covered_by_rhc(uint32_t t) const { return rhc && t <= rhc && confirmed(t); }
    // A held tick every peer can be expected to hold with the same content.
    bool qualifies(uint32_t t) const {
        if (!agreed_valid) return confirmed(t) || on_grid(t) || covered_by_rhc(t);
        return in_agreed_span(t) || (on_grid(t) && (confirmed(t) || t <= peer)) || covered_by_rhc(t);
    }
};

uint32_t search_floor(const LoadView& v, uint32_t from) {
    const uint32_t depth_floor = from > kLoadSearchDepth ? from - kLoadSearchDepth : 0;
    return depth_floor > v.oldest ? depth_floor : v.oldest;
}

// When no confirmed snapshot qualifies: a grid tick one interval below the newest, then anything held.
int plain_fallback(const LoadView& v, uint32_t mismatch, uint32_t* out) {
    const uint32_t last = mismatch - 1;
    uint32_t n = (v.newest >= v.interval && v.newest - v.interval < last) ? v.newest - v.interval : last;
    if (v.every) {
        for (uint32_t i = n;; --i) {
            if (v.held(i)) return *out = i, 1;
            if (i == 0 || i <= v.oldest) break;
        }
    } else {
        for (uint32_t i = n - n % v.interval;; i -= v.interval) {
            if (v.held(i)) return *out = i, 1;
            if (i < v.interval || i <= v.oldest) break;
        }
        if (v.held(0)) return *out = 0, 1;
    }
    for (uint32_t i = last;; --i) {
        if (v.held(i)) return *out = i, 1;
        if (i == 0) break;
    }
    return 0;
}

bool inside_holdoff() {
    const uint64_t t0 = g_post_tip_hold_holdoff_t0_ms;
    if (!t0) return false;
    const uint64_t now = rb_now_ms();
    return now < t0 || now - t0 < 300;
}

bool load_image(uint32_t tick, CPUState* cpu, bool from_pin) {
    if (from_pin) return g_machine.image_load(g_pin_data, g_pin_size, rb_integrity(0), rb_integrity(1), cpu) != 0;
    size_t size = 0;
    const uint8_t* blob = hvbe_snap_ring_peek(g_snaps, tick, &size);
    return blob && g_machine.image_load(blob, size, rb_integrity(0), rb_integrity(1), cpu) != 0;
}

// A loaded snapshot is stale when the replay's audit recorded another core for its tick than the
// snapshot holds.
bool loaded_snap_is_stale(uint32_t tick, const CPUState* cpu) {
    return s_resim_audit_valid && s_resim_audit_sim == tick && g_machine.core_digest(cpu) != s_resim_audit_core;
}

bool episode_load_loadable(uint32_t load) {
    return (g_pin_valid && g_pin_tick == load && g_pin_size) || hvbe_snap_ring_has(g_snaps, load);
}

void log_snap_stale(uint32_t tick, uint32_t core, uint32_t pc, uint32_t snap_pc, bool from_pin, const char* tail) {
    rb_log("vessik: rb SNAP-STALE tick=%u snap_core=%08x fin_core=%08x pc=0x%08x snap_pc=0x%08x src=%s — loaded snap "
           "differs from just-simulated state%s",
           tick, core, s_resim_audit_core, pc, snap_pc, from_pin ? "pin" : "ring", tail);
}

enum class LoadStep { Done, Retry };

// A re-replay that loaded a snapshot other than the state its own replay reached at that tick has
// found a poisoned snapshot: it leaves the ring, and the re-replay falls back to the episode's own
// load tick when that is older and still loadable. Without such a fallback the machine now holds a
// state neither timeline vouches for, so the episode ends with a realignment onto a common tick.
LoadStep drop_poisoned_rereplay_load(uint32_t tick, uint32_t core, uint32_t pc, uint32_t snap_pc, bool from_pin) {
    hvbe_snap_ring_drop_tick(g_snaps, tick);
    if (g_auth_snap_through >= tick) g_auth_snap_through = tick ? tick - 1 : 0;
    const uint32_t load = g_rb ? hvnt_rb_get_load_tick(g_rb) : tick;
    const bool fallback = load < tick && episode_load_loadable(load);
    char tail[48];
    if (fallback) std::snprintf(tail, sizeof tail, " — drop poison; fallback load=%u", load);
    else std::snprintf(tail, sizeof tail, " — drop poison; no fallback (abort)");
    log_snap_stale(tick, core, pc, snap_pc, from_pin, tail);
    if (!fallback) {
        g_tip_extend_rereplay = 0;
        abort_episode_realign("tip-extend SNAP-STALE: no safe fallback");
        return LoadStep::Done;
    }
    g_pending_load_tick = load;
    g_pending_load_valid = 1;
    g_pending_resume_valid = 0;
    g_episode_snap_applied = 0;
    return LoadStep::Retry;
}

}  // namespace

int choose_load_tick_inner(uint32_t mismatch, uint32_t* out_tick) {
    if (!out_tick || !g_snaps || !mismatch) return 0;
    LoadView v{};
    v.interval = rb_snap_interval();
    v.every = v.interval < 2;
    v.oldest = hvbe_snap_ring_oldest_tick(g_snaps);
    v.newest = hvbe_snap_ring_newest_tick(g_snaps);
    v.hc = g_bound ? g_b.hash_confirm : nullptr;
    if (g_bound && g_b.hash_confirm) hvnt_hc_heal_stale_gap(g_b.hash_confirm);
    if (v.hc) {
        const uint32_t r = hvnt_hc_resolved_through(v.hc);
        v.rhc = hvnt_hc_confirm_through(v.hc, r) ? r : 0;
    }
    v.agreed_valid = g_wm.agreed_valid != 0;
    v.agreed = v.agreed_valid ? g_wm.agreed_through : 0;
    v.agreed_lo = g_wm.agreed_span_lo;
    v.peer = g_wm.peer_resolved_through;
    const uint32_t last = mismatch - 1;

    uint32_t hc_iv = 0;
    if (v.rhc && hvbe_snap_ring_count(g_snaps)) {
        const uint32_t top = v.rhc < v.newest ? v.rhc : v.newest;
        for (uint32_t t = top; t >= v.oldest; --t) {
            if (v.held(t) && v.on_grid(t) && v.confirmed(t)) {
                hc_iv = t;
                break;
            }
            if (t == 0) break;
        }
    }

    const bool holdoff = inside_holdoff();
    uint32_t s = 0;
    bool have_start = true;
    if (holdoff) {
        s = v.agreed_valid ? v.agreed : hc_iv ? hc_iv : v.rhc;
        have_start = v.agreed_valid || hc_iv || v.rhc;
    } else {
        if (v.agreed_valid) s = hc_iv > v.agreed ? hc_iv : v.agreed;
        else s = hc_iv ? hc_iv : v.rhc ? v.rhc : v.peer;
        have_start = v.agreed_valid || hc_iv || v.rhc || v.peer;
        if (have_start) {
            const uint32_t before = s;
            uint32_t hc_dense = 0;
            if (rb_snap_dense() > 0 && s < v.rhc && v.peer >= v.rhc && v.held(v.rhc)) {
                hc_dense = v.rhc;
                s = v.rhc > v.peer ? v.rhc : v.peer;
            } else if (v.peer > s) {
                s = v.peer;
            }
            if (s != before && rb_latch(g_snap_latches.load_raise, s))
                rb_log("vessik: rb choose_load raise %u→%u (agreed=%u hc_iv=%u hc_dense=%u peer_resolved=%u)", before, s,
                       v.agreed, hc_iv, hc_dense, v.peer);
        }
    }
    if (!have_start) return plain_fallback(v, mismatch, out_tick);

    if (holdoff) {
        const uint32_t r = hvnt_rb_resolved_through(g_rb);
        if (r && r < s) {
            if (rb_latch(g_snap_latches.load_clamp, r))
                rb_log("vessik: rb choose_load clamp %u→%u (commit frontier; tip-hold agreed holdoff)", s, r);
            s = r;
        }
    }
    if (peer_resolved_gate_blocks(s)) {
        const uint32_t lower = hc_iv > v.peer ? hc_iv : v.peer;
        if (lower < s) {
            if (rb_latch(g_snap_latches.load_clamp_gate, lower))
                rb_log("vessik: rb choose_load clamp %u→%u (peer RESOLVED; hc_iv=%u)", s, lower, hc_iv);
            s = lower;
        }
    }

    if (s < v.oldest) return plain_fallback(v, mismatch, out_tick);
    const uint32_t from = s < last ? s : last;
    const uint32_t floor = search_floor(v, from);
    for (uint32_t i = from;; --i) {
        if (v.held(i) && (v.every && !v.agreed_valid ? true : v.qualifies(i))) return *out_tick = i, 1;
        if (i <= floor) break;
    }
    if (v.agreed_valid) return 0;
    return plain_fallback(v, mismatch, out_tick);
}

namespace {

LoadStep apply_pending_load_once(CPUState* cpu) {
    const uint32_t tick = g_pending_load_tick;
    const bool realign = g_live_realign_pending != 0;
    if (!realign && g_tip_extend_rereplay && tip_extend_keep_live(tick)) return LoadStep::Done;
    // The ownership chain's skip-snap restore comes with the ownership step; until then a stale
    // flag only gives way to a normal load.
    g_ownership_skip_snap = 0;
    if (g_wire.media_kf_episode && !g_wire.media_kf_ready) return LoadStep::Done;

    const bool from_pin = g_pin_valid && g_pin_tick == tick && g_pin_size &&
                          (realign || g_wire.media_kf_episode || g_tip_extend_rereplay);
    if (!load_image(tick, cpu, from_pin)) {
        rb_log("vessik: rb snap load FAILED tick=%u (pin=%d has=%d count=%u newest=%u)", tick, from_pin ? 1 : 0,
               hvbe_snap_ring_has(g_snaps, tick), hvbe_snap_ring_count(g_snaps), hvbe_snap_ring_newest_tick(g_snaps));
        g_live_realign_pending = 0;
        if (realign) g_pending_load_valid = 0;
        else abort_episode("snap load failed");
        return LoadStep::Done;
    }
    g_pending_load_valid = 0;
    g_live_realign_pending = 0;
    // A save still owed for the state the load replaced would be taken from the loaded one.
    g_pending_save_valid = 0;
    g_orphan_frame_valid = 0;

    const uint32_t snap_pc = cpu->next_pc;
    uint32_t pc = rb_remap_pair(snap_pc);
    if (rb_resume_pc_valid(pc)) {
        if (tick == 0 && !rb_in_bios_rom(pc)) {
            // Tick 0 resumes in the BIOS: game code there would run before the peers agree on it.
            const uint32_t alt = pick_snap_resume_pc(cpu, pc);
            const uint32_t chosen = alt ? alt : 0xBFC00000u;
            rb_log("vessik: rb snap tick=0 rejected game pc=0x%08x -> 0x%08x", pc, chosen);
            pc = chosen;
        }
    } else {
        pc = pick_snap_resume_pc(cpu, pc);
    }
    if (!pc) {
        char reason[96];
        std::snprintf(reason, sizeof reason, "loaded snap tick=%u has no safe resume pc (snap=0x%08x)", tick, snap_pc);
        if (realign) rb_log("vessik: rb realign FAILED — %s", reason);
        else abort_episode(reason);
        return LoadStep::Done;
    }
    if (pc != snap_pc) rb_log("vessik: rb snap pc rewrite tick=%u snap=0x%08x -> 0x%08x", tick, snap_pc, pc);
    cpu->next_pc = pc;
    if (psx_is_dispatchable(pc) && rb_resume_pc_valid(pc)) g_last_good_bb_pc = pc;
    rb_resync_after_load(cpu);
    // The rest of the loaded tick's frame may read the pads before the next tick's inputs are
    // published: it must read that tick's own, as the peers' loaded machines do.
    if (g_bound && g_b.restore_pads) g_b.restore_pads(tick);
    if (!cdrom_xa_stream_active() && !cdrom_fmv_stream_pending()) spu_cd_audio_reset();
    if (s_on_snap_loaded) s_on_snap_loaded();

    if (loaded_snap_is_stale(tick, cpu)) {
        const uint32_t core = g_machine.core_digest(cpu);
        if (g_tip_extend_rereplay) return drop_poisoned_rereplay_load(tick, core, pc, snap_pc, from_pin);
        log_snap_stale(tick, core, pc, snap_pc, from_pin, "");
    }

    g_pending_resume_pc = pc;
    g_pending_resume_valid = 1;
    g_unresumed_load_tick = tick;
    g_unresumed_load_valid = 1;

    if (realign) {
        // Snapshots and confirmations taken since the realignment was queued describe the abandoned
        // timeline; frame commits restart from the loaded tick.
        realign_invalidate_evidence(tick);
        rb_anchor_frame_commits(tick);
        rb_log("vessik: rb realign applied tick=%u pc=0x%08x core=%08x cd=%08x", tick, pc, g_machine.core_digest(cpu),
               netplay_cdrom_digest());
        if (rb_phase() != HVNT_RB_AWAITING_BASELINE || hvnt_rb_get_load_tick(g_rb) != tick) return LoadStep::Done;
        g_episode_load_tick = tick;
        g_episode_snap_applied = 1;
        pin_baseline_from_ring(tick);
        rb_log("vessik: rb realign also episode snap load=%u (handshake)", tick);
        maybe_send_baseline();
        return LoadStep::Done;
    }
    if (g_tip_extend_rereplay) {
        // A tip extension replays the episode again from this load: the episode keeps its own
        // load tick and pin, and the replay restarts right after the loaded tick.
        g_tip_extend_rereplay = 0;
        rb_log("vessik: rb tip-extend snap applied tick=%u pc=0x%08x (episode pin kept load=%u)", tick, pc,
               g_rb ? hvnt_rb_get_load_tick(g_rb) : 0u);
        arm_rereplay_after_load(tick);
        return LoadStep::Done;
    }
    g_episode_load_tick = tick;
    g_episode_snap_applied = 1;
    pin_baseline_from_ring(tick);
    rb_log("vessik: rb snap applied tick=%u pc=0x%08x (resume deferred)", tick, pc);
    if (g_machine.media_playing()) {
        if (rb_latch(g_snap_latches.fmv_defer, 1))
            rb_log("vessik: rb FMV rewind-defer ON (depth24/mdec; media_kf=%d)", g_wire.media_kf_episode ? 1 : 0);
        if (!g_wire.media_kf_episode && tick != 0) {
            char reason[64];
            std::snprintf(reason, sizeof reason, "episode load into FMV media (load=%u)", tick);
            abort_episode_realign(reason);
            return LoadStep::Done;
        }
    }
    maybe_send_baseline();
    return LoadStep::Done;
}

}  // namespace

void try_apply_pending_load(CPUState* cpu) {
    if (!g_snaps || !cpu || !rb_have_integrity()) return;
    // A retry follows a poisoned snapshot and always goes to an older tick, so this ends.
    while (g_pending_load_valid && apply_pending_load_once(cpu) == LoadStep::Retry) {
    }
}

}  // namespace psx_rb

extern "C" void psx_netplay_rb_bind_snap_loaded(void (*on_loaded)(void)) { psx_rb::s_on_snap_loaded = on_loaded; }
