// vesbios_read_job.cpp — see vesbios_read_job.h.
//
// The ROM routine (bios/rom/read_job.S) keeps all of its state in guest registers and its stack
// frame, so each entry here looks only at the resume address it is entered with and does the work
// of the routine's block there, leaving through a service vector as the routine does. Addresses
// below are the routine's own resume points; the assembly keeps them fixed.
#include "generated/bios/vesbios_read_job.h"

#include "runtime/core/generated_code.h"

extern "C" {
PsxVesbiosReadJobs g_psx_vesbios_read_jobs = {};
}

namespace {

enum : int { kV0 = 2, kA0 = 4, kA1 = 5, kA2 = 6, kT1 = 9, kS0 = 16, kS1 = 17, kS2 = 18, kS3 = 19,
             kS4 = 20, kS5 = 21, kS6 = 22, kS7 = 23, kSp = 29, kRa = 31 };

constexpr uint32_t kRetries = 99999;            // s4 | 0x869F in the ROM code
constexpr uint32_t kCompletion = 0x4BE0;        // descriptor of spec 0x20
constexpr uint32_t kError = 0x4BD4;             // descriptor of spec 0x8000
constexpr uint32_t kDataEnd = 0x4BD8;           // descriptor of spec 0x80
constexpr uint32_t kLastFastSector = 0x7FFFFF69;  // a1 + 150 stays a non-negative 32-bit value
constexpr uint32_t kStepCycles = 32;
constexpr uint32_t kMaxSkip = 0x4000;

// The event test the idle wait may skip over: the B0 vector, the B0 dispatcher and its table
// entry 0x0B naming the ROM event test. Any other code could change what the loop sees.
constexpr uint32_t kB0Vector[3] = {0x24082AA0, 0x01000008, 0x00000000};
constexpr uint32_t kB0Dispatcher[8] = {0x3C080000, 0x250849CC, 0x00095080, 0x01485020,
                                       0x8D4A0000, 0x240800B0, 0x01400008, 0x00000000};
constexpr uint32_t kB0TestEntry = 0x49F8, kRomEventTest = 0x1FC0574C;

uint32_t load(CPUState* ctx, uint32_t a) { return psx_native_span_word_inline(ctx, a); }

// A charge outside the guest cycle scale (the idle wait's), on the same path as a block's.
void charge_unscaled(uint32_t n) {
    if (g_psx_cyc_batch != 0 || g_ls_replay_active || g_event_step_conservative) {
        psx_advance_cycles(n);
        return;
    }
    psx_cycle_count += n;
    if (psx_cycle_count >= psx_next_service_cycle && !psx_in_device_service) psx_devices_service_to_now();
}

void call_a0(CPUState* ctx, uint32_t service, uint32_t resume) {
    ctx->gpr[kT1] = service;
    ctx->gpr[kRa] = resume;
    ctx->next_pc = 0xA0;
}

void report(CPUState* ctx, uint32_t code, uint32_t resume) {
    ctx->gpr[kA0] = 0x44;
    ctx->gpr[kA1] = code;
    call_a0(ctx, 0xA1, resume);
}

void test_event(CPUState* ctx, uint32_t descriptor, uint32_t resume) {
    ctx->gpr[kA0] = load(ctx, descriptor);
    ctx->gpr[kT1] = 0x0B;
    ctx->gpr[kRa] = resume;
    ctx->next_pc = 0xB0;
}

void seek_call(CPUState* ctx) {
    ctx->gpr[kA0] = ctx->gpr[kSp] + 16;
    call_a0(ctx, 0x78, 0xBFC03B78);
}

void read_call(CPUState* ctx) {
    ctx->gpr[kA0] = ctx->gpr[kS0];
    ctx->gpr[kA1] = load(ctx, ctx->gpr[kSp] + 72);
    ctx->gpr[kA2] = 0x80;
    call_a0(ctx, 0x7E, 0xBFC03BC4);
}

void finish(CPUState* ctx, uint32_t result) {
    const uint32_t sp = ctx->gpr[kSp];
    ctx->gpr[kRa] = load(ctx, sp + 60);
    for (int i = 0; i < 8; ++i) ctx->gpr[kS0 + i] = load(ctx, sp + 28 + 4 * uint32_t(i));
    ctx->gpr[kSp] = sp + 64;
    ctx->gpr[kV0] = result;
    ctx->next_pc = ctx->gpr[kRa];
    ++g_psx_vesbios_read_jobs.returns;
    if (result == 0xFFFFFFFFu) ++g_psx_vesbios_read_jobs.failed;
}

bool stock_event_test(CPUState* ctx) {
    for (uint32_t i = 0; i < 3; ++i)
        if (ctx->read_word(0xB0 + 4 * i) != kB0Vector[i]) return false;
    if ((ctx->read_word(kB0TestEntry) & 0x1FFFFFFFu) != kRomEventTest) return false;
    for (uint32_t i = 0; i < 8; ++i)
        if (ctx->read_word(0x2AA0 + 4 * i) != kB0Dispatcher[i]) return false;
    return true;
}

// The wait loops found none of their events: with no interrupt due and the stock event test in
// place nothing they read can change before the next device event, so time goes there at once.
// The event's distance counts from where the devices stand, and how far they lag the clock depends
// on when they were last serviced, which a loaded machine state does not reproduce: they are
// brought up to the clock first, so the wait ends at the same cycle however the run got here.
void wait(CPUState* ctx, uint32_t resume_pc) {
    ctx->next_pc = resume_pc;
    const bool skip = stock_event_test(ctx);
    if (skip) psx_devices_service_to_now();
    if (!psx_interrupt_delivery_needed(ctx)) {
        uint32_t n = kStepCycles;
        if (skip) {
            const uint32_t horizon = psx_idle_cycles_to_next_observable_event();
            n = horizon < 1 ? 1 : horizon > kMaxSkip ? kMaxSkip : horizon;
            ++g_psx_vesbios_read_jobs.idle_waits;
            g_psx_vesbios_read_jobs.idle_cycles += n;
        }
        charge_unscaled(n);
    }
    psx_check_interrupts_at(ctx, resume_pc);
}

uint8_t bcd(int32_t v) { return uint8_t((v / 10) * 16 + v % 10); }

void start(CPUState* ctx) {
    ++g_psx_vesbios_read_jobs.jobs;
    uint32_t* r = ctx->gpr;
    const uint32_t sp = r[kSp];
    ctx->write_word(sp - 4, r[kRa]);
    for (int i = 0; i < 8; ++i) ctx->write_word(sp - 36 + 4 * uint32_t(i), r[kS0 + i]);
    ctx->write_word(sp + 8, r[kA2]);
    const int32_t n = int32_t(r[kA1] + 150);
    ctx->write_byte(sp - 48, bcd(n / 4500));
    ctx->write_byte(sp - 47, bcd(n % 4500 / 75));
    ctx->write_byte(sp - 46, bcd(n % 75));
    r[kS0] = r[kA0];
    r[kSp] = sp - 64;
    r[kS4] = 0x10000;
    r[kS2] = 10;
    r[kS3] = 0xA0;
    r[kS1] = kRetries;
    seek_call(ctx);
}

}  // namespace

extern "C" void VesBIOS_func_1FC03A78(CPUState* ctx) {
    psx_cpu_charge_inline(kStepCycles);
    uint32_t* r = ctx->gpr;
    const uint32_t v0 = r[kV0];
    switch (ctx->next_pc & 0x1FFFFFFFu) {
    case 0:
    case 0x1FC03A78:
        if (r[kA1] > kLastFastSector) break;
        start(ctx);
        return;
    case 0x1FC03B68:
        r[kS1] = kRetries;
        seek_call(ctx);
        return;
    case 0x1FC03B70: seek_call(ctx); return;
    case 0x1FC03B78:
        if (v0 != 0) {
            r[kS1] = 0xB0;
            r[kS5] = r[kS6] = 0;
            test_event(ctx, kCompletion, 0xBFC03B9C);
        } else if (--r[kS1] != 0) {
            seek_call(ctx);
        } else {
            report(ctx, 0x0B, 0xBFC03C38);
        }
        return;
    case 0x1FC03B90: test_event(ctx, kCompletion, 0xBFC03B9C); return;
    case 0x1FC03B9C:
        if (v0 != 0) {
            r[kS1] = kRetries;
            r[kS6] = 0xA0;
            read_call(ctx);
        } else {
            test_event(ctx, kError, 0xBFC03C78);
        }
        return;
    case 0x1FC03BB4: read_call(ctx); return;
    case 0x1FC03BC4:
        if (v0 != 0) {
            r[kS1] = 0xB0;
            r[kS6] = r[kS7] = 0;
            test_event(ctx, kCompletion, 0xBFC03BE8);
        } else if (--r[kS1] != 0) {
            read_call(ctx);
        } else {
            report(ctx, 0x0C, 0xBFC03CB0);
        }
        return;
    case 0x1FC03BDC: test_event(ctx, kCompletion, 0xBFC03BE8); return;
    case 0x1FC03BE8:
        if (v0 != 0) finish(ctx, r[kS0]);
        else test_event(ctx, kError, 0xBFC03BFC);
        return;
    case 0x1FC03BFC:
        if (v0 != 0) {
            --r[kS2];
            report(ctx, 0x16, 0xBFC03CD0);
        } else {
            test_event(ctx, kDataEnd, 0xBFC03C10);
        }
        return;
    case 0x1FC03C10:
        if (v0 != 0) report(ctx, 0x17, 0xBFC03C90);
        else wait(ctx, 0xBFC03BDC);
        return;
    case 0x1FC03C78:
        if (v0 != 0) report(ctx, 0x0C, 0xBFC03C90);
        else wait(ctx, 0xBFC03B90);
        return;
    case 0x1FC03CD0:
        if (r[kS2] != 0) {
            r[kS1] = kRetries;
            seek_call(ctx);
        } else {
            report(ctx, 0x0C, 0xBFC03CE4);
        }
        return;
    case 0x1FC03C38:
    case 0x1FC03C90:
    case 0x1FC03CB0:
    case 0x1FC03CE4: finish(ctx, 0xFFFFFFFFu); return;
    default: break;
    }
    psx_lle_VesBIOS_func_1FC03A78(ctx);
}
