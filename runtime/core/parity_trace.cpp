// parity_trace.cpp — the parity trace (parity_trace.h) and the start-up arming of the parity and
// device traces.
#include "runtime/core/parity_trace.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/config/env/env_record.h"
#include "runtime/core/device_trace.h"
#include "runtime/core/frame_count.h"
#include "runtime/core/psx_cycles.h"

extern "C" {
// The record and note functions test this again, so calling them while disarmed does nothing.
int g_parity_trace_armed = 0;
}

namespace {

// Set when the trigger value is recorded; only parity_trace_reset clears it, not a new
// configuration or arming.
int s_frozen = 0;
// 0 follows every thread and leaves epc and state at 0 in the records.
uint32_t s_watched_tcb = 0;
uint32_t s_trigger = 0;
uint32_t s_epc_off = 0x88;
uint32_t s_state_off = 0;
uint32_t s_watch[6] = {};
int s_watch_count = 0;
// The last writer of each watched word, by slot: pc, cycle, frame and thread. Each new record
// takes a copy.
uint32_t s_wpc[6] = {};
uint64_t s_wcycle[6] = {};
uint32_t s_wframe[6] = {};
uint32_t s_wtcb[6] = {};
// The thread seen by the latest record call, kept because parity_trace_note_write has no reader to
// look it up with.
uint32_t s_last_current_tcb = 0;
// Indexed by masking the sequence number, which needs kParityRing to stay a power of two.
ParityRecord s_ring[kParityRing];
uint64_t s_seq = 0;
ParityRecord s_rring[kParityRing];  // reads of watched words: nothing records them yet
uint64_t s_rseq = 0;

// Needed whenever the watch list changes, or a slot would show the writer of its former address.
void clear_writers() {
    std::memset(s_wpc, 0, sizeof s_wpc);
    std::memset(s_wcycle, 0, sizeof s_wcycle);
    std::memset(s_wframe, 0, sizeof s_wframe);
    std::memset(s_wtcb, 0, sizeof s_wtcb);
}


}  // namespace

extern "C" {

uint32_t parity_host_frame(void) { return uint32_t(frame_count_now()); }
uint64_t parity_host_cycle(void) { return psx_get_cycle_count(); }
uint32_t parity_rw_cb(CPUState* ctx, uint32_t addr) { return ctx && ctx->read_word ? ctx->read_word(addr) : 0; }

// Replaces the settings but keeps the records already in the main ring, their total and the frozen
// state.
void parity_trace_config(uint32_t tcb, uint32_t trigger, uint32_t epc_off, uint32_t state_off, const uint32_t* watch,
                         int count) {
    s_watched_tcb = tcb;
    s_trigger = trigger;
    s_epc_off = epc_off;
    s_state_off = state_off;
    // Clamped to the six slots: -1 becomes 0 and 9 becomes 6. Slots past the count, or all of them
    // with a null list, hold 0 and are skipped.
    s_watch_count = count < 0 ? 0 : count > 6 ? 6 : count;
    for (int i = 0; i < 6; ++i) s_watch[i] = watch && i < s_watch_count ? watch[i] : 0;
    clear_writers();
    s_rseq = 0;
}

void parity_trace_arm(int on) { g_parity_trace_armed = on != 0; }

// Leaves the configuration and the armed flag alone, so an armed trace starts recording again at
// once.
void parity_trace_reset(void) {
    s_seq = 0;
    s_frozen = 0;
    std::memset(s_ring, 0, sizeof s_ring);
    std::memset(s_rring, 0, sizeof s_rring);
    s_rseq = 0;
    clear_writers();
    s_last_current_tcb = 0;
}

int parity_trace_is_armed(void) { return g_parity_trace_armed; }
int parity_trace_is_frozen(void) { return s_frozen; }
uint64_t parity_trace_total(void) { return s_seq; }
uint64_t parity_trace_reads_total(void) { return s_rseq; }

void parity_trace_record(uint32_t kind, uint32_t pc, uint32_t ra, uint32_t sp, uint32_t value, PsxParityReader read,
                         CPUState* ctx) {
    if (!g_parity_trace_armed || s_frozen || !read) return;
    // The current thread takes two reads: the word at 0x108 is a pointer, and the word it points
    // to is compared with the watched thread. A null pointer gives thread 0.
    const uint32_t p = read(ctx, 0x108);
    const uint32_t cur = p ? read(ctx, p) : 0;
    // Stored before the thread filter, so writes made by threads that are not followed are still
    // credited to them.
    s_last_current_tcb = cur;
    if (s_watched_tcb && cur != s_watched_tcb) return;
    ParityRecord& r = s_ring[s_seq & (kParityRing - 1)];
    r.seq = s_seq;
    r.frame = parity_host_frame();
    r.kind = kind;
    r.cycle = parity_host_cycle();
    r.cur_tcb = cur;
    r.pc = pc;
    r.ra = ra;
    r.sp = sp;
    r.target = value;
    r.epc = s_watched_tcb ? read(ctx, s_watched_tcb + s_epc_off) : 0;
    r.state = s_watched_tcb ? read(ctx, s_watched_tcb + s_state_off) : 0;
    for (int i = 0; i < 6; ++i) {
        r.w[i] = i < s_watch_count && s_watch[i] ? read(ctx, s_watch[i]) : 0;
        r.wwpc[i] = s_wpc[i];
        r.wwcy[i] = s_wcycle[i];
        r.wwf[i] = s_wframe[i];
        r.wwt[i] = s_wtcb[i];
    }
    ++s_seq;
    // Tested after the record is filled, so the triggering event is the last one kept, with its
    // original kind replaced by 6. A value on a filtered thread never gets here, and a trigger of
    // 0 never freezes.
    if (s_trigger && value == s_trigger) {
        s_frozen = 1;
        r.kind = 6;
    }
}

void parity_trace_note_write(uint32_t addr, uint32_t size, uint32_t writer_pc) {
    if (!g_parity_trace_armed || s_frozen) return;
    // Dropping the top three bits makes 0x8006D9AC and 0x0006D9AC the same address.
    const uint32_t a = addr & 0x1FFFFFFF;
    const uint32_t end = a + (size ? size : 1);
    for (int i = 0; i < s_watch_count; ++i) {
        if (!s_watch[i]) continue;
        const uint32_t w = s_watch[i] & 0x1FFFFFFF;
        // Overlap of the store with the four watched bytes: for a word at 0x100, a byte store at
        // 0x103 counts and one at 0x104 does not. The loop goes on, as a store may touch several
        // slots.
        if (a < w + 4 && w < end) {
            s_wpc[i] = writer_pc;
            s_wcycle[i] = parity_host_cycle();
            s_wframe[i] = parity_host_frame();
            s_wtcb[i] = s_last_current_tcb;
        }
    }
}

void parity_trace_note_read(uint32_t addr, uint32_t value, uint32_t pc) {
    if (!g_parity_trace_armed || s_frozen) return;
    const uint32_t a = addr & 0x1FFFFFFF;
    for (int i = 0; i < s_watch_count; ++i) {
        // A narrow read is rounded down to its word, so 0x1002 matches a watch on 0x1000.
        if (!s_watch[i] || (s_watch[i] & 0x1FFFFFFF) != (a & ~3u)) continue;
        ParityRecord& r = s_rring[s_rseq & (kParityRing - 1)];
        r = {};
        r.seq = s_rseq++;
        r.pc = pc;
        r.target = value;
        // Stops at the first match, so a word watched twice records the read once.
        return;
    }
}

uint32_t parity_trace_get(ParityRecord* out, uint32_t n) {
    if (!out || n == 0) return 0;
    uint64_t count = n;
    if (count > s_seq) count = s_seq;
    if (count > kParityRing) count = kParityRing;
    // With 131080 records in total and n = 4, this copies sequence numbers 131076 to 131079 from
    // ring slots 4 to 7.
    for (uint64_t k = 0; k < count; ++k) out[k] = s_ring[(s_seq - count + k) & (kParityRing - 1)];
    return uint32_t(count);
}

const char* parity_kind_str(uint32_t kind) {
    static const char* const kNames[] = {"dispatch", "changethread", "rfe", "yield", "save", "restore", "trigger"};
    return kind < 7 ? kNames[kind] : "?";
}

void parity_device_trace_arm_from_env(void) {
    const EnvDebugSwitches& env = vessik_env_record().debug;
    if (env.parity_trace.on) {
        const uint32_t tcb = uint32_t(env.parity_tcb.value_or(0xA000E35C));
        const uint32_t trigger = uint32_t(env.parity_trigger.value_or(0x800CD3F8));
        uint32_t list[6] = {0x801FEB78, 0x8006D9AC, 0x800CD3F8, 0x800CD3FC, 0x800CD404, 0x800200F4};
        int count = 6;
        if (const char* w = env.parity_watch.value_or(nullptr)) {
            char buf[512];
            // Copied because strtok_r writes into the string it splits; text beyond 511 characters
            // is cut off.
            std::snprintf(buf, sizeof buf, "%s", w);
            count = 0;
            char* save = nullptr;
            // The given list replaces the default one entirely, and entries after the sixth are
            // ignored. Base 0 accepts hexadecimal with 0x as well as decimal.
            for (char* tok = strtok_r(buf, ",", &save); tok && count < 6; tok = strtok_r(nullptr, ",", &save))
                if (tok[0]) list[count++] = uint32_t(std::strtoul(tok, nullptr, 0));
        }
        // Configured before arming, so no event is recorded under the old settings.
        parity_trace_config(tcb, trigger, 0x88, 0, list, count);
        parity_trace_arm(1);
        std::printf("vessik: parity trace ARMED tcb=0x%08X trigger=0x%08X (%d watch)\n", tcb, trigger, count);
        std::fflush(stdout);
    }
    // The parity trace brings the device trace with it, while devtrace alone leaves the parity
    // trace off.
    if (env.parity_trace.on || env.devtrace.on) {
        device_trace_arm(1);
        std::printf("vessik: device-event trace ARMED\n");
        std::fflush(stdout);
    }
}

}  // extern "C"
