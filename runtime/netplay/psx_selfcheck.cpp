// psx_selfcheck.cpp — the determinism self-check's window machine (see psx_selfcheck.h).
#include "runtime/netplay/psx_selfcheck.h"
#include "runtime/core/psx_selfcheck_phase.h"

#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/core/frame_count.h"
#include "runtime/core/idle_skip.h"
#include "runtime/core/interrupt_check.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/debug_services.h"
#include "runtime/core/memory.h"
#include "runtime/core/psx_cycles.h"
#include "runtime/core/scheduler.h"
#include "runtime/devices/spu.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_display.h"
#include "runtime/native/overlay_dispatch.h"
#include "runtime/native/overlay_loader.h"
#include "runtime/netplay/netplay_digest.h"
#include "runtime/netplay/netplay_hooks.h"
#include "runtime/netplay/netplay_pad.h"
#include "runtime/netplay/selfcheck_masher.h"
#include "runtime/state/machine_save.h"
#include "runtime/state/savestate_requests.h"

namespace {

// Checks that the emulated machine replays identically: it snapshots the machine, records a span
// of frames with their pads and digests, then reloads the snapshot and runs the same frames again.
// After optional uncounted warm-up passes come three counted ones: the first is compared with the
// recording, the second with the first and the third with the second, and only the last comparison
// decides pass or fail. The end-of-frame call advances the phase, while snapshots and loads happen
// at safe points or just after a present. A successful load does not return to its caller but
// resumes the guest from the snapshot.
constexpr uint32_t kMaxSpan = 120;
// Counted in frame ends since the start; later windows are spaced by the configured interval.
constexpr uint32_t kFirstWindow = 900;
constexpr uint32_t kArmFrames = 10;  // frames a window waits for a safe point to save or load at

using namespace selfcheck_phase;

// One frame of a window: the pads written during it and the machine's digests at its end.
struct Frame {
    PsxNetPad pads[8];
    NetplayCoreDigestParts core;
    uint32_t av, aux, cd, spad, dma;
    uint32_t sio[5];  // the fifth is kept but not compared
};

// A reference frame also keeps where the CPU stood, for the reports.
struct RefFrame {
    // Only this part takes part in the digest comparison; the fields below it appear in the logs.
    Frame f;
    uint32_t gpr[32];
    uint64_t cycles;
    uint32_t csv;
    uint32_t pc;
};

PsxSelfcheckSettings s_set;
PsxSelfcheckMasher s_masher;
// An alias of the core's global, so a phase change made here is at once visible to code that reads
// the global.
int& s_phase = g_psx_selfcheck_phase;
// `s_boundary` counts finished frames, and the next-window and deadline values are points on that
// same count, not times.
uint32_t s_window_no, s_boundary, s_next_window, s_arm_deadline;
// Collects the pads of the frame in progress; the end of a recorded frame copies them into `s_rec`
// and clears them.
PsxNetPad s_staged[8];
MachineSave s_snap;  // the window's starting point
uint32_t s_snap_boundary, s_snap_csv;
uint64_t s_snap_host_frame;
CPUState* s_cpu;        // the context in use
CPUState* s_frame_cpu;  // the frame loop's, for loads after a present
uint32_t s_bios_checksum, s_entry_pc;
Frame s_rec[kMaxSpan];
// The reference of the counted passes: pass 1 fills it, and pass 2 overwrites each entry after
// comparing with it, so pass 3 is measured against pass 2.
RefFrame s_r1[kMaxSpan];
RefFrame s_post_load;
bool s_post_load_valid;
// `s_pass` is 0 until the first counted load and then runs from 1 to 3. `s_prime_left` includes
// the warm-up pass in progress.
uint32_t s_pass, s_prime_left, s_replay_idx;
bool s_warming, s_load_after_present;
// Each count is the number of differing frames in one comparison, and its `_idx` partner is the
// first frame that differed. `s_passed` and `s_failed` add up over windows.
uint32_t s_drift, s_drift_idx, s_cold, s_cold_idx, s_warm, s_warm_idx, s_passed, s_failed;
char s_drift_parts[128];
void (*s_on_loaded)(void);

void say(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void say(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::vfprintf(stderr, fmt, ap);
    va_end(ap);
    std::fflush(stderr);
}

void free_blob() {
    machine_save_release(&s_snap);
}

void clear_staged() { std::memset(s_staged, 0, sizeof s_staged); }

// Back to idle; the next window comes one interval later.
void close_window() {
    free_blob();
    // Lifts the freeze set when the window was armed; aborts and verdicts both come through here,
    // so it does not outlive the window.
    overlay_loader_set_load_freeze(0);
    s_load_after_present = false;
    s_phase = kIdle;
    // Measured from the end of this window, not its start: closing at 1500 with an interval of 600
    // allows the next one from 2100.
    s_next_window = s_boundary + s_set.interval;
}

void abort_window(const char* why) {
    say("vessik: selfcheck win#%u aborted (%s)\n", s_window_no, why);
    s_warming = false;
    close_window();
}

void capture(Frame& f, const CPUState* cpu) {
    // Leaves the pads zeroed, since the digests do not fill them; callers that want them in the
    // frame copy them in afterwards.
    std::memset(&f, 0, sizeof f);
    netplay_core_digest_parts(cpu, &f.core);
    f.av = netplay_av_digest();
    f.aux = netplay_aux_digest();
    f.cd = netplay_cdrom_digest();
    f.spad = netplay_spad_digest();
    f.dma = netplay_dma_digest();
    netplay_sio_digest_parts(f.sio);
}

void capture_ref(RefFrame& r, const CPUState* cpu) {
    capture(r.f, cpu);
    std::memcpy(r.gpr, cpu->gpr, sizeof r.gpr);
    r.cycles = psx_cycles_now();
    r.csv = interrupts_get_cycles_since_vblank();
    r.pc = cpu->next_pc;
}

// The names of the parts in which two frames differ, comma-separated; empty when none does.
bool differ(const Frame& a, const Frame& b, char (&out)[128]) {
    const struct {
        const char* name;
        uint32_t x, y;
    } parts[] = {{"cpu", a.core.cpu, b.core.cpu},   {"clk", a.core.clk, b.core.clk}, {"tim", a.core.tim, b.core.tim},
                 {"ram", a.core.ram, b.core.ram},   {"dirty", a.core.dirty, b.core.dirty},
                 {"av", a.av, b.av},                {"aux", a.aux, b.aux},             {"cd", a.cd, b.cd},
                 {"spad", a.spad, b.spad},          {"dma", a.dma, b.dma},             {"sioR", a.sio[0], b.sio[0]},
                 {"sioP", a.sio[1], b.sio[1]},      {"sioM", a.sio[2], b.sio[2]},      {"sioT", a.sio[3], b.sio[3]}};
    out[0] = '\0';
    size_t n = 0;
    for (const auto& p : parts) {
        if (p.x == p.y) continue;
        const int w = std::snprintf(out + n, sizeof out - n, "%s%s", n ? "," : "", p.name);
        // `snprintf` returns the length it wanted, not what it wrote. Clamping keeps `sizeof out -
        // n` from wrapping: at n=126 a four-character piece would give 130, so n becomes 127 and
        // later pieces have room only for the terminator.
        if (w > 0) n = n + size_t(w) < sizeof out ? n + size_t(w) : sizeof out - 1;
    }
    return out[0] != '\0';
}

void dump_registers(const char* label, const uint32_t (&ref)[32], const CPUState* cpu) {
    char list[512] = "";
    size_t n = 0;
    int listed = 0;
    bool more = false;
    for (int r = 0; r < 32; ++r) {
        if (ref[r] == cpu->gpr[r]) continue;
        // The list stops at the thirteenth difference, so "n=12" followed by "..." means that more
        // than twelve registers differ. Each entry reads reference/current.
        if (listed == 12) {
            more = true;
            break;
        }
        const int w = std::snprintf(list + n, sizeof list - n, "%sr%d=%08x/%08x", listed ? " " : "", r, ref[r],
                                    cpu->gpr[r]);
        if (w > 0) n = n + size_t(w) < sizeof list ? n + size_t(w) : sizeof list - 1;
        ++listed;
    }
    say("vessik: selfcheck %s gpr_diff n=%d %s%s\n", label, listed, listed ? list : "(none)", more ? " ..." : "");
}

bool gprs_differ(const uint32_t (&ref)[32], const CPUState* cpu) { return std::memcmp(ref, cpu->gpr, sizeof ref) != 0; }

// A PC the snapshot may resume at: dispatchable, word-aligned, not an exception vector, in the BIOS
// ROM or in RAM above its first 4 KiB.
bool resumable(uint32_t pc) {
    if (!pc || (pc & 3) || pc == 0x80000000u || pc == 0x80000080u || pc == 0xBFC00180u) return false;
    if (!psx_is_dispatchable(pc)) return false;
    if (pc >= 0xBFC00000u && pc <= 0xBFCFFFFFu) return true;
    // Drops the segment bits, so 0x80010000 and 0xA0010000 are both judged as 0x00010000, while
    // 0x80000F00 becomes 0xF00 and is refused.
    const uint32_t phys = pc & 0x1FFFFFFFu;
    return phys >= 0x1000 && phys < g_psx_ram_size;
}

void take_snapshot(CPUState* ctx, uint32_t pc) {
    // In order of preference: the safe point's own PC comes first, and the others are tried only
    // when it cannot be resumed at.
    const uint32_t candidates[] = {pc, psx_last_irq_check_pc(), psx_compiled_irq_resume_pc(), ctx->gpr[31],
                                   ctx->next_pc};
    uint32_t chosen = 0;
    for (uint32_t c : candidates)
        if (resumable(c)) {
            chosen = c;
            break;
        }
    if (!chosen) return;  // the next safe point tries again
    // The resume address goes into a copy, so the running guest keeps its own `next_pc` and
    // carries on undisturbed into the recording.
    CPUState copy = *ctx;
    copy.next_pc = chosen;
    free_blob();
    if (!machine_save_take(&s_snap, &copy, s_bios_checksum, s_entry_pc, kMachineSaveWhole)) {
        free_blob();
        return abort_window("snap save failed");
    }
    // The window records the context that runs the guest from here on.
    s_cpu = ctx;
    s_snap_boundary = s_boundary;
    // The image does not carry the vblank cycle count or the host frame number, so they are kept
    // beside it for `load_snapshot` to put back.
    s_snap_csv = interrupts_get_cycles_since_vblank();
    s_snap_host_frame = s_frame_count;
    s_phase = kRecording;
    say("vessik: selfcheck win#%u snap boundary=%u pc=0x%08x bytes=%zu span=%u csv=%u host_f=%llu%s\n", s_window_no,
        s_snap_boundary, chosen, s_snap.length, s_set.span, s_snap_csv, (unsigned long long)s_snap_host_frame,
        chosen != pc ? " (picked)" : "");
}

void enter_await_load(bool after_present) {
    // The flag picks the one entry point that may perform the load: `psx_selfcheck_flush_load`
    // when set, `psx_selfcheck_window_poll` when clear. Both check it, so a load waiting for the
    // present is not taken early at a safe point.
    s_phase = kAwaitLoad;
    s_load_after_present = after_present;
    s_arm_deadline = s_boundary + kArmFrames;
}

// Control leaves the current call chain for good, so whatever the replay depends on must be stored
// before this call.
[[noreturn]] void resume(CPUState* ctx) { psx_scheduler_resume_at(ctx->next_pc); }

// Reloads the snapshot into `ctx` and resumes the guest there; returns only when the load failed.
void load_snapshot(CPUState* ctx, const char* via) {
    s_load_after_present = false;
    say("vessik: selfcheck win#%u load ambient pre pass=%d via=%s irq_pc=0x%08x cyc=%" PRIu64 " ovl=%u freeze=%d\n",
        s_window_no, s_warming ? 0 : int(s_pass + 1), via, psx_last_irq_check_pc(), psx_cycles_now(),
        overlay_loader_registered_count(), overlay_loader_load_frozen());
    if (!machine_save_restore(&s_snap, ctx, nullptr, 1))
        return abort_window("snap load failed");
    // What the image does not carry.
    psx_cycles_resync_after_restore(ctx);
    interrupts_resync_after_restore();
    // Puts the guest back at the snapshot's distance from the last vblank, so that the replayed
    // frames end where the recorded ones did.
    interrupts_set_cycles_since_vblank(s_snap_csv);
    s_frame_count = s_snap_host_frame;
    overlay_loader_clear_lazy_miss();
    spu_cd_audio_reset();
    // Runs once the machine state is back but before any digest is taken, so what the hook changes
    // is part of the post-load capture.
    if (s_on_loaded) s_on_loaded();
    gpu_vblank_release_present_flush_guard();
    gpu_vblank_clear_deferred_present();
    s_replay_idx = 0;
    // `replay_step` takes its digests from this context, which differs by route: the frame loop's
    // after a present, the polled one at a safe point.
    s_cpu = ctx;
    s_phase = kReplaying;
    // A warm-up pass leaves `s_pass` and the counters alone and takes no post-load capture.
    if (s_warming) {
        say("vessik: selfcheck win#%u ambient-prime begin pc=0x%08x span=%u via=%s\n", s_window_no, ctx->next_pc,
            s_set.span, via);
        resume(ctx);
    }
    // Zero here means the first counted replay of this window, so the tallies of an earlier window
    // are dropped now.
    if (s_pass == 0) {
        s_drift = s_drift_idx = s_cold = s_cold_idx = s_warm = s_warm_idx = 0;
        s_drift_parts[0] = '\0';
        s_post_load_valid = false;
    }
    ++s_pass;
    RefFrame now;
    // Taken before the guest runs a single instruction, so a mismatch here comes from the load
    // itself and not from the replayed frames.
    capture_ref(now, ctx);
    const int ovl = int(overlay_loader_registered_count()), freeze = overlay_loader_load_frozen();
    // The first counted load becomes the reference that loads 2 and 3 are compared with.
    if (s_pass == 1) {
        s_post_load = now;
        s_post_load_valid = true;
        say("vessik: selfcheck win#%u replay#1 begin pc=0x%08x span=%u post_load core=%08x ram=%08x cpu=%08x "
            "clk=%08x cyc=%llu host_f=%llu ovl=%d freeze=%d\n",
            s_window_no, ctx->next_pc, s_set.span, now.f.core.core, now.f.core.ram, now.f.core.cpu, now.f.core.clk,
            (unsigned long long)now.cycles, (unsigned long long)s_frame_count, ovl, freeze);
    } else if (s_post_load_valid) {
        const RefFrame& ref = s_post_load;
        char parts[128];
        const bool mismatch = differ(ref.f, now.f, parts);
        say("vessik: selfcheck win#%u replay#%u begin pc=0x%08x span=%u post_load %s parts=%s core=%08x/%08x "
            "ram=%08x/%08x cpu=%08x/%08x clk=%08x/%08x cyc=%llu/%llu host_f=%llu/%llu ovl=%d freeze=%d\n",
            s_window_no, s_pass, ctx->next_pc, s_set.span, mismatch ? "MISMATCH" : "MATCH", mismatch ? parts : "-",
            ref.f.core.core, now.f.core.core, ref.f.core.ram, now.f.core.ram, ref.f.core.cpu, now.f.core.cpu,
            ref.f.core.clk, now.f.core.clk, (unsigned long long)ref.cycles, (unsigned long long)now.cycles,
            (unsigned long long)s_snap_host_frame, (unsigned long long)s_frame_count, ovl, freeze);
        char label[64];
        if (mismatch) {
            std::snprintf(label, sizeof label, "win#%u post_load", s_window_no);
            dump_registers(label, ref.gpr, ctx);
        } else if (gprs_differ(ref.gpr, ctx)) {
            // Registers are also compared directly, so a difference is listed even when the
            // compared digests agree.
            std::snprintf(label, sizeof label, "win#%u post_load_gpr", s_window_no);
            dump_registers(label, ref.gpr, ctx);
        }
        if (ref.pc != ctx->next_pc)
            say("vessik: selfcheck win#%u post_load PC 0x%08x vs 0x%08x\n", s_window_no, ref.pc, ctx->next_pc);
    }
    resume(ctx);
}

void verdict() {
    char drift[192];
    if (s_drift)
        std::snprintf(drift, sizeof drift, "restore-drift %u/%u (first idx=%u parts=%s)", s_drift, s_set.span,
                      s_drift_idx, s_drift_parts);
    else
        std::snprintf(drift, sizeof drift, "restore-drift 0/%u", s_set.span);
    char line[512];
    // Drift and cold mismatches are reported but do not fail the window: with a span of 60, cold
    // 60/60 and no warm mismatch is still a PASS.
    if (!s_warm) {
        ++s_passed;
        std::snprintf(line, sizeof line,
                      "vessik: selfcheck win#%u PASS warm-resim(#2vs#3) %u/%u; cold(#1vs#2) mismatched=%u/%u; %s "
                      "(pass=%u fail=%u)",
                      s_window_no, s_set.span, s_set.span, s_cold, s_set.span, drift, s_passed, s_failed);
    } else {
        ++s_failed;
        std::snprintf(line, sizeof line,
                      "vessik: selfcheck win#%u FAIL warm-resim(#2vs#3) mismatched=%u/%u first_idx=%u; cold(#1vs#2) "
                      "mismatched=%u/%u first_idx=%u; %s (pass=%u fail=%u)",
                      s_window_no, s_warm, s_set.span, s_warm_idx, s_cold, s_set.span, s_cold_idx, drift, s_passed,
                      s_failed);
    }
    if (s_set.mash)
        say("%s mash_edges=%u\n", line, s_masher.edges);
    else
        say("%s\n", line);
    close_window();
}

// One resimulated frame: the recorded pads into the ports, then this frame's digests against the
// reference of the pass.
void replay_step() {
    const uint32_t idx = s_replay_idx;
    // Pads go in before the digests are taken, because the recording also took its digests after
    // that frame's pads had been noted. A port with no pad noted for the frame is left as it is.
    for (int port = 0; port < 8; ++port) {
        PsxNetPad pad = s_rec[idx].pads[port];
        if (!pad.valid) continue;
        // Changes only the local copy; the recording stays intact for the following passes.
        if (pad.pad_type > 3) pad.pad_type = 0;
        psx_pad_apply_to_sio(port, &pad);
    }
    RefFrame cur;
    capture_ref(cur, s_cpu);
    // Warm-up frames are run and captured but compared with nothing.
    if (s_warming) {
        if (++s_replay_idx < s_set.span) return;
        // With a prime of 2, the first pass ends here and lowers the count to 1, and the second
        // takes the other branch, so exactly two warm-up passes run.
        if (s_prime_left > 1) {
            --s_prime_left;
            say("vessik: selfcheck win#%u ambient-prime pass done (%u left)\n", s_window_no, s_prime_left);
        } else {
            say("vessik: selfcheck win#%u ambient-prime done \xE2\x80\x94 starting counted resims\n", s_window_no);
            s_warming = false;
            s_pass = 0;
        }
        // Later loads wait for a safe point instead of a present; only the load right after the
        // recording uses the present route.
        return enter_await_load(false);
    }
    char parts[128];
    RefFrame& ref = s_r1[idx];
    if (s_pass == 1) {
        // Stored whether or not the frame matches the recording, since pass 2 needs a complete
        // set. The pads are copied separately because `cur` has none.
        ref = cur;
        std::memcpy(ref.f.pads, s_rec[idx].pads, sizeof ref.f.pads);
        // The count goes up only on a difference, and the test against 0 keeps the index and part
        // names of the first one.
        if (differ(s_rec[idx], cur.f, parts) && s_drift++ == 0) {
            s_drift_idx = idx;
            std::memcpy(s_drift_parts, parts, sizeof parts);
        }
    } else if (s_pass == 2) {
        if (differ(ref.f, cur.f, parts) && s_cold++ == 0) {
            s_cold_idx = idx;
            say("vessik: selfcheck win#%u COLD idx=%u parts=%s raw_pc=%08x/%08x\n", s_window_no, idx, parts, ref.pc,
                cur.pc);
            char label[64];
            std::snprintf(label, sizeof label, "win#%u cold idx=%u", s_window_no, idx);
            dump_registers(label, ref.gpr, s_cpu);
            interrupts_log_last_vblank_irqctx("selfcheck cold");
        }
        // Must follow the comparison and the register dump above, which still need pass 1's
        // values.
        ref = cur;
        std::memcpy(ref.f.pads, s_rec[idx].pads, sizeof ref.f.pads);
    } else if (differ(ref.f, cur.f, parts)) {
        // Each differing frame is logged, but the index and the register dump are kept to the
        // first, as later frames often just inherit its difference.
        if (s_warm++ == 0) s_warm_idx = idx;
        say("vessik: selfcheck win#%u DIVERGE idx=%u parts=%s core=%08x/%08x ram=%08x/%08x cpu=%08x/%08x "
            "clk=%08x/%08x av=%08x/%08x cd=%08x/%08x sioT=%08x/%08x cyc=%llu/%llu d_cyc=%lld csv=%u/%u host_f=%llu "
            "raw_pc=%08x/%08x\n",
            s_window_no, idx, parts, ref.f.core.core, cur.f.core.core, ref.f.core.ram, cur.f.core.ram, ref.f.core.cpu,
            cur.f.core.cpu, ref.f.core.clk, cur.f.core.clk, ref.f.av, cur.f.av, ref.f.cd, cur.f.cd, ref.f.sio[3],
            cur.f.sio[3], (unsigned long long)ref.cycles, (unsigned long long)cur.cycles,
            (long long)(cur.cycles - ref.cycles), ref.csv, cur.csv, (unsigned long long)s_frame_count, ref.pc, cur.pc);
        if (s_warm == 1) {
            char label[64];
            std::snprintf(label, sizeof label, "win#%u idx=%u", s_window_no, idx);
            dump_registers(label, ref.gpr, s_cpu);
            interrupts_log_last_vblank_irqctx("selfcheck diverge");
        }
    }
    if (++s_replay_idx < s_set.span) return;
    if (s_pass == 1 && s_set.fault) {
        s_r1[s_set.span / 2].f.core.ram ^= 1u;
        say("vessik: selfcheck win#%u fault injected idx=%u\n", s_window_no, s_set.span / 2);
    }
    // Passes 1 and 2 go back for another load of the same snapshot, which must therefore stay
    // allocated until the verdict closes the window.
    if (s_pass < 3) return enter_await_load(false);
    verdict();
}

}  // namespace

extern "C" {

// Settings are read into a local first, so when the check is switched off or the HLE scheduler is
// missing, nothing is changed and no poll hook is installed.
void psx_selfcheck_init(CPUState* cpu, uint32_t bios_checksum, uint32_t entry_pc) {
    PsxSelfcheckSettings set;
    psx_selfcheck_read_settings(&set);
    if (!set.on) return;
    if (!psx_hle_scheduler_enabled()) {
        say("vessik: selfcheck disabled \xE2\x80\x94 requires the HLE scheduler (rewind longjmp)\n");
        return;
    }
    s_set = set;
    // `s_cpu` may later move to a polled context, while `s_frame_cpu` keeps the frame loop's for
    // loads after a present.
    s_frame_cpu = s_cpu = cpu;
    s_bios_checksum = bios_checksum;
    s_entry_pc = entry_pc;
    psx_selfcheck_masher_init(&s_masher, set.mash, set.mash_rate, set.mash_seed);
    g_psx_selfcheck_poll = psx_selfcheck_window_poll;
    s_phase = kIdle;
    s_next_window = kFirstWindow;
    if (g_idle_skip_enabled) {
        g_idle_skip_enabled = 0;
        say("vessik: selfcheck \xE2\x80\x94 idle_skip forced off\n");
    }
    say("vessik: selfcheck enabled interval=%u span=%u fault=%d prime=%u mash=%d rate=%u seed=%u\n", set.interval,
        set.span, set.fault, set.prime, set.mash, set.mash_rate, set.mash_seed);
}

// There is one slot, so a second call replaces the first hook, and null removes it.
void psx_selfcheck_bind_loaded_hook(void (*on_loaded)(void)) { s_on_loaded = on_loaded; }


void psx_selfcheck_note_pad(int port, uint16_t buttons, const uint8_t axes[4], uint8_t mode) {
    // Pads are accepted while armed because the snapshot is taken in mid-frame: pads noted earlier
    // in that same frame belong to recorded frame 0.
    if ((s_phase != kArmed && s_phase != kRecording) || port < 0 || port > 7) return;
    PsxNetPad& p = s_staged[port];
    p.buttons = buttons;
    // Without axes the sticks are stored as centred, 0x80. A second note for a port in the same
    // frame replaces the first.
    for (int i = 0; i < 4; ++i) p.axes[i] = axes ? axes[i] : 0x80;
    p.pad_type = mode;
    p.valid = 1;
}

int psx_selfcheck_mash_override(uint16_t* word) {
    return psx_selfcheck_masher_override(&s_masher, s_phase, s_boundary, word);
}

void psx_selfcheck_finish_frame(int no_open) {
    if (s_phase == kOff) return;
    // Netplay ends the check outright, not just the current window: the snapshot and the freeze
    // are released, and no window opens again until the check is initialised anew.
    if (psx_netplay_active()) {
        say("vessik: selfcheck off (netplay active)\n");
        free_blob();
        overlay_loader_set_load_freeze(0);
        s_phase = kOff;
        return;
    }
    if (s_phase == kReplaying) psx_scheduler_top_level_resume_clear();
    // Counted before the switch, so the cases below see the number of the frame that has just
    // ended.
    ++s_boundary;
    switch (s_phase) {
    case kIdle:
        if (s_boundary >= s_next_window && !no_open && fntrace_is_game_started() && !gpu_display_is_depth24() &&
            !savestate_pending()) {
            ++s_window_no;
            clear_staged();
            overlay_loader_set_load_freeze(1);
            s_phase = kArmed;
            s_arm_deadline = s_boundary + kArmFrames;
        }
        break;
    case kArmed:
        // No snapshot was taken in this frame, so its pads must not leak into the first recorded
        // one.
        clear_staged();
        // A window armed at 900 has its deadline at 910 and is given up at the end of frame 911.
        if (s_boundary > s_arm_deadline) abort_window("no BB-edge save opportunity");
        break;
    case kRecording: {
        if (savestate_pending()) return abort_window("user savestate during record");
        // With the snapshot at 905 and a span of 60, frame ends 906 to 965 fill entries 0 to 59,
        // and the recording stops at 965.
        const uint32_t n = s_boundary - s_snap_boundary;
        if (n >= 1 && n <= s_set.span) {
            Frame& f = s_rec[n - 1];
            capture(f, s_cpu);
            std::memcpy(f.pads, s_staged, sizeof f.pads);
        }
        clear_staged();
        if (n >= s_set.span) {
            s_pass = 0;
            s_prime_left = s_set.prime;
            s_warming = s_set.prime != 0;
            enter_await_load(true);
        }
        break;
    }
    case kAwaitLoad:
        if (s_boundary > s_arm_deadline) abort_window("no BB-edge load opportunity");
        break;
    case kReplaying:
        if (savestate_pending()) return abort_window("user savestate during replay");
        replay_step();
        break;
    default:
        break;
    }
}

void psx_selfcheck_flush_load(void) {
    // Does nothing unless a finished recording has asked for this route, so it can be called after
    // any present. When the load succeeds, the call does not return.
    if (s_phase != kAwaitLoad || !s_load_after_present || psx_netplay_active()) return;
    if (!s_frame_cpu) return abort_window("load with null cpu");
    if (!s_snap.length) return abort_window("no snap blob");
    load_snapshot(s_frame_cpu, "present");
}

void psx_selfcheck_window_poll(CPUState* ctx, uint32_t pc) {
    if (!ctx || psx_netplay_active()) return;
    if (s_phase == kArmed) return take_snapshot(ctx, pc);
    // Serves the loads between passes, which restore into the context that reached the safe point.
    if (s_phase == kAwaitLoad && !s_load_after_present) {
        if (!s_snap.length) return abort_window("no snap blob");
        load_snapshot(ctx, "poll");
    }
}

// The settings, masher and both hooks keep their values; only the window machine's progress,
// totals and contexts are cleared.
void psx_selfcheck_reset_for_tests(void) {
    free_blob();
    s_phase = kOff;
    s_window_no = s_boundary = s_next_window = s_arm_deadline = 0;
    s_pass = s_prime_left = s_replay_idx = 0;
    s_warming = s_load_after_present = false;
    s_passed = s_failed = 0;
    s_cpu = s_frame_cpu = nullptr;
}

}  // extern "C"
