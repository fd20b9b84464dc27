// render_pass.cpp — the render-pass transaction: checkpoint, frozen guest time, the span under a
// guest-cycle watchdog, the OpenGL side's end, and a restore that leaves the machine bit for bit as
// before; the refusal checks, the state hash that proves the restore, fault accounting and the mod
// entry points that turn requests into transactions.
//
// An abort (watchdog expiry, a refused device read) does not jump out of the span: the frames it
// would skip hold objects with destructors (the bus's own guards among them). It raises the call
// bail instead, which the span runner and compiled code check at every block boundary, so the span
// unwinds normally; g_psx_span_abort keeps the dispatcher from resolving that bail on the way. The
// restore puts the bail flag back with the rest of the checkpoint.
#include "runtime/gpu/gl/render_pass.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "runtime/config/env/env_record.h"
#include "runtime/core/dirty_ram.h"
#include "runtime/core/dirty_ram_interp.h"
#include "runtime/core/dispatcher.h"
#include "runtime/core/interrupt_check.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/lockstep.h"
#include "runtime/core/memory.h"
#include "runtime/core/memory_io.h"
#include "runtime/core/mod_arenas.h"
#include "runtime/core/psx_cycles.h"
#include "runtime/core/psx_icache.h"
#include "runtime/core/psx_ram_geometry.h"
#include "runtime/core/host_time.h"
#include "runtime/core/native_slots.h"
#include "runtime/core/netplay_slots.h"
#include "runtime/core/psx_selfcheck_phase.h"
#include "runtime/gpu/frame_trace.h"
#include "runtime/gpu/stereo_shed_policy.h"
#include "runtime/devices/cdrom.h"
#include "runtime/devices/gte.h"
#include "runtime/devices/mdec.h"
#include "runtime/devices/sio.h"
#include "runtime/devices/spu.h"
#include "runtime/devices/timers.h"
#include "runtime/gpu/dma.h"
#include "runtime/gpu/gl/gpu_gl_renderer.h"
#include "runtime/gpu/gpu_diag.h"
#include "runtime/gpu/gpu_snapshot.h"
#include "runtime/gpu/render_pass.h"
#include "runtime/gpu/widescreen/ws_split.h"
#include "runtime/state/machine_save.h"
#include "runtime/state/rewind.h"
#include "vessik_assert.h"

namespace {

constexpr uint64_t kFnvBasis = 0x14650FB0739D0383ull;
constexpr uint64_t kFnvPrime = 0x100000001B3ull;
constexpr uint64_t kWatchdogCycles = 8000000;
constexpr uint64_t kSpanBudget = 1000000;
constexpr int kFaultsToDisable = 8;

// The host nesting a span must leave as it found it: the depths and flags of the host frames the
// span runs under, which an abort unwinds through. None of it is device state (that travels in the
// devices' sections below); each part is taken and put back by the module that owns it.
struct PassNestingState {
    NativeNesting native;
    DmaRunNesting dma;
    int32_t host_store_depth;
    DirtyRamNesting interp;
    ModFunctionEntryContext mod_entry;
    int host_call_depth;
    // The view a mod set for this pass (psx_mod_render_view): the pass's own setting, not the GTE's.
    GteRenderPose pose;
};

void nesting_take(PassNestingState* n) {
    std::memset(n, 0, sizeof(*n));  // the balance check compares the mod context's bytes
    native_nesting_save(&n->native);
    dma_run_nesting_save(&n->dma);
    n->host_store_depth = memory_host_store_depth_save();
    dirty_ram_nesting_save(&n->interp);
    if (g_psx_mod_machine_hooks.function_entry_context_save)
        g_psx_mod_machine_hooks.function_entry_context_save(&n->mod_entry);
    n->host_call_depth = psx_snapshot_host_call_depth();
    gte_render_pose_get(&n->pose);
}

void nesting_restore(const PassNestingState& n) {
    native_nesting_restore(&n.native);
    dma_run_nesting_restore(&n.dma);
    memory_host_store_depth_restore(n.host_store_depth);
    dirty_ram_nesting_restore(&n.interp);
    if (g_psx_mod_machine_hooks.function_entry_context_restore)
        g_psx_mod_machine_hooks.function_entry_context_restore(&n.mod_entry);
    psx_snapshot_host_call_restore(n.host_call_depth);
    gte_render_pose_set(&n.pose);
}

// The whole checkpoint of a pass. The machine's part (the CPU context, RAM, scratchpad and the
// devices a span can reach, with the GTE precision checkpoint) is a pass save of the one
// memory-to-memory save; beside it the host's counters and nesting, which are no machine state. The
// cycle clock is saved by the freeze instead.
struct RenderPassCheckpoint {
    MachineSave machine;
    uint64_t store_count, mmio_count;
    uint32_t last_store_pc, current_func;
    int dispatch_depth, call_bail;
    PassNestingState nesting;
};

RenderPassCheckpoint s_cp;

RenderPassStats s_stats;
StereoStats s_stereo;
RenderPassAttempt s_attempt;
PsxCycleFreezeState s_freeze;
int s_nesting = 0;
CPUState* s_pass_cpu = nullptr;
int s_abort_armed = 0;
int s_abort_taken = 0;  // the span was asked to unwind (watchdog or device read)
char s_abort_detail[192];
int s_device_read_fault = 0;
uint64_t s_leaks_before = 0;
int s_local_scope = 0;
int s_netplay_allowed = 0;
uint64_t s_plan_serial = 0;
int s_restored_valid = 0;
uint64_t s_restored_plan = 0, s_restored_cycle = 0, s_restored_stores = 0;
int s_baseline_ready = 0;
int s_baseline_enabled = -1;
int s_capture_only = 0, s_capture_pair = 0;
const char* s_checkpoint_failure = nullptr;
int s_verify = -1;
uint64_t s_watchdog_budget = 0;
double s_ms_per_tick = 0;
int s_pair_busy = 0;

// Device snapshot buffers of the state hash: one per device, kept from the first verification on.
struct DeviceBuffer {
    uint8_t* data;
    uint32_t cap;
    int warned;
};
DeviceBuffer s_dev_buf[4];
int s_hash_incomplete = 0;  // a device could not be hashed: no verification counts as passed


struct Fnv {
    uint64_t h = kFnvBasis;
    void word(uint64_t v) { h = (h ^ v) * kFnvPrime; }
    void byte(uint8_t v) { h = (h ^ v) * kFnvPrime; }
    void bytes(const uint8_t* p, size_t n) {
        size_t i = 0;
        for (; i + 8 <= n; i += 8) {
            uint64_t v;
            std::memcpy(&v, p + i, 8);
            word(v);
        }
        for (; i < n; ++i) byte(p[i]);
    }
    template <class T> void value_bytes(const T& v) {
        const auto* p = reinterpret_cast<const uint8_t*>(&v);
        for (size_t i = 0; i < sizeof(T); ++i) byte(p[i]);
    }
};

// Folds one device snapshot; 0 when its buffer cannot be had (the hash is then incomplete).
bool hash_device(Fnv& f, int index, const char* name, uint32_t (*bytes)(void), uint32_t (*write)(uint8_t*, uint32_t)) {
    const uint32_t n = bytes();
    if (n == 0) return true;
    DeviceBuffer& b = s_dev_buf[index];
    if (b.cap < n) {
        void* grown = g_render_pass_hash_realloc(b.data, n);
        if (!grown) {
            if (!b.warned) {
                std::fprintf(stderr, "vessik: render pass verification cannot hash the %s (%u bytes not available)\n",
                             name, n);
                b.warned = 1;
            }
            return false;
        }
        b.data = static_cast<uint8_t*>(grown);
        b.cap = n;
    }
    const uint32_t got = write(b.data, b.cap);
    f.bytes(b.data, got);
    return true;
}

double ms_per_tick() {
    if (s_ms_per_tick == 0) {
        const uint64_t f = gl_renderer_perf_frequency();
        s_ms_per_tick = f > 0 ? 1000.0 / double(f) : 1.0;
    }
    return s_ms_per_tick;
}

void ema(double* avg, double sample) { *avg = *avg <= 0 ? sample : 0.9 * *avg + 0.1 * sample; }

uint64_t watchdog_budget() {
    if (s_watchdog_budget == 0) {
        s_watchdog_budget = kWatchdogCycles;
        // Read as strtoll reads it; 0, out of range, when unset.
        if (const long long n = vessik_env_record().gpu.render_pass_watchdog.value; n >= 1000 && n <= 7999999) {
            s_watchdog_budget = uint64_t(n);
            std::printf("vessik: render pass watchdog lowered to %llu guest cycles (PSX_RENDER_PASS_WATCHDOG)\n",
                        static_cast<unsigned long long>(n));
        }
    }
    return s_watchdog_budget;
}

bool baseline_enabled() {
    if (s_baseline_enabled < 0) {
        s_baseline_enabled = vessik_env_record().gpu.stereo_baseline.value_or(true) ? 1 : 0;
    }
    return s_baseline_enabled == 1;
}

void fail_copy() { s_stats.last_failure = s_attempt; }

// Asks the running span to unwind at its next block boundary.
void request_abort() {
    if (!s_abort_armed) return;
    s_abort_armed = 0;
    s_abort_taken = 1;
    g_psx_call_bail = 1;
    g_psx_span_abort = 1;
}

void watchdog_overrun() {
    ++s_stats.watchdog;
    s_stats.watchdog_fired = 1;
    if (s_stats.watchdog <= 4 && s_pass_cpu)
        std::fprintf(stderr, "vessik: render pass watchdog pc=0x%08X function=0x%08X ra=0x%08X last_store=0x%08X\n",
                     s_pass_cpu->next_pc, g_debug_current_func_addr, s_pass_cpu->gpr[31], g_debug_last_store_pc);
    request_abort();
}

void device_read_refused(uint32_t address, int width) {
    s_stats.last_device_read = address;
    s_stats.last_device_read_width = uint32_t(width);
    ++s_stats.device_reads;
    s_device_read_fault = 1;
    if (s_stats.device_reads <= 4 && s_pass_cpu)
        std::fprintf(stderr,
                     "vessik: render pass device read=0x%08X pc=0x%08X function=0x%08X ra=0x%08X last_store=0x%08X\n",
                     address, s_pass_cpu->next_pc, g_debug_current_func_addr, s_pass_cpu->gpr[31],
                     g_debug_last_store_pc);
    s_attempt.reason = "device_read";
    fail_copy();
    request_abort();
}

void note_fault(const char* text) {
    ++s_stats.aborted;
    if (s_stats.aborted <= 4)
        std::fprintf(stderr, "vessik: render pass rolled back (%s%s%s)\n", text,
                     s_abort_detail[0] ? "; restored skipped exits: " : "", s_abort_detail);
    s_abort_detail[0] = '\0';
    if (s_stats.vram_leaks + s_stats.watchdog + s_stats.device_reads >= uint64_t(kFaultsToDisable) &&
        !s_stats.disabled) {
        s_stats.disabled = 1;
        std::fprintf(stderr, "vessik: render passes disabled for this session after %u faults\n", kFaultsToDisable);
    }
}

// The differences of the nesting now against the checkpoint, for the abort report.
void abort_detail(const PassNestingState& now, int32_t defer_then) {
    const PassNestingState& cp = s_cp.nesting;
    char* out = s_abort_detail;
    size_t left = sizeof(s_abort_detail);
    out[0] = '\0';
    bool any = false;
    auto part = [&](const char* fmt, auto... args) {
        if (left <= 1) return;
        if (any) {
            const int n = std::snprintf(out, left, ", ");
            if (n < 0 || size_t(n) >= left) { left = 1; return; }
            out += n;
            left -= size_t(n);
        }
        const int n = std::snprintf(out, left, fmt, args...);
        if (n < 0 || size_t(n) >= left) { left = 1; any = true; return; }
        out += n;
        left -= size_t(n);
        any = true;
    };
    if (g_psx_cyc_bb_defer != defer_then) part("cycle deferral %+d", g_psx_cyc_bb_defer - defer_then);
    if (now.native.call_unit_depth != cp.native.call_unit_depth)
        part("call unit %+d", now.native.call_unit_depth - cp.native.call_unit_depth);
    if (now.native.native_depth != cp.native.native_depth)
        part("shard stack %+d", now.native.native_depth - cp.native.native_depth);
    if (now.native.overlay_flush != cp.native.overlay_flush) part("shard cycle hook");
    if (now.dma.exec_depth != cp.dma.exec_depth) part("DMA depth %+d", now.dma.exec_depth - cp.dma.exec_depth);
    if (now.host_store_depth != cp.host_store_depth)
        part("host store depth %+d", int(now.host_store_depth - cp.host_store_depth));
    if (now.interp.interp_active != cp.interp.interp_active) part("interpreter flag");
    if (now.interp.precise_mode != cp.interp.precise_mode) part("precise flag");
    if (now.interp.exec_phase != cp.interp.exec_phase)
        part("exec phase %d->%d", now.interp.exec_phase, cp.interp.exec_phase);
    if (now.interp.ld_delay.armed != cp.interp.ld_delay.armed) part("pending load");
    if (now.mod_entry.function_entry_depth != cp.mod_entry.function_entry_depth ||
        now.mod_entry.replacement_depth != cp.mod_entry.replacement_depth)
        part("mod entries %+d", int(now.mod_entry.function_entry_depth) - int(cp.mod_entry.function_entry_depth));
    if (now.mod_entry.plugin != cp.mod_entry.plugin) part("mod owner");
    if (now.mod_entry.cpu != cp.mod_entry.cpu || now.mod_entry.finish != cp.mod_entry.finish)
        part("mod completion context");
    if (now.host_call_depth != cp.host_call_depth)
        part("host adapter depth %u->%u", unsigned(cp.host_call_depth), unsigned(now.host_call_depth));
    if (now.interp.span_hi != cp.interp.span_hi) part("guest span");
    if (any) ++s_stats.nesting_repairs;
}

// The balance a finished span must keep (checked when verifying).
bool nesting_balanced(const PassNestingState& now) {
    const PassNestingState& cp = s_cp.nesting;
    return now.native.call_unit_depth == cp.native.call_unit_depth && now.dma.exec_depth == cp.dma.exec_depth &&
           now.host_store_depth == cp.host_store_depth && now.interp.interp_active == cp.interp.interp_active &&
           now.interp.exec_phase == cp.interp.exec_phase && now.interp.precise_mode == cp.interp.precise_mode &&
           now.native.native_depth == cp.native.native_depth && now.native.overlay_flush == cp.native.overlay_flush &&
           now.interp.span_lo == cp.interp.span_lo && now.interp.span_hi == cp.interp.span_hi &&
           std::memcmp(&now.mod_entry, &cp.mod_entry, sizeof(now.mod_entry)) == 0 &&
           now.host_call_depth == cp.host_call_depth;
}

int kind_of(int mode) { return mode < 0 ? 2 : mode > 1 ? 3 : 1; }

// Ends the OpenGL side without keeping anything.
void gl_end_discard(int mode) {
    if (mode >= 0) gl_renderer_stereo_end(uint32_t(mode & 1), 0);
    else gl_renderer_local_view_end(0);
}

}  // namespace

extern "C" {

int (*g_render_pass_fast_forward)(void) = nullptr;

void render_pass_set_fast_forward_query(int (*fast_forward)(void)) { g_render_pass_fast_forward = fast_forward; }

void* (*g_render_pass_hash_realloc)(void*, size_t) = std::realloc;

int render_pass_checkpoint_save(const CPUState* ctx, const char** resource) {
    *resource = nullptr;
    if (!gpu_pass_checkpoint_save()) {
        *resource = "checkpoint_gpu";
        return 0;
    }
    // The save only reads the context; it takes a mutable one because whole saves share the call.
    CPUState cpu = *ctx;
    if (!machine_save_take(&s_cp.machine, &cpu, 0, 0, kMachineSavePass)) {
        *resource = "checkpoint_ram";
        return 0;
    }
    s_cp.store_count = g_guest_store_count;
    s_cp.mmio_count = g_mmio_access_count;
    s_cp.last_store_pc = g_debug_last_store_pc;
    s_cp.current_func = g_debug_current_func_addr;
    s_cp.dispatch_depth = g_psx_dispatch_depth;
    s_cp.call_bail = g_psx_call_bail;
    nesting_take(&s_cp.nesting);
    return 1;
}

int render_pass_checkpoint_renew(const char** resource) {
    *resource = nullptr;
    if (!render_pass_checkpoint_reusable()) {
        *resource = "checkpoint";
        return 0;
    }
    if (!gpu_pass_checkpoint_save()) {
        *resource = "checkpoint_gpu";
        return 0;
    }
    machine_save_renew(&s_cp.machine);
    return 1;
}

int render_pass_checkpoint_reusable(void) { return machine_save_reusable(&s_cp.machine); }

void render_pass_checkpoint_restore(CPUState* ctx) {
    gpu_pass_checkpoint_restore();
    [[maybe_unused]] const int restored = machine_save_restore(&s_cp.machine, ctx, nullptr, 0);
    VESSIK_ASSERT(restored == 1, "every part of a pass save goes back");
    psx_irq_refresh_cause_ip2();
    g_guest_store_count = s_cp.store_count;
    g_mmio_access_count = s_cp.mmio_count;
    g_debug_last_store_pc = s_cp.last_store_pc;
    g_debug_current_func_addr = s_cp.current_func;
    g_psx_dispatch_depth = s_cp.dispatch_depth;
    g_psx_call_bail = s_cp.call_bail;
    nesting_restore(s_cp.nesting);
    render_pass_mod_arenas_rollback();
}

uint64_t state_hash(const CPUState* c) {
    Fnv f;
    for (int i = 0; i < 32; i += 2) f.word(uint64_t(c->gpr[i]) | uint64_t(c->gpr[i + 1]) << 32);
    f.value_bytes(c->hi);
    f.value_bytes(c->lo);
    const uint32_t* regs[3] = {c->cop0, c->gte_data, c->gte_ctrl};
    for (const uint32_t* r : regs)
        for (int i = 0; i < 32; i += 2) f.word(uint64_t(r[i]) | uint64_t(r[i + 1]) << 32);
    f.bytes(g_psx_ram, memory_get_ram_bytes());
    f.bytes(g_psx_scratchpad, 1024);
    f.word(render_pass_mod_arenas_hash());
    f.bytes(reinterpret_cast<const uint8_t*>(g_psx_icache_tv), sizeof(uint32_t) * 1024);
    f.value_bytes(i_stat);
    f.value_bytes(i_mask);
    f.value_bytes(interrupts_get_cycles_since_vblank());
    f.word(psx_cycle_count);
    PsxGuestCycleScaleSnapshot gcs{};
    psx_guest_cycle_scale_snapshot(&gcs);
    f.word(uint64_t(gcs.frac) | uint64_t(gcs.mod_gate) << 32);
    f.value_bytes(gcs.ram_gate);
    uint16_t counts[3], targets[3];
    uint32_t modes[3], toggles[3], rem[3];
    timers_get_snapshot(counts, modes, targets, toggles, rem);
    f.bytes(reinterpret_cast<const uint8_t*>(counts), sizeof(counts));
    f.bytes(reinterpret_cast<const uint8_t*>(modes), sizeof(modes));
    f.bytes(reinterpret_cast<const uint8_t*>(targets), sizeof(targets));
    f.bytes(reinterpret_cast<const uint8_t*>(toggles), sizeof(toggles));
    f.bytes(reinterpret_cast<const uint8_t*>(rem), sizeof(rem));
    if (s_cp.machine.data) {
        uint8_t dma[512];
        const uint32_t n = dma_snapshot_bytes() <= sizeof(dma) ? dma_snapshot_write(dma, sizeof(dma)) : 0;
        f.bytes(dma, n);
    }
    f.word(gpu_pass_state_hash());
    bool complete = hash_device(f, 0, "CD-ROM", cdrom_snapshot_bytes, cdrom_snapshot_write);
    complete = hash_device(f, 1, "SPU", spu_snapshot_bytes, spu_snapshot_write) && complete;
    complete = hash_device(f, 2, "controller ports", sio_snapshot_bytes, sio_snapshot_write) && complete;
    complete = hash_device(f, 3, "MDEC", mdec_snapshot_bytes, mdec_snapshot_write) && complete;
    if (!complete) s_hash_incomplete = 1;
    return f.h;
}

int transaction_status(int kind) {
    if (s_stats.disabled) return 3;
    const int netplay = psx_netplay_active();
    if (kind == 2 ? !netplay : kind == 3 ? netplay != 0 : (netplay && !s_netplay_allowed)) return 4;
    if (psx_netplay_hooked_resimulating() || psx_selfcheck_resim_active()) return 4;
    if (psx_rewind_is_open() || g_ls_mode != 0 || g_ls_replay_active) return 4;
    if (g_render_pass_fast_forward && g_render_pass_fast_forward()) return 5;
    const int gl = kind == 3 ? gl_renderer_local_pair_unavailable()
                   : kind == 2 ? gl_renderer_local_view_unavailable()
                   : kind == 1 ? gl_renderer_stereo_unavailable()
                               : gl_renderer_pass_unavailable();
    if (gl) return gl;
    if (s_nesting || g_psx_guest_time_frozen || psx_get_in_exception() || dma_gpu_linked_list_active()) return 6;
    return 0;
}

int render_pass_verification_enabled(void) {
    if (s_verify < 0) s_verify = vessik_env_record().gpu.render_pass_verify.on ? 1 : 0;
    return s_verify;
}

namespace {

// Sub-stage timers a mod opens and closes inside the span of a traced eye (s_sub_eye >= 0).
int s_sub_eye = -1;
bool s_sub_open[FRAME_TRACE_STAGES];
uint64_t s_sub_start[FRAME_TRACE_STAGES];

void sub_stages_clear() { std::memset(s_sub_open, 0, sizeof(s_sub_open)); }

uint64_t ticks_us(uint64_t ticks) { return uint64_t(double(ticks) * ms_per_tick() * 1000.0); }

}  // namespace

int render_transaction(CPUState* ctx, const RenderPassRequest* req, RenderPassSpanFn span, void* user, int mode) {
    const int kind = kind_of(mode);
    const uint32_t eye = uint32_t(mode & 1);
    sub_stages_clear();
    s_sub_eye = -1;
    std::memset(&s_attempt, 0, sizeof(s_attempt));
    s_attempt.attempt = ++s_stats.pass_attempts;
    s_attempt.plan = s_plan_serial;
    s_attempt.guest_cycle = psx_cycle_count;
    s_attempt.struct_size = req ? req->struct_size : 0;
    if (req && req->struct_size >= 16) {
        s_attempt.alpha_q16 = req->alpha_q16;
        s_attempt.x = req->x;
        s_attempt.y = req->y;
        s_attempt.w = req->w;
        s_attempt.h = req->h;
    }
    if (!req || req->struct_size < 16 || !ctx || !span || req->w == 0 || req->h == 0) {
        ++s_stats.argument_refused;
        s_attempt.reason = "arguments";
        s_attempt.status = uint32_t(transaction_status(kind));
        fail_copy();
        return 0;
    }
    if (const int st = transaction_status(kind)) {
        ++s_stats.status_refused;
        s_attempt.reason = "status";
        s_attempt.status = uint32_t(st);
        fail_copy();
        return 0;
    }
    if (g_overlay_flush_pending_cycles) g_overlay_flush_pending_cycles();
    s_attempt.guest_cycle = psx_cycle_count;
    const uint64_t t_start = gl_renderer_perf_ticks();
    // A traced eye: the renderer's counters now, to record what the span drew.
    const bool traced = mode >= 0 && !s_capture_only && psx_frame_trace_enabled();
    uint64_t prims_before = 0, tex_prims_before = 0, diag_before[6] = {};
    if (traced) {
        gl_renderer_scene_prim_counts(&prims_before, &tex_prims_before);
        gl_renderer_runtime_diag(diag_before);
    }

    // OpenGL begin: the backup of the last eye is still exact when nothing ran since its restore.
    int began;
    if (mode == -2) {
        began = gl_renderer_local_view_begin(req->x, req->y, req->w, req->h);
    } else {
        const int reuse = s_restored_valid && s_plan_serial == s_restored_plan && psx_cycle_count == s_restored_cycle &&
                          g_guest_store_count == s_restored_stores;
        began = mode > 1 ? gl_renderer_local_pair_begin(req->x, req->y, req->w, req->h, reuse)
                         : gl_renderer_stereo_begin(req->x, req->y, req->w, req->h, reuse);
    }
    if (!began) {
        gl_renderer_pass_begin_diag(&s_attempt.gl);
        ++s_stats.begin_refused;
        s_attempt.status = uint32_t(s_attempt.gl.status);
        s_attempt.reason = s_attempt.gl.reason ? s_attempt.gl.reason : "gl_begin";
        fail_copy();
        return 0;
    }
    s_leaks_before = gl_renderer_pass_leaks();

    // Checkpoint: a pair's second eye reuses the first eye's when nothing ran in between.
    const bool baseline = mode != -2 && s_baseline_ready && baseline_enabled() && (!s_capture_only || s_capture_pair);
    const bool reuse = baseline && render_pass_checkpoint_reusable();
    {
        const char* resource = nullptr;
        const uint64_t t_checkpoint = gl_renderer_perf_ticks();
        if (!(reuse ? render_pass_checkpoint_renew(&resource) : render_pass_checkpoint_save(ctx, &resource))) {
            s_checkpoint_failure = resource;
            gl_renderer_pass_begin_diag(&s_attempt.gl);
            ++s_stats.checkpoint_refused;
            s_attempt.status = uint32_t(transaction_status(kind));
            gl_end_discard(mode);
            s_attempt.reason = resource ? resource : "checkpoint";
            fail_copy();
            return 0;
        }
        if (baseline) {
            ++s_stereo.checkpoint_reuses;
        } else {
            ++s_stereo.checkpoint_saves;
            s_stereo.checkpoint_ram_bytes += memory_get_ram_bytes();
            if (traced) psx_frame_trace_add(29, ticks_us(gl_renderer_perf_ticks() - t_checkpoint));
        }
    }
    if (mode >= 0 && !s_capture_only && !gpu_render_projective_begin()) {
        gl_renderer_pass_begin_diag(&s_attempt.gl);
        s_attempt.status = uint32_t(transaction_status(kind));
        gl_renderer_stereo_end(eye, 0);
        render_pass_checkpoint_restore(ctx);
        s_attempt.reason = "projective_pgxp";
        fail_copy();
        return 0;
    }
    const bool verify = render_pass_verification_enabled() != 0;
    s_hash_incomplete = 0;
    const uint64_t hash_before = verify ? state_hash(ctx) : 0;

    const uint64_t t_span = gl_renderer_perf_ticks();
    s_nesting = 1;
    s_device_read_fault = 0;
    const uint64_t span_cycle = psx_cycle_count;
    if (mode >= 0) {
        s_stereo.eye_cycles[eye] = span_cycle;
        if (verify) s_stereo.eye_hashes[eye] = hash_before;
    }
    psx_cycle_freeze_begin(&s_freeze, watchdog_budget(), watchdog_overrun);
    if (mode == -2 || mode > 1) {
        s_local_scope = 1;
        gpu_ws_set_local_view_scope(1);
    }

    g_render_pass_device_read_hook = device_read_refused;
    s_abort_taken = 0;
    s_abort_armed = 1;
    s_pass_cpu = ctx;
    // Only the span's own code may time sub-stages: an eye that stops before or after it leaves
    // the timers shut.
    sub_stages_clear();
    s_sub_eye = traced ? int(eye) : -1;
    int ok = span(ctx, user, req->alpha_q16);
    s_sub_eye = -1;
    sub_stages_clear();
    s_abort_armed = 0;
    g_psx_span_abort = 0;  // the bail itself goes back with the checkpoint
    g_render_pass_device_read_hook = nullptr;
    if (s_abort_taken) {
        ok = 0;
        if (g_overlay_flush_pending_cycles) g_overlay_flush_pending_cycles();
        PassNestingState now;
        nesting_take(&now);
        abort_detail(now, s_freeze.bb_defer);
        std::memcpy(s_stats.last_abort_detail, s_abort_detail, sizeof(s_abort_detail));
    } else {
        if (!ok) ++s_stats.discarded;
        if (verify) {
            PassNestingState now;
            nesting_take(&now);
            if (!nesting_balanced(now)) {
                ++s_stats.verify_mismatch;
                std::fprintf(stderr, "vessik: RENDER PASS VERIFY mismatch (host nesting not balanced after the pass)\n");
                if (mode >= 0) ok = 0;
            }
        }
    }
    s_stats.guest_cycles_last = psx_cycle_count - span_cycle;
    if (mode >= 0) gte_render_view_get(s_stereo.eye_view[eye]);
    const uint64_t t_after = gl_renderer_perf_ticks();
    s_pass_cpu = nullptr;

    const uint64_t leaks = gl_renderer_pass_leaks() - s_leaks_before;
    if (leaks) s_stats.vram_leaks += leaks;
    if (leaks || s_device_read_fault) ok = 0;

    int result;
    if (mode >= 0) {
        if (!gl_renderer_stereo_end(eye, ok)) {
            result = 0;
            s_stereo.last_failure = "eye_capture";
        } else {
            result = ok;
        }
    } else {
        result = (gl_renderer_local_view_end(ok) && ok) ? 1 : 0;
    }
    const uint64_t t_end = gl_renderer_perf_ticks();
    s_local_scope = 0;
    gpu_ws_set_local_view_scope(0);
    gpu_render_projective_end();
    render_pass_checkpoint_restore(ctx);
    psx_cycle_freeze_end(&s_freeze);
    s_nesting = 0;
    s_restored_valid = (mode == -2 && result) ? 0 : 1;
    s_restored_plan = s_plan_serial;
    s_restored_cycle = psx_cycle_count;
    s_restored_stores = g_guest_store_count;
    const uint64_t t_restore = gl_renderer_perf_ticks();

    const double mpt = ms_per_tick();
    ema(&s_stats.avg_begin_ms, double(t_span - t_start) * mpt);
    ema(&s_stats.avg_guest_ms, double(t_after - t_span) * mpt);
    ema(&s_stats.avg_end_ms, double(t_end - t_after) * mpt);
    ema(&s_stats.avg_restore_ms, double(t_restore - t_end) * mpt);
    if (traced) {
        const unsigned first = eye == 0 ? 2 : 6;  // eye_begin_l.. or eye_begin_r..
        psx_frame_trace_add(first, ticks_us(t_span - t_start));
        psx_frame_trace_add(first + 1, ticks_us(t_after - t_span));
        psx_frame_trace_add(first + 2, ticks_us(t_end - t_after));
        psx_frame_trace_add(first + 3, ticks_us(t_restore - t_end));
        uint64_t prims = 0, tex_prims = 0, diag[6] = {};
        gl_renderer_scene_prim_counts(&prims, &tex_prims);
        gl_renderer_runtime_diag(diag);
        psx_frame_trace_draw(eye, uint32_t(prims - prims_before), uint32_t(tex_prims - tex_prims_before));
        psx_frame_trace_eye_cycles(eye, uint32_t(s_stats.guest_cycles_last));
        psx_frame_trace_gpu(2 * (diag[2] - diag_before[2]), uint32_t(leaks));
        if (baseline) psx_frame_trace_flag(FRAME_TRACE_BASELINE_REUSED);
    }

    bool verified = true;
    if (verify) {
        ++s_stats.verify_checks;
        const uint64_t hash_after = state_hash(ctx);
        // A device that could not be hashed leaves the comparison blind to it: no pass verifies then.
        verified = hash_after == hash_before && !s_hash_incomplete && gl_renderer_pass_verify_vram();
        if (!verified) {
            ++s_stats.verify_mismatch;
            if (mode >= 0) {
                s_stereo.last_failure = "restore_verify";
                result = 0;
            }
            if (baseline && baseline_enabled()) {
                s_baseline_enabled = 0;
                std::fprintf(stderr, "vessik: pair baseline reuse disabled after a restore-verify mismatch\n");
            }
            if (s_stats.verify_mismatch <= 8)
                std::fprintf(stderr, "vessik: RENDER PASS VERIFY mismatch (state %016llx -> %016llx)\n",
                             static_cast<unsigned long long>(hash_before), static_cast<unsigned long long>(hash_after));
        }
    }
    if (mode >= 0 && result && verified && !s_capture_only) s_baseline_ready = 1;
    else if (mode >= 0 && s_capture_only && result) s_baseline_ready = s_capture_pair;
    else s_baseline_ready = 0;

    s_stats.last_pass_ms = double(gl_renderer_perf_ticks() - t_start) * mpt;
    ema(&s_stats.avg_pass_ms, s_stats.last_pass_ms);

    if (result) {
        if (mode == -2) {
            ++s_stats.local_views;
        } else {
            ++s_stats.passes;
        }
    } else if (leaks) {
        note_fault("VRAM write outside the pass rect");
    } else if (s_stats.watchdog_fired) {
        note_fault("guest-cycle watchdog");
    } else if (s_device_read_fault) {
        note_fault("read from an uncheckpointed device");
    }
    s_stats.watchdog_fired = 0;
    return result;
}

void render_pass_get_stats(RenderPassStats* out) {
    if (!out) return;
    *out = s_stats;
    out->dropped_spu = g_render_pass_dropped_writes[0];
    out->dropped_cd = g_render_pass_dropped_writes[1];
    out->dropped_timer = g_render_pass_dropped_writes[2];
    out->dropped_dma = g_render_pass_dropped_writes[3];
    out->dropped_gpu = g_render_pass_dropped_writes[4];
    out->dropped_other = g_render_pass_dropped_writes[5];
}

void render_stereo_get_stats(StereoStats* out) {
    if (out) *out = s_stereo;
}

namespace {
void pairs_reset_session();
}

void render_pass_reset_session(void) {
    psx_mod_set_render_projective(0);
    s_netplay_allowed = 0;
    std::memset(&s_stats, 0, sizeof(s_stats));
    std::memset(g_render_pass_dropped_writes, 0, sizeof(uint64_t) * 6);
    std::memset(&s_attempt, 0, sizeof(s_attempt));
    std::memset(&s_stereo, 0, sizeof(s_stereo));
    s_stereo.last_eye = -1;
    s_device_read_fault = 0;
    s_restored_valid = 0;
    pairs_reset_session();
    s_pair_busy = 0;
    s_baseline_ready = 0;
    s_baseline_enabled = -1;
    // A new session traces from an empty ring on the host clock, with the environment's switch.
    psx_frame_trace_configure_from_env();
    psx_frame_trace_set_clock(psx_host_mono_ms);
    psx_frame_trace_reset();
    gl_renderer_stereo_reset();
}

int psx_mod_run_guest_span(CPUState* ctx, uint32_t start, uint32_t stop) {
    if (!g_psx_render_pass_active || !ctx) return 0;
    if (dirty_ram_run_span(ctx, start, stop, kSpanBudget)) {
        ++s_stats.spans;
        return 1;
    }
    ++s_stats.span_failures;
    return 0;
}

// --- Mod render interface ---------------------------------------------------------------------

namespace {

struct StereoEyeClosure {
    RenderPairDrawFn draw;
    void* user;
    uint32_t eye;
};

int stereo_eye_draw(CPUState* ctx, void* user, uint32_t) {
    const auto* c = static_cast<const StereoEyeClosure*>(user);
    return c->draw(ctx, c->user, c->eye);
}

double s_xr_budget_ms = 0;
double s_env_budget_ms = -1;  // PSX_STEREO_SHED_BUDGET_MS, -1 until read

StereoShedPolicy s_shed;
int s_shed_ready = 0;  // the policy was set up for this session
int s_shed_geom_valid = 0;
uint32_t s_shed_period = 0, s_shed_w = 0, s_shed_h = 0;

// A local pair rendered ahead and parked until the mod commits it.
struct PreparedLocalPair {
    uint64_t handle, pair_id, guest_cycle;
    int32_t eye_view[2][3];
    double pair_ms;
};
PreparedLocalPair s_prepared_local{};

void shed_setup() {
    if (s_shed_ready) return;
    stereo_shed_policy_init(&s_shed);
    stereo_shed_policy_configure_from_env(&s_shed);
    stereo_shed_policy_reset(&s_shed);
    s_shed_geom_valid = 0;
    s_shed_ready = 1;
}

// The frame-time budget of a pair: the environment's, else the XR runtime's, else 80 % of the
// pair's period.
void pair_budget(uint32_t period) {
    if (s_env_budget_ms < 0) {
        const double d = vessik_env_record().gpu.stereo_shed_budget_ms.value;  // strtod's reading, 0 when unset
        s_env_budget_ms = (d > 0 && d < 1000) ? d : 0;
    }
    if (s_env_budget_ms > 0) {
        s_stereo.budget_ms = s_env_budget_ms;
        s_stereo.budget_source = 2;
    } else if (s_xr_budget_ms > 0) {
        s_stereo.budget_ms = s_xr_budget_ms;
        s_stereo.budget_source = 1;
    } else {
        s_stereo.budget_ms = double(period) * double(g_psx_vblank_cycles) / 33868.8 * 0.8;
        s_stereo.budget_source = 0;
    }
}

// A change of period or size makes the measured cost meaningless: the policy starts over.
void shed_geometry(uint32_t period, uint32_t w, uint32_t h) {
    if (!s_shed_geom_valid || period != s_shed_period || w != s_shed_w || h != s_shed_h) {
        if (s_shed_geom_valid) ++s_stereo.budget_resets;
        s_shed_geom_valid = 1;
        s_shed_period = period;
        s_shed_w = w;
        s_shed_h = h;
        stereo_shed_policy_reset(&s_shed);
    }
    stereo_shed_policy_set_budget(&s_shed, s_stereo.budget_ms);
}

void shed_note(double pair_ms, int full) {
    const uint64_t now = psx_host_mono_ms();
    stereo_shed_policy_note_pair(&s_shed, pair_ms, now, full);
    s_stereo.avg_pair_ms = stereo_shed_policy_avg_ms(&s_shed);
    s_stereo.last_pair_age_ms = stereo_shed_policy_pair_age_ms(&s_shed, now);
    s_stereo.shedding = s_shed.in_streak;
}

// The previous traced pair's host time (0: none yet), for the guest time between pairs.
uint64_t s_trace_prev_ms = 0;

int pair_fail(const char* reason, int eye, double pair_ms, bool traced) {
    if (!s_stereo.last_failure) s_stereo.last_failure = reason;
    s_stereo.last_failed_attempt = s_stereo.attempts;
    s_stereo.retained_pair_id = s_stereo.last_pair_id;
    ++s_stereo.failed;
    s_stereo.last_failed_eye = eye;
    s_stereo.last_failed_reason = s_stereo.last_failure;
    gl_renderer_stereo_stage_reset();
    shed_note(pair_ms, 0);
    ++s_stereo.stale_frames;
    if (traced) {
        psx_frame_trace_add(1, uint64_t(pair_ms * 1000.0));
        psx_frame_trace_result(0, 0, eye, s_stereo.last_failure);
        psx_frame_trace_commit();
    }
    s_pair_busy = 0;
    return 0;
}

void prepared_clear() { s_prepared_local = PreparedLocalPair{}; }

void pairs_reset_session() {
    if (s_prepared_local.handle) gl_renderer_stereo_parked_cancel(s_prepared_local.handle);
    prepared_clear();
    s_shed_ready = 0;
    shed_setup();
    s_trace_prev_ms = 0;
}

// Renders both eyes (stereo) or both views (local) of a pair and publishes it, or with prepare parks
// it: 1 published, or for prepare the pair parked in s_prepared_local.
int render_pair(CPUState* ctx, const RenderPassRequest* req, RenderPairDrawFn draw, void* user, int local,
                int prepare) {
    ++s_stereo.attempts;
    s_stereo.last_eye = -1;
    if (!req || !draw || !ctx || req->struct_size < 16 || req->w == 0 || req->h == 0 || req->alpha_q16 < 1 ||
        req->alpha_q16 > 8 || req->x + req->w > 1024 || req->y + req->h > 512) {
        ++s_stereo.refused;
        s_stereo.last_failure = "arguments";
        return 0;
    }
    if (transaction_status(local ? 3 : 1)) {
        ++s_stereo.refused;
        s_stereo.last_failure = "status";
        return 0;
    }
    const bool traced = !prepare && psx_frame_trace_enabled() && psx_frame_trace_open();
    if (traced) {
        const uint64_t now = psx_host_mono_ms();
        if (s_trace_prev_ms) psx_frame_trace_add(0, (now - s_trace_prev_ms) * 1000);
        s_trace_prev_ms = now;
        psx_frame_trace_attempt(s_stereo.attempts, 0, 0);
    }
    shed_setup();
    pair_budget(req->alpha_q16);
    shed_geometry(req->alpha_q16, req->w, req->h);
    if (!local) {
        const int was_shedding = s_shed.in_streak;
        const uint64_t now = psx_host_mono_ms();
        if (stereo_shed_policy_should_shed(&s_shed, now)) {
            ++s_stereo.shed;
            ++s_stereo.stale_frames;
            s_stereo.shed_streak = stereo_shed_policy_streak_sheds(&s_shed);
            if (s_stereo.shed_streak > s_stereo.shed_streak_max) s_stereo.shed_streak_max = s_stereo.shed_streak;
            s_stereo.shed_streak_ms = stereo_shed_policy_streak_ms(&s_shed, now);
            s_stereo.shedding = 1;
            if (traced) {
                psx_frame_trace_attempt(s_stereo.attempts, uint32_t(s_stereo.shed_streak), s_stereo.shed_streak_ms);
                psx_frame_trace_flag(FRAME_TRACE_STALE | FRAME_TRACE_SHED);
                psx_frame_trace_commit();
            }
            return 0;
        }
        if (was_shedding && !s_shed.in_streak)
            std::fprintf(stderr, "vessik: stereo shed streak ended after %llu skipped, %u ms\n",
                         (unsigned long long)s_stereo.shed_streak, s_stereo.shed_streak_ms);
        s_stereo.shedding = s_shed.in_streak;
    }
    if (g_overlay_flush_pending_cycles) g_overlay_flush_pending_cycles();
    const uint64_t start_cycle = psx_cycle_count, start_stores = g_guest_store_count;
    s_stereo.eye_cycles[0] = s_stereo.eye_cycles[1] = 0;
    s_stereo.eye_hashes[0] = s_stereo.eye_hashes[1] = 0;
    s_stereo.last_failure = nullptr;
    const uint64_t mismatch_before = s_stats.verify_mismatch, aborted_before = s_stats.aborted;
    gl_renderer_stereo_stage_reset();
    const RenderPassRequest eye_req{16, 0, req->x, req->y, req->w, req->h};
    ++s_plan_serial;
    StereoEyeClosure closure{draw, user, 0};
    s_pair_busy = 1;
    s_baseline_ready = 0;
    const uint64_t t0 = gl_renderer_perf_ticks();
    bool failed = false;
    for (uint32_t eye = 0; eye < 2 && !failed; ++eye) {
        s_stereo.last_eye = int32_t(eye);
        if (psx_cycle_count != start_cycle || g_guest_store_count != start_stores) {
            s_stereo.last_failure = "checkpoint_changed";
            failed = true;
            break;
        }
        closure.eye = eye;
        if (!render_transaction(ctx, &eye_req, stereo_eye_draw, &closure, int(eye) + 2 * local)) {
            if (!s_stereo.last_failure)
                s_stereo.last_failure = s_stats.aborted > aborted_before ? "eye_abort" : "eye_refused_or_discarded";
            failed = true;
        }
    }
    if (s_stats.verify_mismatch > mismatch_before || s_stereo.eye_cycles[0] != s_stereo.eye_cycles[1] ||
        (render_pass_verification_enabled() && s_stereo.eye_hashes[0] != s_stereo.eye_hashes[1])) {
        if (!s_stereo.last_failure) s_stereo.last_failure = "eye_checkpoint_mismatch";
        failed = true;
    }
    const double pair_ms = double(gl_renderer_perf_ticks() - t0) * ms_per_tick();
    s_stereo.last_pair_ms = pair_ms;
    if (!failed && prepare) {
        const uint64_t handle = gl_renderer_stereo_stage_park();
        if (handle) {
            s_prepared_local.handle = handle;
            s_prepared_local.pair_id = s_stereo.attempts;
            s_prepared_local.guest_cycle = start_cycle;
            std::memcpy(s_prepared_local.eye_view, s_stereo.eye_view, sizeof(s_prepared_local.eye_view));
            s_prepared_local.pair_ms = pair_ms;
            s_pair_busy = 0;
            return 1;  // counted as a pair only when committed
        }
        s_stereo.last_failure = "pair_prepare";
        failed = true;
    }
    if (!failed) {
        const uint64_t t_publish = gl_renderer_perf_ticks();
        if (!gl_renderer_stereo_publish(s_stereo.attempts, start_cycle, s_stereo.eye_view)) {
            s_stereo.last_failure = "pair_publish";
            failed = true;
        } else if (traced) {
            const uint64_t ticks = gl_renderer_perf_ticks() - t_publish;
            const uint64_t us = ticks_us(ticks);
            psx_frame_trace_add(30, us == 0 && ticks > 0 ? 1 : us);
            double scene_ms = 0, present_ms = 0;
            int32_t age = 0;
            if (gl_renderer_perf_latest_gpu(&scene_ms, &present_ms, &age))
                psx_frame_trace_gpu_sample(uint32_t(scene_ms * 1000.0), uint32_t(present_ms * 1000.0),
                                           uint32_t(age < 0 ? 0 : age));
        }
    }
    if (failed) return pair_fail(s_stereo.last_failure, s_stereo.last_eye, pair_ms, traced);
    ++s_stereo.pairs;
    s_stereo.last_pair_id = s_stereo.attempts;
    s_stereo.last_guest_cycle = start_cycle;
    shed_note(pair_ms, 1);
    if (traced) {
        psx_frame_trace_add(1, uint64_t(pair_ms * 1000.0));
        psx_frame_trace_result(1, s_stereo.last_pair_id, -1, nullptr);
        psx_frame_trace_commit();
    }
    s_pair_busy = 0;
    return 1;
}

bool pose_valid(const GteRenderPose* p) {
    if (!p || p->size < 176) return false;
    const int32_t m[9] = {p->m00, p->m01, p->m02, p->m10, p->m11, p->m12, p->m20, p->m21, p->m22};
    for (int32_t v : m)
        if (v < -4096 || v > 4096) return false;
    for (int32_t v : {p->view_x, p->view_y, p->view_z})
        if (v < -65536 || v > 65536) return false;
    if (p->projective != 0 && p->projective != 1) return false;
    if (p->reference_h > 65535) return false;
    if (p->projective == 1 && (p->focal_x <= 0 || p->focal_y <= 0)) return false;
    if (p->use_matrix != 0 && p->use_matrix != 1) return false;
    if (p->use_matrix) {
        for (double v : p->matrix)
            if (!std::isfinite(v) || std::fabs(v) > 1.001) return false;
        for (double v : p->translation)
            if (!std::isfinite(v) || std::fabs(v) > 65536) return false;
    }
    return true;
}

}  // namespace

int psx_mod_render_stereo(CPUState* ctx, const RenderPassRequest* req, RenderPairDrawFn draw, void* user) {
    if (s_pair_busy || s_prepared_local.handle) return 0;
    return render_pair(ctx, req, draw, user, 0, 0);
}

int psx_mod_render_local_pair(CPUState* ctx, const RenderPassRequest* req, RenderPairDrawFn draw, void* user) {
    if (s_pair_busy || s_prepared_local.handle) return 0;
    return render_pair(ctx, req, draw, user, 1, 0);
}

uint64_t psx_mod_prepare_local_pair(CPUState* ctx, const RenderPassRequest* req, RenderPairDrawFn draw, void* user) {
    if (s_pair_busy || s_prepared_local.handle) return 0;
    return render_pair(ctx, req, draw, user, 1, 1) ? s_prepared_local.handle : 0;
}

int psx_mod_commit_prepared_local_pair(uint64_t handle) {
    if (handle == 0 || handle != s_prepared_local.handle || s_pair_busy || g_psx_guest_time_frozen) return 0;
    const uint64_t now = psx_get_cycle_count();
    const PreparedLocalPair p = s_prepared_local;
    // Older than four frames (or from a future a state load left behind) it no longer shows this
    // moment of the game: dropped, not counted as a failure.
    if (now < p.guest_cycle || now - p.guest_cycle > 4ull * g_psx_vblank_cycles || transaction_status(3) ||
        !gl_renderer_stereo_parked_publish(p.handle, p.pair_id, now, p.eye_view)) {
        gl_renderer_stereo_parked_cancel(p.handle);
        prepared_clear();
        return 0;
    }
    ++s_stereo.pairs;
    s_stereo.last_guest_cycle = now;
    s_stereo.last_pair_id = p.pair_id;
    shed_setup();
    shed_note(p.pair_ms, 1);
    prepared_clear();
    return 1;
}

void psx_mod_cancel_prepared_local_pair(uint64_t handle) {
    if (handle == 0 || handle != s_prepared_local.handle) return;
    gl_renderer_stereo_parked_cancel(handle);
    prepared_clear();
}

int psx_mod_set_local_pair_presentation(int on) { return gl_renderer_local_pair_set_presentation(on ? 1 : 0); }
int psx_mod_set_local_pair_wide_presentation(void) { return gl_renderer_local_pair_set_presentation(2); }

int psx_mod_stereo_reset_budget(void) {
    shed_setup();
    stereo_shed_policy_reset(&s_shed);
    ++s_stereo.budget_resets;
    s_shed_geom_valid = 0;
    s_xr_budget_ms = 0;
    return 1;
}

int psx_mod_render_local_view(CPUState* ctx, const RenderPassRequest* req, RenderPassSpanFn span, void* user) {
    ++s_stats.local_attempts;
    if (req && req->struct_size >= 16 && req->x + req->w <= 1024 && req->y + req->h <= 512) {
        RenderPassRequest copy = *req;
        copy.alpha_q16 = 0;
        return render_transaction(ctx, &copy, span, user, -2);
    }
    // The other fields of the record stay those of the previous attempt.
    ++s_stats.argument_refused;
    s_attempt.status = uint32_t(transaction_status(2));
    s_attempt.reason = "arguments";
    fail_copy();
    return 0;
}

int psx_mod_render_capture_rgba_pair(CPUState* ctx, const RenderPassRequest* req, RenderPassSpanFn span,
                                     void* left_user, void* right_user, void* out, uint32_t out_size) {
    if (s_pair_busy || !ctx || !req || !span || !out || !left_user || !right_user) return 0;
    if (req->struct_size < 16 || req->w == 0 || req->h == 0 || req->x + req->w > 1024 || req->y + req->h > 512) return 0;
    if (uint64_t(out_size) < uint64_t(req->w) * req->h * 8 || transaction_status(1)) return 0;
    if (g_overlay_flush_pending_cycles) g_overlay_flush_pending_cycles();
    const uint64_t t_start = gl_renderer_perf_ticks();
    ++s_plan_serial;
    s_pair_busy = 1;
    gl_renderer_stereo_stage_reset();
    s_capture_only = 1;
    s_capture_pair = 1;
    s_baseline_ready = 0;
    const uint64_t cycle = psx_cycle_count, stores = g_guest_store_count;
    RenderPassRequest eye = *req;
    eye.alpha_q16 = 0;
    int result = render_transaction(ctx, &eye, span, left_user, 0);
    if (psx_cycle_count != cycle || g_guest_store_count != stores) s_baseline_ready = 0;
    if (result) result = render_transaction(ctx, &eye, span, right_user, 1);
    s_capture_only = s_capture_pair = s_baseline_ready = 0;
    const uint64_t t_drawn = gl_renderer_perf_ticks();
    psx_frame_trace_add(19, ticks_us(t_drawn - t_start));
    if (result) {
        result = gl_renderer_stereo_stage_readback_pair(req->w, req->h, out);
        psx_frame_trace_add(20, ticks_us(gl_renderer_perf_ticks() - t_drawn));
    }
    gl_renderer_stereo_stage_reset();
    s_pair_busy = 0;
    psx_frame_trace_add(18, ticks_us(gl_renderer_perf_ticks() - t_start));
    return result;
}

int psx_mod_render_view(const GteRenderPose* pose) {
    if (!g_psx_render_pass_active || !pose_valid(pose)) return 0;
    gte_render_pose_set(pose);
    return 1;
}

int psx_mod_frame_trace_stage_begin(uint32_t stage) {
    if (s_sub_eye < 0 || stage >= FRAME_TRACE_STAGES) return 0;
    s_sub_open[stage] = true;
    s_sub_start[stage] = gl_renderer_perf_ticks();
    return 1;
}

int psx_mod_frame_trace_stage_end(uint32_t stage) {
    if (s_sub_eye < 0 || stage >= FRAME_TRACE_STAGES || !s_sub_open[stage]) return 0;
    psx_frame_trace_add(stage, ticks_us(gl_renderer_perf_ticks() - s_sub_start[stage]));
    s_sub_open[stage] = false;
    return 1;
}

int psx_mod_frame_trace_note(const char* text) {
    psx_frame_trace_note(text);
    psx_frame_trace_flag(FRAME_TRACE_SCENE);
    return 1;
}

int psx_mod_set_render_pass_flip(uint32_t value) {
    if (value > 1) return 0;
    gl_renderer_pass_set_flip_shown(int(value));
    return 1;
}

int psx_mod_render_stereo_status(void) { return s_pair_busy ? 6 : transaction_status(1); }
int psx_mod_render_local_view_status(void) { return transaction_status(2); }
int psx_mod_render_pass_status(void) { return transaction_status(0); }

int psx_mod_set_render_pass_netplay(int on) {
    s_netplay_allowed = on != 0;
    return 1;
}
int render_pass_netplay_enabled(void) { return s_netplay_allowed; }

int psx_mod_render_view_offset(int32_t x, int32_t y, int32_t z) {
    if (!g_psx_render_pass_active) return 0;
    const int32_t v[3] = {x, y, z};
    gte_render_view_set(v);
    return 1;
}

int psx_mod_local_view_scope(void) { return s_local_scope; }
// Hook dispatch asks it under the netplay own-view plan (a slot, so that programs without the
// render passes link hook dispatch alone).
[[maybe_unused]] static const bool s_local_view_slot = (g_psx_mod_local_view_scope = psx_mod_local_view_scope, true);

int psx_mod_set_stereo_presentation(uint32_t mode) {
    return mode <= 1 ? gl_renderer_stereo_set_presentation(mode) : 0;
}

double psx_mod_stereo_set_budget_ms(double ms) {
    s_xr_budget_ms = (ms > 0 && ms < 1000) ? ms : 0;
    return s_xr_budget_ms;
}

int psx_mod_render_pass_plan(void) { return 0; }
int psx_mod_render_pass(void) { return 0; }
int psx_mod_activate_render_pass_rate(void) { return 0; }
int psx_mod_render_pass_frame(void) { return 0; }

}  // extern "C"
