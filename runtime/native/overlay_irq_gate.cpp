// overlay_irq_gate.cpp — interrupt gating and cycle charging of compiled overlay code (see
// overlay_irq_gate.h).
#include "runtime/native/overlay_irq_gate.h"


#include "runtime/config/env/env_record.h"
#include "runtime/core/generated_code.h"
#include "runtime/core/idle_skip.h"
#include "runtime/core/interrupt_check.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/psx_cycles.h"
#include "runtime/native/overlay_dispatch.h"
#include "runtime/native/overlay_loader.h"
#include "runtime/native/overlay_shadow.h"

OverlayIrqGateState g_overlay_irq_gate;

namespace {

constexpr uint32_t kCdromLine = 1u << 2;
constexpr uint32_t kSrInterruptsOn = 0x401;  // IEc and the hardware interrupt line's mask bit

int s_unit_defer = -1;  // -1: PSX_OVERLAY_UNIT_IRQ_DEFER not read yet
int s_idle_raised;      // what a delivery in progress added to g_idle_note_suppress
bool s_cdrom_hidden;    // a delivery in progress took the CD-ROM line out of I_STAT

bool unit_defer() {
    if (s_unit_defer < 0) s_unit_defer = vessik_env_record().native.overlay_unit_irq_defer.on ? 1 : 0;
    return s_unit_defer != 0;
}

// Whether the budget lets a check through now; an allowed check becomes the last one.
bool budget_allows() {
    OverlayIrqGateState& g = g_overlay_irq_gate;
    const int64_t now = int64_t(psx_get_cycle_count());
    if (g.last_allowed >= 0 && now - g.last_allowed < int64_t(g.budget)) return false;
    g.last_allowed = now;
    return true;
}

// The gates, in order; true when the check is skipped (and counted).
bool gated() {
    OverlayIrqGateState& g = g_overlay_irq_gate;
    if (g_call_unit_depth > 0 && unit_defer()) {
        ++g.skip_unit;
        return true;
    }
    bool suppress = overlay_shadow_running() != 0;
    if (!suppress && g.suppress) {
        if (g.rate_limit == 0) suppress = true;
        else suppress = ++g.calls % g.rate_limit != 0;
    }
    if (!suppress && g.cdrom_only && (i_stat & i_mask) == kCdromLine) suppress = true;
    if (!suppress && g.budget) suppress = !budget_allows();
    if (!suppress) return false;
    ++g.skip_gated;
    ++g.suppressed;
    return true;
}

// The hidden CD-ROM line pending again.
void unhide_cdrom() {
    if (!s_cdrom_hidden) return;
    s_cdrom_hidden = false;
    i_stat |= kCdromLine;
    psx_irq_refresh_cause_ip2();
}

// Delivery, with the CD-ROM line hidden when deferred. A delivery may end in a scheduler escape (a
// thread switch, or the resume at the top level) that never returns here: the escape puts the line
// back then, or the drive's interrupt would be lost.
void deliver(CPUState* ctx, bool at, uint32_t resume_pc) {
    if (g_overlay_irq_gate.cdrom_defer && (i_stat & kCdromLine)) {
        i_stat &= ~kCdromLine;
        psx_irq_refresh_cause_ip2();
        s_cdrom_hidden = true;
    }
    if (at) psx_check_interrupts_at(ctx, resume_pc);
    else psx_check_interrupts(ctx);
    unhide_cdrom();
}

// The resume PC returns into the caller of the running native function, or stays inside it: an idle
// loop there is not the guest's, so the idle detector ignores the delivery.
bool resume_inside_native(const CPUState* ctx, uint32_t resume_pc) {
    if (resume_pc == ctx->gpr[31]) return true;
    const OverlayCandidate* c = overlay_candidate(overlay_dispatch_innermost());
    if (!c || (resume_pc & 0xE0000000u) != c->segment) return false;
    return overlay_candidate_covers(*c, resume_pc & 0x1FFFFFFFu);
}

void idle_check(CPUState* ctx, uint32_t resume_pc) {
    if (!psx_idle_skip_is_enabled() || !psx_idle_skip_watches(resume_pc)) return;
    if (g_overlay_flush_pending_cycles) g_overlay_flush_pending_cycles();
    psx_cycles_flush_batch();
    psx_idle_note_check(ctx, resume_pc);
}

void check(CPUState* ctx, bool at, uint32_t resume_pc) {
    if (gated()) return;
    OverlayIrqGateState& g = g_overlay_irq_gate;
    if ((i_stat & i_mask) == 0) {
        ++g.skip_nothing;
        if (at) idle_check(ctx, resume_pc);
        return;
    }
    if ((ctx->cop0[PSX_COP0_SR] & kSrInterruptsOn) != kSrInterruptsOn) {
        ++g.skip_sr;
        return;
    }
    if (!psx_interrupt_delivery_needed(ctx)) {
        ++g.skip_no_delivery;
        return;
    }
    ++g.entered;
    const bool quiet_idle = at && resume_inside_native(ctx, resume_pc);
    if (quiet_idle) {
        ++g_idle_note_suppress;
        ++s_idle_raised;
    }
    deliver(ctx, at, resume_pc);
    if (quiet_idle) {
        --g_idle_note_suppress;
        --s_idle_raised;
    }
}

}  // namespace

void overlay_irq_gate_configure_from_env(void) {
    // The numbers, when set and not empty, have C's base prefixes (0x hex, 0 octal); anything
    // else reads as 0.
    OverlayIrqGateState& g = g_overlay_irq_gate;
    const EnvNativeSwitches& env = vessik_env_record().native;
    if (env.overlay_irq_suppress.on) {
        g.suppress = 1;
        g.rate_limit = 0;
        overlay_loader_report("PSX_OVERLAY_IRQ_SUPPRESS set: native overlay IRQ checks suppressed from boot");
    } else if (env.overlay_irq_ratelimit.ok) {
        const uint32_t rate = uint32_t(env.overlay_irq_ratelimit.value);
        g.suppress = 1;
        g.rate_limit = rate ? rate : 1;
        overlay_loader_report("PSX_OVERLAY_IRQ_RATELIMIT set: native overlay IRQ checks every %u call(s)",
                              g.rate_limit);
    }
    if (env.overlay_irq_budget.ok) {
        g.budget = uint32_t(env.overlay_irq_budget.value);
        g.last_allowed = -1;
        overlay_loader_report("PSX_OVERLAY_IRQ_BUDGET set: native overlay IRQ checks every %u guest cycle(s)",
                              g.budget);
    }
    if (env.overlay_irq_no_cdrom.on) {
        g.cdrom_only = 1;
        overlay_loader_report("PSX_OVERLAY_IRQ_NO_CDROM set: native overlay CDROM-only IRQ checks suppressed");
    }
    if (env.overlay_irq_defer_cdrom.on) {
        g.cdrom_defer = 1;
        overlay_loader_report("PSX_OVERLAY_IRQ_DEFER_CDROM set: native overlay CDROM IRQ delivery deferred");
    }
    if (env.overlay_irq_post_pump.on) {
        g.post_pump = 1;
        g.last_allowed = -1;
        overlay_loader_report("PSX_OVERLAY_IRQ_POST_PUMP set: native overlay dispatch-return IRQ pump enabled");
    }
}

void overlay_irq_gate_escape_reset(void) {
    g_idle_note_suppress -= s_idle_raised;
    s_idle_raised = 0;
    unhide_cdrom();
}

void overlay_irq_gate_test_reset(void) {
    overlay_irq_gate_escape_reset();
    g_overlay_irq_gate = OverlayIrqGateState{};
    s_unit_defer = -1;
}

void overlay_irq_gate_test_set_unit_defer(int on) { s_unit_defer = on ? 1 : 0; }

extern "C" {

void overlay_ci_wrapper(CPUState* ctx) { check(ctx, false, 0); }
void overlay_ci_at_wrapper(CPUState* ctx, uint32_t resume_pc) { check(ctx, true, resume_pc); }

// The runtime's own block charge, so that compiled overlay code and generated code keep one clock.
void overlay_cpu_charge(uint32_t cycles) { psx_cpu_charge_inline(cycles); }

void overlay_post_dispatch_irq_pump(CPUState* ctx) {
    OverlayIrqGateState& g = g_overlay_irq_gate;
    if (!g.post_pump || overlay_shadow_running()) return;
    if (g.budget && !budget_allows()) {
        ++g.suppressed;
        return;
    }
    if (ctx->next_pc) psx_check_interrupts_at(ctx, ctx->next_pc);
    else psx_check_interrupts(ctx);
}

int overlay_loader_set_irq_suppress(int flag, int rate_limit) {
    OverlayIrqGateState& g = g_overlay_irq_gate;
    g.calls = 0;
    g.suppressed = 0;
    g.rate_limit = rate_limit > 0 ? uint32_t(rate_limit) : 0;
    g.suppress = flag ? 1 : 0;
    return g.suppress;
}

void overlay_loader_get_irq_suppress(int* flag, int* rate_limit, uint64_t* suppressed) {
    const OverlayIrqGateState& g = g_overlay_irq_gate;
    if (flag) *flag = g.suppress;
    if (rate_limit) *rate_limit = int(g.rate_limit);
    if (suppressed) *suppressed = g.suppressed;
}

void overlay_loader_get_ci_skip_diag(uint64_t* unit, uint64_t* gated_count, uint64_t* nothing, uint64_t* sr,
                                     uint64_t* no_delivery, uint64_t* entered) {
    const OverlayIrqGateState& g = g_overlay_irq_gate;
    if (unit) *unit = g.skip_unit;
    if (gated_count) *gated_count = g.skip_gated;
    if (nothing) *nothing = g.skip_nothing;
    if (sr) *sr = g.skip_sr;
    if (no_delivery) *no_delivery = g.skip_no_delivery;
    if (entered) *entered = g.entered;
}

}  // extern "C"
