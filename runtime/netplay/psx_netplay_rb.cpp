// psx_netplay_rb.cpp — the rollback controller's state, binding, start and stop, the engine's
// configuration and host callbacks, and the queries the rest of the machine reads
// (see psx_netplay_rb.h and psx_netplay_rb_state.h).
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "libs/netplay/hvbe_snap_ring.h"
#include "libs/netplay/hvnt_hash_confirm.h"
#include "libs/netplay/hvnt_input_hist.h"
#include "libs/netplay/hvnt_protocol.h"
#include "libs/netplay/hvnt_session.h"
#include "runtime/config/env/env_record.h"
#include "runtime/core/host_time.h"
#include "runtime/core/interrupt_check.h"
#include "runtime/core/psx_cycles.h"
#include "runtime/core/scheduler.h"
#include "runtime/devices/cdrom.h"
#include "runtime/devices/mdec.h"
#include "runtime/devices/sio.h"
#include "runtime/gpu/gpu_display.h"
#include "runtime/gpu/gpu_vram_dirty.h"
#include "runtime/netplay/netplay_digest.h"
#include "runtime/netplay/netplay_snap.h"
#include "runtime/netplay/psx_netplay_rb_state.h"
#include "runtime/netplay/psx_netplay_rb_wire.h"
#include "runtime/state/machine_image.h"
#include "runtime/state/machine_save.h"

namespace psx_rb {


uint32_t g_epoch, g_episode_count;
int32_t g_last_begin_mismatch = -1;
uint32_t g_pending_save_tick, g_pending_save_valid;
uint32_t g_pending_load_tick, g_pending_load_valid;
uint32_t g_pending_resume_pc, g_pending_resume_valid;
uint32_t g_unresumed_load_tick, g_unresumed_load_valid;
uint32_t g_episode_snap_applied, g_episode_load_tick, g_needs_advance;
uint32_t g_orphan_frame_tick, g_orphan_frame_valid;
uint32_t g_empty_span_verify_pending, g_auth_snap_through, g_replay_catchup_cap;
uint32_t g_episode_baseline_matched;
uint32_t g_rewind_cooldown_until;
int g_promote_sweep;
uint32_t g_pin_valid, g_pin_tick;
size_t g_pin_size;
uint8_t* g_pin_data;
uint32_t g_tip_dense_fifo[kTipDenseCap];
uint32_t g_tip_dense_fifo_head, g_tip_dense_fifo_n;
RbMediaCrc g_media_crc[kMediaCrcCap];
uint32_t g_media_crc_head, g_media_crc_n, g_media_crc_peer_match_through;
uint64_t g_rb_rtt_ema_ms;
RbFollow g_follow;
RbEpisodeWire g_wire;
RbWatermark g_wm;
int64_t g_last_commit_epoch = -1, g_peer_commit_epoch = -1;
uint32_t g_peer_commit_tick, g_peer_nack_floor;
uint32_t g_bl_fork_cap, g_fork_streak, g_fork_streak_tick, g_bl_mismatch_streak;
uint32_t g_abort_wire_class = 1, g_abort_wire_realign_tick, g_abort_from_peer;
int64_t g_peer_abort_last_epoch = -1;
RbJoint g_joint;
uint32_t g_follow_nack_pending;
uint32_t g_live_realign_pending;
uint32_t g_tip_extend_prime_tick, g_tip_extend_rereplay;
uint32_t g_ownership_skip_snap;
uint64_t g_post_tip_hold_holdoff_t0_ms;
RbBootGate g_boot_dig0;
uint32_t s_resim_audit_valid, s_resim_audit_sim, s_resim_audit_core;
RbSnapLatches g_snap_latches;

namespace {

// ---- the machine's own routines ----
void machine_resync(CPUState* cpu) {
    psx_cycles_resync_after_restore(cpu);
    interrupts_resync_after_restore();
    cdrom_resync_deadlines_after_restore();
}
void machine_resume_at(uint32_t pc) { psx_scheduler_resume_at(pc); }
// The console has two pad ports whatever the seat count; the canonical state covers both.
void machine_canonicalize(int) { sio_netplay_canonicalize_session_pads(); }
int machine_media_playing() {
    return gpu_display_is_depth24() || mdec_recently_active(8) || cdrom_xa_stream_active() ? 1 : 0;
}
uint64_t machine_mono_ms() { return psx_host_mono_ms(); }
int machine_restore(const uint8_t* image, size_t length, uint32_t bios_word, uint32_t entry_word, CPUState* cpu) {
    return machine_save_restore_image(image, length, bios_word, entry_word, cpu, nullptr, 1);
}

const PsxRbMachine kRealMachine = {
    netplay_snap_ring_save, machine_restore,        netplay_core_digest, netplay_av_digest, machine_resync,
    machine_resume_at,      machine_canonicalize,   psx_irq_resume_context_snapshot_safe_at, machine_media_playing,
    machine_mono_ms,        boot_state_check_buffer,
};

// ---- environment, read once per process ----
struct RbEnv {
    bool read;
    uint32_t interval, dense;
    bool media_kf;
};
RbEnv s_env;

// A whole unsigned decimal switch in lo..hi, else `fallback`.
uint32_t env_u32(const EnvInt& v, uint32_t lo, uint32_t hi, uint32_t fallback) {
    const uint64_t n = uint64_t(v.value);
    return v.ok && n >= lo && n <= hi ? uint32_t(n) : fallback;
}

// The widest snapshot grid a match may ask for. The ring then reaches kRingDepth grid steps back,
// and an episode loading its oldest snapshot must still find every tick's inputs in the history.
constexpr uint32_t kMaxSnapInterval = 32;
static_assert(kRingDepth * kMaxSnapInterval < HVNT_IH_TICKS,
              "a replay from the oldest snapshot outreaches the input history");

const RbEnv& env() {
    if (!s_env.read) {
        s_env.read = true;
        const EnvNetplaySwitches& sw = vessik_env_record().netplay;
        s_env.interval = env_u32(sw.net_snap_interval, 1, kMaxSnapInterval, 16);
        s_env.dense = env_u32(sw.net_snap_dense, 0, 24, 8);
        s_env.media_kf = sw.net_fmv_media_kf.value_or(true);
    }
    return s_env;
}

// ---- engine host callbacks ----
bool host_save_state_cb(void*, uint32_t tick);
bool host_load_state(void*, uint32_t tick) {
    g_pending_load_tick = tick;
    g_pending_load_valid = 1;
    return true;
}
// The controller advances the simulation itself, through admission.
bool host_advance_sim(void*) { return true; }
uint32_t host_state_digest(void*) {
    CPUState* cpu = rb_cpu();
    return cpu ? g_machine.core_digest(cpu) : 0;
}
uint32_t host_hash_confirm_through(void*) {
    HvntHashConfirm* hc = g_bound ? g_b.hash_confirm : nullptr;
    if (!hc) return 0;
    const uint32_t r = hvnt_hc_resolved_through(hc);
    return hvnt_hc_confirm_through(hc, r) ? r : 0;
}
bool host_get_input_row_cb(void*, uint32_t seat, uint32_t tick, HvntInputFrame* out);
void host_hash_confirm_promote(void*, uint32_t tick) {
    if (g_bound && g_b.hash_confirm) hvnt_hc_confirm_through(g_b.hash_confirm, tick);
}

bool host_save_state_cb(void*, uint32_t tick) { return host_save_state(tick) == 0; }
bool host_get_input_row_cb(void*, uint32_t seat, uint32_t tick, HvntInputFrame* out) {
    return host_get_input_row(int(seat), tick, out) != 0;
}

// ---- reset groups ----
void clear_pending_and_progress() {
    g_pending_save_tick = g_pending_save_valid = 0;
    g_pending_load_tick = g_pending_load_valid = 0;
    g_pending_resume_pc = g_pending_resume_valid = 0;
    g_unresumed_load_tick = g_unresumed_load_valid = 0;
    g_auth_snap_through = 0;
    g_episode_snap_applied = g_episode_load_tick = g_needs_advance = 0;
    g_orphan_frame_tick = g_orphan_frame_valid = 0;
    g_empty_span_verify_pending = g_replay_catchup_cap = g_episode_baseline_matched = 0;
}

void clear_snap_latches() { g_snap_latches = RbSnapLatches{}; }

// Destroys engine and ring and clears everything an episode or a session left behind.
void teardown(bool clear_latches) {
    g_rb_safe_point = nullptr;
    hvnt_rb_destroy(g_rb);
    g_rb = nullptr;
    hvbe_snap_ring_destroy(g_snaps);
    g_snaps = nullptr;
    if (clear_latches) {
        psx_irq_clear_resume_latches();
        rb_media_kf_forget_probes();
    }
    psx_netplay_rb_cold_reset();
    gpu_vram_dirty_set_tracking(0);
    boot_state_vram_mirror_reset();
    pin_free();
    clear_pending_and_progress();
    g_live_realign_pending = 0;
    g_rewind_cooldown_until = 0;
    g_promote_sweep = 0;
    g_last_begin_mismatch = -1;
    media_crc_clear();
    g_media_crc_peer_match_through = 0;
    g_follow = RbFollow{};
    g_bl_mismatch_streak = 0;
    rb_tip_hold_clear();
    rb_ownership_reset();
    g_ownership_skip_snap = 0;
    g_post_tip_hold_holdoff_t0_ms = 0;
    g_last_commit_epoch = g_peer_commit_epoch = -1;
    g_peer_commit_tick = 0;
    g_bl_fork_cap = g_fork_streak = g_fork_streak_tick = 0;
    g_peer_nack_floor = 0;
    g_last_good_bb_pc = 0;
    g_wm = RbWatermark{};
    g_epoch = 0;
    g_rb_rtt_ema_ms = 0;
    g_abort_wire_class = 1;
    g_abort_wire_realign_tick = 0;
    g_abort_from_peer = 0;
}

// The interrupt check's netplay safe point: the owed snapshot, then a due resume.
void safe_point(CPUState* cpu, uint32_t hint_pc) {
    psx_netplay_rb_poll(cpu, hint_pc);
    psx_netplay_rb_flush_resume();
}

void start(bool restart_after_load) {
    const HvntSession* session = rb_session();
    teardown(false);
    if (!restart_after_load) rb_media_kf_forget_probes();
    if (!g_bound || !session) return;
    if (!restart_after_load) psx_irq_clear_resume_latches();
    gpu_vram_dirty_set_tracking(1);
    boot_state_vram_mirror_reset();

    g_snaps = hvbe_snap_ring_create(kRingDepth);
    tip_dense_fifo_clear();
    if (!g_snaps) {
        rb_log("vessik: rb snap ring create FAILED — rewind disabled");
        gpu_vram_dirty_set_tracking(0);
        boot_state_vram_mirror_reset();
        return;
    }

    HvntRollbackConfig cfg{};
    cfg.local_seat = rb_local_seat();
    cfg.input_delay = g_b.input_delay_cell ? uint32_t(*g_b.input_delay_cell < 0 ? 0 : *g_b.input_delay_cell) : 2;
    cfg.span_capacity = 0;
    const int seats = g_b.seat_count_cell ? *g_b.seat_count_cell : 0;
    cfg.seats = seats > 1 ? uint32_t(seats > 8 ? 8 : seats) : 2;
    cfg.tip_runway = 24;
    cfg.tip_seal_slack = 0;
    cfg.light_tip_max_depth = 24;
    cfg.seat_mask = 0;
    HvntRollbackCallbacks cb{};
    cb.save_state = host_save_state_cb;
    cb.load_state = host_load_state;
    cb.advance_sim = host_advance_sim;
    cb.state_digest = host_state_digest;
    cb.hash_confirm_through = host_hash_confirm_through;
    cb.input_row = host_get_input_row_cb;
    cb.hash_confirm_promote = host_hash_confirm_promote;
    g_rb = hvnt_rb_create(&cfg, &cb);
    if (!g_rb) {
        rb_log("vessik: rb session create FAILED");
        hvbe_snap_ring_destroy(g_snaps);
        g_snaps = nullptr;
        return;
    }

    g_rb_safe_point = safe_point;
    // Everything teardown left is already clear; the start adds its own defaults.
    g_peer_abort_last_epoch = -1;
    g_episode_count = 0;
    clear_snap_latches();
    clear_episode_wire_state();
    tip_dense_fifo_clear();
    const RbEnv& e = env();
    rb_log("vessik: rb snap ring ready depth=%u snap_interval=%u tip_dense=%u", hvbe_snap_ring_depth(g_snaps),
           e.interval, e.dense);
}

}  // namespace

PsxRbMachine g_machine = kRealMachine;

HvntSession* rb_session() { return g_bound && g_b.session_cell ? *g_b.session_cell : nullptr; }
CPUState* rb_cpu() { return g_bound && g_b.cpu_cell ? *g_b.cpu_cell : nullptr; }
int rb_seat_count() {
    if (!g_bound || !g_b.seat_count_cell) return 2;
    const int n = *g_b.seat_count_cell;
    return n > 8 ? 8 : n;
}
uint32_t rb_local_seat() { return g_bound && g_b.local_seat_cell ? *g_b.local_seat_cell : 0; }
uint32_t rb_sim_tick() {
    HvntSession* s = rb_session();
    return s ? hvnt_session_sim_tick(s) : 0;
}
bool rb_have_integrity() { return g_bound && g_b.integrity_cells[0] && g_b.integrity_cells[1]; }
uint32_t rb_integrity(int i) { return rb_have_integrity() ? *g_b.integrity_cells[i & 1] : 0; }
uint64_t rb_now_ms() {
    const uint64_t t = g_machine.mono_ms();
    return t ? t : 1;
}
uint32_t rb_snap_interval() { return env().interval; }
uint32_t rb_snap_dense() { return env().dense; }
bool rb_media_kf_enabled() { return env().media_kf; }
void rb_env_reload() {
    s_env = RbEnv{};
    rb_media_kf_env_reload();
}

void pin_free() {
    std::free(g_pin_data);
    g_pin_data = nullptr;
    g_pin_size = 0;
    g_pin_valid = g_pin_tick = 0;
}

int pin_baseline_from_ring(uint32_t tick) {
    size_t size = 0;
    const uint8_t* blob = hvbe_snap_ring_peek(g_snaps, tick, &size);
    if (!blob || !size) return 0;
    if (g_pin_valid && g_pin_tick == tick && g_pin_size == size && !std::memcmp(g_pin_data, blob, size)) return 1;
    uint8_t* copy = static_cast<uint8_t*>(std::realloc(g_pin_data, size));
    if (!copy) return 0;
    std::memcpy(copy, blob, size);
    g_pin_data = copy;
    g_pin_size = size;
    g_pin_tick = tick;
    g_pin_valid = 1;
    return 1;
}

void tip_dense_fifo_clear() {
    g_tip_dense_fifo_head = g_tip_dense_fifo_n = 0;
    std::memset(g_tip_dense_fifo, 0, sizeof g_tip_dense_fifo);
}

void media_crc_clear() {
    g_media_crc_head = g_media_crc_n = 0;
    std::memset(g_media_crc, 0, sizeof g_media_crc);
}

void media_crc_record(uint32_t tick, const uint8_t* data, size_t size) {
    const uint32_t crc = hvnt_checksum(data, size);
    for (uint32_t i = 0; i < g_media_crc_n; ++i) {
        if (g_media_crc[i].tick == tick) {
            g_media_crc[i] = RbMediaCrc{tick, uint32_t(size), crc};
            return;
        }
    }
    g_media_crc[g_media_crc_head] = RbMediaCrc{tick, uint32_t(size), crc};
    g_media_crc_head = (g_media_crc_head + 1) % kMediaCrcCap;
    if (g_media_crc_n < kMediaCrcCap) ++g_media_crc_n;
}

bool media_crc_has(uint32_t tick) {
    for (uint32_t i = 0; i < g_media_crc_n; ++i)
        if (g_media_crc[i].tick == tick) return true;
    return false;
}

}  // namespace psx_rb

using namespace psx_rb;

extern "C" {

void psx_netplay_rb_set_machine(const PsxRbMachine* machine) { g_machine = machine ? *machine : kRealMachine; }
const PsxRbMachine* psx_netplay_rb_real_machine(void) { return &kRealMachine; }

void psx_netplay_rb_bind(const PsxRbBinding* binding) {
    if (binding) {
        g_b = *binding;
        g_bound = 1;
    } else {
        g_b = PsxRbBinding{};
        g_bound = 0;
    }
}

void psx_netplay_rb_start(void) { start(false); }

void psx_netplay_rb_restart_after_load(void) {
    start(true);
    rb_log("vessik: rb host timeline restarted after netplay load");
}

void psx_netplay_rb_shutdown(void) { teardown(true); }

void psx_netplay_rb_cold_reset(void) {
    tip_dense_fifo_clear();
    rb_message_side_reset();
    g_joint = RbJoint{};
    g_follow = RbFollow{};
    clear_episode_wire_state();
    pin_free();
    g_boot_dig0 = RbBootGate{};
    g_follow_nack_pending = 0;
    g_stat_replay_ticks = g_stat_replay_ticks_total = 0;
    s_resim_audit_valid = s_resim_audit_sim = s_resim_audit_core = 0;
    clear_pending_and_progress();
    g_live_realign_pending = 0;
    g_last_good_bb_pc = 0;
    rb_fmv_reset();
    rb_realign_reset();
    rb_media_kf_reset();
}

uint32_t psx_netplay_rb_episode_target(void) {
    return psx_netplay_rb_active() ? hvnt_rb_get_target_tick(g_rb) : 0;
}
uint32_t psx_netplay_rb_phase(void) { return g_bound ? rb_phase() : 0; }
uint32_t psx_netplay_rb_episode_count(void) { return g_bound ? g_episode_count : 0; }
uint64_t psx_netplay_rb_rtt_estimate_ms(void) { return g_bound ? g_rb_rtt_ema_ms : 0; }
uint32_t psx_netplay_rb_snap_count(void) { return g_bound ? hvbe_snap_ring_count(g_snaps) : 0; }


int psx_netplay_rb_load_pending(void) {
    if (!g_bound) return 0;
    return g_joint.recovery || g_pending_load_valid || g_pending_resume_valid || g_live_realign_pending ||
                   rb_stranded_load()
               ? 1
               : 0;
}

int psx_netplay_rb_admits_frames(void) {
    return psx_netplay_rb_load_pending() || (psx_netplay_rb_active() && !psx_netplay_rb_tip_holding()) ? 1 : 0;
}

int psx_netplay_rb_rewind_suppressed(void) {
    if (!g_bound) return 0;
    if (rb_session()) return rb_sim_tick() < g_rewind_cooldown_until ? 1 : 0;
    return g_rewind_cooldown_until ? 1 : 0;
}

int psx_netplay_rb_take_promote_sweep(void) {
    const int v = g_promote_sweep;
    g_promote_sweep = 0;
    return v;
}

void psx_netplay_rb_cpu_for_present_digest(CPUState* dst, const CPUState* cpu) {
    if (!dst || !cpu) return;
    *dst = *cpu;
    dst->next_pc = 0;
}

int psx_netplay_rb_top_level_resume_active(void) { return psx_scheduler_top_level_resume_active(); }

}  // extern "C"
